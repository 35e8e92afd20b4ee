// Colours as the graphics library hands them around.
#pragma once

#include "base/PixelWord.h"

#include <bit>
#include <cstdint>

// Red in bits 0-7, green in bits 8-15, blue in bits 16-23. Bits 24-31 are
// ignored wherever a colour is taken and 0 in every colour handed out.
using GfxColor = std::uint32_t;

// Pixel words are stored as the bytes blue, green, red, 0, and the library
// reads and writes them as whole 32-bit words.
static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian machine");

inline constexpr GfxColor GfxRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// The pixel word of red, green and blue: red×65536 + green×256 + blue, fourth byte 0.
inline constexpr std::uint32_t GfxPixelWord(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return base::packRgb(red & 0xFF, green & 0xFF, blue & 0xFF);
}

inline constexpr std::uint32_t GfxColorToPixelWord(GfxColor colour)
{
    return GfxPixelWord(colour, colour >> 8, colour >> 16);
}

inline constexpr GfxColor GfxPixelWordToColor(std::uint32_t word)
{
    return GfxRgb(word >> 16, word >> 8, word);
}
