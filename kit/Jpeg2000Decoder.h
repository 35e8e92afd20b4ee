// JPEG-2000 pictures, in a JP2 file or as a bare code stream, read through
// OpenJPEG.
//
// The sniffs and the table's create functions live in the kit; the decoder
// itself, which needs OpenJPEG, lives in the static library trelvane_jpeg2000
// and in the module jpeg2000.so that the program loads on the first
// JPEG-2000 file, so that no other file pays for loading OpenJPEG.
#pragma once

#include "Decoder.h"

namespace kit {

// The JP2 signature box: 00 00 00 0C 'jP  ' 0D 0A 87 0A.
bool sniffJp2(std::span<const std::uint8_t> bytes);
// A code stream: the start-of-code-stream marker, then the image and tile size marker.
bool sniffJ2k(std::span<const std::uint8_t> bytes);

// The create function of both table entries: hands the file to the module.
Expected<std::unique_ptr<Decoder>> createJpeg2000ModuleDecoder(const Source& source, const Limits& limits);

// The decoder (trelvane_jpeg2000): a JP2 file when the bytes start with the JP2
// signature, a bare code stream otherwise. The whole picture is decoded at full
// resolution: one component is grey; of three or more, the first three are red,
// green and blue (further components, alpha among them, are dropped), after the
// conversions the file's colour space asks for (sYCC, e-sYCC, CMYK) and with a
// JP2 palette applied; samples of other than 8 bits are scaled to 8.
Expected<std::unique_ptr<Decoder>> createJpeg2000Decoder(const Source& source, const Limits& limits);

} // namespace kit
