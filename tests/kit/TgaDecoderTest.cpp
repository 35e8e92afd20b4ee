/*
 * Tests the TGA decoder with files built in memory and with fixture files that have reference
 * pictures. A Header and the bytes after it go through tga() to become a file, and decodeTga()
 * gives back an error or nothing and, when asked, the pixels as 0xRRGGBB words. Separate tests
 * cover pixel layouts, row order, run-length packets and refusals. Creation and sniffing are
 * called directly in kit, because what they must find out before any pixel is decoded is the point
 * of those tests.
 */
#include "kit/TgaDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;

namespace {

// The defaults describe one uncompressed true-colour pixel of 24 bits, so a case names only what
// it changes. Designated initialisers have to follow this declaration order, which is not the
// order of the fields in the file.
struct Header {
    std::uint8_t imageType = 2;
    std::uint8_t depth = 24;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t descriptor = 0x20; // top row first, so that the bytes read in picture order
    std::uint8_t mapType = 0;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapBits = 0;
    std::uint8_t idLength = 0;
};

std::vector<std::uint8_t> tga(const Header& h, std::initializer_list<std::uint8_t> rest = {})
{
    // The 18 bytes of the header, with 16-bit fields low byte first. The four zeros are the
    // picture's origin on the screen, which no test sets.
    std::vector<std::uint8_t> bytes = {h.idLength,
                                       h.mapType,
                                       h.imageType,
                                       std::uint8_t(h.mapFirst),
                                       std::uint8_t(h.mapFirst >> 8),
                                       std::uint8_t(h.mapLength),
                                       std::uint8_t(h.mapLength >> 8),
                                       h.mapBits,
                                       0,
                                       0,
                                       0,
                                       0,
                                       std::uint8_t(h.width),
                                       std::uint8_t(h.width >> 8),
                                       std::uint8_t(h.height),
                                       std::uint8_t(h.height >> 8),
                                       h.depth,
                                       h.descriptor};
    // The caller supplies whatever follows the header in the file's order: image ID, then colour
    // map, then pixels. Nothing here checks it against the lengths in the header, which lets the
    // refusal cases cut it short.
    for (std::uint8_t b : rest)
        bytes.push_back(b);
    return bytes;
}

// An empty result means success. The refusal cases pass no picture, as only the error matters to
// them.
std::optional<kit::Error> decodeTga(const std::vector<std::uint8_t>& bytes, testsupport::Picture* picture = nullptr,
                                    const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createTgaDecoder, bytes, picture, limits);
}

// References are tgatoppm's, but where netpbm cannot read a variant (see the fixture script).
testsupport::ReferenceCase tgaFile(const std::string& file, const std::string& reference)
{
    // The test's name is the file name up to its first dot, so "cmap24.tga" runs as "cmap24". The
    // reference is passed with its extension because one of them is a .pgm.
    return {file.substr(0, file.find('.')), "tga/" + file, "tga/" + reference, "TGA"};
}

const testsupport::ReferenceCase kTgaReferences[] = {
    tgaFile("rgb24-id.tga", "rgb24-id.ppm"),                     // bottom row first, image ID field
    tgaFile("rgb24-rle.tga", "rgb24-rle.ppm"),
    tgaFile("rgb24-rtl.tga", "rgb24-rtl.ppm"),                   // right to left
    tgaFile("rgb24-rtl-rle.tga", "rgb24-rtl-rle.ppm"),           // right to left, bottom row first
    tgaFile("rgb24-rtl-top-rle.tga", "rgb24-rtl-top-rle.ppm"),
    tgaFile("cmap-rtl-rle.tga", "cmap-rtl-rle.ppm"),
    tgaFile("rgb32-rle.tga", "rgb32-rle.ppm"),                   // alpha dropped
    tgaFile("rgb16-top.tga", "rgb16-top.ppm"),                   // attribute bit set on some pixels
    tgaFile("rgb15-rle.tga", "rgb15-rle.ppm"),                   // packets run across rows
    tgaFile("cmap24.tga", "cmap24.ppm"),
    tgaFile("cmap24-rle.tga", "cmap24-rle.ppm"),
    tgaFile("cmap16-rle.tga", "cmap16-rle.ppm"),                 // 16-bit map entries
    tgaFile("cmap32-first10-rle.tga", "cmap32-first10-rle.ppm"), // map starting at index 10
    tgaFile("cmap-grey.tga", "cmap-grey.ppm"),                   // 8-bit grey map entries
    tgaFile("index16.tga", "index16.ppm"),                       // 16-bit indexes
    tgaFile("grey8.tga", "grey8.ppm"),
    tgaFile("grey8-rle.tga", "grey8-rle.ppm"),
    tgaFile("grey16-top.tga", "grey16-top.pgm"),                 // grey with alpha
};

INSTANTIATE_TEST_SUITE_P(Tga, ReferenceComparison, testing::ValuesIn(kTgaReferences), testsupport::CaseName());

TEST(TgaDecoder, ConvertsEachPixelLayoutExactly)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> expected;
    };
    // The bytes 0x63 0x8C make 0x8C63, whose three 5-bit channels are all 3: 3 * 255 / 31 is 24.7,
    // hence 0x19, where copying the high bits down would give 24. In the case with a map, index 1
    // is the first stored entry and index 2 the second, while 0 lies before the map and 200 after
    // it.
    const Case cases[] = {
        // 5-bit channels round to the nearest 8-bit value (3 -> 25); the top bit is ignored.
        {"16-bit", tga({.depth = 16, .width = 3}, {0x00, 0x7C, 0x63, 0x8C, 0xFF, 0xFF}), {0xFF0000, 0x191919, 0xFFFFFF}},
        {"15-bit", tga({.depth = 15, .width = 2}, {0xE0, 0x03, 0x1F, 0x00}), {0x00FF00, 0x0000FF}},
        {"32-bit, alpha dropped", tga({.depth = 32, .width = 2}, {1, 2, 3, 0, 4, 5, 6, 255}), {0x030201, 0x060504}},
        {"grey with alpha", tga({.imageType = 3, .depth = 16, .width = 2}, {0x40, 0x00, 0xC0, 0xFF}), {0x404040, 0xC0C0C0}},
        // Map entries from index 1; index 0 and indexes past the map have no colour and read as black.
        {"indexes outside the map",
         tga({.imageType = 1, .depth = 8, .width = 4, .mapType = 1, .mapFirst = 1, .mapLength = 2, .mapBits = 24},
             {1, 2, 3, 4, 5, 6, 0, 1, 2, 200}),
         {0x000000, 0x030201, 0x060504, 0x000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Picture picture;
        auto error = decodeTga(c.bytes, &picture);
        // The message is read only when the assertion fails, so an empty error is never
        // dereferenced.
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(picture.pixels, c.expected);
    }
}

TEST(TgaDecoder, PlacesRowsByOriginBits)
{
    // Only the blue byte of each pixel is set, so the expected words are simply the pixels'
    // numbers in file order.
    const std::initializer_list<std::uint8_t> pixels = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}; // blue 1, 2, 3, 4
    struct Case {
        std::uint8_t descriptor;
        std::vector<std::uint32_t> expected;
    };
    // Bit 0x20 puts the first stored row at the top and bit 0x10 fills rows from the right. The
    // file's rows are (1, 2) and (3, 4): with 0x10 alone the first becomes (2, 1) at the bottom
    // and the second (4, 3) at the top.
    const Case cases[] = {
        {0x00, {3, 4, 1, 2}}, // bottom row first, the default
        {0x20, {1, 2, 3, 4}},
        {0x10, {4, 3, 2, 1}},
        {0x30, {2, 1, 4, 3}},
    };
    for (const Case& c : cases) {
        // Without the cast the byte would be printed as a character.
        SCOPED_TRACE(int(c.descriptor));
        testsupport::Picture picture;
        ASSERT_FALSE(decodeTga(tga({.width = 2, .height = 2, .descriptor = c.descriptor}, pixels), &picture));
        EXPECT_EQ(picture.pixels, c.expected);
    }
}

TEST(TgaDecoder, RunLengthPacketsCrossRowsAndAreCutAtTheEnd)
{
    // 3 x 2: a run of 4 crosses into the second row, then raw packets of 4 and
    // a run of 100 go past the picture's end.
    const Header h{.imageType = 10, .width = 3, .height = 2};
    // A packet's top bit marks a run and the other seven hold the count less one. 0x83 is a run of
    // 4 and 0x03 a raw packet of 4, of which only two pixels still fit.
    testsupport::Picture picture;
    ASSERT_FALSE(decodeTga(tga(h, {0x83, 9, 0, 0, 0x03, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{9, 9, 9, 9, 1, 2}));
    // 0x01 is a raw packet of 2; 0xE3 is a run of 99 + 1 pixels, cut to the 4 that are left.
    ASSERT_FALSE(decodeTga(tga(h, {0x01, 5, 0, 0, 6, 0, 0, 0xE3, 7, 0, 0}), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{5, 6, 7, 7, 7, 7}));
}

TEST(TgaDecoder, RefusesBadHeaders)
{
    using kit::ErrorKind;
    // One less than the width of the "over the limits" case. The other cases keep the default
    // limits.
    kit::Limits small;
    small.maxSide = 100;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    // Unsupported is for variants the format knows but the decoder does not read, BadData for
    // headers that contradict themselves. The kinds also fix the order of checks: 17 zero bytes
    // have image type 0 but must be Truncated, and the cases for zero width and for the limits
    // have no pixels but must not be.
    const Case cases[] = {
        {"short header", std::vector<std::uint8_t>(17, 0), ErrorKind::Truncated},
        {"no image data", tga({.imageType = 0}), ErrorKind::BadData},
        {"unknown type", tga({.imageType = 4}), ErrorKind::BadData},
        {"Huffman-coded", tga({.imageType = 32}), ErrorKind::Unsupported},
        {"map type 2", tga({.mapType = 2}), ErrorKind::BadData},
        {"colour-mapped without map", tga({.imageType = 1, .depth = 8}), ErrorKind::BadData},
        {"empty map", tga({.imageType = 1, .depth = 8, .mapType = 1, .mapBits = 24}), ErrorKind::BadData},
        {"map entries of 12 bits", tga({.imageType = 1, .depth = 8, .mapType = 1, .mapLength = 1, .mapBits = 12}),
         ErrorKind::BadData},
        {"24-bit indexes", tga({.imageType = 1, .depth = 24, .mapType = 1, .mapLength = 1, .mapBits = 24}),
         ErrorKind::BadData},
        {"true colour of 8 bits", tga({.depth = 8}), ErrorKind::BadData},
        {"grey of 24 bits", tga({.imageType = 3, .depth = 24}), ErrorKind::BadData},
        {"interleaved", tga({.descriptor = 0x40}), ErrorKind::Unsupported},
        {"no width", tga({.width = 0}), ErrorKind::BadData},
        {"over the limits", tga({.width = 101}), ErrorKind::TooLarge, small},
        {"image ID cut short", tga({.idLength = 5}, {1, 2}), ErrorKind::Truncated},
        {"map cut short", tga({.imageType = 1, .depth = 8, .mapType = 1, .mapLength = 2, .mapBits = 24}, {1, 2, 3, 4}),
         ErrorKind::Truncated},
        {"pixels cut short", tga({.width = 2}, {1, 2, 3, 4, 5}), ErrorKind::Truncated},
        {"run cut short", tga({.imageType = 10, .width = 2}, {0x81, 1, 2}), ErrorKind::Truncated},
        {"raw packet cut short", tga({.imageType = 10, .width = 2}, {0x01, 1, 2, 3, 4}), ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeTga(c.bytes, nullptr, c.limits);
        // Must stop the test here, since the next line dereferences the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(TgaDecoder, CreateRefusesDataTooShortForThePicture)
{
    // One packet cannot cover 1000 x 1000 pixels: refused before the caller allocates them.
    const auto bytes = tga({.imageType = 10, .width = 1000, .height = 1000}, {0xFF, 1, 2, 3});
    // 0xFF gives 128 pixels from 4 bytes, the best a 24-bit packet can do. The 1,000,000 pixels
    // need 7,813 packets, or 31,252 bytes, and only 4 are there. Creating the decoder directly
    // shows that the refusal does not wait for decoding.
    auto refused = kit::createTgaDecoder(kit::Source{bytes, "memory"}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kit::ErrorKind::Truncated);
}

// The header has no magic number to look for, so sniffing has to judge whether its fields agree
// with each other and whether enough data follows.
TEST(TgaDecoder, SniffAcceptsOnlyConsistentHeadersWithTheirData)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // A width of 129 takes two packets, so at least 8 bytes of 24-bit data; 7 are too few. In the
    // map cases the map needs 3 bytes an entry and the index one more, so six bytes for a map of
    // two leave no index. The WBMP has its height, 17, where a TGA keeps the first map index; that
    // nonzero byte without a map gives it away.
    const Case cases[] = {
        {"24-bit pixel", tga({}, {1, 2, 3}), true},
        // Each packet covers at most 128 pixels with at least a byte and a pixel.
        {"run-length packets", tga({.imageType = 10, .width = 129}, {0xFF, 1, 2, 3, 0, 1, 2, 3}), true},
        {"too few packets", tga({.imageType = 10, .width = 129}, {0xFF, 1, 2, 3, 0, 1, 2}), false},
        {"colour map and index", tga({.imageType = 1, .depth = 8, .mapType = 1, .mapLength = 1, .mapBits = 24}, {1, 2, 3, 0}),
         true},
        {"32-bit with 8 alpha bits", tga({.depth = 32, .descriptor = 0x28}, {1, 2, 3, 4}), true},
        {"pixel missing", tga({}, {1, 2}), false},
        {"no packet", tga({.imageType = 10}), false},
        {"map missing", tga({.imageType = 1, .depth = 8, .mapType = 1, .mapLength = 2, .mapBits = 24}, {1, 2, 3, 4, 5, 6}),
         false},
        // Without a map its five bytes must be zero.
        {"map fields without map", tga({.mapLength = 1}, {1, 2, 3}), false},
        {"alpha bits over 8", tga({.descriptor = 0x29}, {1, 2, 3}), false},
        {"no height", tga({.height = 0}, {1, 2, 3}), false},
        {"interleaved", tga({.descriptor = 0x60}, {1, 2, 3}), false},
        // A WBMP of 2 x 17 pixels whose bytes would otherwise read as a 1 x 1 true-colour TGA.
        {"WBMP", {0, 0, 2, 17, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::sniffTga(c.bytes), c.accepted);
    }
}

} // namespace
