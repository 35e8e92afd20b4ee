// TGA pictures: colour-mapped, true-colour and grey, uncompressed or
// run-length encoded (Truevision's TGA 2.0 file format documentation).
#pragma once

#include "Decoder.h"

namespace kit {

// TGA has no magic number: the sniff accepts only a header whose every field is
// consistent and whose colour map (and, uncompressed, pixel data) the file holds.
bool sniffTga(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createTgaDecoder(const Source& source, const Limits& limits);

} // namespace kit
