// Font cutting over arbitrary strips and character sets, then drawing and
// measuring text with the result.
//
// Input: byte 0 width (mod 65), byte 1 height (mod 17), byte 2 set length
// (mod 40), byte 3 where to draw and whether gaps are transparent, then the
// set's bytes, then one byte per strip pixel, row by row (low two bits pick a
// colour from a small palette, so that runs and gaps are common); missing
// pixel bytes are 0.
#include "gfx/GfxFont.h"
#include "gfx/GfxScreen.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int screenMade = GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight);
    check(screenMade == 1);
    if (size < 4)
        return 0;
    const int width = data[0] % 65;
    const int height = data[1] % 17;
    const std::size_t setLength = std::min<std::size_t>(data[2] % 40, size - 4);
    const std::uint8_t where = data[3];
    std::string set(reinterpret_cast<const char*>(data + 4), setLength);
    // An embedded 0 ends the set, as it does for any caller.
    set.resize(std::strlen(set.c_str()));
    const std::uint8_t* pixels = data + 4 + setLength;
    const std::size_t pixelBytes = size - 4 - setLength;

    static constexpr GfxColor kPalette[] = {0x000000, 0xFFFFFF, 0x0000FF, 0xFF00FF00};
    GfxBitmap* strip = GfxCreateBitmap(width, height, 0);
    check(strip != nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            GfxSetPixel(strip, x, y, kPalette[(i < pixelBytes ? pixels[i] : 0) & 3]);
        }

    GfxFont* font = GfxCreateFont(strip, set.c_str());
    check(font != nullptr);
    check(font->height == height);
    check(font->maxWidth >= 0 && font->maxWidth <= width);
    check(font->spacing >= 0 && font->spacing <= font->maxWidth / 10);
    check(font->transparentSpacing == 0);
    check(font->glyphs[kGfxFontSpace] && font->glyphs[kGfxFontSpace]->width == font->advances[kGfxFontSpace]);
    check(font->advances[kGfxFontSpace] <= font->maxWidth);
    check(font->spacingBitmap && font->spacingBitmap->width == font->spacing);
    for (int ch = 0; ch < kGfxFontTableSize; ++ch) {
        const GfxBitmap* glyph = font->glyphs[ch];
        if (ch == kGfxFontSpace)
            continue;
        if (!glyph) {
            check(font->advances[ch] == 0);
            continue;
        }
        // Only characters of the set get glyphs, cut from where their run began.
        check(ch != 0 && set.find(char(ch)) != std::string::npos);
        const int start = font->glyphStarts[ch];
        check(glyph->width == font->advances[ch] && glyph->width >= 1 && glyph->width <= font->maxWidth);
        check(glyph->height == height && start >= 0 && start + glyph->width <= width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < glyph->width; ++x)
                check(GfxGetPixel(glyph, x, y) == GfxGetPixel(strip, start + x, y));
    }
    GfxFreeBitmap(strip); // the font keeps nothing of the strip

    static constexpr int kPositions[] = {0, -25, 700, 719, INT_MIN, INT_MAX, -1, 360};
    const int x = kPositions[where & 7];
    const int y = kPositions[(where >> 3) & 7];
    font->transparentSpacing = (where >> 6) & 1;
    const std::string text = set + " \xB0?";
    GfxDrawText(font, x, y, text.c_str());
    const long long expectedWidth = (long long)text.size() * (font->maxWidth + font->spacing);
    check(GfxTextWidth(font, text.c_str()) == std::min<long long>(expectedWidth, INT_MAX));
    GfxFreeFont(font);
    return 0;
}
