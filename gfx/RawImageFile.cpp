#include "RawImageFile.h"

#include "GfxOwned.h"
#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/StripBytes.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

using base::FileDescriptor;
using base::systemReason;

// A file is read a strip of rows at a time.
constexpr std::size_t kChunkBytes = base::kStripBytes;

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

class GfxRawImageWriter::Pending : public base::AtomicFile {
public:
    using base::AtomicFile::AtomicFile;
};

GfxRawImageWriter::GfxRawImageWriter(const std::string& fileName, int width, int height)
    : m_fileName(fileName), m_width(width), m_height(height)
{
}

GfxRawImageWriter::~GfxRawImageWriter() = default;

base::Expected<std::unique_ptr<GfxRawImageWriter>> GfxRawImageWriter::Create(const std::string& fileName, int width,
                                                                             int height)
{
    std::unique_ptr<GfxRawImageWriter> writer(new GfxRawImageWriter(fileName, width, height));
    if (auto error = writer->Open())
        return std::move(*error);
    return writer;
}

base::Error GfxRawImageWriter::Failure(std::string reason) const
{
    return base::Error(base::ErrorKind::Write, std::move(reason), m_fileName);
}

std::optional<base::Error> GfxRawImageWriter::Open()
{
    if (m_width < 0 || m_height < 0 || m_width > kGfxRawImageMaxSide || m_height > kGfxRawImageMaxSide)
        return Failure(std::to_string(m_width) + " x " + std::to_string(m_height) +
                       " pixels do not fit the raw image format (at most 65535 on a side)");
    // The buffer holds the whole file when it is small; else kWriteBytes, or
    // one row of word pixels packed, should that be more. Asked for before
    // the file is made: without it nothing is written.
    const std::uint64_t fileBytes = 4 + std::uint64_t(m_width) * std::uint64_t(m_height) * 3;
    m_bufferSize = std::size_t(
        std::min<std::uint64_t>(fileBytes, std::max<std::uint64_t>(kWriteBytes, std::uint64_t(m_width) * 3)));
    m_buffer.reset(new (std::nothrow) std::uint8_t[m_bufferSize]);
    if (!m_buffer)
        return base::Error(base::ErrorKind::OutOfMemory, "", m_fileName);
    m_file = std::make_unique<Pending>(m_fileName);
    if (auto error = m_file->open()) {
        m_file.reset();
        return error;
    }
    const std::uint8_t header[4] = {std::uint8_t(m_width >> 8), std::uint8_t(m_width), std::uint8_t(m_height >> 8),
                                    std::uint8_t(m_height)};
    return WriteBytes(header, sizeof header);
}

std::optional<base::Error> GfxRawImageWriter::WriteOut(const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    int error = 0;
    if (size != 0 && !writeAll(m_file->fd(), data, size, error)) {
        Abandon();
        return Failure(systemReason("cannot write", error));
    }
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::Flush()
{
    const std::size_t size = m_buffered;
    m_buffered = 0;
    return WriteOut(m_buffer.get(), size);
}

std::optional<base::Error> GfxRawImageWriter::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    // A large block goes out as it is, without a copy.
    if (size >= kWriteBytes / 4) {
        if (auto error = Flush())
            return error;
        return WriteOut(data, size);
    }
    while (size != 0) {
        if (m_buffered == m_bufferSize) {
            if (auto error = Flush())
                return error;
        }
        const std::size_t part = std::min(size, m_bufferSize - m_buffered);
        std::memcpy(m_buffer.get() + m_buffered, data, part);
        m_buffered += part;
        data += part;
        size -= part;
    }
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::CheckRoom(int count) const
{
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    if (m_finished || count < 0 || count > m_height - m_rowsWritten)
        return Failure("more rows than the picture's " + std::to_string(m_height));
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::WriteRgbRows(const std::uint8_t* rows, int count)
{
    if (auto error = CheckRoom(count))
        return error;
    if (auto error = WriteBytes(rows, std::size_t(m_width) * 3 * std::size_t(count)))
        return error;
    m_rowsWritten += count;
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::WriteRgbRowsApart(const std::uint8_t* first, std::size_t stride, int count)
{
    if (auto error = CheckRoom(count))
        return error;
    const std::size_t rowBytes = std::size_t(m_width) * 3;
    if (rowBytes * std::size_t(count) >= kWriteBytes / 4) {
        if (auto error = WriteOutRows(first, stride, rowBytes, count))
            return error;
    } else {
        for (int y = 0; y < count; ++y)
            if (auto error = WriteBytes(first + std::size_t(y) * stride, rowBytes))
                return error;
    }
    m_rowsWritten += count;
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::WriteOutRows(const std::uint8_t* first, std::size_t stride,
                                                          std::size_t rowBytes, int count)
{
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    // One writev() takes the buffered bytes and as many rows as it allows;
    // a write cut short goes on from the byte where it stopped.
    constexpr int kMostPieces = IOV_MAX < 1024 ? IOV_MAX : 1024;
    const std::uint8_t* pending = m_buffer.get(); // the buffered bytes not yet written
    std::size_t pendingBytes = m_buffered;
    m_buffered = 0;
    int row = 0;
    std::size_t rowOffset = 0; // bytes of row already written
    while (pendingBytes != 0 || row < count) {
        iovec pieces[kMostPieces];
        int used = 0;
        if (pendingBytes != 0)
            pieces[used++] = {const_cast<std::uint8_t*>(pending), pendingBytes};
        for (int y = row; y < count && used < kMostPieces; ++y) {
            const std::size_t skip = y == row ? rowOffset : 0;
            pieces[used++] = {const_cast<std::uint8_t*>(first + std::size_t(y) * stride + skip), rowBytes - skip};
        }
        ssize_t n = writev(m_file->fd(), pieces, used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC; // nothing written: the disk is full
            Abandon();
            return Failure(systemReason("cannot write", error));
        }
        std::size_t written = std::size_t(n);
        const std::size_t fromPending = std::min(written, pendingBytes);
        pending += fromPending;
        pendingBytes -= fromPending;
        written -= fromPending;
        while (written != 0) {
            const std::size_t part = std::min(written, rowBytes - rowOffset);
            rowOffset += part;
            written -= part;
            if (rowOffset == rowBytes) {
                ++row;
                rowOffset = 0;
            }
        }
    }
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::WriteWordRows(const std::uint32_t* rows, std::size_t stride, int count)
{
    if (auto error = CheckRoom(count))
        return error;
    if (m_width == 0 || count == 0) {
        m_rowsWritten += count;
        return std::nullopt;
    }
    // Packed straight into the buffer, as many rows at a time as fit (one
    // row always fits an empty buffer).
    const std::size_t rowBytes = std::size_t(m_width) * 3;
    const GfxPixelRows source{const_cast<std::uint32_t*>(rows), m_width, count, stride};
    for (int y = 0; y < count;) {
        if (m_bufferSize - m_buffered < rowBytes) {
            if (auto error = Flush())
                return error;
        }
        const int part = int(std::min<std::size_t>(std::size_t(count - y), (m_bufferSize - m_buffered) / rowBytes));
        packRows(source, y, part, m_buffer.get() + m_buffered);
        m_buffered += rowBytes * std::size_t(part);
        y += part;
    }
    m_rowsWritten += count;
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::Finish()
{
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    if (m_rowsWritten != m_height)
        return Failure("cannot write: " + std::to_string(m_rowsWritten) + " of " + std::to_string(m_height) +
                       " rows were given");
    if (auto error = Flush())
        return error;
    m_finished = true;
    m_buffer.reset();
    return std::nullopt;
}

std::optional<base::Error> GfxRawImageWriter::Commit()
{
    if (!m_finished) {
        if (auto error = Finish())
            return error;
    }
    if (!m_file)
        return Failure("cannot write: the file was abandoned");
    std::optional<base::Error> error = m_file->commit();
    m_file.reset(); // removes what a failed commit left
    return error;
}

void GfxRawImageWriter::Abandon()
{
    m_file.reset();
}

std::optional<base::Error> GfxWriteRawImage(const std::string& fileName, GfxBitmap* bitmap)
{
    auto writer = GfxRawImageWriter::Create(fileName, bitmap->width, bitmap->height);
    if (!writer)
        return std::move(writer).error();
    GfxPixelRows rows = GfxGetBitmapRows(bitmap);
    // A bitmap without pixel memory gives its rows only when it has no pixels;
    // otherwise the file stays short of rows and is refused.
    const int height = rows.pixels || bitmap->width == 0 || bitmap->height == 0 ? bitmap->height : 0;
    if (auto error = (*writer)->WriteWordRows(rows.pixels, rows.stride, height))
        return error;
    return (*writer)->Commit();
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
