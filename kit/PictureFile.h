// Reading a picture file: its bytes, its format, its header.
#pragma once

#include "Decoder.h"

#include "base/LargeBuffer.h"

#include <memory>
#include <string>

namespace kit {

// A picture whose header has been read and whose size is within the limits.
// The decoder reads from bytes, so the two live together.
struct OpenedPicture {
    base::LargeBuffer bytes;
    const DecoderEntry* format = nullptr;
    std::unique_ptr<Decoder> decoder; // declared after bytes: destroyed before them
};

// Reads the whole file, finds the first decoder of the table that accepts it and
// reads the header, into picture.
std::optional<Error> openPicture(const std::string& path, const Limits& limits, OpenedPicture& picture);

// The same for bytes already in memory; the bytes must outlive the decoder.
// format, when given, is set to the table entry that took the bytes, if any.
Expected<std::unique_ptr<Decoder>> openPictureBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                                                    const Limits& limits, const DecoderEntry** format = nullptr);

// Reads a whole file into buffer; size is how much of it the file filled.
std::optional<Error> readWholeFile(const std::string& path, base::LargeBuffer& buffer, std::size_t& size);

// The same for a file already open; the descriptor stays open.
std::optional<Error> readOpenFile(int fd, base::LargeBuffer& buffer, std::size_t& size);

} // namespace kit
