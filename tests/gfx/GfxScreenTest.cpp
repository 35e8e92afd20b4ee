/*
 * Checks the shared screen surface through its free functions: start-up, filling, clipped and
 * colour-keyed drawing, and the hand-over of frames to a presentation target. The tests draw a
 * bitmap whose pixels can be told apart, read the screen back pixel by pixel and compare it with a
 * result computed separately. Screen and target are globals, so the fixture replaces the first
 * before each test and clears the second afterwards. One test takes the screen away to show that
 * the calls then do nothing.
 */
#include "gfx/DibSurface.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxPresentationTarget.h"
#include "gfx/GfxScreen.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using testsupport::PrintTo;

// Every pixel its own colour, so a misplaced or missing one shows.
GfxBitmapPtr patterned(int width, int height)
{
    // The largest bitmap used here is 40 x 40, so red and green run from 1 to 40 and no two pixels
    // match. The constant blue keeps the pattern off the test backgrounds: pixel (8, 8) is (9, 9,
    // 0x80), not the (9, 9, 9) of the clipping test.
    GfxBitmapPtr bitmap(GfxCreateBitmap(width, height, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(bitmap.get(), x, y, GfxRgb(x + 1, y + 1, 0x80));
    return bitmap;
}

// Row by row from the top, so pixel (x, y) is at y * kGfxScreenWidth + x; the clipping test
// indexes it that way.
std::vector<GfxColor> screenPixels()
{
    std::vector<GfxColor> pixels;
    pixels.reserve(std::size_t(kGfxScreenWidth) * kGfxScreenHeight);
    for (int y = 0; y < kGfxScreenHeight; ++y)
        for (int x = 0; x < kGfxScreenWidth; ++x)
            pixels.push_back(GfxGetScreenPixel(x, y));
    return pixels;
}

// Copies the pixels of each frame, so drawing after a flush cannot alter what was recorded. The
// copy takes the rows to be back to back, width * height words in all.
struct FrameRecorder : GfxPresentationTarget {
    void PresentFrame(const GfxFrameView& frame, int x, int y) override
    {
        ++frames;
        last.assign(frame.pixels, frame.pixels + std::size_t(frame.width) * frame.height);
        width = frame.width;
        height = frame.height;
        atX = x;
        atY = y;
    }
    int frames = 0;
    std::vector<std::uint32_t> last;
    // The position starts at -1, so a recorded 0, 0 must have come from a call.
    int width = 0, height = 0, atX = -1, atY = -1;
};

// Tests share the one screen and presentation target: each starts with a new
// screen and leaves no target behind.
class GfxScreen : public testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without a
    // screen.
    void SetUp() override { ASSERT_EQ(GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight), 1); }
    // The recorders are locals of the tests; a pointer kept past the test would dangle.
    void TearDown() override { g_pGfxPresentationWnd = nullptr; }
};

} // namespace

TEST_F(GfxScreen, AlwaysTheFixedSizeAndBlack)
{
    // Colours the old screen first, otherwise black pixels after the second start-up would prove
    // nothing.
    GfxFillScreen(GfxRgb(1, 2, 3));
    ASSERT_EQ(GfxInitScreen(100, 100), 1);
    ASSERT_NE(g_pGfxScreen, nullptr);
    EXPECT_EQ(g_pGfxScreen->Width(), 720);
    EXPECT_EQ(g_pGfxScreen->Height(), 576);
    // The new screen is black: nothing of the one it replaced survives.
    for (GfxColor pixel : screenPixels())
        ASSERT_EQ(pixel, 0u);

    auto bitmap = patterned(40, 40);
    // Of the 40 x 40 bitmap, 720 - 700 = 20 columns and 576 - 560 = 16 rows fit, so the last
    // visible bitmap pixel is (19, 15).
    GfxDrawBitmap(700, 560, bitmap.get());
    EXPECT_EQ(GfxGetScreenPixel(700, 560), GfxGetPixel(bitmap.get(), 0, 0));
    EXPECT_EQ(GfxGetScreenPixel(719, 575), GfxGetPixel(bitmap.get(), 19, 15));
}

TEST_F(GfxScreen, FillIgnoresHighBits)
{
    GfxFillScreen(0xFF563412);
    for (GfxColor pixel : screenPixels())
        ASSERT_EQ(pixel, 0x563412u);
}

namespace {

struct DrawAt {
    const char* name;
    int x, y;
};

} // namespace

class GfxScreenClipping : public GfxScreen, public testing::WithParamInterface<DrawAt> {};

TEST_P(GfxScreenClipping, OnlyTheOverlapIsWritten)
{
    const int x = GetParam().x, y = GetParam().y;
    const GfxColor ground = GfxRgb(9, 9, 9);
    GfxFillScreen(ground);
    auto bitmap = patterned(40, 30);
    GfxDrawBitmap(x, y, bitmap.get());

    const std::vector<GfxColor> seen = screenPixels();
    // The coordinates are 64-bit because x + 40 does not fit an int for places near INT_MAX.
    for (long long Y = 0; Y < kGfxScreenHeight; ++Y) {
        for (long long X = 0; X < kGfxScreenWidth; ++X) {
            // For a bitmap at (-5, -5) this covers X 0 to 34 and Y 0 to 24, and screen pixel (0,
            // 0) shows bitmap pixel (5, 5).
            const bool covered = X >= x && X < x + 40LL && Y >= y && Y < y + 30LL;
            const GfxColor expected = covered ? GfxGetPixel(bitmap.get(), int(X - x), int(Y - y)) : ground;
            ASSERT_EQ(seen[std::size_t(Y * kGfxScreenWidth + X)], expected) << "at " << X << ", " << Y;
        }
    }
}

namespace {

// A 40 x 30 bitmap drawn at each place.
const DrawAt kPlaces[] = {
    {"Inside", 100, 100},
    {"FromColumnAndRowFive", -5, -5},
    {"OneColumn", -39, 200},
    {"OneRow", 300, -29},
    {"JustOffTheLeft", -40, 200},
    {"JustOffTheTop", 300, -30},
    {"CutAtRightAndBottom", 700, 560},
    {"OnePixel", 719, 575},
    {"JustOffTheRight", 720, 0},
    {"JustOffTheBottom", 0, 576},
    {"FarOff", 5000, -5000},
    {"AtIntMax", INT_MAX, INT_MAX},
    {"AtIntMin", INT_MIN, INT_MIN},
    {"XNearIntMax", INT_MAX - 10, 0},
    {"YNearIntMin", 0, INT_MIN + 10},
};

INSTANTIATE_TEST_SUITE_P(Edges, GfxScreenClipping, testing::ValuesIn(kPlaces), testsupport::CaseName());

} // namespace

TEST_F(GfxScreen, ColourKey)
{
    const GfxColor key = GfxRgb(0x12, 0x34, 0x56);
    const GfxColor ground = GfxRgb(0x77, 0x77, 0x77);
    // Key, then colours one byte off the key, then the key once more.
    const std::vector<GfxColor> row = {key, GfxRgb(0x13, 0x34, 0x56), GfxRgb(0x12, 0x35, 0x56), GfxRgb(0x12, 0x34, 0x57),
                                       key};
    GfxBitmapPtr bitmap(GfxCreateBitmap(int(row.size()), 1, 0));
    for (std::size_t i = 0; i < row.size(); ++i)
        GfxSetPixel(bitmap.get(), int(i), 0, row[i]);

    struct Case {
        int keyEnabled;
        GfxColor keyColor;
        bool skipsKey;
    };
    // The -7 shows that a nonzero flag other than 1 also turns the key on, and the second key
    // colour that its top byte is not compared. With the flag at 0 the key pixels are drawn like
    // the others.
    for (const Case& c : {Case{1, key, true}, Case{-7, key | 0xFF000000u, true}, Case{0, key, false}}) {
        GfxFillScreen(ground);
        bitmap->keyColor = c.keyColor;
        bitmap->keyEnabled = c.keyEnabled;
        GfxDrawBitmap(10, 10, bitmap.get());
        for (std::size_t i = 0; i < row.size(); ++i) {
            const GfxColor expected = c.skipsKey && row[i] == key ? ground : row[i];
            EXPECT_EQ(GfxGetScreenPixel(10 + int(i), 10), expected) << "keyEnabled " << c.keyEnabled << ", pixel " << i;
        }
    }
}

TEST_F(GfxScreen, FlushHandsTheWholeScreenToTheRegisteredTarget)
{
    FrameRecorder target;
    GfxFlush(); // nothing registered: nothing happens

    g_pGfxPresentationWnd = &target;
    auto bitmap = patterned(20, 20);
    GfxDrawBitmap(3, 4, bitmap.get());
    GfxFlush();
    ASSERT_EQ(target.frames, 1);
    EXPECT_EQ(target.width, 720);
    EXPECT_EQ(target.height, 576);
    EXPECT_EQ(target.atX, 0);
    EXPECT_EQ(target.atY, 0);
    const std::vector<std::uint32_t> expected(g_pGfxScreen->Pixels(), g_pGfxScreen->Pixels() + 720 * 576);
    EXPECT_EQ(target.last, expected);

    // Every flush shows the screen as it stands now.
    GfxFillScreen(GfxRgb(1, 2, 3));
    GfxFlush();
    ASSERT_EQ(target.frames, 2);
    EXPECT_EQ(target.last[0], GfxColorToPixelWord(GfxRgb(1, 2, 3)));

    g_pGfxPresentationWnd = nullptr;
    GfxFlush();
    EXPECT_EQ(target.frames, 2);
}

TEST_F(GfxScreen, WithoutAScreenNothingHappens)
{
    // As before the first GfxInitScreen.
    std::unique_ptr<CDibSurface> screen(std::exchange(g_pGfxScreen, nullptr));
    FrameRecorder target;
    // Registered here so that the zero frames below come from the missing screen, not from a
    // missing target.
    g_pGfxPresentationWnd = &target;
    auto bitmap = patterned(4, 4);
    GfxFillScreen(GfxRgb(1, 2, 3));
    GfxDrawBitmap(0, 0, bitmap.get());
    GfxFlush();
    EXPECT_EQ(GfxGetScreenPixel(0, 0), 0u);
    EXPECT_EQ(target.frames, 0);
    EXPECT_EQ(g_pGfxScreen, nullptr);
    // Gives the surface back to the global; without the release the unique_ptr would delete it on
    // return.
    g_pGfxScreen = screen.release();
}
