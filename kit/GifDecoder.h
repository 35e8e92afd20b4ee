// GIF pictures (87a and 89a), read through giflib: the first frame of the
// file, drawn at its place on the logical screen over the background colour.
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffGif(std::span<const std::uint8_t> bytes);
// Only the records up to the first image are read, so an animation costs one
// frame. Transparency is dropped: a transparent index keeps its palette colour.
Expected<std::unique_ptr<Decoder>> createGifDecoder(const Source& source, const Limits& limits);

} // namespace kit
