#include "RawImageFile.h"

#include "GfxOwned.h"
#include "base/RemoveOnSignal.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

// Rows move through a buffer of about this size: large enough that a picture
// costs few system calls, small enough to stay in cache while it is converted
// and to come from the reused heap rather than from fresh pages.
constexpr std::size_t kChunkBytes = std::size_t(64) << 10;

std::string systemReason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports the result: a delayed write error can show up here.
    int closeNow()
    {
        int result = close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC; // fewer bytes written than asked: the disk is full
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads exactly size bytes; false at the end of the file or on an error.
bool readAll(int fd, std::uint8_t* data, std::size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = 0;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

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

// What the program's own tests ask of the writer through TRELVANE_TEST_WRITER:
// "named" skips unnamed temporary files, "pause" waits up to 30 seconds once
// a named one exists, so that a test can end the program at that moment;
// "pause-at=NAME" (last in the list) waits only for the output named NAME.
struct TestRequests {
    bool named = false;
    bool pause = false;
    std::string pauseAt;
};

TestRequests testRequests()
{
    const char* value = std::getenv("TRELVANE_TEST_WRITER");
    const std::string_view words = value ? value : "";
    TestRequests requests{words.find("named") != std::string_view::npos, words.find("pause") != std::string_view::npos, {}};
    constexpr std::string_view kPauseAt = "pause-at=";
    if (const std::size_t at = words.find(kPauseAt); at != std::string_view::npos)
        requests.pauseAt = std::string(words.substr(at + kPauseAt.size()));
    return requests;
}

// The file that becomes the target once it is complete. Every name is taken
// relative to the target's folder, opened once, so that long paths cost nothing
// and the folder cannot change under the writer between steps.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : m_folder(folderOf(target)), m_baseName(baseNameOf(target)) {}
    ~PendingFile()
    {
        if (m_named) {
            base::TerminationSignalsHeld held;
            unlinkat(m_dir.get(), m_temporaryName.c_str(), 0);
            base::forgetTemporaryFile(m_watch);
        }
    }

    // Opens the temporary file. Where the file system offers it, the file has
    // no name until it is complete, so nothing is left behind whatever ends
    // the program while it is written. Elsewhere it has a hidden name that a
    // handler removes if SIGINT, SIGTERM or SIGHUP ends the program.
    bool open(std::string& reason)
    {
        m_dir.reset(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (m_dir.get() < 0) {
            reason = systemReason("cannot create", errno);
            return false;
        }
        const TestRequests test = testRequests();
#ifdef O_TMPFILE
        if (!test.named) {
            // The mode is that of any new file: 0666 less the umask.
            const int fd = openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd.reset(fd);
                return true;
            }
            // Some file systems have no unnamed files: fall back to a named one.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                reason = systemReason("cannot create", errno);
                return false;
            }
        }
#endif
        if (!createNamed(reason))
            return false;
        if (test.pause && (test.pauseAt.empty() || test.pauseAt == m_baseName)) {
            for (int tick = 0; tick < 300; ++tick)
                usleep(100000);
        }
        return true;
    }

    int fd() const { return m_fd.get(); }

    // Puts the complete file in place of the target.
    bool commit(std::string& reason)
    {
        // A regular file keeps its own permissions, less set-user-ID, set-group-ID
        // and sticky, which no picture needs. A symbolic link is replaced, never
        // followed, and what stands in its place gets the mode of a new file.
        struct stat existing;
        const bool exists = fstatat(m_dir.get(), m_baseName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISREG(existing.st_mode))
            fchmod(m_fd.get(), existing.st_mode & 0777);
        return m_named ? commitNamed(reason) : commitUnnamed(exists, reason);
    }

private:
    // Creates the file and watches it in one step that no signal splits.
    bool createNamed(std::string& reason)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = temporaryName(m_baseName);
            base::TerminationSignalsHeld held;
            const int fd = openat(m_dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                reason = systemReason("cannot create", errno);
                return false;
            }
            m_fd.reset(fd);
            m_temporaryName = name;
            m_named = true;
            m_watch = base::watchTemporaryFile(m_dir.get(), name.c_str());
            return true;
        }
        reason = "cannot create: no free temporary name";
        return false;
    }

    bool commitNamed(std::string& reason)
    {
        // Closing reports a write error that arrives late (a network file system).
        if (m_fd.closeNow() != 0) {
            reason = systemReason("cannot write", errno);
            return false;
        }
        base::TerminationSignalsHeld held;
        if (renameat(m_dir.get(), m_temporaryName.c_str(), m_dir.get(), m_baseName.c_str()) != 0) {
            reason = systemReason("cannot replace", errno);
            return false; // the destructor removes the file
        }
        m_named = false;
        base::forgetTemporaryFile(m_watch);
        return true;
    }

    // Gives the unnamed file the target's name: directly when there is no
    // target, else under a temporary name that rename() then puts in the
    // target's place in one step. With the signals held from link to rename, a
    // signal cannot leave the temporary name behind (only SIGKILL can).
    bool commitUnnamed(bool targetExists, std::string& reason)
    {
        const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
        {
            base::TerminationSignalsHeld held;
            bool linked = false;
            if (!targetExists) {
                linked = linkat(AT_FDCWD, procPath.c_str(), m_dir.get(), m_baseName.c_str(), AT_SYMLINK_FOLLOW) == 0;
                if (!linked && errno != EEXIST) {
                    reason = systemReason("cannot create", errno);
                    return false;
                }
            }
            for (int attempt = 0; !linked && attempt < 100; ++attempt) {
                const std::string name = temporaryName(m_baseName);
                if (linkat(AT_FDCWD, procPath.c_str(), m_dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                    if (errno == EEXIST)
                        continue;
                    reason = systemReason("cannot create", errno);
                    return false;
                }
                if (renameat(m_dir.get(), name.c_str(), m_dir.get(), m_baseName.c_str()) != 0) {
                    reason = systemReason("cannot replace", errno);
                    unlinkat(m_dir.get(), name.c_str(), 0);
                    return false;
                }
                linked = true;
            }
            if (!linked) {
                reason = "cannot create: no free temporary name";
                return false;
            }
        }
        // Local file systems, the only ones with unnamed files, report no
        // write errors on closing; one that did would still be reported.
        if (m_fd.closeNow() != 0) {
            reason = systemReason("cannot write", errno);
            return false;
        }
        return true;
    }

    std::string m_folder;
    std::string m_baseName;
    FileDescriptor m_dir;
    FileDescriptor m_fd;
    std::string m_temporaryName; // of a named temporary file
    bool m_named = false;        // a named temporary file exists, to be removed unless committed
    int m_watch = -1;
};

// 0x00RRGGBB → 0x00BBGGRR: the bytes R, G, B, 0 in memory.
inline std::uint32_t toRgbBytes(std::uint32_t word)
{
    return __builtin_bswap32(word) >> 8;
}

// Writes the 3-byte pixels of rows [first, first + count) into out.
void packRows(const GfxPixelRows& rows, int first, int count, std::uint8_t* out)
{
    for (int y = first; y < first + count; ++y) {
        const std::uint32_t* row = rows.pixels + std::size_t(y) * rows.stride;
        int x = 0;
        // Four pixels make three whole words: R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3.
        for (; x + 4 <= rows.width; x += 4) {
            const std::uint32_t p0 = toRgbBytes(row[x]), p1 = toRgbBytes(row[x + 1]);
            const std::uint32_t p2 = toRgbBytes(row[x + 2]), p3 = toRgbBytes(row[x + 3]);
            const std::uint32_t packed[3] = {p0 | (p1 << 24), (p1 >> 8) | (p2 << 16), (p2 >> 16) | (p3 << 8)};
            std::memcpy(out, packed, sizeof packed);
            out += 12;
        }
        for (; x < rows.width; ++x) {
            const std::uint32_t rgb = toRgbBytes(row[x]);
            out[0] = std::uint8_t(rgb);
            out[1] = std::uint8_t(rgb >> 8);
            out[2] = std::uint8_t(rgb >> 16);
            out += 3;
        }
    }
}

// The inverse: 3-byte pixels into words. in needs one readable spare byte at its end.
void unpackRows(const std::uint8_t* in, const GfxPixelRows& rows, int first, int count)
{
    for (int y = first; y < first + count; ++y) {
        std::uint32_t* row = rows.pixels + std::size_t(y) * rows.stride;
        for (int x = 0; x < rows.width; ++x) {
            std::uint32_t bytes;
            std::memcpy(&bytes, in, 4); // R, G, B, next → 0xnnBBGGRR
            row[x] = __builtin_bswap32(bytes) >> 8;
            in += 3;
        }
    }
}

int rowsPerChunk(int width)
{
    std::size_t rowBytes = std::size_t(width) * 3;
    return int(std::max<std::size_t>(1, kChunkBytes / std::max<std::size_t>(rowBytes, 1)));
}

} // namespace

class GfxRawImageWriter::Pending : public PendingFile {
public:
    using PendingFile::PendingFile;
};

GfxRawImageWriter::GfxRawImageWriter(const std::string& fileName, int width, int height)
    : m_fileName(fileName), m_width(width), m_height(height)
{
    if (width < 0 || height < 0 || width > kGfxRawImageMaxSide || height > kGfxRawImageMaxSide)
        throw GfxFileException(fileName, std::to_string(width) + " x " + std::to_string(height) +
                                             " pixels do not fit the raw image format (at most 65535 on a side)");
    m_file = std::make_unique<Pending>(fileName);
    std::string reason;
    if (!m_file->open(reason)) {
        m_file.reset();
        throw GfxFileException(fileName, reason);
    }
    // The buffer holds the whole file when it is small; else kWriteBytes, or
    // one row of word pixels packed, should that be more.
    const std::uint64_t fileBytes = 4 + std::uint64_t(width) * std::uint64_t(height) * 3;
    m_bufferSize = std::size_t(std::min<std::uint64_t>(fileBytes, std::max<std::uint64_t>(kWriteBytes, std::uint64_t(width) * 3)));
    m_buffer.reset(new std::uint8_t[m_bufferSize]);
    const std::uint8_t header[4] = {std::uint8_t(width >> 8), std::uint8_t(width), std::uint8_t(height >> 8), std::uint8_t(height)};
    WriteBytes(header, sizeof header);
}

GfxRawImageWriter::~GfxRawImageWriter() = default;

void GfxRawImageWriter::WriteOut(const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        throw GfxFileException(m_fileName, "cannot write: the file was abandoned");
    int error = 0;
    if (size != 0 && !writeAll(m_file->fd(), data, size, error)) {
        Abandon();
        throw GfxFileException(m_fileName, systemReason("cannot write", error));
    }
}

void GfxRawImageWriter::Flush()
{
    const std::size_t size = m_buffered;
    m_buffered = 0;
    WriteOut(m_buffer.get(), size);
}

std::uint8_t* GfxRawImageWriter::Room(std::size_t size)
{
    if (!m_file)
        throw GfxFileException(m_fileName, "cannot write: the file was abandoned");
    if (size > m_bufferSize - m_buffered)
        Flush();
    std::uint8_t* room = m_buffer.get() + m_buffered;
    m_buffered += size;
    return room;
}

void GfxRawImageWriter::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        throw GfxFileException(m_fileName, "cannot write: the file was abandoned");
    // A large block goes out as it is, without a copy.
    if (size >= kWriteBytes / 4) {
        Flush();
        WriteOut(data, size);
        return;
    }
    while (size != 0) {
        if (m_buffered == m_bufferSize)
            Flush();
        const std::size_t part = std::min(size, m_bufferSize - m_buffered);
        std::memcpy(m_buffer.get() + m_buffered, data, part);
        m_buffered += part;
        data += part;
        size -= part;
    }
}

void GfxRawImageWriter::CheckRoom(int count)
{
    if (m_finished || count < 0 || count > m_height - m_rowsWritten)
        throw GfxFileException(m_fileName, "more rows than the picture's " + std::to_string(m_height));
}

void GfxRawImageWriter::WriteRgbRows(const std::uint8_t* rows, int count)
{
    CheckRoom(count);
    WriteBytes(rows, std::size_t(m_width) * 3 * std::size_t(count));
    m_rowsWritten += count;
}

void GfxRawImageWriter::WriteWordRows(const std::uint32_t* rows, std::size_t stride, int count)
{
    CheckRoom(count);
    if (m_width == 0 || count == 0) {
        m_rowsWritten += count;
        return;
    }
    // Packed straight into the buffer, as many rows at a time as fit (one
    // row always fits an empty buffer).
    const std::size_t rowBytes = std::size_t(m_width) * 3;
    const GfxPixelRows source{const_cast<std::uint32_t*>(rows), m_width, count, stride};
    for (int y = 0; y < count;) {
        if (m_bufferSize - m_buffered < rowBytes)
            Flush();
        const int part = int(std::min<std::size_t>(std::size_t(count - y), (m_bufferSize - m_buffered) / rowBytes));
        packRows(source, y, part, Room(rowBytes * std::size_t(part)));
        y += part;
    }
    m_rowsWritten += count;
}

void GfxRawImageWriter::Finish()
{
    if (!m_file)
        throw GfxFileException(m_fileName, "cannot write: the file was abandoned");
    if (m_rowsWritten != m_height)
        throw GfxFileException(m_fileName, "cannot write: " + std::to_string(m_rowsWritten) + " of " +
                                               std::to_string(m_height) + " rows were given");
    Flush();
    m_finished = true;
    m_buffer.reset();
}

void GfxRawImageWriter::Commit()
{
    if (!m_finished)
        Finish();
    std::string reason;
    const bool committed = m_file->commit(reason);
    m_file.reset(); // removes what a failed commit left
    if (!committed)
        throw GfxFileException(m_fileName, reason);
}

void GfxRawImageWriter::Abandon()
{
    m_file.reset();
}

void GfxWriteRawImage(const std::string& fileName, GfxBitmap* bitmap)
{
    GfxRawImageWriter writer(fileName, bitmap->width, bitmap->height);
    GfxPixelRows rows = GfxGetBitmapRows(bitmap);
    if (rows.pixels)
        writer.WriteWordRows(rows.pixels, rows.stride, bitmap->height);
    else
        writer.WriteWordRows(nullptr, 0, bitmap->width == 0 || bitmap->height == 0 ? bitmap->height : 0);
    writer.Commit();
}

GfxBitmap* GfxReadRawImage(const std::string& fileName, std::string* reason)
{
    auto fail = [&](std::string why) -> GfxBitmap* {
        if (reason)
            *reason = std::move(why);
        return nullptr;
    };

    // O_NONBLOCK: a FIFO put in the file's place must not hold the open until
    // a writer comes. What was opened is checked, not the name.
    FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(systemReason("cannot open", errno));
    struct stat info;
    if (fstat(file.get(), &info) != 0)
        return fail(systemReason("cannot read", errno));
    if (S_ISDIR(info.st_mode))
        return fail("is a folder");
    if (!S_ISREG(info.st_mode))
        return fail("not a regular file");

    std::uint8_t header[4];
    int error = 0;
    if (!readAll(file.get(), header, sizeof header, error))
        return fail(error ? systemReason("cannot read", error) : "shorter than the 4-byte header");
    const int width = header[0] << 8 | header[1];
    const int height = header[2] << 8 | header[3];

    // Refuse a short file before its bitmap is allocated. 65535 × 65535 × 3 fits in 64 bits.
    const std::uint64_t needed = 4 + std::uint64_t(width) * std::uint64_t(height) * 3;
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) < needed)
        return fail("holds " + std::to_string(info.st_size) + " bytes; its header (" + std::to_string(width) + " x " +
                    std::to_string(height) + ") needs " + std::to_string(needed));

    GfxBitmapPtr bitmap(GfxCreateBitmap(width, height, 0));
    if (!bitmap)
        return fail("no memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

    GfxPixelRows rows = GfxGetBitmapRows(bitmap.get());
    if (rows.pixels) {
        const int chunkRows = std::min(rowsPerChunk(width), height);
        const std::size_t rowBytes = std::size_t(width) * 3;
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[rowBytes * std::size_t(chunkRows) + 1]);
        buffer[rowBytes * std::size_t(chunkRows)] = 0;
        for (int y = 0; y < height; y += chunkRows) {
            int count = std::min(chunkRows, height - y);
            // The file may have shrunk since it was measured.
            if (!readAll(file.get(), buffer.get(), rowBytes * std::size_t(count), error))
                return fail(error ? systemReason("cannot read", error) : "ends before its last pixel");
            unpackRows(buffer.get(), rows, y, count);
        }
    }
    return bitmap.release();
}
