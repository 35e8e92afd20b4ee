/*
 * Checks how a surface stores its pixels, what creating and releasing leave behind, how one
 * surface is copied onto another and how a frame is presented. The copy tests paint two surfaces
 * with distinct patterns, work out the result pixel by pixel with a plain reference copy, then run
 * the real copy and compare all the words. Positions partly or wholly outside the destination, and
 * near the limits of int, go through the same comparison, once without a key colour and once with
 * one.
 */
#include "gfx/DibSurface.h"
#include "gfx/GfxPresentationTarget.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using testsupport::PrintTo;

// Every pixel gets its own value, so a misplaced copy shows.
void paintPattern(CDibSurface& surface, std::uint32_t seed)
{
    // Values stay distinct while the width is at most 1000 and the sum fits in 24 bits. With the
    // seeds below, the largest destination ends at 0x100000 + 575719, well under the source's
    // start at 0x800000, so a source pixel can't pass for a destination one.
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            surface.SetPixel(x, y, (seed + std::uint32_t(y) * 1000 + std::uint32_t(x)) & 0xFFFFFF);
}

std::vector<std::uint32_t> words(const CDibSurface& surface)
{
    // Reads the rows as one block without padding. The cast comes before the multiplication so
    // that the product is not computed in int.
    return std::vector<std::uint32_t>(surface.Pixels(), surface.Pixels() + std::size_t(surface.Width()) * surface.Height());
}

// The slow, obviously correct copy: every destination pixel inside both the
// destination and the placed source takes the source pixel; keyed pixels stay.
std::vector<std::uint32_t> referenceBlit(const CDibSurface& dest, const CDibSurface& source, long long x, long long y,
                                         const std::uint32_t* key)
{
    std::vector<std::uint32_t> out = words(dest);
    for (long long Y = 0; Y < dest.Height(); ++Y) {
        for (long long X = 0; X < dest.Width(); ++X) {
            // The sums are done in long long because x may be near INT_MAX: INT_MAX - 2 plus a
            // width of 4 would overflow an int.
            if (X < x || X >= x + source.Width() || Y < y || Y >= y + source.Height())
                continue;
            // With x = -3, destination column 0 reads source column 3.
            std::uint32_t word = source.Pixels()[(Y - y) * source.Width() + (X - x)];
            if (key && word == *key)
                continue;
            out[Y * dest.Width() + X] = word;
        }
    }
    return out;
}

} // namespace

TEST(DibSurface, PixelBytesAreBlueGreenRedZero)
{
    CDibSurface surface;
    ASSERT_EQ(surface.Create(2, 1), 1);
    // The colour holds red in its low byte, the stored word holds blue there, so 0x563412 becomes
    // the bytes 56 34 12 00. The second colour differs only in its top byte, which must not reach
    // the pixel.
    for (GfxColor colour : {GfxColor(0x563412), GfxColor(0xFF563412)}) {
        surface.SetPixel(1, 0, colour);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(surface.Pixels() + 1);
        EXPECT_EQ(bytes[0], 0x56);
        EXPECT_EQ(bytes[1], 0x34);
        EXPECT_EQ(bytes[2], 0x12);
        EXPECT_EQ(bytes[3], 0x00);
        EXPECT_EQ(surface.GetPixel(1, 0), 0x563412u);
    }
    surface.Fill(0x12, 0x34, 0x56);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(surface.Pixels());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0, 0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(surface.GetPixel(0, 0), GfxRgb(0x12, 0x34, 0x56));
    // Only the low 8 bits of each channel count.
    surface.Fill(0x112, 0x234, -1);
    // 0x112 gives 0x12, 0x234 gives 0x34 and -1 gives 0xFF.
    EXPECT_EQ(surface.Pixels()[0], 0x1234FFu);
}

TEST(DibSurface, CreateAndRelease)
{
    CDibSurface surface;
    ASSERT_EQ(surface.Create(720, 576), 1);
    surface.Fill(1, 2, 3);
    ASSERT_EQ(surface.Create(20, 20), 1);
    EXPECT_EQ(surface.Width(), 20);
    EXPECT_EQ(surface.Height(), 20);
    // The earlier fill must not show through: a surface created again starts out all zero.
    for (std::uint32_t word : words(surface))
        EXPECT_EQ(word, 0u);

    // A failed Create leaves the surface empty, whatever it held.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {INT_MAX, INT_MAX}, {65536, 16385}}) {
        ASSERT_EQ(surface.Create(20, 20), 1);
        // 65536 x 16385 pixels of 4 bytes are 4295229440 bytes, which would wrap to 262144 in 32
        // bits and look like a small, valid size.
        EXPECT_EQ(surface.Create(w, h), 0) << w << " x " << h;
        EXPECT_EQ(surface.Width(), 0);
        EXPECT_EQ(surface.Height(), 0);
        EXPECT_EQ(surface.Pixels(), nullptr);
    }
    surface.Release(); // on an empty surface: nothing happens
    EXPECT_EQ(surface.Pixels(), nullptr);
}

namespace {

// x and y place the source's top-left corner in destination coordinates and may be negative.
struct BlitCase {
    const char* name;
    int destW, destH, srcW, srcH, x, y;
};

class DibSurfaceBlit : public testing::TestWithParam<BlitCase> {};

TEST_P(DibSurfaceBlit, MatchesPerPixelReference)
{
    const BlitCase& c = GetParam();
    CDibSurface dest, source;
    ASSERT_EQ(dest.Create(c.destW, c.destH), 1);
    ASSERT_EQ(source.Create(c.srcW, c.srcH), 1);
    paintPattern(dest, 0x100000);
    paintPattern(source, 0x800000);

    // Worked out before the copy, since Blit changes dest and the reference needs its old pixels.
    auto expected = referenceBlit(dest, source, c.x, c.y, nullptr);
    dest.Blit(source, c.x, c.y);
    EXPECT_EQ(words(dest), expected);

    // Keyed: make every third source pixel the key.
    paintPattern(dest, 0x100000);
    // The key is planted as a stored word, while BlitKeyed takes it as channels; both must name
    // the same colour. The pattern itself never gives this word, as its colour 0x563412 lies below
    // the source's seed.
    const std::uint32_t key = GfxPixelWord(0x12, 0x34, 0x56);
    const std::size_t sourcePixels = std::size_t(source.Width()) * source.Height();
    // None of the source widths in the table is a multiple of 3, so the keyed columns shift from
    // row to row.
    for (std::size_t i = 0; i < sourcePixels; i += 3)
        source.Pixels()[i] = key;
    expected = referenceBlit(dest, source, c.x, c.y, &key);
    dest.BlitKeyed(source, c.x, c.y, 0x12, 0x34, 0x56);
    EXPECT_EQ(words(dest), expected);
}

// The names follow from the sizes: at 715, 570 on a 720 x 576 surface, 5 columns and 6 rows
// remain. At x = -19 only the last of 20 source columns lands, in column 0.
const BlitCase kBlits[] = {
    {"PartlyLeftOfTheSurface", 10, 5, 8, 4, -3, 2}, // columns 0-4 of rows 2-4 take source columns 3-7
    {"FiveBySixAtBottomRight", 720, 576, 20, 20, 715, 570},
    {"WholeSourceAtBottomRight", 720, 576, 20, 20, 700, 556},
    {"NineteenByNineteen", 720, 576, 20, 20, 701, 557},
    {"JustPastTheRightEdge", 720, 576, 20, 20, 720, 0},
    {"JustPastTheLeftEdge", 720, 576, 20, 20, -20, 0},
    {"OneColumn", 720, 576, 20, 20, -19, 5},
    {"CoversEverything", 720, 576, 800, 600, -40, -12},
    {"AtTheOrigin", 16, 16, 4, 4, 0, 0},
    {"OneRowAtTheBottom", 16, 16, 4, 4, 6, 15},
    {"JustPastTheBottom", 16, 16, 4, 4, 6, 16},
    {"JustPastTheTopLeft", 16, 16, 4, 4, -4, -4},
    {"OnePixelAtTheTopLeft", 16, 16, 4, 4, -3, -3},
    // Positions near the limits of int must not wrap into view.
    {"XAtIntMin", 16, 16, 4, 4, INT_MIN, 0},
    {"XAtIntMax", 16, 16, 4, 4, INT_MAX, 0},
    {"YAtIntMin", 16, 16, 4, 4, 0, INT_MIN},
    {"YAtIntMax", 16, 16, 4, 4, 0, INT_MAX},
    {"XAtIntMinYAtIntMax", 16, 16, 4, 4, INT_MIN, INT_MAX},
    {"NearIntMax", 16, 16, 4, 4, INT_MAX - 2, INT_MAX - 2},
    {"NearIntMin", 16, 16, 4, 4, INT_MIN + 2, INT_MIN + 2},
};

INSTANTIATE_TEST_SUITE_P(Positions, DibSurfaceBlit, testing::ValuesIn(kBlits), testsupport::CaseName());

} // namespace

TEST(DibSurface, BlitFromOrToEmptySurfaceCopiesNothing)
{
    CDibSurface dest, source, empty;
    ASSERT_EQ(dest.Create(4, 4), 1);
    ASSERT_EQ(source.Create(2, 2), 1);
    source.Fill(9, 9, 9);
    dest.Blit(empty, 0, 0);
    dest.BlitKeyed(empty, 0, 0, 0, 0, 0);
    // There are no pixels to compare here; the call only has to return.
    empty.Blit(source, 0, 0);
    for (std::uint32_t word : words(dest))
        EXPECT_EQ(word, 0u);
}

// Each of the other three pixels differs from the key by 1 in a single channel, so a comparison
// that ignored a channel or allowed a tolerance would fail.
TEST(DibSurface, KeyedBlackSkipsOnlyExactBlack)
{
    CDibSurface dest, source;
    ASSERT_EQ(dest.Create(4, 1), 1);
    ASSERT_EQ(source.Create(4, 1), 1);
    dest.Fill(0x77, 0x77, 0x77);
    source.SetPixel(0, 0, GfxRgb(0, 0, 0));
    source.SetPixel(1, 0, GfxRgb(1, 0, 0));
    source.SetPixel(2, 0, GfxRgb(0, 1, 0));
    source.SetPixel(3, 0, GfxRgb(0, 0, 1));
    dest.BlitKeyed(source, 0, 0, 0, 0, 0);
    EXPECT_EQ(dest.GetPixel(0, 0), GfxRgb(0x77, 0x77, 0x77));
    EXPECT_EQ(dest.GetPixel(1, 0), GfxRgb(1, 0, 0));
    EXPECT_EQ(dest.GetPixel(2, 0), GfxRgb(0, 1, 0));
    EXPECT_EQ(dest.GetPixel(3, 0), GfxRgb(0, 0, 1));
}

TEST(DibSurface, PresentHandsOverTheWholeSurface)
{
    struct Recorder : GfxPresentationTarget {
        void PresentFrame(const GfxFrameView& frame, int x, int y) override
        {
            // Copies the pixels during the call, so the later comparison does not depend on the
            // view staying valid.
            seen.assign(frame.pixels, frame.pixels + std::size_t(frame.width) * frame.height);
            width = frame.width;
            height = frame.height;
            atX = x;
            atY = y;
        }
        std::vector<std::uint32_t> seen;
        // The position starts at -1, so a PresentFrame that was never called can't match the
        // expected 5, 6.
        int width = 0, height = 0, atX = -1, atY = -1;
    } target;
    CDibSurface surface;
    ASSERT_EQ(surface.Create(3, 2), 1);
    paintPattern(surface, 7);
    surface.Present(target, 5, 6);
    EXPECT_EQ(target.seen, words(surface));
    EXPECT_EQ(target.width, 3);
    EXPECT_EQ(target.height, 2);
    EXPECT_EQ(target.atX, 5);
    EXPECT_EQ(target.atY, 6);
}
