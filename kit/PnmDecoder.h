// PBM, PGM and PPM pictures, plain (P1, P2, P3) and raw (P4, P5, P6), with
// maxvals 1 to 65535 (netpbm's pbm(5), pgm(5) and ppm(5) manual pages). Of a
// file holding several pictures only the first is read.
#pragma once

#include "Decoder.h"

namespace kit {

// 'P', a digit 1 to 6 and a white-space byte.
bool sniffPnm(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createPnmDecoder(const Source& source, const Limits& limits);

// Where the picture at the start of bytes ends: after its last raw byte, or
// after the last character of its last plain sample. Empty when the header
// cannot be read or the samples are cut short.
std::optional<std::size_t> pnmPictureEnd(std::span<const std::uint8_t> bytes);

} // namespace kit
