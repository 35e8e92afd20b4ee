// Sun raster pictures of 1, 8, 24 and 32 bits a pixel: old, standard,
// byte-encoded (run-length) and RGB-order types, with or without an RGB colour
// map (the rasterfile(5) manual page of SunOS).
#pragma once

#include "Decoder.h"

namespace kit {

// The magic number 59 A6 6A 95 and a whole 32-byte header.
bool sniffSunRaster(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createSunRasterDecoder(const Source& source, const Limits& limits);

} // namespace kit
