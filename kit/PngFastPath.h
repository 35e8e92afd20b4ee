// The PNG decoder's own way through a picture's data: every picture,
// interlaced or not, inflated in one piece and unfiltered here rather than one
// row at a time through libpng. What it cannot be sure of it leaves to libpng.
#pragma once

#include "Decoder.h"
#include "PngRowFilters.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    png::SampleLayout samples;
};

enum class PngFastOutcome {
    Decoded,
    NotHandled, // nothing decided: libpng reads the picture from its first IDAT chunk
};

// Reads the picture's data from the file, whose chunks before the first IDAT
// have been read and checked; firstIdat is the offset of that chunk. Data
// past the last row is inflated no further than 64 KiB, however much there
// is. A picture it refuses is one libpng refuses too (a chunk cut short, a
// checksum that does not match); anything it cannot be sure of, it leaves to
// libpng. A refusal comes back as the error.
// The bytes the fast path holds while it decodes: every stored (filtered)
// row of the picture at once, and a little slack for surplus data.
std::uint64_t pngFastPathBytes(const PngPicture& picture);

// threads: how many threads the picture may use; with two or more, a large
// picture that is not interlaced is unfiltered on a second thread while the
// caller converts the rows before (but for 8-bit RGB rows going to a sink,
// which need no converting).
Expected<PngFastOutcome> decodePngFast(std::span<const std::uint8_t> file, std::size_t firstIdat,
                                       const PngPicture& picture, const PixelTarget& target, unsigned threads);

// The same for a picture that is not interlaced, handing its rows to sink in
// strips as they are unfiltered (no picture of pixel words is made), on the
// caller's thread. It gives
// up (NotHandled) only before the first row has gone to sink, so that libpng
// can then start afresh; an interlaced picture is never handled.
Expected<PngFastOutcome> decodePngFastRows(std::span<const std::uint8_t> file, std::size_t firstIdat,
                                           const PngPicture& picture, RowSink& sink, unsigned threads);

} // namespace kit
