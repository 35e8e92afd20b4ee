#include "RawImageFile.h"

#include "GfxOwned.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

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

// The file that becomes fileName once it is complete.
class PendingFile {
public:
    explicit PendingFile(std::string target) : m_target(std::move(target)) {}
    ~PendingFile()
    {
        if (!m_tempPath.empty())
            unlink(m_tempPath.c_str());
    }

    // Opens the temporary file. Where the system offers it, the file has no
    // name until it is complete, so nothing is left behind even if the
    // process is killed while writing.
    bool open(std::string& reason)
    {
        std::string folder = folderOf(m_target);
        int fd = -1;
#ifdef O_TMPFILE
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd.reset(fd);
            m_unnamed = true;
            return true;
        }
        // Some file systems have no unnamed files: fall back to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            reason = systemReason("cannot create", errno);
            return false;
        }
#endif
        std::string pattern = folder + "/." + baseNameOf(m_target) + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkstemp(name.data());
        if (fd < 0) {
            reason = systemReason("cannot create", errno);
            return false;
        }
        m_fd.reset(fd);
        m_tempPath = name.data();
        // mkstemp makes the file private; give it the mode a new file gets.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return true;
    }

    int fd() const { return m_fd.get(); }

    // Puts the complete file in place of the target.
    bool commit(std::string& reason)
    {
        // Replacing a file keeps its permissions, as rewriting it would.
        struct stat existing;
        if (stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            fchmod(m_fd.get(), existing.st_mode & 07777);
        if (m_unnamed && !giveName(reason))
            return false;
        if (m_fd.closeNow() != 0) {
            reason = systemReason("cannot write", errno);
            return false;
        }
        if (rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
            reason = systemReason("cannot replace", errno);
            return false;
        }
        m_tempPath.clear();
        return true;
    }

private:
    // Links the unnamed file under a fresh hidden name beside the target;
    // rename() then replaces the target in one step.
    bool giveName(std::string& reason)
    {
        std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = folderOf(m_target) + "/." + baseNameOf(m_target) + "." + std::to_string(entropy() % 1000000000u);
            if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_tempPath = candidate;
                return true;
            }
            if (errno != EEXIST) {
                reason = systemReason("cannot create", errno);
                return false;
            }
        }
        reason = "cannot create: no free temporary name";
        return false;
    }

    std::string m_target;
    std::string m_tempPath; // named temporary file, removed unless committed
    FileDescriptor m_fd;
    bool m_unnamed = false;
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

void GfxWriteRawImage(const std::string& fileName, GfxBitmap* bitmap)
{
    const int width = bitmap->width;
    const int height = bitmap->height;
    if (width < 0 || height < 0 || width > kGfxRawImageMaxSide || height > kGfxRawImageMaxSide)
        throw GfxFileException(fileName, std::to_string(width) + " x " + std::to_string(height) +
                                             " pixels do not fit the raw image format (at most 65535 on a side)");

    PendingFile file(fileName);
    std::string reason;
    if (!file.open(reason))
        throw GfxFileException(fileName, reason);

    int error = 0;
    const std::uint8_t header[4] = {std::uint8_t(width >> 8), std::uint8_t(width), std::uint8_t(height >> 8), std::uint8_t(height)};
    if (!writeAll(file.fd(), header, sizeof header, error))
        throw GfxFileException(fileName, systemReason("cannot write", error));

    GfxPixelRows rows = GfxGetBitmapRows(bitmap);
    if (rows.pixels && width > 0 && height > 0) {
        const int chunkRows = std::min(rowsPerChunk(width), height);
        const std::size_t rowBytes = std::size_t(width) * 3;
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[rowBytes * std::size_t(chunkRows) + 1]);
        for (int y = 0; y < height; y += chunkRows) {
            int count = std::min(chunkRows, height - y);
            packRows(rows, y, count, buffer.get());
            if (!writeAll(file.fd(), buffer.get(), rowBytes * std::size_t(count), error))
                throw GfxFileException(fileName, systemReason("cannot write", error));
        }
    }
    if (!file.commit(reason))
        throw GfxFileException(fileName, reason);
}

GfxBitmap* GfxReadRawImage(const std::string& fileName, std::string* reason)
{
    auto fail = [&](std::string why) -> GfxBitmap* {
        if (reason)
            *reason = std::move(why);
        return nullptr;
    };

    FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(systemReason("cannot open", errno));
    struct stat info;
    if (fstat(file.get(), &info) != 0)
        return fail(systemReason("cannot read", errno));
    if (S_ISDIR(info.st_mode))
        return fail("is a folder");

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
