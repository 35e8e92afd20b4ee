// The pixel word that the kit's decoders write and the graphics library
// draws: red×65536 + green×256 + blue, the fourth byte 0 (in memory the bytes
// blue, green, red, 0).
#pragma once

#include <cstdint>

namespace base {

// Each channel must be at most 255; callers that cannot promise it mask first.
inline constexpr std::uint32_t packRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (red << 16) | (green << 8) | blue;
}

} // namespace base
