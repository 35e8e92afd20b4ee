#include "FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

// Files below this size are read, larger ones mapped. Measured on batches of
// raw pictures: a read of a 1 MB file costs about 1.5 ms less than mapping it
// and faulting its pages in; at 3 MB the two cost the same, and beyond, a map
// saves the copy. Reading keeps a small file's bytes from changing under the
// decoder and caps what padding can cost at this size; past it, padding that
// no decoder reads costs nothing.
constexpr std::size_t kMapFrom = std::size_t(4) << 20;

// A picture file of more than 4 GiB holds more than the raw format can take.
constexpr std::uint64_t kMaxFileSize = std::uint64_t(4) << 30;

Error systemError(const char* what, int code)
{
    return ioError(std::string(what) + ": " + std::strerror(code));
}

} // namespace

std::span<const std::uint8_t> FileBytes::bytes() const
{
    if (m_map.data())
        return {m_map.data(), m_map.size()};
    return {m_buffer.data(), m_readSize};
}

Error cutShortWhileRead()
{
    return ioError("the file was cut short while it was being read");
}

std::optional<Error> loadFileBytes(const std::string& path, FileBytes& file)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. O_NOCTTY:
    // a terminal named as input must not become ours.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot open", errno);
    std::optional<Error> error = loadOpenFileBytes(fd, file);
    close(fd);
    return error;
}

std::optional<Error> loadOpenFileBytes(int fd, FileBytes& file)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return systemError("cannot read", errno);
    if (S_ISDIR(info.st_mode))
        return ioError("is a folder");
    if (!S_ISREG(info.st_mode))
        return ioError("not a regular file");
    if (info.st_size == 0)
        return truncated("the file is empty");
    if (std::uint64_t(info.st_size) > kMaxFileSize)
        return tooLarge("the file is larger than 4 GiB");
    const std::size_t expected = std::size_t(info.st_size);
    if (expected >= kMapFrom) {
        // The size is that of the moment of opening: bytes added later are not
        // seen, and bytes taken away read as zeros and are noticed.
        int code = 0;
        if (file.m_map.map(fd, expected, code))
            return std::nullopt;
        if (code != ENFILE && code != ENODEV)
            return systemError("cannot read", code);
        // A file system that cannot map, or too many maps at once: read it.
    }
    base::LargeBuffer data(expected);
    if (!data)
        return outOfMemory("no memory for the file's " + std::to_string(expected) + " bytes");
    // The file may shrink while it is read: what arrives is what counts. It was
    // opened without waiting, which regular files ignore; reads wait as usual.
    std::size_t got = 0;
    while (got < expected) {
        const ssize_t n = pread(fd, data.data() + got, expected - got, off_t(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError("cannot read", errno);
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    file.m_buffer = std::move(data);
    file.m_readSize = got;
    return std::nullopt;
}

std::optional<Error> loadStreamBytes(int fd, FileBytes& file)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return systemError("cannot read", errno);
    if (S_ISREG(info.st_mode))
        return loadOpenFileBytes(fd, file);
    if (S_ISDIR(info.st_mode))
        return ioError("is a folder");
    // The size is known only at the end: the buffer doubles as bytes come.
    base::LargeBuffer data(std::size_t(64) << 10);
    std::size_t got = 0;
    for (;;) {
        if (!data)
            return outOfMemory("no memory for more than " + std::to_string(got) + " bytes");
        if (got == data.size()) {
            if (got > kMaxFileSize)
                return tooLarge("more than 4 GiB");
            base::LargeBuffer larger(std::min<std::size_t>(got * 2, std::size_t(kMaxFileSize) + 1));
            if (larger)
                std::memcpy(larger.data(), data.data(), got);
            data = std::move(larger);
            continue;
        }
        const ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError("cannot read", errno);
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (got == 0)
        return truncated("nothing was read (empty input)");
    file.m_buffer = std::move(data);
    file.m_readSize = got;
    return std::nullopt;
}

} // namespace kit
