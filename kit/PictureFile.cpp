#include "PictureFile.h"

#include "DecoderTable.h"

#include <algorithm>

namespace kit {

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
    if (!loadFileBytes(path, picture.bytes, error))
        return false;
    picture.decoder = openPictureBytes(picture.bytes.bytes(), path, limits, &picture.format, error);
    if (picture.decoder && picture.bytes.wasCutShort()) {
        picture.decoder.reset();
        error = cutShortWhileRead();
    }
    return picture.decoder != nullptr;
}

std::optional<Error> decodePicture(OpenedPicture& picture, const PixelTarget& target)
{
    std::optional<Error> error = picture.decoder->decode(target);
    // Whatever the decoder made of the zeros it met, the file is at fault.
    if (picture.bytes.wasCutShort())
        return cutShortWhileRead();
    if (error)
        error->format = picture.format->name;
    return error;
}

} // namespace kit
