// Streams a picture to a row sink a strip at a time, for decoders that make
// their rows in order (or can read them in any order).
#pragma once

#include "Decoder.h"

#include "base/StripBytes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kit {

// Rows of one strip: about base::kStripBytes of pixel words, and at least 16
// rows so that a wide picture is not handed over a row at a time.
inline std::uint32_t stripRowsFor(std::uint32_t width, std::uint32_t height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t rows = std::max<std::size_t>(16, base::kStripBytes / rowBytes);
    return std::uint32_t(std::min<std::size_t>(rows, height));
}

// Hands the picture to the sink top first through one strip buffer that is
// reused. fill(strip, top) writes the picture's rows top to top + strip.height - 1
// into strip (its row 0 being row top) and returns what went wrong, if anything;
// it is called for consecutive strips, so a decoder that reads its data in
// order may keep its place between calls.
template<typename Fill> std::optional<Error> streamStrips(RowSink& sink, ImageInfo size, Fill&& fill)
{
    const std::uint32_t rows = stripRowsFor(size.width, size.height);
    std::vector<std::uint32_t> buffer(std::size_t(size.width) * rows);
    for (std::uint32_t top = 0; top < size.height; top += rows) {
        const PixelTarget strip{buffer.data(), size.width, std::min(rows, size.height - top), size.width};
        if (std::optional<Error> failure = fill(strip, top))
            return failure;
        sink.wordRows(strip.pixels, strip.stride, strip.height);
    }
    return std::nullopt;
}

} // namespace kit
