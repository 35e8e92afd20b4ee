/*
 * Encodes RGB rows as a PNG through libpng into a hidden temporary file in the output's folder,
 * and gives it the final name only once it is complete. Create() opens the folder, the temporary
 * file and the encoder; the row calls feed libpng, whose output gathers in m_buffer and goes out
 * in large writes; Commit() needs exactly the announced number of rows, then writes the rest and
 * renames or links the file. The destructor removes a temporary file that was not committed.
 * Errors inside libpng return by longjmp to the Impl method that called it, with the reason left
 * in m_error.
 */
#include "PngFileWriter.h"

#include "base/RemoveOnSignal.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 96 dots per inch, in the dots per metre PNG stores (96 / 0.0254, rounded).
constexpr png_uint_32 kDotsPerMetre = 3780;
// Gathered bytes go out in writes of this size.
constexpr std::size_t kWriteBytes = std::size_t(128) << 10;

// Gives a path that can be opened as a folder in each case: "a/b.png" gives "a", "b.png" gives "."
// and "/b.png" gives "/" rather than an empty string.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reasonOf(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// write() may take fewer bytes than offered, so the loop advances by what was written until
// nothing is left. An interrupted call is repeated; error is set only when false is returned.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

bool PngFileNameTaken(const std::string& fileName)
{
    struct stat info;
    return lstat(fileName.c_str(), &info) == 0;
}

class PngFileWriter::Impl {
public:
    explicit Impl(const std::string& fileName) : m_fileName(fileName) {}

    // Also runs after a partly failed open(), so each resource is tested before release. The
    // folder descriptor is closed last because unlinkat needs it.
    ~Impl()
    {
        if (m_png)
            png_destroy_write_struct(&m_png, &m_info);
        if (m_fd >= 0) {
            base::TerminationSignalsHeld held;
            ::close(m_fd);
            if (!m_committed)
                unlinkat(m_dirFd, m_tempName.c_str(), 0);
            if (m_watch >= 0)
                base::forgetTemporaryFile(m_watch);
        }
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }

    std::optional<kit::Error> open(std::uint32_t width, std::uint32_t height, Existing existing)
    {
        if (width == 0 || height == 0)
            return failure("a picture without pixels cannot be written as PNG");
        if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
            return failure("too large for PNG");
        m_existing = existing;
        // Refuses early, before any picture is encoded. The name can still be taken later, so
        // commit() decides again through linkat.
        if (existing == Existing::Refuse && PngFileNameTaken(m_fileName))
            return failure("exists already; not replaced");
        const std::string folder = folderOf(m_fileName);
        // Commit and cleanup name their files relative to this descriptor, so they keep to the
        // same folder even if its path changes meanwhile.
        m_dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dirFd < 0)
            return failure(reasonOf("cannot open its folder", errno));
        if (auto error = createTemporary())
            return error;
        m_width = width;
        m_height = height;
        m_buffer.reserve(kWriteBytes);
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &Impl::onError, &Impl::onWarning);
        if (!m_png || !(m_info = png_create_info_struct(m_png)))
            return kit::Error(kit::ErrorKind::OutOfMemory, "", m_fileName);
        // onError jumps to the latest setjmp. Each method that calls libpng sets its own, since a
        // jump into a method that has already returned is undefined.
        if (setjmp(png_jmpbuf(m_png)))
            return failure(m_error);
        png_set_write_fn(m_png, this, &Impl::onWrite, &Impl::onFlush);
        png_set_IHDR(m_png, m_info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_pHYs(m_png, m_info, kDotsPerMetre, kDotsPerMetre, PNG_RESOLUTION_METER);
        png_write_info(m_png, m_info);
        return std::nullopt;
    }

    std::optional<kit::Error> writeRgbRows(const std::uint8_t* rows, std::uint32_t count)
    {
        // Subtracting cannot wrap, as m_rowsWritten never exceeds m_height, whereas adding count
        // could. With 10 rows and 8 written, a count of 3 is more than 2 and is refused.
        if (count > m_height - m_rowsWritten)
            return failure("more rows than the picture has");
        if (setjmp(png_jmpbuf(m_png)))
            return failure(m_error);
        // The cast makes the offset 64 bits wide on 64-bit systems: row 40000 of a picture 40000
        // wide starts at byte 4800000000, beyond 32 bits.
        for (std::uint32_t i = 0; i < count; ++i)
            png_write_row(m_png, rows + std::size_t(i) * m_width * 3);
        m_rowsWritten += count;
        return std::nullopt;
    }

    // Converts a row at a time into m_row, which is reused, and passes it to writeRgbRows. The
    // whole count is checked first, so that a call with too many rows writes none of them.
    std::optional<kit::Error> writeWordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count)
    {
        if (count > m_height - m_rowsWritten)
            return failure("more rows than the picture has");
        m_row.resize(std::size_t(m_width) * 3);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t* word = rows + std::size_t(i) * stride;
            std::uint8_t* out = m_row.data();
            for (std::uint32_t x = 0; x < m_width; ++x) {
                // Shifts take the colours by value, whatever the machine's byte order: 0x00123456
                // gives 0x12, 0x34, 0x56.
                out[0] = std::uint8_t(word[x] >> 16);
                out[1] = std::uint8_t(word[x] >> 8);
                out[2] = std::uint8_t(word[x]);
                out += 3;
            }
            if (auto error = writeRgbRows(m_row.data(), 1))
                return error;
        }
        return std::nullopt;
    }

    std::optional<kit::Error> commit()
    {
        if (m_rowsWritten != m_height)
            return failure("the picture ended before its last row");
        if (setjmp(png_jmpbuf(m_png)))
            return failure(m_error);
        // The closing chunks also land in m_buffer, so the flush must follow; without it, the last
        // bytes below kWriteBytes would never reach the file.
        png_write_end(m_png, m_info);
        if (auto error = flushBuffer())
            return error;
        base::TerminationSignalsHeld held;
        // A rename swaps the file in one step: a reader of the name finds the old file or the
        // complete new one.
        if (m_existing == Existing::Replace) {
            if (renameat(m_dirFd, m_tempName.c_str(), m_dirFd, baseNameOf(m_fileName).c_str()) != 0)
                return failure(reasonOf("cannot put the file in place", errno));
        } else {
            // A link fails where the name is taken, even by a file made a moment ago.
            if (linkat(m_dirFd, m_tempName.c_str(), m_dirFd, baseNameOf(m_fileName).c_str(), 0) != 0)
                return failure(errno == EEXIST ? std::string("exists already; not replaced")
                                               : reasonOf("cannot put the file in place", errno));
            // After the link both names lead to the same file, so only the temporary one is
            // dropped.
            unlinkat(m_dirFd, m_tempName.c_str(), 0);
        }
        // Keeps the destructor from unlinking the temporary name, which is no longer this
        // writer's.
        m_committed = true;
        return std::nullopt;
    }

private:
    kit::Error failure(std::string reason) const
    {
        return kit::Error(kit::ErrorKind::Write, std::move(reason), m_fileName);
    }

    std::optional<kit::Error> createTemporary()
    {
        // The temporary name: the output's, hidden, cut so that the whole fits in 255 bytes.
        std::string stem = baseNameOf(m_fileName).substr(0, 200);
        std::string pattern = "." + stem + ".trelvane-tmp-XXXXXX";
        std::string path = folderOf(m_fileName) + "/" + pattern;
        struct stat existing;
        // stat follows a symbolic link, so the mode comes from the file it leads to; anything but
        // a regular file is ignored.
        const bool replacing = m_existing == Existing::Replace && stat(m_fileName.c_str(), &existing) == 0 &&
                               S_ISREG(existing.st_mode);
        // Held from before the file is created until it is registered, so that no termination
        // signal falls between the two steps.
        base::TerminationSignalsHeld held;
        m_fd = mkostemp(path.data(), O_CLOEXEC);
        if (m_fd < 0)
            return failure(reasonOf("cannot create", errno));
        // mkostemp has replaced the X's in path itself, so the real name can be read only now.
        m_tempName = baseNameOf(path);
        m_watch = base::watchTemporaryFile(m_dirFd, m_tempName.c_str());
        // mkstemp makes the file private; give it the mode of any new file,
        // or that of the file it replaces.
        mode_t mode = 0;
        if (replacing) {
            // Only the permission bits are kept; set-user-ID, set-group-ID and sticky are dropped.
            mode = existing.st_mode & 0777;
        } else {
            // umask can only be read by setting it, hence the second call to restore it. A mask of
            // 022 gives mode 0644.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(m_fd, mode);
        return std::nullopt;
    }

    std::optional<kit::Error> flushBuffer()
    {
        int error = 0;
        if (!writeAll(m_fd, m_buffer.data(), m_buffer.size(), error))
            return failure(reasonOf("cannot write", error));
        m_buffer.clear();
        return std::nullopt;
    }

    static Impl& of(png_structp png) { return *static_cast<Impl*>(png_get_io_ptr(png)); }

    static void onWrite(png_structp png, png_bytep data, png_size_t size)
    {
        Impl& self = of(png);
        // No exception may pass through libpng's frames.
        try {
            self.m_buffer.insert(self.m_buffer.end(), data, data + size);
        } catch (const std::bad_alloc&) {
            self.m_error = "out of memory";
            png_error(png, "out of memory");
        }
        // The buffer goes out whole once it reaches the threshold, so a write may be somewhat
        // larger than kWriteBytes.
        if (self.m_buffer.size() >= kWriteBytes) {
            int error = 0;
            if (!writeAll(self.m_fd, self.m_buffer.data(), self.m_buffer.size(), error)) {
                // Set before png_error, which does not return; onError then keeps this reason
                // instead of the general message.
                self.m_error = reasonOf("cannot write", error);
                png_error(png, "write failed");
            }
            self.m_buffer.clear();
        }
    }

    // Does nothing, as commit() writes what is left. It is still passed to libpng, whose default
    // flush would treat the io pointer as a FILE.
    static void onFlush(png_structp) {}

    // libpng requires that an error handler not return, so this one ends in a jump.
    static void onError(png_structp png, png_const_charp message)
    {
        Impl& self = *static_cast<Impl*>(png_get_error_ptr(png));
        if (self.m_error.empty())
            self.m_error = std::string("PNG encoder: ") + message;
        png_longjmp(png, 1);
    }

    static void onWarning(png_structp, png_const_charp) {}

    std::string m_fileName;
    Existing m_existing = Existing::Replace;
    int m_dirFd = -1;
    int m_fd = -1;
    int m_watch = -1;
    std::string m_tempName;
    bool m_committed = false;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_rowsWritten = 0;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_row;
    std::string m_error;
};

PngFileWriter::PngFileWriter(const std::string& fileName)
    : m_fileName(fileName), m_impl(std::make_unique<Impl>(fileName))
{
}

kit::Expected<std::unique_ptr<PngFileWriter>> PngFileWriter::Create(const std::string& fileName, std::uint32_t width,
                                                                    std::uint32_t height, Existing existing)
{
    std::unique_ptr<PngFileWriter> writer(new PngFileWriter(fileName));
    // On failure the writer is destroyed on return, which removes a temporary file already made.
    if (auto error = writer->m_impl->open(width, height, existing))
        return std::move(*error);
    return writer;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PngFileWriter::~PngFileWriter() = default;

std::optional<kit::Error> PngFileWriter::WriteRgbRows(const std::uint8_t* rows, std::uint32_t count)
{
    return m_impl->writeRgbRows(rows, count);
}

std::optional<kit::Error> PngFileWriter::WriteWordRows(const std::uint32_t* rows, std::size_t stride,
                                                       std::uint32_t count)
{
    return m_impl->writeWordRows(rows, stride, count);
}

std::optional<kit::Error> PngFileWriter::Commit()
{
    return m_impl->commit();
}
