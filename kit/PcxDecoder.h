// PCX pictures: 1 to 4 bits a pixel with the header's 16-colour palette,
// 8 bits with the 256-colour palette at the end, and 24-bit colour as three
// planes (ZSoft PCX Technical Reference Manual).
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffPcx(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createPcxDecoder(const Source& source, const Limits& limits);

} // namespace kit
