// How long it takes to put a freshly written file in place of an existing
// one, by the ways a converter can do it. On ext4, renaming over an existing
// file and truncating one to zero both make the kernel start writing the new
// file's data at once (its replace heuristic); exchanging the two names and
// unlinking the old file does not. Each way writes the same bytes into the
// same number of files, the targets existing before each round.
//
//   cc -O2 -o replace_bench bench/replace_bench.c
//   ./replace_bench FOLDER [FILES [BYTES [ROUNDS]]]   (200 files of 196,612 bytes, 7 rounds)
//
// Prints, for each way, the median over the rounds of the time a file and
// the lowest and highest round.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int g_dir;
static char* g_bytes;
static size_t g_size;

static void fail(const char* what)
{
    perror(what);
    exit(1);
}

static void writeAll(int fd)
{
    size_t done = 0;
    while (done < g_size) {
        ssize_t n = write(fd, g_bytes + done, g_size - done);
        if (n < 0) fail("write");
        done += (size_t)n;
    }
}

static int unnamedFile(void)
{
    int fd = openat(g_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) fail("O_TMPFILE");
    writeAll(fd);
    return fd;
}

static void linkUnder(int fd, const char* name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, path, g_dir, name, AT_SYMLINK_FOLLOW) != 0) fail("linkat");
}

// Ways of replacing target NAME (which exists) with new bytes.
static void truncateAndWrite(const char* name, const char* spare)
{
    (void)spare;
    int fd = openat(g_dir, name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail("open");
    writeAll(fd);
    close(fd);
}

static void renameOver(const char* name, const char* spare)
{
    int fd = unnamedFile();
    linkUnder(fd, spare);
    if (renameat(g_dir, spare, g_dir, name) != 0) fail("renameat");
    close(fd);
}

static void exchangeAndUnlink(const char* name, const char* spare)
{
    int fd = unnamedFile();
    linkUnder(fd, spare);
    if (renameat2(g_dir, spare, g_dir, name, RENAME_EXCHANGE) != 0) fail("renameat2");
    if (unlinkat(g_dir, spare, 0) != 0) fail("unlinkat");
    close(fd);
}

// Not a replacement: the target is removed first (for scale only; a reader
// would find no file in between).
static void unlinkThenLink(const char* name, const char* spare)
{
    (void)spare;
    int fd = unnamedFile();
    unlinkat(g_dir, name, 0);
    linkUnder(fd, name);
    close(fd);
}

struct Way {
    const char* name;
    void (*replace)(const char*, const char*);
};

static double seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int byValue(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER [FILES [BYTES [ROUNDS]]]\n", argv[0]);
        return 2;
    }
    const int files = argc > 2 ? atoi(argv[2]) : 200;
    g_size = argc > 3 ? (size_t)atol(argv[3]) : 196612;
    const int rounds = argc > 4 ? atoi(argv[4]) : 7;
    if (files < 1 || rounds < 1 || rounds > 99 || g_size == 0) return 2;
    g_dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_dir < 0) fail(argv[1]);
    g_bytes = malloc(g_size);
    if (!g_bytes) fail("malloc");
    for (size_t i = 0; i < g_size; ++i) g_bytes[i] = (char)(i * 7 + 3);

    const struct Way ways[] = {
        {"truncate and write (as djpeg -outfile)", truncateAndWrite},
        {"rename over the old file", renameOver},
        {"exchange names, unlink the old file", exchangeAndUnlink},
        {"unlink, then link (not atomic)", unlinkThenLink},
    };
    const int wayCount = (int)(sizeof ways / sizeof ways[0]);
    double perFile[4][99];
    char name[32], spare[32];
    // Rounds alternate the ways, so a change in the machine's load touches all.
    for (int round = 0; round < rounds; ++round) {
        for (int w = 0; w < wayCount; ++w) {
            for (int i = 0; i < files; ++i) { // the targets, settled on disk
                snprintf(name, sizeof name, "target-%d", i);
                int fd = openat(g_dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                if (fd < 0) fail("create");
                writeAll(fd);
                close(fd);
            }
            syncfs(g_dir);
            const double start = seconds();
            for (int i = 0; i < files; ++i) {
                snprintf(name, sizeof name, "target-%d", i);
                snprintf(spare, sizeof spare, ".target-%d.new", i);
                ways[w].replace(name, spare);
            }
            perFile[w][round] = (seconds() - start) / files;
        }
    }
    printf("%d files of %zu bytes, %d rounds: median per file (lowest, highest round)\n", files, g_size, rounds);
    for (int w = 0; w < wayCount; ++w) {
        qsort(perFile[w], (size_t)rounds, sizeof(double), byValue);
        printf("  %-40s %7.1f us  (%.1f, %.1f)\n", ways[w].name, perFile[w][rounds / 2] * 1e6,
               perFile[w][0] * 1e6, perFile[w][rounds - 1] * 1e6);
    }
    for (int i = 0; i < files; ++i) {
        snprintf(name, sizeof name, "target-%d", i);
        unlinkat(g_dir, name, 0);
    }
    return 0;
}
