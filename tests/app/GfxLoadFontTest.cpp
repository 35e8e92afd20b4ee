// The application's font loader: a glyph strip from a raw image file.
#include "app/TrelvaneImageToolApp.h"
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::makeTempDir;

namespace {

// Runs of 3, 5 and 8 columns with a background column before each and after the last.
GfxBitmapPtr makeStrip()
{
    const GfxColor background = GfxRgb(0xF0, 0xF0, 0xF0);
    GfxBitmapPtr strip(GfxCreateBitmap(1 + 3 + 1 + 5 + 1 + 8 + 1, 4, background));
    // Columns 0, 4, 10 and 19 are left out and stay background, so they part the runs. Red reaches
    // at most 180, below the background's 0xF0 (240), so no glyph pixel can pass for background.
    // The colour changes with both x and y, so a shifted or flipped copy would show.
    for (int x : {1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18})
        for (int y = 0; y < 4; ++y)
            GfxSetPixel(strip.get(), x, y, GfxRgb(x * 10, y * 40, 7));
    return strip;
}

} // namespace

TEST(GfxLoadFont, BuildsTheSameFontAsTheStripInMemory)
{
    const std::string path = makeTempDir("font") + "/font.fnt";
    GfxBitmapPtr strip = makeStrip();
    EXPECT_EQ(GfxWriteRawImage(path, strip.get()), std::nullopt);

    GfxFontPtr loaded(TheApp().GfxLoadFont(path.c_str(), "x\xB0y"));
    GfxFontPtr expected(GfxCreateFont(strip.get(), "x\xB0y"));
    // Both fonts are dereferenced below, so a null one has to end the test here.
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(loaded->height, 4);
    EXPECT_EQ(loaded->maxWidth, 8);
    EXPECT_EQ(loaded->spacing, expected->spacing);
    for (int ch = 0; ch < kGfxFontTableSize; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(loaded->advances[ch], expected->advances[ch]);
        EXPECT_EQ(loaded->glyphStarts[ch], expected->glyphStarts[ch]);
        // Once this holds, a null glyph in one font is null in the other, so the check below
        // covers both.
        ASSERT_EQ(loaded->glyphs[ch] == nullptr, expected->glyphs[ch] == nullptr);
        if (!loaded->glyphs[ch])
            continue;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < loaded->glyphs[ch]->width; ++x)
                ASSERT_EQ(GfxGetPixel(loaded->glyphs[ch], x, y), GfxGetPixel(expected->glyphs[ch], x, y));
    }
    // 0xB0 is 176, the second character, and so takes the second run, columns 5 to 9.
    EXPECT_EQ(loaded->advances[176], 5);
}

TEST(GfxLoadFont, NoFileGivesNoFont)
{
    const std::string dir = makeTempDir("font");
    EXPECT_EQ(TheApp().GfxLoadFont((dir + "/missing.fnt").c_str(), "abc"), nullptr);
}
