/*
 * Turns a path, a descriptor or bytes in memory into a decoder whose header has been read, then
 * runs that decoder. Opening loads the bytes, picks a table entry by their content, creates the
 * decoder and checks the size it reports. Decoding needs an open that returned no error, since it
 * uses the decoder and format stored then.
 */
#include "PictureFile.h"

#include "DecoderTable.h"

#include <algorithm>

namespace kit {

Expected<std::unique_ptr<Decoder>> openPictureBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                                    const Limits& limits, const DecoderEntry** format)
{
    const DecoderEntry* entry = findDecoder(bytes);
    // Set before any return, so the caller learns the format even when the header is then refused,
    // and gets null when no entry matched.
    if (format)
        *format = entry;
    if (!entry)
        return Error{ErrorKind::UnknownFormat, "not a picture in any format this program reads"};
    Expected<std::unique_ptr<Decoder>> decoder = createDecoder(*entry, Source{bytes, path}, limits);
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

std::vector<std::string> OpenedPicture::filesRead() const
{
    std::vector<std::string> files{path};
    if (decoder) {
        for (std::string& file : decoder->dataFiles()) {
            // With path a, data files b, b, a give the list a, b: the first mention keeps its
            // place.
            if (std::find(files.begin(), files.end(), file) == files.end())
                files.push_back(std::move(file));
        }
    }
    return files;
}

namespace {

// Every error of a picture names the file the user gave: a MIF data file's
// fault names the data file in its message.
Error concerning(Error error, const std::string& path)
{
    error.file = path;
    return error;
}

} // namespace

std::optional<Error> openPicture(const std::string& path, const Limits& limits, OpenedPicture& picture)
{
    picture.path = path;
    if (auto loadError = loadFileBytes(path, picture.bytes))
        return concerning(std::move(*loadError), path);
    // The decoder reads from picture.bytes, so they are loaded into their final place before it is
    // created.
    auto decoder = openPictureBytes(picture.bytes.bytes(), path, limits, &picture.format);
    if (!decoder)
        return concerning(std::move(decoder).error(), path);
    if (picture.bytes.wasCutShort())
        return concerning(cutShortWhileRead(), path);
    picture.decoder = std::move(*decoder);
    return std::nullopt;
}

std::optional<Error> openPictureStream(int fd, const std::string& name, const Limits& limits, OpenedPicture& picture)
{
    picture.path = name;
    if (auto loadError = loadStreamBytes(fd, picture.bytes))
        return concerning(std::move(*loadError), name);
    auto decoder = openPictureBytes(picture.bytes.bytes(), name, limits, &picture.format);
    if (!decoder)
        return concerning(std::move(decoder).error(), name);
    picture.decoder = std::move(*decoder);
    return std::nullopt;
}

namespace {

std::optional<Error> checkedResult(const OpenedPicture& picture, std::optional<Error> error)
{
    // Whatever the decoder made of the zeros it met, the file is at fault.
    if (picture.bytes.wasCutShort())
        return concerning(cutShortWhileRead(), picture.path);
    // No error stays empty, which is success; format is not null here, as opening stored a
    // matching entry.
    if (error) {
        error->format = picture.format->name;
        error->file = picture.path;
    }
    return error;
}

} // namespace

std::optional<Error> decodePicture(OpenedPicture& picture, const PixelTarget& target, const DecodeBudget& budget)
{
    // The decode runs first, as an argument, so checkedResult tests for a cut file after the
    // decoder's reads, not before.
    return checkedResult(picture, picture.decoder->decode(target, budget));
}

std::optional<Error> decodePictureRows(OpenedPicture& picture, RowSink& sink, const DecodeBudget& budget)
{
    return checkedResult(picture, picture.decoder->decodeRows(sink, budget));
}

} // namespace kit
