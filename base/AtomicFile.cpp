#include "AtomicFile.h"

#include "RemoveOnSignal.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace base {

namespace {

std::atomic<const AtomicFileTestHooks*> g_testHooks{nullptr};

std::string folderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named ".<output name>.trelvane-tmp-XXXXXX": hidden, beside
// the file they become, and recognisably ours.
constexpr std::string_view kTemporaryMark = ".trelvane-tmp-";
constexpr std::size_t kRandomLetters = 6;

// The temporary name for the output baseName: the output name is shortened
// (at a character boundary) so that the whole fits whenever baseName does.
std::string temporaryName(const std::string& baseName)
{
    constexpr std::size_t kRoom = NAME_MAX - 1 - kTemporaryMark.size() - kRandomLetters;
    std::size_t keep = std::min(baseName.size(), kRoom);
    while (keep > 0 && keep < baseName.size() && (std::uint8_t(baseName[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 character
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[kRandomLetters] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // Without the kernel's generator: different enough for the retries below.
        static std::atomic<std::uint64_t> counter{0};
        const std::uint64_t mix = std::uint64_t(getpid()) * 0x9E3779B97F4A7C15u ^ std::uint64_t(clock()) ^ counter++;
        for (std::size_t i = 0; i < kRandomLetters; ++i)
            random[i] = std::uint8_t(mix >> (8 * i));
    }
    std::string name(1, '.');
    name.append(baseName, 0, keep);
    name += kTemporaryMark;
    for (std::uint8_t value : random)
        name += kLetters[value % (sizeof kLetters - 1)];
    return name;
}

} // namespace

void setAtomicFileTestHooks(const AtomicFileTestHooks* hooks)
{
    g_testHooks.store(hooks, std::memory_order_release);
}

// Every name is taken relative to the target's folder, opened once, so that
// long paths cost nothing and the folder cannot change under the writer
// between steps.
AtomicFile::AtomicFile(const std::string& target)
    : m_target(target), m_folder(folderOf(target)), m_baseName(baseNameOf(target))
{
}

AtomicFile::~AtomicFile()
{
    if (m_named) {
        TerminationSignalsHeld held;
        unlinkat(m_dir.get(), m_temporaryName.c_str(), 0);
        forgetTemporaryFile(m_watch);
    }
}

std::optional<Error> AtomicFile::open()
{
    m_dir.reset(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (m_dir.get() < 0) {
        return failure(systemReason("cannot create", errno));
    }
    const AtomicFileTestHooks* test = g_testHooks.load(std::memory_order_acquire);
#ifdef O_TMPFILE
    if (!test || !test->namedOnly) {
        // The mode is that of any new file: 0666 less the umask.
        const int fd = openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd.reset(fd);
            return std::nullopt;
        }
        // Some file systems have no unnamed files: fall back to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return failure(systemReason("cannot create", errno));
        }
    }
#endif
    if (auto error = createNamed())
        return error;
    if (test && test->namedFileCreated)
        test->namedFileCreated(m_baseName.c_str());
    return std::nullopt;
}

std::optional<Error> AtomicFile::commit()
{
    // A regular file keeps its own permissions, less set-user-ID, set-group-ID
    // and sticky, which no output of ours needs. A symbolic link is replaced, never
    // followed, and what stands in its place gets the mode of a new file.
    struct stat existing;
    const bool exists = fstatat(m_dir.get(), m_baseName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISREG(existing.st_mode))
        fchmod(m_fd.get(), existing.st_mode & 0777);
    return m_named ? commitNamed() : commitUnnamed(exists);
}

// Creates the file, watched from before it exists, in one step that no signal splits on this thread.
std::optional<Error> AtomicFile::createNamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(m_baseName);
        TerminationSignalsHeld held;
        TemporaryFileStep step;
        // Watched before it exists: holding the signals covers this thread
        // only, and a signal taken by another thread between the creation and
        // the watch would leave the file behind (the first watch also installs
        // the handlers).
        const int watch = watchTemporaryFile(m_dir.get(), name.c_str());
        const int fd = openat(m_dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            forgetTemporaryFile(watch);
            if (error == EEXIST)
                continue;
            return failure(systemReason("cannot create", error));
        }
        m_fd.reset(fd);
        m_temporaryName = name;
        m_named = true;
        m_watch = watch;
        return std::nullopt;
    }
    return failure("cannot create: no free temporary name");
}

std::optional<Error> AtomicFile::commitNamed()
{
    // Closing reports a write error that arrives late (a network file system).
    if (m_fd.closeNow() != 0) {
        return failure(systemReason("cannot write", errno));
    }
    TerminationSignalsHeld held;
    if (renameat(m_dir.get(), m_temporaryName.c_str(), m_dir.get(), m_baseName.c_str()) != 0) {
        return failure(systemReason("cannot replace", errno)); // the destructor removes the file
    }
    m_named = false;
    forgetTemporaryFile(m_watch);
    return std::nullopt;
}

// Gives the unnamed file the target's name: directly when there is no
// target, else under a temporary name that rename() then puts in the
// target's place in one step. With the signals held from link to rename, a
// signal cannot leave the temporary name behind (only SIGKILL can).
std::optional<Error> AtomicFile::commitUnnamed(bool targetExists)
{
    const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
    {
        TerminationSignalsHeld held;
        TemporaryFileStep step;
        bool linked = false;
        if (!targetExists) {
            linked = linkat(AT_FDCWD, procPath.c_str(), m_dir.get(), m_baseName.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST) {
                return failure(systemReason("cannot create", errno));
            }
        }
        for (int attempt = 0; !linked && attempt < 100; ++attempt) {
            const std::string name = temporaryName(m_baseName);
            if (linkat(AT_FDCWD, procPath.c_str(), m_dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    continue;
                return failure(systemReason("cannot create", errno));
            }
            if (renameat(m_dir.get(), name.c_str(), m_dir.get(), m_baseName.c_str()) != 0) {
                std::optional<Error> error = failure(systemReason("cannot replace", errno));
                unlinkat(m_dir.get(), name.c_str(), 0);
                return error;
            }
            linked = true;
        }
        if (!linked) {
            return failure("cannot create: no free temporary name");
        }
    }
    // Local file systems, the only ones with unnamed files, report no
    // write errors on closing; one that did would still be reported.
    if (m_fd.closeNow() != 0) {
        return failure(systemReason("cannot write", errno));
    }
    return std::nullopt;
}

} // namespace base
