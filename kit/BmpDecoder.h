// Bmp pictures.
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffBmp(std::span<const std::uint8_t> bytes);
std::unique_ptr<Decoder> createBmpDecoder(const Source& source, const Limits& limits, Error& error);

} // namespace kit
