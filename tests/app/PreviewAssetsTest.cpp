// The preview's assets, read from a folder with the application's loaders.
#include "preview/PreviewAssets.h"

#include "app/TrelvaneImageToolApp.h"
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using testsupport::makeTempDir;

namespace {

// One run of ink per character of the preview's set, 3 … 6 columns wide.
GfxBitmapPtr makeStrip()
{
    const int count = int(std::strlen(kPreviewCharacterSet));
    // A character takes at most 6 ink columns and 1 gap, so 7 columns each plus the leading one
    // are enough. Narrower runs leave spare background at the right end.
    GfxBitmapPtr strip(GfxCreateBitmap(1 + count * 7, 5, 0));
    int x = 1;
    // The outer ++x leaves the background column that separates two runs. Green holds the
    // character's index, so a glyph's colour tells which run it was cut from.
    for (int i = 0; i < count; ++i, ++x)
        for (int l = 0; l < 3 + i % 4; ++l, ++x)
            for (int m = 0; m < 5; ++m)
                GfxSetPixel(strip.get(), x, m, GfxRgb(200, i, 1));
    return strip;
}

void writePicture(const std::string& path, int width, int height)
{
    GfxBitmapPtr picture(GfxCreateBitmap(width, height, GfxRgb(1, 2, 3)));
    EXPECT_EQ(GfxWriteRawImage(path, picture.get()), std::nullopt);
}

// The second test passes a null font and a null backdrop, so the free functions have to accept
// null.
void freeAssets(const PreviewAssets& assets)
{
    GfxFreeFont(assets.font);
    GfxFreeBitmap(assets.backdrop);
    GfxFreeBitmap(assets.movingPicture);
}

} // namespace

TEST(PreviewAssets, LoadsAllThree)
{
    const std::string folder = makeTempDir("preview-assets");
    EXPECT_EQ(GfxWriteRawImage(folder + "/font.fnt", makeStrip().get()), std::nullopt);
    writePicture(folder + "/dunmerrow.img", 30, 20);
    writePicture(folder + "/tavro.img", 7, 9);

    const PreviewAssets assets = LoadPreviewAssets(TheApp(), folder);
    ASSERT_NE(assets.font, nullptr);
    ASSERT_NE(assets.backdrop, nullptr);
    ASSERT_NE(assets.movingPicture, nullptr);
    // Every character has its run, the degree sign and '@' last.
    const int count = int(std::strlen(kPreviewCharacterSet));
    for (int i = 0; i < count; ++i) {
        // The set holds bytes above 0x7F, such as 0xB0 for the degree sign. As a signed char these
        // would index before the start of the table.
        const unsigned char ch = static_cast<unsigned char>(kPreviewCharacterSet[i]);
        EXPECT_EQ(assets.font->advances[ch], 3 + i % 4) << i;
    }
    // The degree sign is character 77 of the set, so its glyph must carry the green value 77 that
    // makeStrip() gave that run.
    EXPECT_EQ(GfxGetPixel(assets.font->glyphs[0xB0], 0, 0), GfxRgb(200, 77, 1));
    EXPECT_EQ(assets.backdrop->width, 30);
    EXPECT_EQ(assets.movingPicture->height, 9);
    freeAssets(assets);
}

TEST(PreviewAssets, EachMayBeMissingOrBroken)
{
    const std::string folder = makeTempDir("preview-assets-missing");
    EXPECT_EQ(LoadPreviewAssets(TheApp(), folder).font, nullptr);

    writePicture(folder + "/tavro.img", 7, 9);
    // A header that promises more pixels than follow.
    std::ofstream(folder + "/dunmerrow.img", std::ios::binary) << std::string("\x00\x10\x00\x10\x01\x02\x03", 7);
    // The header says 16x16, which needs 4 + 16 * 16 * 3 = 772 bytes where 7 exist. The font is
    // absent as well, and neither failure may stop the moving picture from loading.
    const PreviewAssets assets = LoadPreviewAssets(TheApp(), folder);
    EXPECT_EQ(assets.font, nullptr);
    EXPECT_EQ(assets.backdrop, nullptr);
    EXPECT_NE(assets.movingPicture, nullptr);
    freeAssets(assets);
}
