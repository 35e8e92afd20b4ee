// What the decoder reads from a JPEG-2000 file's bytes itself, before and
// beside OpenJPEG: the JP2 boxes (where the code stream lies, what the header
// box says of the colours) and the code stream's markers (the image and tile
// size, the code blocks' shape, whether the stream stops short). Each reader
// is bounded by the bytes it is given and takes whatever they hold.
#pragma once

#include "kit/Decoder.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kit::jpeg2000 {

// Where a file keeps its code stream: all of a bare code stream; in a JP2
// file, the content of the first contiguous code stream box ("jp2c"), as
// much of it as the file holds.
struct CodeStreamPlace {
    enum class State { Found, CutShort, Damaged } state;
    std::span<const std::uint8_t> stream = {};
};

CodeStreamPlace findCodeStream(std::span<const std::uint8_t> bytes);

// What a JP2 header box says of the colours: the palette's entries and
// columns and the channel mapping's entries (all 0 without a palette), and
// the enumerated colour space (0 when none is named).
struct Jp2Colours {
    std::uint32_t entries = 0;
    std::uint32_t columns = 0;
    std::uint32_t mapped = 0;
    std::uint32_t colourSpace = 0;
};

constexpr std::uint32_t kEnumeratedCmyk = 12;
constexpr std::uint32_t kEnumeratedSycc = 18;
constexpr std::uint32_t kEnumeratedEsycc = 24;

Jp2Colours jp2Colours(std::span<const std::uint8_t> bytes);

// The components a JP2 palette makes when decoding (its channel mapping's
// entries, or the palette's columns without one), each as large as the index
// component; 0 without a palette. OpenJPEG holds them beside the decoded
// components, so they count in the memory a picture needs.
std::uint32_t paletteChannels(std::span<const std::uint8_t> bytes);

// The most code blocks a sample any coding style of the code stream asks for
// (the main header's, or a tile-part's that replaces it), and the most
// resolution levels: a tile-part header may ask for smaller blocks than the
// main header. Marker segments are read as far as they are there; OpenJPEG
// reports what is wrong with them.
struct CodeBlockShape {
    double perSample = 0;
    int levels = 0;
};

CodeBlockShape codeBlockShape(std::span<const std::uint8_t> stream, std::uint16_t components);

// Whether a file stops inside its JP2 signature, a box before the code
// stream, or the code stream.
bool fileCutShort(std::span<const std::uint8_t> bytes);

// The image and tile size marker (SIZ), read before OpenJPEG sees it: OpenJPEG
// builds its tile structures while it reads the header, and a few bytes of
// SIZ can ask for a huge picture in tens of thousands of tiles. A marker
// that is not all there is left to OpenJPEG, which reports it. pixels is set
// to the picture's pixels when the marker is whole and sound, and left as it
// is otherwise.
std::optional<Error> checkSizMarker(std::span<const std::uint8_t> bytes, const Limits& limits, std::uint64_t& pixels);

} // namespace kit::jpeg2000
