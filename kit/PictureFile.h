// Reading a picture file: its bytes, its format, its header.
#pragma once

#include "Decoder.h"
#include "FileBytes.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {

// A picture whose header has been read and whose size is within the limits.
// The decoder reads from bytes, so the two live together.
struct OpenedPicture {
    std::string path;
    FileBytes bytes;
    const DecoderEntry* format = nullptr;
    std::unique_ptr<Decoder> decoder; // declared after bytes: destroyed before them

    // Every file the picture is read from: its own, then those it names (a
    // MIF picture's data files), each once, as paths a build can check.
    std::vector<std::string> filesRead() const;
};

// Loads the file, finds the first decoder of the table that accepts it and
// reads the header, into picture. The error's file is path, as for the
// decodes below.
std::optional<Error> openPicture(const std::string& path, const Limits& limits, OpenedPicture& picture);

// The same for the picture that descriptor fd gives (standard input), read
// to its end; name stands for it in messages and as the picture's path.
std::optional<Error> openPictureStream(int fd, const std::string& name, const Limits& limits, OpenedPicture& picture);

// The same for bytes already in memory; the bytes must outlive the decoder.
// format, when given, is set to the table entry that took the bytes, if any.
Expected<std::unique_ptr<Decoder>> openPictureBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                                    const Limits& limits, const DecoderEntry** format = nullptr);

// Decodes an opened picture into target (of the size its decoder tells),
// within budget. The error names the format; a file cut short while it was
// read is refused.
std::optional<Error> decodePicture(OpenedPicture& picture, const PixelTarget& target, const DecodeBudget& budget);

// The same, row by row into sink (see Decoder::decodeRows).
std::optional<Error> decodePictureRows(OpenedPicture& picture, RowSink& sink, const DecodeBudget& budget);

} // namespace kit
