/*
 * Checks bitmap records from creation to freeing: their colours as seen through the pixel
 * functions and as words in the surface beneath, sizes with an empty side, and sizes that are
 * refused. Each bitmap created is handed back to GfxFreeBitmap.
 */
#include "gfx/DibSurface.h"
#include "gfx/GfxBitmap.h"

#include <gtest/gtest.h>

TEST(GfxBitmap, CreateFillsAndKeepsFourthByteZero)
{
    GfxBitmap* bitmap = GfxCreateBitmap(3, 2, 0xFF563412);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 3);
    EXPECT_EQ(bitmap->height, 2);
    EXPECT_EQ(bitmap->keyEnabled, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(GfxGetPixel(bitmap, x, y), 0x563412u);
            // The same pixel seen as a word: red and blue change places against the colour above,
            // and the 0xFF top byte is gone.
            EXPECT_EQ(bitmap->surface->Pixels()[y * 3 + x], 0x123456u);
        }
    GfxSetPixel(bitmap, 2, 1, GfxRgb(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(GfxGetPixel(bitmap, 2, 1), GfxRgb(0xAB, 0xCD, 0xEF));
    GfxPixelRows rows = GfxGetBitmapRows(bitmap);
    EXPECT_EQ(rows.width, 3);
    EXPECT_EQ(rows.height, 2);
    // The stride counts pixels, not bytes, so this is column 2 of row 1, the pixel just set.
    EXPECT_EQ(rows.pixels[rows.stride + 2], 0xABCDEFu);
    GfxFreeBitmap(bitmap);
}

TEST(GfxBitmap, EmptySidesGiveRecordsWithoutPixels)
{
    // A zero side still gives a record that must be freed, unlike a negative one, which gives
    // null.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {0, 0}}) {
        GfxBitmap* bitmap = GfxCreateBitmap(w, h, 0x123456);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, w);
        EXPECT_EQ(bitmap->height, h);
        EXPECT_EQ(GfxGetBitmapRows(bitmap).pixels, nullptr);

        CDibSurface screen;
        ASSERT_EQ(screen.Create(4, 4), 1);
        screen.Blit(*bitmap->surface, 0, 0);
        EXPECT_EQ(screen.GetPixel(0, 0), 0u);
        GfxFreeBitmap(bitmap);
    }
}

TEST(GfxBitmap, RefusedSizesGiveNull)
{
    EXPECT_EQ(GfxCreateBitmap(-1, 5, 0), nullptr);
    EXPECT_EQ(GfxCreateBitmap(5, -1, 0), nullptr);
    EXPECT_EQ(GfxCreateBitmap(65535, 65535, 0), nullptr); // 16 GiB of pixels
    GfxFreeBitmap(nullptr);
}

TEST(GfxBitmap, CreatingAndFreeingInALoopKeepsNothing)
{
    // LeakSanitizer in the sanitizer build reports anything this loop keeps.
    for (int i = 0; i < 200; ++i)
        GfxFreeBitmap(GfxCreateBitmap(600, 600, GfxColor(i)));
}
