#include "StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

RawImageMemorySink::RawImageMemorySink(kit::ImageInfo size)
    : m_size(size), m_rowBytes(std::size_t(size.width) * 3),
      // The kit's limits keep both sides within 16 bits: this cannot overflow.
      m_fileSize(4 + m_rowBytes * size.height), m_bytes(m_fileSize)
{
    if (!m_bytes)
        return;
    const std::uint8_t header[4] = {std::uint8_t(size.width >> 8), std::uint8_t(size.width),
                                    std::uint8_t(size.height >> 8), std::uint8_t(size.height)};
    std::memcpy(m_bytes.data(), header, sizeof header);
}

std::uint8_t* RawImageMemorySink::Room(std::uint32_t count)
{
    // A decoder never hands over more rows than the picture has; if one did,
    // the rows would be dropped and the picture refused as incomplete.
    if (count > m_size.height - m_rowsWritten) {
        m_rowsWritten = m_size.height + 1;
        return nullptr;
    }
    std::uint8_t* at = m_bytes.data() + 4 + m_rowBytes * m_rowsWritten;
    m_rowsWritten += count;
    return at;
}

void RawImageMemorySink::rgbRows(const std::uint8_t* rows, std::uint32_t count)
{
    if (std::uint8_t* out = Room(count); out && m_rowBytes)
        std::memcpy(out, rows, m_rowBytes * count);
}

void RawImageMemorySink::wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count)
{
    std::uint8_t* out = Room(count);
    if (!out)
        return;
    for (std::uint32_t y = 0; y < count; ++y) {
        const std::uint32_t* row = rows + stride * y;
        for (std::uint32_t x = 0; x < m_size.width; ++x) {
            out[0] = std::uint8_t(row[x] >> 16);
            out[1] = std::uint8_t(row[x] >> 8);
            out[2] = std::uint8_t(row[x]);
            out += 3;
        }
    }
}

std::optional<std::string> writeAllBytes(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, std::min<std::size_t>(size, std::size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::string("cannot write: ") + std::strerror(errno);
        }
        data += n;
        size -= std::size_t(n);
    }
    return std::nullopt;
}

std::optional<std::string> readNameList(const std::string& file, bool nulSeparated, std::vector<std::string>& names)
{
    // A list may come from a pipe (a process substitution, a FIFO a build
    // fills): unlike a picture, it is waited for.
    const bool standardInput = file == "-";
    const int fd = standardInput ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot open: ") + std::strerror(errno);
    const char separator = nulSeparated ? '\0' : '\n';
    std::string pending; // the name cut by the end of a read
    char chunk[64 << 10];
    std::optional<std::string> error;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("cannot read: ") + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        std::string_view rest(chunk, std::size_t(n));
        for (std::size_t end; (end = rest.find(separator)) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            pending.append(rest.substr(0, end));
            if (!pending.empty())
                names.push_back(std::move(pending));
            pending.clear();
        }
        pending.append(rest);
    }
    if (!standardInput)
        close(fd);
    if (!error && !pending.empty())
        names.push_back(std::move(pending));
    return error;
}
