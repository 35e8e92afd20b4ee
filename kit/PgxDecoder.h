// PGX pictures: one grey component of 1 to 16 bits, signed or unsigned, with
// samples of one or two bytes in either byte order, as the JPEG-2000
// conformance suite stores its reference components.
#pragma once

#include "Decoder.h"

namespace kit {

// "PG", white space, then the byte order "ML" or "LM".
bool sniffPgx(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createPgxDecoder(const Source& source, const Limits& limits);

// Where the picture at the start of bytes ends: the header and its samples.
// Empty when the header cannot be read or the samples are cut short.
std::optional<std::size_t> pgxPictureEnd(std::span<const std::uint8_t> bytes);

} // namespace kit
