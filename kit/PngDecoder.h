// Png pictures.
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffPng(std::span<const std::uint8_t> bytes);
// Reads from source.bytes alone, so it also takes a PNG held inside another
// file (an icon's image, say): pass the PNG's own span of bytes.
Expected<std::unique_ptr<Decoder>> createPngDecoder(const Source& source, const Limits& limits);
// The same decoder reading every picture a row at a time through libpng: the
// reference its own faster path is held to.
Expected<std::unique_ptr<Decoder>> createPngDecoderThroughLibpng(const Source& source, const Limits& limits);

} // namespace kit
