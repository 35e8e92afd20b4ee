// The reference grid of a JPEG-2000 picture: the image area lies on it, and
// each component takes a sample every dx columns and dy rows of it, at the
// multiples of its steps. The arithmetic the decoder, the marker reader and
// the pixel writers share.
#pragma once

#include <cstdint>

namespace kit::jpeg2000 {

constexpr std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// The image area on the reference grid.
struct Area {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

} // namespace kit::jpeg2000
