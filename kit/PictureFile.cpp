#include "PictureFile.h"

#include "DecoderTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

Error systemError(const char* what)
{
    return Error{ErrorKind::Io, std::string(what) + ": " + std::strerror(errno)};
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

bool readWholeFile(const std::string& path, base::LargeBuffer& buffer, std::size_t& size, Error& error)
{
    FileDescriptor file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        error = systemError("cannot open");
        return false;
    }
    return readOpenFile(file.fd, buffer, size, error);
}

bool readOpenFile(int fd, base::LargeBuffer& buffer, std::size_t& size, Error& error)
{
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = systemError("cannot read");
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = Error{ErrorKind::Io, "is a folder"};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = Error{ErrorKind::Io, "not a regular file"};
        return false;
    }
    if (info.st_size == 0) {
        error = Error{ErrorKind::Truncated, "the file is empty"};
        return false;
    }
    // A picture file of more than 4 GiB holds more than the raw format can take.
    constexpr std::uint64_t kMaxFileSize = std::uint64_t(4) << 30;
    if (std::uint64_t(info.st_size) > kMaxFileSize) {
        error = Error{ErrorKind::TooLarge, "the file is larger than 4 GiB"};
        return false;
    }
    std::size_t expected = std::size_t(info.st_size);
    base::LargeBuffer data(expected);
    if (!data) {
        error = Error{ErrorKind::OutOfMemory, "no memory for the file's " + std::to_string(expected) + " bytes"};
        return false;
    }
    // The file may shrink while it is read: what arrives is what counts.
    std::size_t got = 0;
    while (got < expected) {
        ssize_t n = read(fd, data.data() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = systemError("cannot read");
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    buffer = std::move(data);
    size = got;
    return true;
}

std::unique_ptr<Decoder> openPictureBytes(std::span<const std::uint8_t> bytes, std::string_view path, const Limits& limits,
                                          const DecoderEntry** format, Error& error)
{
    const DecoderEntry* entry = findDecoder(bytes);
    if (format)
        *format = entry;
    if (!entry) {
        error = Error{ErrorKind::UnknownFormat, "not a picture in any format this program reads"};
        return nullptr;
    }
    std::unique_ptr<Decoder> decoder = entry->create(Source{bytes, path}, limits, error);
    if (!decoder) {
        error.format = entry->name;
        return nullptr;
    }
    ImageInfo info = decoder->info();
    if (auto sizeError = checkPictureSize(info.width, info.height, limits)) {
        error = *sizeError;
        error.format = entry->name;
        return nullptr;
    }
    return decoder;
}

std::vector<std::string> OpenedPicture::filesRead() const
{
    std::vector<std::string> files{path};
    if (decoder) {
        for (std::string& file : decoder->dataFiles()) {
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(std::move(file));
        }
    }
    return files;
}

bool openPicture(const std::string& path, const Limits& limits, OpenedPicture& picture, Error& error)
{
    picture.path = path;
    std::size_t size = 0;
    if (!readWholeFile(path, picture.bytes, size, error))
        return false;
    picture.decoder = openPictureBytes(std::span<const std::uint8_t>(picture.bytes.data(), size), path, limits,
                                       &picture.format, error);
    return picture.decoder != nullptr;
}

} // namespace kit
