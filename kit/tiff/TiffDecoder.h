// The TIFF decoder, through libtiff: the first page of the file, stripped or
// tiled, in every compression libtiff reads. Built into a static library that
// tests and fuzzers link, and into the TIFF module the program loads.
#pragma once

#include "kit/Decoder.h"

namespace kit {

// Bilevel, grey, palette, RGB and CMYK pictures of 1 to 16 bits are read row
// by row (or tile by tile) into the caller's store, with the stored colours;
// other photometric interpretations (YCbCr without JPEG, LogLuv, CIE L*a*b*)
// go through libtiff's own conversion to RGB. Extra samples (alpha) are
// dropped. Orientations 1 to 4 (flips) are applied; 5 to 8 (which swap the
// sides) are read as stored.
Expected<std::unique_ptr<Decoder>> createTiffDecoder(const Source& source, const Limits& limits);

} // namespace kit
