/*
 * Checks BMP decoding on files built byte by byte in memory and on fixture files with reference
 * pictures. A test describes a file as a BmpLayout, makeDib lays out the info header and what
 * follows it, and makeBmp puts the 14-byte file header in front. The bytes then go through
 * decodeOk or decodeError, which return the picture or the kind of error for comparison. The DIB
 * tests at the end skip the file header and call the decoder's create function directly. Expected
 * pixels are listed top row first, while BMP rows are mostly stored bottom row first.
 */
#include "kit/BmpDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

using kit::ErrorKind;
using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

namespace {

// The parts of a BMP file that the tests vary. Fields a header of the chosen
// size cannot hold are left out of it.
struct BmpLayout {
    // Selects the field layout in makeDib: 12 gives the short form with 16-bit sizes, and other
    // values need at least 16 bytes to hold the fields up to the bit count.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    // Signed because the sign carries the row order: positive stores the bottom row first,
    // negative the top row first.
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    // Zero declares the full palette for the bit depth, for example 256 entries at 8 bits, however
    // many are really written.
    std::uint32_t colorsUsed = 0;
    Words masks{};   // inside a header of 52 bytes or more, else after the header
    Words palette{}; // 0x00RRGGBB; written with a non-zero fourth byte, which must be ignored
    Bytes pixels{};
    std::optional<std::uint32_t> offBits{};  // default: right after the palette
    std::optional<std::uint32_t> fileSize{}; // default: the true size
};

// Stores the low 16 bits, low byte first, and drops the rest. The buffer must already reach at +
// 2, as nothing here grows it.
void put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// Negative sizes arrive converted to unsigned, so -2 is stored as FE FF FF FF, its two's
// complement form.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Info header, masks, palette and pixels: what an icon holds.
Bytes makeDib(const BmpLayout& s)
{
    Bytes h(s.headerSize, 0);
    put32(h, 0, s.headerSize);
    // The 12-byte header keeps width and height in two bytes each, which moves the planes and bit
    // count up to offsets 8 and 10.
    if (s.headerSize == 12) {
        put16(h, 4, std::uint32_t(s.width));
        put16(h, 6, std::uint32_t(s.height));
        put16(h, 8, s.planes);
        put16(h, 10, s.bits);
    } else {
        put32(h, 4, std::uint32_t(s.width));
        put32(h, 8, std::uint32_t(s.height));
        put16(h, 12, s.planes);
        put16(h, 14, s.bits);
        // A field is written only if the header reaches its end: compression takes bytes 16 to 19
        // and the colour count bytes 32 to 35. Without these checks a 16-byte header would be
        // written past its end.
        if (s.headerSize >= 20)
            put32(h, 16, s.compression);
        if (s.headerSize >= 36)
            put32(h, 32, s.colorsUsed);
    }
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
        if (s.headerSize >= 52) {
            // Mask i ends at 40 + 4 * i + 4, so a fourth mask needs a header of 56 bytes; in a
            // 52-byte header it is dropped.
            if (40 + 4 * i + 4 <= s.headerSize)
                put32(h, 40 + 4 * i, s.masks[i]);
        } else {
            // The header size field keeps its value while the buffer grows, so the masks lie
            // between the header and the palette.
            h.resize(h.size() + 4);
            put32(h, h.size() - 4, s.masks[i]);
        }
    }
    // Entries are stored blue, green, red: 0x0A141E becomes 1E 14 0A.
    for (std::uint32_t c : s.palette) {
        h.push_back(std::uint8_t(c));
        h.push_back(std::uint8_t(c >> 8));
        h.push_back(std::uint8_t(c >> 16));
        // Palette entries take three bytes after a 12-byte header and four after the others.
        if (s.headerSize != 12)
            h.push_back(0xA5);
    }
    h.insert(h.end(), s.pixels.begin(), s.pixels.end());
    return h;
}

Bytes makeBmp(const BmpLayout& s)
{
    Bytes dib = makeDib(s);
    // Zero-filled, so the reserved bytes 6 to 9 of the file header need no write of their own.
    Bytes file(14 + dib.size(), 0);
    std::copy(dib.begin(), dib.end(), file.begin() + 14);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, s.fileSize.value_or(std::uint32_t(14 + dib.size())));
    // With a 40-byte header and two palette entries the default is 14 + 40 + 8 = 62. An explicit
    // value changes only this field and moves no bytes.
    put32(file, 10, s.offBits.value_or(std::uint32_t(14 + dib.size() - s.pixels.size())));
    return file;
}

// Decodes bytes that must decode, as the converter would.
Picture decodeOk(const Bytes& bytes)
{
    testsupport::DecodeResult result = decodeBytes(bytes);
    EXPECT_EQ(result.format, "BMP");
    EXPECT_TRUE(result.picture) << kit::toString(result.error);
    // The checks above do not stop the test, so a failed decode yields an empty picture, and the
    // caller's comparison fails instead of reading a missing value.
    return result.picture.value_or(Picture{});
}

// Takes the same route as decodeOk, with limits a test can tighten so that a small picture is
// already too large.
ErrorKind decodeError(const Bytes& bytes, const kit::Limits& limits = {})
{
    testsupport::DecodeResult result = decodeBytes(bytes, limits);
    EXPECT_FALSE(result.picture) << "decoded a picture that should have been refused";
    return result.error.kind;
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
// Entry 0 is not black, so a pixel skipped by a run-length stream can be told from an index past
// the palette. The first two entries have three different channel values, which exposes swapped
// channels.
const Words kPalette4 = {0x0A141E, 0xC86432, 0x00FF00, 0xFFFFFF};

} // namespace

// --- against a reference decoder

namespace {

// References are ImageMagick's, but for argb4444, whose reference is
// bmptopnm's (see the fixture script).
testsupport::ReferenceCase bmpFile(const std::string& name)
{
    // One base name gives the case name and both paths: "rgb24" stands for bmp/rgb24.bmp and
    // bmp/rgb24.ppm.
    return {name, "bmp/" + name + ".bmp", "bmp/" + name + ".ppm", "BMP"};
}

const testsupport::ReferenceCase kBmpReferences[] = {
    bmpFile("rgb24"),    bmpFile("pal8"),     bmpFile("pal4"),      bmpFile("pal1"),
    bmpFile("rle8"),     bmpFile("os2-pal4"), bmpFile("os2-rgb24"), bmpFile("rgb565"),
    bmpFile("argb1555"), bmpFile("argb4444"), bmpFile("argb32"),    bmpFile("rgb32"),
};

INSTANTIATE_TEST_SUITE_P(Bmp, ReferenceComparison, testing::ValuesIn(kBmpReferences), testsupport::CaseName());

} // namespace

// --- recognising the format

TEST(BmpSniff, NeedsSignatureAndKnownHeaderSize)
{
    // One 24-bit pixel and a byte of row padding: 14 + 40 + 4 = 58 bytes in total.
    Bytes good = makeBmp({.pixels = {1, 2, 3, 0}});
    EXPECT_TRUE(kit::sniffBmp(good));
    for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        Bytes b = good;
        // Offset 14 is the start of the info header, whose first field is its own size.
        put32(b, 14, size);
        // Larger headers need more than the 58 bytes at hand, for example 14 + 124 = 138, because
        // a header that is cut short is not recognised. For the small sizes max keeps the length
        // as it is.
        b.resize(std::max<std::size_t>(b.size(), 14 + size));
        EXPECT_TRUE(kit::sniffBmp(b)) << size;
    }
    // Includes neighbours of accepted sizes, and 0x28000000, which is 40 with its bytes in reverse
    // order.
    for (std::uint32_t size : {0u, 11u, 15u, 65u, 100u, 128u, 0x28000000u}) {
        Bytes b = good;
        put32(b, 14, size);
        EXPECT_FALSE(kit::sniffBmp(b)) << size;
    }
    Bytes other = good;
    other[1] = 'A'; // an OS/2 bitmap array
    EXPECT_FALSE(kit::sniffBmp(other));
    EXPECT_FALSE(kit::sniffBmp(Bytes(good.begin(), good.begin() + 14 + 39))); // ends inside the info header
    EXPECT_FALSE(kit::sniffBmp(Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_FALSE(kit::sniffBmp(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

// --- layouts and pixel formats

TEST(BmpDecode, TopDownAndBottomUpRows)
{
    // Two rows of one pixel each, padded to four bytes.
    Bytes rows = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0};
    // The first stored row is FF 00 00, blue first, so it is the blue one. With a positive height
    // it is the bottom row and comes last in the picture.
    Picture up = decodeOk(makeBmp({.height = 2, .pixels = rows}));
    EXPECT_EQ(up.pixels, (Words{kRed, kBlue}));
    Picture down = decodeOk(makeBmp({.height = -2, .pixels = rows}));
    EXPECT_EQ(down.pixels, (Words{kBlue, kRed}));
}

TEST(BmpDecode, MaskedAndPlainPixelFormats)
{
    struct Case {
        const char* what;
        BmpLayout layout;
        Words expected;
    };
    // Worked values: in the 5-6-5 case the bytes 41 08 form 0x0841, which is red 1, green 2, blue
    // 1, and each widens to 8. In the 10-bit case the word is 0x3FF80001: red 1023 becomes 255,
    // green 512 becomes 512 * 255 / 1023 = 127.6, rounded to 0x80, and blue 1 rounds to 0. In the
    // four-mask case 0xF8C4 has alpha F, which leaves no trace in the result.
    const Case cases[] = {
        // 5-5-5 without masks; the top bit is ignored and 5 bits widen as (v << 3) | (v >> 2).
        {"16-bit RGB", {.width = 4, .bits = 16, .pixels = {0xFF, 0x7F, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x7C}},
         {kWhite, kWhite, 0x000018, kRed}},
        {"5-6-5 in a 108-byte header",
         {.headerSize = 108, .width = 4, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = {0x00, 0xF8, 0xE0, 0x07, 0x41, 0x08, 0xFF, 0xFF}},
         {kRed, kGreen, 0x080808, kWhite}},
        {"masks after a 40-byte header, bytes in another order",
         {.bits = 32, .compression = 3, .masks = {0x0000FF, 0x00FF00, 0xFF0000}, .pixels = {0x11, 0x22, 0x33, 0x44}},
         {0x112233}},
        {"four masks after a 40-byte header",
         {.bits = 16, .compression = 6, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}, .pixels = {0xC4, 0xF8, 0, 0}},
         {0x88CC44}},
        // Channels wider than 8 bits are rounded.
        {"10-bit channels in a 56-byte header",
         {.headerSize = 56, .bits = 32, .compression = 3, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .pixels = {0x01, 0x00, 0xF8, 0x3F}},
         {0xFF8000}},
        {"32-bit RGB drops the fourth byte", {.width = 2, .bits = 32, .pixels = {1, 2, 3, 0xFF, 4, 5, 6, 0x80}},
         {0x030201, 0x060504}},
        {"2 bits per pixel",
         {.width = 5, .bits = 2, .palette = kPalette4, .pixels = {0b00011011, 0b11000000, 0, 0}},
         {kPalette4[0], kPalette4[1], kPalette4[2], kPalette4[3], kPalette4[3]}},
        // OS/2 2.x header cut after the bit count: no compression and the full palette.
        {"16-byte OS/2 2.x header",
         {.headerSize = 16, .width = 3, .height = 2, .bits = 1, .palette = {kRed, kGreen},
          .pixels = {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}},
         {kRed, kGreen, kRed, kGreen, kRed, kGreen}},
        {"64-byte OS/2 2.x header with run-length pixels",
         {.headerSize = 64, .width = 2, .bits = 8, .compression = 1, .colorsUsed = 2, .palette = {kRed, kGreen},
          .pixels = {2, 1, 0, 1}},
         {kGreen, kGreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeOk(makeBmp(c.layout)).pixels, c.expected);
    }
}

TEST(BmpDecode, IndexesPastThePaletteAreBlack)
{
    // Two entries declared; index 200 has none.
    Picture p = decodeOk(
        makeBmp({.width = 3, .bits = 8, .colorsUsed = 2, .palette = {kRed, kGreen}, .pixels = {1, 200, 0, 0}}));
    // The stray index gives black without failing the decode, and the pixel after it is still read
    // normally.
    EXPECT_EQ(p.pixels, (Words{kGreen, 0, kRed}));
}

// --- the pixel data offset

TEST(BmpDecode, OffsetIsHonouredOrFallsBackWhenZero)
{
    BmpLayout layout{.width = 2, .bits = 8, .colorsUsed = 2, .palette = {kRed, kGreen}, .pixels = {1, 0, 0, 0}};
    EXPECT_EQ(decodeOk(makeBmp(layout)).pixels, (Words{kGreen, kRed}));

    BmpLayout zero = layout;
    // A zero offset makes the decoder work out the place itself: right after the palette, byte 62
    // here.
    zero.offBits = 0;
    EXPECT_EQ(decodeOk(makeBmp(zero)).pixels, (Words{kGreen, kRed}));

    // Bytes between the palette and the pixels are skipped.
    BmpLayout gap = layout;
    // The 9s have no palette entry, so a decoder that started at byte 62 instead of 66 would show
    // black pixels.
    gap.pixels = {9, 9, 9, 9, 0, 1, 0, 0};
    gap.offBits = 14 + 40 + 8 + 4;
    EXPECT_EQ(decodeOk(makeBmp(gap)).pixels, (Words{kRed, kGreen}));

    // 256 entries declared, 2 written: the offset shortens the palette and the rest is black.
    BmpLayout shortPalette = layout;
    // Zero now declares 256 entries, or 1024 bytes, yet the offset stays at 62 and leaves room for
    // two. Index 1 is still green, and index 2 falls past the shortened palette.
    shortPalette.colorsUsed = 0;
    shortPalette.pixels = {1, 2, 0, 0};
    EXPECT_EQ(decodeOk(makeBmp(shortPalette)).pixels, (Words{kGreen, 0}));
}

// --- run-length pixels

TEST(BmpRle, EscapesAndSkippedPixels)
{
    // Bottom row: a run and an early end of line. Then a delta to the third row,
    // a run, an end of line, and in the top row an odd absolute run (padded) and
    // the end of the picture. Skipped pixels take palette entry 0.
    Bytes stream = {2, 1, 0, 0, 0, 2, 2, 1, 3, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    // In numbers: 2,1 draws two pixels of entry 1, and 0,0 moves to the start of the second row
    // from the bottom. The delta 0,2,2,1 goes two right and one up, where 3,2 draws three pixels.
    // After the next 0,0 the absolute run 0,3 takes 1,2,3 and a padding byte, and 0,1 ends the
    // picture.
    Picture p = decodeOk(makeBmp({.width = 6, .height = 4, .bits = 8, .compression = 1, .colorsUsed = 4,
                                  .palette = kPalette4, .pixels = stream}));
    const std::uint32_t o = kPalette4[0], a = kPalette4[1], b = kPalette4[2], c = kPalette4[3];
    // The stream fills the picture from the bottom, so its first run appears in the last row of
    // this list.
    EXPECT_EQ(p.pixels, (Words{a, b, c, o, o, o, //
                               o, o, b, b, b, o, //
                               o, o, o, o, o, o, //
                               a, a, o, o, o, o}));
}

TEST(BmpRle, FourBitRunsAlternateNibbles)
{
    // Bottom row: an encoded run of 5; top row: an absolute run of 5 nibbles, padded to 4 bytes.
    Bytes stream = {5, 0x12, 0, 0, 0, 5, 0x31, 0x23, 0x10, 0, 0, 1};
    // The encoded run 5,0x12 repeats its two nibbles as 1,2,1,2,1. The absolute run reads
    // 3,1,2,3,1 from 0x31 0x23 0x10; the last nibble is unused, and a zero byte brings the three
    // data bytes to an even count.
    Picture p = decodeOk(makeBmp({.width = 5, .height = 2, .bits = 4, .compression = 2, .colorsUsed = 4,
                                  .palette = kPalette4, .pixels = stream}));
    const Words& k = kPalette4;
    EXPECT_EQ(p.pixels, (Words{k[3], k[1], k[2], k[3], k[1], //
                               k[1], k[2], k[1], k[2], k[1]}));
}

TEST(BmpRle, RunsOutsideThePictureAreClipped)
{
    const std::uint32_t o = kPalette4[0], a = kPalette4[1], b = kPalette4[2];
    struct Case {
        const char* what;
        Bytes stream;
        Words expected;
    };
    // What does not fit is dropped and never wraps into the next row: of the run of 200 four
    // pixels are kept, and the next row starts only at the end-of-line code. The absolute run of 6
    // must still consume its six bytes, or the last two would be read as codes. After the delta
    // past the right edge, an end of line brings the column back to 0, so the following run is
    // drawn again.
    const Case cases[] = {
        {"encoded run past the right edge", {200, 1, 0, 0, 2, 2, 0, 1}, {b, b, o, o, a, a, a, a}},
        {"absolute run past the right edge", {0, 6, 1, 1, 1, 1, 1, 1, 0, 0, 1, 2, 0, 1}, {b, o, o, o, a, a, a, a}},
        {"delta past the top", {1, 1, 0, 2, 0, 200, 4, 2, 0, 0, 4, 2, 0, 1}, {o, o, o, o, a, o, o, o}},
        {"delta past the right edge", {0, 2, 255, 0, 4, 1, 0, 0, 1, 2, 0, 1}, {b, o, o, o, o, o, o, o}},
        {"lines past the top", {0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0, 1}, {o, o, o, o, o, o, o, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeOk(makeBmp({.width = 4, .height = 2, .bits = 8, .compression = 1, .colorsUsed = 4,
                                    .palette = kPalette4, .pixels = c.stream}))
                      .pixels,
                  c.expected);
    }
}

TEST(BmpRle, RefusedStreams)
{
    BmpLayout layout{.width = 4, .height = 2, .bits = 8, .compression = 1, .colorsUsed = 4, .palette = kPalette4};
    struct Case {
        const char* what;
        Bytes stream;
        // Set for each case because the first one needs a negative height; its stream is well
        // formed, so only the row order can cause the refusal.
        std::int32_t height;
        ErrorKind kind;
    };
    // The second stream fills both rows and is still truncated, since the end code is required
    // even when no pixel is missing. In the padding case the three indexes are present, but an odd
    // count needs one more byte.
    const Case cases[] = {
        {"rows top first", {4, 1, 0, 0, 4, 1, 0, 1}, -2, ErrorKind::BadData},
        {"no end-of-picture code", {4, 1, 0, 0, 4, 1, 0, 0}, 2, ErrorKind::Truncated},
        {"ends inside a delta", {0, 2, 1}, 2, ErrorKind::Truncated},
        {"ends inside an absolute run", {0, 4, 1, 2, 3}, 2, ErrorKind::Truncated},
        {"absolute run without its padding", {0, 3, 1, 2, 3}, 2, ErrorKind::Truncated},
        {"a lone byte", {4}, 2, ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s = layout;
        s.pixels = c.stream;
        s.height = c.height;
        EXPECT_EQ(decodeError(makeBmp(s)), c.kind);
    }
}

// --- refused headers

TEST(BmpErrors, ImpossibleOrUnsupportedHeaders)
{
    // A valid picture: two 24-bit pixels take 6 bytes, padded to 8, and two rows make 16. A case
    // is thus refused for its own change and not for missing pixels.
    const BmpLayout base{.width = 2, .height = 2, .pixels = Bytes(16, 0)};
    struct Case {
        const char* what;
        BmpLayout layout;
        ErrorKind kind;
    };
    // Works on a copy, so one case's change cannot leak into the next.
    auto with = [&](auto change) {
        BmpLayout s = base;
        change(s);
        return s;
    };
    // Compression numbers depend on the header: 3 means bit fields and 4 an embedded JPEG at 40
    // bytes, but Huffman and 24-bit run-length in the 64-byte OS/2 header. BadData marks headers
    // that contradict themselves or the format, Unsupported those that name a variant the decoder
    // does not handle.
    const Case cases[] = {
        {"zero width", with([](BmpLayout& s) { s.width = 0; }), ErrorKind::BadData},
        {"negative width", with([](BmpLayout& s) { s.width = -2; }), ErrorKind::BadData},
        {"zero height", with([](BmpLayout& s) { s.height = 0; }), ErrorKind::BadData},
        {"two planes", with([](BmpLayout& s) { s.planes = 2; }), ErrorKind::BadData},
        {"3 bits per pixel", with([](BmpLayout& s) { s.bits = 3; }), ErrorKind::BadData},
        {"run-length 8 with 4 bits", with([](BmpLayout& s) { s.bits = 4; s.compression = 1; }), ErrorKind::BadData},
        {"bit fields with 24 bits", with([](BmpLayout& s) { s.compression = 3; s.masks = {0xFF0000, 0xFF00, 0xFF}; }),
         ErrorKind::BadData},
        {"unknown compression", with([](BmpLayout& s) { s.compression = 7; }), ErrorKind::BadData},
        {"mask in two pieces",
         with([](BmpLayout& s) { s.bits = 32; s.compression = 3; s.masks = {0xF0F000, 0xFF00, 0xFF}; }),
         ErrorKind::BadData},
        {"16-bit mask past the pixel",
         with([](BmpLayout& s) { s.bits = 16; s.compression = 3; s.masks = {0x1F0000, 0x7E0, 0x1F}; }),
         ErrorKind::BadData},
        {"16 bits in an OS/2 1.x header", with([](BmpLayout& s) { s.headerSize = 12; s.bits = 16; }), ErrorKind::BadData},
        {"offset inside the file header", with([](BmpLayout& s) { s.offBits = 10; }), ErrorKind::BadData},
        {"offset inside the info header", with([](BmpLayout& s) { s.offBits = 30; }), ErrorKind::BadData},
        {"offset past the end", with([](BmpLayout& s) { s.offBits = 5000; }), ErrorKind::BadData},
        {"embedded JPEG", with([](BmpLayout& s) { s.compression = 4; }), ErrorKind::Unsupported},
        {"embedded PNG", with([](BmpLayout& s) { s.compression = 5; }), ErrorKind::Unsupported},
        {"OS/2 Huffman", with([](BmpLayout& s) { s.headerSize = 64; s.bits = 1; s.compression = 3; }),
         ErrorKind::Unsupported},
        {"OS/2 24-bit run-length", with([](BmpLayout& s) { s.headerSize = 64; s.compression = 4; }),
         ErrorKind::Unsupported},
        {"64 bits per pixel", with([](BmpLayout& s) { s.bits = 64; }), ErrorKind::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(makeBmp(c.layout)), c.kind);
    }
}

TEST(BmpErrors, SizeLimitsComeBeforeThePixels)
{
    // No pixel data at all: the size alone must be refused.
    EXPECT_EQ(decodeError(makeBmp({.width = 70000})), ErrorKind::TooLarge);
    // The magnitude of INT_MIN does not fit in a 32-bit int, so turning the height positive needs
    // a wider or unsigned type.
    EXPECT_EQ(decodeError(makeBmp({.height = INT_MIN})), ErrorKind::TooLarge);
    // At four bytes a pixel this comes close to 2^64 bytes, beyond a signed 64-bit integer; a size
    // that wrapped could slip under the limit.
    EXPECT_EQ(decodeError(makeBmp({.width = INT_MAX, .height = INT_MAX, .bits = 32})), ErrorKind::TooLarge);
    kit::Limits small;
    // 10 x 10 pixels take 400 bytes at four each, so this limit of 396 is one pixel short.
    small.maxPixelBytes = 4 * 99;
    EXPECT_EQ(decodeError(makeBmp({.width = 10, .height = 10}), small), ErrorKind::TooLarge);
}

// --- a DIB without the file header, as an icon holds it

TEST(BmpDib, DecodesWithoutFileHeader)
{
    Bytes file = readFile(fixturePath("bmp/pal4.bmp"));
    // A view into file, which must therefore outlive it. Skipping 14 bytes leaves the info header
    // first, as in an icon.
    std::span<const std::uint8_t> dib(file.data() + 14, file.size() - 14);
    auto created = kit::createDibDecoder(dib, std::nullopt, kit::DibHeight::Plain, {});
    // Stops the test here, since there is no decoder to dereference after a failure.
    ASSERT_TRUE(created) << kit::toString(created.error());
    auto& decoder = *created;
    Picture reference = testsupport::readPnm(fixturePath("bmp/pal4.ppm"));
    ASSERT_EQ(decoder->info().width, reference.width);
    ASSERT_EQ(decoder->info().height, reference.height);
    Picture p = reference;
    // decode returns an error or nothing, so a false result means success.
    ASSERT_FALSE(decoder->decode(kit::PixelTarget{p.pixels.data(), p.width, p.height, p.width}, kit::budgetBeside(decoder->info(), {})));
    EXPECT_EQ(p.pixels, reference.pixels);
}

TEST(BmpDib, DoubledHeightDecodesTheColourRowsOnly)
{
    // Two colour rows then two rows of AND mask, all counted by the header's height.
    Bytes colour = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
    Bytes mask = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
    // The height of 4 stands for two colour rows and two mask rows. The stored colour rows are
    // blue, then green, so green ends up on top.
    BmpLayout layout{.height = 4, .pixels = colour};
    layout.pixels.insert(layout.pixels.end(), mask.begin(), mask.end());
    // The second turn cuts off the mask bytes: the colour rows alone must be enough, although the
    // header counts the mask too.
    for (bool withMask : {true, false}) {
        Bytes dib = makeDib(layout);
        if (!withMask)
            dib.resize(dib.size() - mask.size());
        auto created = kit::createDibDecoder(dib, std::nullopt, kit::DibHeight::Doubled, {});
        ASSERT_TRUE(created) << kit::toString(created.error());
        auto& decoder = *created;
        ASSERT_EQ(decoder->info().height, 2u);
        // Filled with a value that is neither expected colour, so a pixel the decoder leaves
        // unwritten shows up in the comparison.
        Words pixels(2, 0xDEADBEEF);
        ASSERT_FALSE(decoder->decode(kit::PixelTarget{pixels.data(), 1, 2, 1}, kit::budgetBeside(decoder->info(), {})));
        EXPECT_EQ(pixels, (Words{kGreen, kBlue}));
    }
    // An odd height cannot be split evenly into colour rows and mask rows.
    layout.height = 1;
    auto refused = kit::createDibDecoder(makeDib(layout), std::nullopt, kit::DibHeight::Doubled, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::BadData);
}
