#include "PictureFile.h"

#include "DecoderTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

Error systemError(const char* what)
{
    return ioError(std::string(what) + ": " + std::strerror(errno));
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

std::optional<Error> readWholeFile(const std::string& path, base::LargeBuffer& buffer, std::size_t& size)
{
    FileDescriptor file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return systemError("cannot open");
    return readOpenFile(file.fd, buffer, size);
}

std::optional<Error> readOpenFile(int fd, base::LargeBuffer& buffer, std::size_t& size)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return systemError("cannot read");
    if (S_ISDIR(info.st_mode))
        return ioError("is a folder");
    if (!S_ISREG(info.st_mode))
        return ioError("not a regular file");
    if (info.st_size == 0)
        return truncated("the file is empty");
    // A picture file of more than 4 GiB holds more than the raw format can take.
    constexpr std::uint64_t kMaxFileSize = std::uint64_t(4) << 30;
    if (std::uint64_t(info.st_size) > kMaxFileSize)
        return tooLarge("the file is larger than 4 GiB");
    std::size_t expected = std::size_t(info.st_size);
    base::LargeBuffer data(expected);
    if (!data)
        return outOfMemory("no memory for the file's " + std::to_string(expected) + " bytes");
    // The file may shrink while it is read: what arrives is what counts.
    std::size_t got = 0;
    while (got < expected) {
        ssize_t n = read(fd, data.data() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return systemError("cannot read");
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    buffer = std::move(data);
    size = got;
    return std::nullopt;
}

Expected<std::unique_ptr<Decoder>> openPictureBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                                    const Limits& limits, const DecoderEntry** format)
{
    const DecoderEntry* entry = findDecoder(bytes);
    if (format)
        *format = entry;
    if (!entry)
        return Error{ErrorKind::UnknownFormat, "not a picture in any format this program reads"};
    Expected<std::unique_ptr<Decoder>> decoder = entry->create(Source{bytes, path}, limits);
    if (!decoder) {
        decoder.error().format = entry->name;
        return decoder;
    }
    ImageInfo info = (*decoder)->info();
    if (auto sizeError = checkPictureSize(info.width, info.height, limits)) {
        sizeError->format = entry->name;
        return *sizeError;
    }
    return decoder;
}

std::optional<Error> openPicture(const std::string& path, const Limits& limits, OpenedPicture& picture)
{
    std::size_t size = 0;
    if (auto readError = readWholeFile(path, picture.bytes, size))
        return readError;
    auto decoder = openPictureBytes(std::span<const std::uint8_t>(picture.bytes.data(), size), path, limits,
                                    &picture.format);
    if (!decoder)
        return decoder.error();
    picture.decoder = std::move(*decoder);
    return std::nullopt;
}

} // namespace kit
