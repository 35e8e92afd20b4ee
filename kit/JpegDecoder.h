// Jpeg pictures.
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffJpeg(std::span<const std::uint8_t> bytes);
// Yields either a decoder the caller then owns, or an error.
Expected<std::unique_ptr<Decoder>> createJpegDecoder(const Source& source, const Limits& limits);

} // namespace kit
