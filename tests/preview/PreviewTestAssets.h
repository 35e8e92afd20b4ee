// Assets and screen checks shared by the preview tests.
#pragma once

#include "gfx/GfxFont.h"
#include "gfx/GfxScreen.h"
#include "preview/PreviewCharacterSet.h"
#include "preview/PreviewComposer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace previewtest {

inline constexpr int kPictureWidth = 120, kPictureHeight = 40;
inline constexpr int kBackdropWidth = 300, kBackdropHeight = 120;

// Every pixel its own colour and none black, so a misplaced, missing or
// erased pixel shows.
inline GfxBitmap* patterned(int width, int height, int tint)
{
    GfxBitmap* bitmap = GfxCreateBitmap(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(bitmap, x, y, GfxRgb(x + 1, y + 1, tint));
    return bitmap;
}

// A font for the 79 characters: runs 10 … 14 columns wide and 12 high on
// black, each glyph coloured by its place in the set, so a wrong glyph shows.
inline GfxFont* makeFont()
{
    const int count = int(std::strlen(kPreviewCharacterSet));
    int width = 1;
    for (int i = 0; i < count; ++i)
        width += 10 + i % 5 + 1;
    GfxBitmap* strip = GfxCreateBitmap(width, 12, 0);
    int x = 1;
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < 10 + i % 5; ++l, ++x)
            for (int m = 0; m < 12; ++m)
                GfxSetPixel(strip, x, m, GfxRgb(i * 3 + 1, l * 16 + m, 0x40));
        ++x;
    }
    GfxFont* font = GfxCreateFont(strip, kPreviewCharacterSet);
    GfxFreeBitmap(strip);
    return font;
}

inline PreviewAssets makeAssets(bool font = true, bool backdrop = true, bool picture = true)
{
    PreviewAssets assets;
    if (font)
        assets.font = makeFont();
    if (backdrop)
        assets.backdrop = patterned(kBackdropWidth, kBackdropHeight, 0x11);
    if (picture)
        assets.movingPicture = patterned(kPictureWidth, kPictureHeight, 0x99);
    return assets;
}

// The bitmap's pixels stand on the screen with its top-left at (x, y), as far
// as the screen reaches.
inline testing::AssertionResult bitmapAt(const GfxBitmap* bitmap, int x, int y)
{
    for (int m = 0; m < bitmap->height; ++m)
        for (int l = 0; l < bitmap->width; ++l) {
            const int sx = x + l, sy = y + m;
            if (sx < 0 || sy < 0 || sx >= kGfxScreenWidth || sy >= kGfxScreenHeight)
                continue;
            if (GfxGetScreenPixel(sx, sy) != GfxGetPixel(bitmap, l, m))
                return testing::AssertionFailure() << "pixel (" << l << ", " << m << ") differs at (" << sx << ", "
                                                   << sy << ")";
        }
    return testing::AssertionSuccess();
}

// The screen rectangle holds only colour.
inline testing::AssertionResult filledWith(int x, int y, int width, int height, GfxColor colour)
{
    for (int sy = std::max(y, 0); sy < std::min(y + height, kGfxScreenHeight); ++sy)
        for (int sx = std::max(x, 0); sx < std::min(x + width, kGfxScreenWidth); ++sx)
            if (GfxGetScreenPixel(sx, sy) != colour)
                return testing::AssertionFailure() << "(" << sx << ", " << sy << ") is " << std::hex
                                                   << GfxGetScreenPixel(sx, sy);
    return testing::AssertionSuccess();
}

// text stands on the screen from (x, y): each glyph, then a gap of the
// strip's background.
inline testing::AssertionResult textAt(const GfxFont* font, int x, int y, const std::string& text)
{
    int pen = x;
    for (unsigned char ch : text) {
        const GfxBitmap* glyph = font->glyphs[ch];
        if (!glyph)
            return testing::AssertionFailure() << "no glyph for '" << ch << "'";
        if (auto result = bitmapAt(glyph, pen, y); !result)
            return result << " in '" << ch << "' of \"" << text << "\"";
        pen += font->advances[ch];
        if (auto result = filledWith(pen, y, font->spacing, font->height, 0); !result)
            return result << " in the gap after '" << ch << "'";
        pen += font->spacing;
    }
    return testing::AssertionSuccess();
}

} // namespace previewtest
