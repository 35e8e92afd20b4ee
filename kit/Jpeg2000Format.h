// JPEG-2000 pictures, in a JP2 file or as a bare code stream: the sniffs live
// in the kit, the decoder in a module of its own (kit/jpeg2000), so that no
// other file pays for loading OpenJPEG.
#pragma once

#include "Decoder.h"

namespace kit {

// The JP2 signature box: 00 00 00 0C 'jP  ' 0D 0A 87 0A.
bool sniffJp2(std::span<const std::uint8_t> bytes);
// A code stream: the start-of-code-stream marker, then the image and tile size marker.
bool sniffJ2k(std::span<const std::uint8_t> bytes);

} // namespace kit
