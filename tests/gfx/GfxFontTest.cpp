#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxScreen.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::PrintTo;

constexpr GfxColor kBackground = GfxRgb(0x10, 0x20, 0x30);
constexpr GfxColor kInk = GfxRgb(0xC0, 0xFF, 0xEE);
constexpr GfxColor kMarker = GfxRgb(0x55, 0x55, 0x55); // the screen under the text

// A strip drawn as text, one string per row: '.' is background, '#' ink.
GfxBitmapPtr stripFromRows(const std::vector<std::string>& rows)
{
    const int width = rows.empty() ? 0 : int(rows[0].size());
    GfxBitmapPtr strip(GfxCreateBitmap(width, int(rows.size()), 0));
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(strip.get(), x, y, rows[std::size_t(y)][std::size_t(x)] == '#' ? kInk : kBackground);
    return strip;
}

// Runs of the given widths, each after one background column, with the ink
// varying from pixel to pixel so that a glyph copied from the wrong columns shows.
GfxBitmapPtr stripOfRuns(const std::vector<int>& widths, int height, bool trailingBackground = true)
{
    int width = 0;
    for (int w : widths)
        width += 1 + w;
    width += trailingBackground ? 1 : 0;
    GfxBitmapPtr strip(GfxCreateBitmap(width, height, kBackground));
    int x = 0;
    for (int w : widths) {
        x += 1;
        for (int l = 0; l < w; ++l, ++x)
            for (int m = 0; m < height; ++m)
                GfxSetPixel(strip.get(), x, m, GfxRgb(x, m, 0xEE));
    }
    return strip;
}

void expectBlock(int x, int y, int width, int height, GfxColor colour)
{
    for (int m = 0; m < height; ++m)
        for (int l = 0; l < width; ++l)
            ASSERT_EQ(GfxGetScreenPixel(x + l, y + m), colour) << "at " << x + l << ", " << y + m;
}

void expectBitmapAt(const GfxBitmap* bitmap, int x, int y)
{
    for (int m = 0; m < bitmap->height; ++m)
        for (int l = 0; l < bitmap->width; ++l)
            ASSERT_EQ(GfxGetScreenPixel(x + l, y + m), GfxGetPixel(bitmap, l, m)) << "at " << x + l << ", " << y + m;
}

// The 10/20/30 strip: a 10, b 20, c 30 pixels wide, starting at 1, 12 and 33.
struct TenTwentyThirty {
    GfxBitmapPtr strip = stripOfRuns({10, 20, 30}, 6);
    GfxFontPtr font{GfxCreateFont(strip.get(), "abc")};
};

class GfxFontDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight), 1);
        GfxFillScreen(kMarker);
        ASSERT_NE(f.font, nullptr);
    }
    TenTwentyThirty f;
};

} // namespace

TEST(GfxFont, RunsBecomeGlyphsWithHalvingMean)
{
    TenTwentyThirty f;
    const GfxFont* font = f.font.get();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->height, 6);
    EXPECT_EQ(font->maxWidth, 30);
    // Mean 10, then 15, then 22: blank 22 - 11 = 11, spacing 22 / 10 = 2.
    EXPECT_EQ(font->advances[kGfxFontSpace], 11);
    EXPECT_EQ(font->spacing, 2);
    EXPECT_EQ(font->transparentSpacing, 0);

    struct Expected {
        unsigned char ch;
        int start, width;
    };
    for (Expected e : {Expected{'a', 1, 10}, Expected{'b', 12, 20}, Expected{'c', 33, 30}}) {
        SCOPED_TRACE(std::string(1, char(e.ch)));
        const GfxBitmap* glyph = font->glyphs[e.ch];
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(font->glyphStarts[e.ch], e.start);
        EXPECT_EQ(font->advances[e.ch], e.width);
        ASSERT_EQ(glyph->width, e.width);
        ASSERT_EQ(glyph->height, 6);
        EXPECT_EQ(glyph->keyEnabled, 0);
        for (int m = 0; m < 6; ++m)
            for (int l = 0; l < e.width; ++l)
                ASSERT_EQ(GfxGetPixel(glyph, l, m), GfxGetPixel(f.strip.get(), e.start + l, m));
    }
    // The blank glyph and the gap are background, as high as the strip.
    for (const GfxBitmap* bitmap : {font->glyphs[kGfxFontSpace], font->spacingBitmap}) {
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->height, 6);
        for (int m = 0; m < 6; ++m)
            for (int l = 0; l < bitmap->width; ++l)
                ASSERT_EQ(GfxGetPixel(bitmap, l, m), kBackground);
    }
    EXPECT_EQ(font->glyphs[kGfxFontSpace]->width, 11);
    EXPECT_EQ(font->spacingBitmap->width, 2);
    // Nothing else has a glyph.
    for (int ch = 0; ch < kGfxFontTableSize; ++ch) {
        if (ch == 'a' || ch == 'b' || ch == 'c' || ch == kGfxFontSpace)
            continue;
        EXPECT_EQ(font->glyphs[ch], nullptr) << ch;
        EXPECT_EQ(font->advances[ch], 0) << ch;
        EXPECT_EQ(font->glyphStarts[ch], 0) << ch;
    }
}

namespace {

struct GlyphOf {
    unsigned char ch;
    int start, width;
};

struct StripCase {
    const char* name;
    std::vector<std::string> rows;
    std::string set;
    std::vector<GlyphOf> glyphs; // every glyph but the blank one
    int maxWidth, blankWidth, spacing;
};

class GfxFontStrips : public testing::TestWithParam<StripCase> {};

TEST_P(GfxFontStrips, CutsTheRunsItShould)
{
    const StripCase& c = GetParam();
    GfxBitmapPtr strip = stripFromRows(c.rows);
    GfxFontPtr font(GfxCreateFont(strip.get(), c.set.c_str()));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->maxWidth, c.maxWidth);
    EXPECT_EQ(font->spacing, c.spacing);
    ASSERT_NE(font->glyphs[kGfxFontSpace], nullptr);
    EXPECT_EQ(font->glyphs[kGfxFontSpace]->width, c.blankWidth);
    EXPECT_EQ(font->advances[kGfxFontSpace], c.blankWidth);
    // The mean measured alone is the one the blank glyph and the gap come from.
    const int mean = GfxGetFontMeanWidth(strip.get(), c.set.c_str());
    EXPECT_EQ(mean - mean / 2, c.blankWidth);
    EXPECT_EQ(mean / 10, c.spacing);

    std::vector<bool> expectedGlyph(kGfxFontTableSize, false);
    for (const GlyphOf& g : c.glyphs) {
        SCOPED_TRACE(int(g.ch));
        expectedGlyph[g.ch] = true;
        const GfxBitmap* glyph = font->glyphs[g.ch];
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(font->glyphStarts[g.ch], g.start);
        EXPECT_EQ(font->advances[g.ch], g.width);
        ASSERT_EQ(glyph->width, g.width);
        for (int m = 0; m < strip->height; ++m)
            for (int l = 0; l < g.width; ++l)
                ASSERT_EQ(GfxGetPixel(glyph, l, m), GfxGetPixel(strip.get(), g.start + l, m));
    }
    for (int ch = 0; ch < kGfxFontTableSize; ++ch) {
        if (ch == kGfxFontSpace || expectedGlyph[std::size_t(ch)])
            continue;
        EXPECT_EQ(font->glyphs[ch], nullptr) << ch;
        EXPECT_EQ(font->advances[ch], 0) << ch;
    }
}

// Strip A: runs of 3 columns at 1 and 6, one of 5 at 11, then background.
const std::vector<std::string> kStripA = {".#.#..###..##.##..",
                                          "..##...#...#####..",
                                          ".###..#.#..#...#.."};

INSTANTIATE_TEST_SUITE_P(
    Cases, GfxFontStrips,
    testing::Values(
        // Runs 3, 3, 5: mean 3, 3, 4; blank 2.
        StripCase{"AsManyRunsAsCharacters", kStripA, "abc", {{'a', 1, 3}, {'b', 6, 3}, {'c', 11, 5}}, 5, 2, 0},
        StripCase{"SetLongerThanRuns", kStripA, "abcde", {{'a', 1, 3}, {'b', 6, 3}, {'c', 11, 5}}, 5, 2, 0},
        // The third run is never looked at: it counts in neither width.
        StripCase{"SetShorterThanRuns", kStripA, "ab", {{'a', 1, 3}, {'b', 6, 3}}, 3, 2, 0},
        StripCase{"ByteTwiceTakesTheLaterRun", kStripA, "aac", {{'a', 6, 3}, {'c', 11, 5}}, 5, 2, 0},
        // The space's own run is replaced by the blank glyph but still counts.
        StripCase{"SpaceInTheSet", kStripA, "a c", {{'a', 1, 3}, {'c', 11, 5}}, 5, 2, 0},
        StripCase{"HighByte", kStripA, "x\xB0", {{'x', 1, 3}, {0xB0, 6, 3}}, 3, 2, 0},
        StripCase{"EmptySet", kStripA, "", {}, 0, 0, 0},
        StripCase{"RunReachesTheRightEdge", {".#..###", "..#.#.#"}, "ab", {{'a', 1, 2}, {'b', 4, 3}}, 3, 1, 0},
        StripCase{"InkInColumnZero", {"..#.", "#.##"}, "ab", {{'a', 0, 1}, {'b', 2, 2}}, 2, 1, 0},
        StripCase{"NoBackgroundColumn", {".###", "####"}, "ab", {{'a', 0, 4}}, 4, 2, 0},
        // The top-left pixel sets the background even when it looks like ink.
        StripCase{"TopLeftPixelIsTheBackground", {"#..##", "#.###"}, "a", {{'a', 1, 2}}, 2, 1, 0},
        // Runs 12, 12: mean 12, spacing 1.
        StripCase{"SpacingFromTheMean", {".############.############.", ".#..........#.#..........#."}, "ab",
                  {{'a', 1, 12}, {'b', 14, 12}}, 12, 6, 1}),
    testsupport::CaseName());

} // namespace

TEST(GfxFont, StripWithoutPixels)
{
    for (auto [w, h] : {std::pair{0, 0}, {0, 8}, {8, 0}}) {
        GfxBitmapPtr strip(GfxCreateBitmap(w, h, 0));
        GfxFontPtr font(GfxCreateFont(strip.get(), "abc"));
        ASSERT_NE(font, nullptr) << w << " x " << h;
        EXPECT_EQ(font->height, h);
        EXPECT_EQ(font->maxWidth, 0);
        EXPECT_EQ(font->spacing, 0);
        ASSERT_NE(font->glyphs[kGfxFontSpace], nullptr);
        EXPECT_EQ(font->glyphs[kGfxFontSpace]->width, 0);
        for (unsigned char ch : {'a', 'b', 'c'})
            EXPECT_EQ(font->glyphs[ch], nullptr);
        ASSERT_EQ(GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight), 1);
        GfxDrawText(font.get(), 0, 0, "abc ");
        EXPECT_EQ(GfxGetScreenPixel(0, 0), 0u);
    }
    EXPECT_EQ(GfxCreateFont(nullptr, "abc"), nullptr);
    GfxFreeFont(nullptr);
}

TEST(GfxFont, MeanWidthOfTheRunsCut)
{
    const GfxBitmapPtr strips[] = {stripOfRuns({10, 20, 30}, 6), stripOfRuns({12, 3, 4}, 2, false),
                                   GfxBitmapPtr(GfxCreateBitmap(0, 0, 0))};
    struct Case {
        const GfxBitmap* strip;
        const char* set;
        int mean;
    };
    const Case cases[] = {
        {strips[0].get(), "abc", 22},  // 10, then 15, then 22
        {strips[0].get(), "ab", 15},   // the third run is never looked at
        {strips[0].get(), "abcd", 22}, // a character without a run adds nothing
        {strips[1].get(), "abc", 5},   // 12, 7, then 5 for the run at the right edge
        {strips[0].get(), "", 0},
        {strips[0].get(), nullptr, 0},
        {strips[2].get(), "abc", 0},
        {nullptr, "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set ? c.set : "null set");
        EXPECT_EQ(GfxGetFontMeanWidth(c.strip, c.set), c.mean);
    }
}

TEST(GfxFont, TextWidthIsFixedPitch)
{
    TenTwentyThirty f;
    // Six bytes, of which only some are 30 wide or in the set at all.
    EXPECT_EQ(GfxTextWidth(f.font.get(), "abc? \xB0"), 6 * (30 + 2));
    EXPECT_EQ(GfxTextWidth(f.font.get(), ""), 0);
    // A width beyond int gives the largest one rather than a wrapped one.
    f.font->maxWidth = INT_MAX / 2;
    EXPECT_EQ(GfxTextWidth(f.font.get(), "abc"), INT_MAX);
}

TEST_F(GfxFontDrawing, GlyphsThenGaps)
{
    const GfxFont* font = f.font.get();
    // a (10), gap, ? (no glyph) gap only, b (20), gap, space (11 blank), gap.
    GfxDrawText(font, 100, 50, "a?b ");
    expectBitmapAt(font->glyphs[int('a')], 100, 50);
    expectBlock(110, 50, 2, 6, kBackground);
    expectBlock(112, 50, 2, 6, kBackground);
    expectBitmapAt(font->glyphs[int('b')], 114, 50);
    expectBlock(134, 50, 2 + 11 + 2, 6, kBackground);
    // Nothing beyond the text, nothing above or below it.
    expectBlock(149, 50, 20, 6, kMarker);
    expectBlock(90, 49, 80, 1, kMarker);
    expectBlock(90, 56, 80, 1, kMarker);
    expectBlock(99, 50, 1, 6, kMarker);
}

TEST_F(GfxFontDrawing, TransparentSpacingLeavesTheGapsAlone)
{
    f.font->transparentSpacing = 1;
    GfxDrawText(f.font.get(), 100, 50, "a?b");
    expectBitmapAt(f.font->glyphs[int('a')], 100, 50);
    expectBlock(110, 50, 4, 6, kMarker);
    expectBitmapAt(f.font->glyphs[int('b')], 114, 50);
    expectBlock(134, 50, 2, 6, kMarker);

    // Only exactly 1 means transparent.
    f.font->transparentSpacing = 2;
    GfxDrawText(f.font.get(), 100, 50, "a");
    expectBlock(110, 50, 2, 6, kBackground);
}

TEST_F(GfxFontDrawing, HighByteUsesItsOwnEntry)
{
    GfxBitmapPtr strip = stripOfRuns({4, 7}, 6);
    GfxFontPtr font(GfxCreateFont(strip.get(), "x\xB0"));
    ASSERT_NE(font->glyphs[176], nullptr);
    EXPECT_EQ(font->advances[176], 7);
    // Mean 5: spacing 0, so the glyphs touch.
    GfxDrawText(font.get(), 10, 10, "\xB0x");
    expectBitmapAt(font->glyphs[176], 10, 10);
    expectBitmapAt(font->glyphs[int('x')], 17, 10);
    expectBlock(21, 10, 1, 6, kMarker);
}

TEST_F(GfxFontDrawing, EmptyTextAndEmptySetDrawNothing)
{
    GfxDrawText(f.font.get(), 0, 0, "");
    GfxBitmapPtr strip = stripOfRuns({10, 20}, 6);
    GfxFontPtr empty(GfxCreateFont(strip.get(), ""));
    GfxDrawText(empty.get(), 0, 0, "ab c");
    EXPECT_EQ(GfxTextWidth(empty.get(), "ab c"), 0);
    expectBlock(0, 0, 40, 6, kMarker);
}

TEST_F(GfxFontDrawing, ClippedAtTheEdgesWherePositionsAreExtreme)
{
    GfxDrawText(f.font.get(), -10, -2, "ab");
    // a lies wholly left of the screen; its gap is columns 0-1, b follows at 2.
    expectBlock(0, 0, 2, 4, kBackground);
    EXPECT_EQ(GfxGetScreenPixel(2, 0), GfxGetPixel(f.font->glyphs[int('b')], 0, 2));
    // The pen must not wrap round into view.
    GfxFillScreen(kMarker);
    const std::string longText(1000, 'c');
    GfxDrawText(f.font.get(), INT_MAX - 40, 0, longText.c_str());
    GfxDrawText(f.font.get(), INT_MIN, 0, longText.c_str());
    GfxDrawText(f.font.get(), 700, 570, longText.c_str());
    expectBlock(0, 0, 720, 6, kMarker);
    EXPECT_EQ(GfxGetScreenPixel(700, 570), GfxGetPixel(f.font->glyphs[int('c')], 0, 0));
}

TEST(GfxFont, CreatingAndFreeingInALoopKeepsNothing)
{
    // Replaced glyphs (a byte twice, the space's run) must be freed too;
    // LeakSanitizer in the sanitizer build reports anything kept.
    GfxBitmapPtr strip = stripOfRuns({10, 20, 30, 5}, 12);
    for (int i = 0; i < 100; ++i)
        GfxFreeFont(GfxCreateFont(strip.get(), "a a\xB0"));
}
