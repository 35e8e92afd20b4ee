// TIFF pictures: the sniff lives in the kit, the decoder in a module of its
// own (libtiff and its libraries cost a few milliseconds to load, which a
// converter started once per file should pay only for TIFF files).
#pragma once

#include "Decoder.h"

namespace kit {

// Classic TIFF ("II*\0", "MM\0*") and BigTIFF ("II+\0", "MM\0+" with 8-byte offsets).
bool sniffTiff(std::span<const std::uint8_t> bytes);

} // namespace kit
