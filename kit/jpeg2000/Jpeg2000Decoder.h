// JPEG-2000 pictures, in a JP2 file or as a bare code stream, read through
// OpenJPEG: the decoder, in the static library trelvane_kit_jpeg2000 that tests
// and fuzzers link and in the module the program loads on the first JPEG-2000
// file. The sniffs and the table entry are the kit's (kit/Jpeg2000Format.h).
#pragma once

#include "kit/Decoder.h"
#include "kit/Jpeg2000Format.h"

namespace kit {

// A JP2 file when the bytes start with the JP2 signature, a bare code stream
// otherwise. The whole picture is decoded at full resolution: one component is
// grey; of three or more, the first three are red, green and blue (further
// components, alpha among them, are dropped), after the conversions the file's
// colour space asks for (sYCC, e-sYCC, CMYK) and with a JP2 palette applied;
// samples of other than 8 bits are scaled to 8.
// A picture too large to decode at once within limits is decoded in bands of
// rows, each written out before the next is decoded.
Expected<std::unique_ptr<Decoder>> createJpeg2000Decoder(const Source& source, const Limits& limits);

// The same decoder, cutting the picture into bands of bandRows rows (rounded
// to the components' sampling) whatever the limits allow: bands and the whole
// picture must give the same pixels.
Expected<std::unique_ptr<Decoder>> createJpeg2000DecoderInBands(const Source& source, const Limits& limits,
                                                                std::uint32_t bandRows);

} // namespace kit
