/*
 * Builds small GIF files byte by byte and checks what the GIF decoder makes of them, either the
 * picture or the kind of error. A Gif value with its Frames describes a file; gif() turns it into
 * bytes through put16, putMap and putLzw, and decodeGif or decodeOk runs the decoder on the
 * result. Some damaged files are made by changing or cutting bytes of a finished file, so those
 * tests depend on the exact layout gif() writes. Fixture files are compared with reference
 * pictures through the shared ReferenceComparison suite.
 */
#include "kit/GifDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends the low 16 bits, low byte first, as GIF stores its numbers; higher bits are dropped.
void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// Colour map bytes padded to a power of two of at least 2 entries; returns the size field (entries = 2 << field).
unsigned putMap(Bytes& out, const std::vector<std::uint32_t>& map)
{
    unsigned field = 0;
    // Finds the smallest size that holds the map: 3 colours give field 1, so 4 entries are written
    // and the fourth is black padding. An empty map would still get 2 entries, so gif() doesn't
    // call this for one.
    while ((2u << field) < map.size())
        ++field;
    for (unsigned i = 0; i < (2u << field); ++i) {
        const std::uint32_t c = i < map.size() ? map[i] : 0;
        out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    }
    return field;
}

// LZW data that never grows its code width: a clear code before every run of
// 2^n - 2 pixels, as writers of uncompressed GIFs do.
void putLzw(Bytes& out, const std::vector<std::uint8_t>& pixels, unsigned minCodeSize)
{
    // Codes are one bit wider than pixels because the clear and end codes lie just above the pixel
    // values. Each pixel must be below 1 << minCodeSize, or it would read as one of those codes.
    const unsigned width = minCodeSize + 1;
    const std::uint32_t clear = 1u << minCodeSize;
    // A decoder adds a table entry for each code after the first that follows a clear. With a
    // minimum size of 2 the entries start at 6, so two pixels bring the next free code to 7, and
    // clearing then keeps it from reaching 8, where codes would become 4 bits wide. The minimum
    // size must be at least 2: with 1 the group would be 0 and the modulo below would divide by
    // zero.
    const std::size_t group = clear - 2;
    Bytes packed;
    std::uint32_t bits = 0;
    unsigned count = 0;
    // Packs codes from the lowest bit up and moves out whole bytes, so fewer than 8 bits wait
    // between calls. The single pixel 1 at size 2 gives codes 4, 1, 5 of 3 bits each, which pack
    // to 0x4C, 0x01.
    auto code = [&](std::uint32_t c) {
        bits |= c << count;
        count += width;
        while (count >= 8) {
            packed.push_back(std::uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % group == 0)
            code(clear);
        code(pixels[i]);
    }
    // The end code is written even when there are no pixels; the bits left over after it go out in
    // a last byte padded with zeros.
    code(clear + 1);
    if (count)
        packed.push_back(std::uint8_t(bits));
    out.push_back(std::uint8_t(minCodeSize));
    // The packed data is cut into blocks of at most 255 bytes, as the length before each is a
    // single byte. A length of 0 ends the chain, so no empty block may be written earlier.
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), packed.begin() + std::ptrdiff_t(i), packed.begin() + std::ptrdiff_t(i + n));
    }
    out.push_back(0);
}

// One image of the file. The number of pixels is not checked against width and height, which lets
// a test store too few. Designated initialisers must follow the order of declaration, so moving a
// field breaks the tests that name them.
struct Frame {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // in stored order
    std::vector<std::uint32_t> localMap = {};
    bool interlaced = false;
    unsigned minCodeSize = 2;
};

struct Gif {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint32_t> globalMap = {};
    std::uint8_t background = 0;
    Bytes beforeFirstFrame = {}; // extensions or other records
    std::vector<Frame> frames = {};
};

// Writes signature, screen, global map, extra records, frames and trailer in that order. Sizes and
// offsets are written as given, so impossible ones reach the decoder.
Bytes gif(const Gif& g)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, g.width);
    put16(out, g.height);
    Bytes map;
    const unsigned field = g.globalMap.empty() ? 0 : putMap(map, g.globalMap);
    // The top bit says that a map follows and the low bits hold its size field; four colours give
    // 0x81. Without a map the whole byte is 0.
    out.push_back(std::uint8_t(g.globalMap.empty() ? 0 : 0x80 | field));
    out.push_back(g.background);
    out.push_back(0);
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), g.beforeFirstFrame.begin(), g.beforeFirstFrame.end());
    for (const Frame& f : g.frames) {
        out.push_back(0x2C);
        for (std::uint16_t v : {f.left, f.top, f.width, f.height})
            put16(out, v);
        Bytes local;
        const unsigned localField = f.localMap.empty() ? 0 : putMap(local, f.localMap);
        // The same map bits as for the screen, with 0x40 added for interlaced rows.
        out.push_back(std::uint8_t((f.localMap.empty() ? 0 : 0x80 | localField) | (f.interlaced ? 0x40 : 0)));
        out.insert(out.end(), local.begin(), local.end());
        putLzw(out, f.pixels, f.minCodeSize);
    }
    out.push_back(0x3B);
    return out;
}

std::optional<kit::Error> decodeGif(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createGifDecoder, bytes, picture, limits);
}

// For files that must decode. The error is dereferenced just when the expectation fails, since the
// macro evaluates its message only then.
Picture decodeOk(const Bytes& bytes)
{
    Picture picture;
    auto error = decodeGif(bytes, &picture);
    EXPECT_FALSE(error) << kit::toString(*error);
    return picture;
}

// Black, red, green and blue at indexes 0 to 3, so a wrong index shows as a wrong colour.
const std::vector<std::uint32_t> kMap = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// References are giftopnm's, with the frame pasted onto a canvas of the
// background colour where it does not fill the screen.
testsupport::ReferenceCase gifFile(const std::string& name)
{
    return {name, "gif/" + name + ".gif", "gif/" + name + ".ppm", "GIF"};
}

const testsupport::ReferenceCase kGifReferences[] = {
    gifFile("plain"),
    gifFile("interlaced"),
    gifFile("four-colours"),  // 2-bit codes
    gifFile("transparent"),   // transparent pixels keep their palette colour
    gifFile("animated"),      // the second frame is not drawn
    gifFile("local-map"),     // the frame's map, not the screen's
    gifFile("offset-frame"),  // over the background colour
    gifFile("clipped-frame"), // interlaced, reaching past two edges
};

INSTANTIATE_TEST_SUITE_P(Gif, ReferenceComparison, testing::ValuesIn(kGifReferences), testsupport::CaseName());

TEST(GifDecoder, PlacesTheFrameOnTheScreen)
{
    struct Case {
        const char* what;
        Gif gif;
        std::vector<std::uint32_t> expected;
    };
    // The background index is looked up in the global map alone: in the local map case index 1
    // would be 0xABCDEF, yet black is expected. In the case of indexes past the map, 3 hits the
    // padding entry and 7 lies beyond the four stored entries; its code size of 3 is needed to
    // store a 7.
    const Case cases[] = {
        {"frame at an offset over the background",
         {.width = 3, .height = 2, .globalMap = kMap, .background = 3,
          .frames = {{.left = 1, .top = 1, .width = 2, .height = 1, .pixels = {1, 2}}}},
         {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0x00FF00}},
        {"frame clipped at the right and bottom",
         {.width = 2, .height = 2, .globalMap = kMap,
          .frames = {{.left = 1, .top = 1, .width = 2, .height = 2, .pixels = {1, 2, 3, 1}}}},
         {0, 0, 0, 0xFF0000}},
        {"frame wholly outside the screen",
         {.width = 2, .height = 1, .globalMap = kMap, .background = 2,
          .frames = {{.left = 5, .top = 0, .width = 1, .height = 1, .pixels = {1}}}},
         {0x00FF00, 0x00FF00}},
        {"background index outside the global map is black",
         {.width = 2, .height = 1, .globalMap = kMap, .background = 9,
          .frames = {{.width = 1, .height = 1, .pixels = {1}}}},
         {0xFF0000, 0}},
        {"no global map: local map, black background",
         {.width = 2, .height = 1, .background = 1,
          .frames = {{.width = 1, .height = 1, .pixels = {1}, .localMap = {0x123456, 0xABCDEF}}}},
         {0xABCDEF, 0}},
        {"indexes past the colour map are black",
         {.width = 3, .height = 1, .globalMap = {0x111111, 0x222222, 0x333333},
          .frames = {{.width = 3, .height = 1, .pixels = {2, 3, 7}, .minCodeSize = 3}}},
         {0x333333, 0, 0}},
        {"no colour map at all: 0 black, others white",
         {.width = 3, .height = 1, .frames = {{.width = 3, .height = 1, .pixels = {0, 1, 3}}}},
         {0, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeOk(gif(c.gif)).pixels, c.expected);
    }
}

TEST(GifDecoder, DeinterlacesTheFourPasses)
{
    // Ten rows of one pixel, stored in pass order 0 8 | 4 | 2 6 | 1 3 5 7 9: each row's index is its number mod 4.
    const std::vector<std::uint8_t> stored = {0, 0, 0, 2, 2, 1, 3, 1, 3, 1};
    const auto picture = decodeOk(gif({.width = 1, .height = 10, .globalMap = kMap,
                                       .frames = {{.width = 1, .height = 10, .pixels = stored, .interlaced = true}}}));
    for (std::uint32_t y = 0; y < 10; ++y)
        EXPECT_EQ(picture.at(0, y), kMap[y % 4]) << y;
    // Clipped to the top five rows, the rows after them in the stream are still placed right.
    const auto clipped = decodeOk(gif({.width = 1, .height = 5, .globalMap = kMap,
                                       .frames = {{.width = 1, .height = 10, .pixels = stored, .interlaced = true}}}));
    for (std::uint32_t y = 0; y < 5; ++y)
        EXPECT_EQ(clipped.at(0, y), kMap[y % 4]) << y;
}

TEST(GifDecoder, ReadsOnlyTheFirstFrame)
{
    // Extensions before the first frame are skipped; the second frame is never read, so its damage is harmless.
    const Bytes extensions = {0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x21, 0xFE, 2, 'h', 'i', 0};
    Bytes bytes = gif({.width = 2, .height = 1, .globalMap = kMap, .beforeFirstFrame = extensions,
                       .frames = {{.width = 2, .height = 1, .pixels = {1, 2}}, {.width = 2, .height = 1, .pixels = {3, 3}}}});
    EXPECT_EQ(decodeOk(bytes).pixels, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
    // Cuts the trailer, the block terminator and both data bytes of the second frame, leaving a
    // block length with nothing behind it.
    bytes.resize(bytes.size() - 4);
    EXPECT_EQ(decodeOk(bytes).pixels, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
}

TEST(GifDecoder, RefusesBadFiles)
{
    using kit::ErrorKind;
    const Gif one = {.width = 1, .height = 1, .globalMap = kMap, .frames = {{.width = 1, .height = 1, .pixels = {1}}}};
    Bytes noImage = gif({.width = 1, .height = 1, .globalMap = kMap});
    Bytes unknownRecord = noImage;
    // The last byte is the trailer, so the unknown record stands where an image or the end is
    // expected.
    unknownRecord.back() = 0x99;
    Bytes notGif = gif(one);
    notGif[0] = 'J';
    Gif emptyScreen = one;
    emptyScreen.width = 0;
    Gif large = one;
    large.width = 101;
    Gif largeFrame = one;
    // The screen stays 1 x 1, so the frame has to be measured against the limits by itself. It
    // stores one pixel for 101 rows, so the size must be refused before the missing pixels are
    // noticed.
    largeFrame.frames[0].height = 101;
    kit::Limits small;
    small.maxSide = 100;
    // Image data whose code size is past 8 bits, and image data whose blocks end before the end code.
    Bytes wideCodes = gif(one);
    // Counts back from the end of the file, which holds because one pixel packs into exactly 2
    // bytes. The assertion below stops the test if the layout moves.
    const std::size_t data = wideCodes.size() - 6; // code size, block length, 2 bytes, terminator, trailer
    ASSERT_EQ(wideCodes[data], 2);
    wideCodes[data] = 12;
    Bytes blocksEnd = gif(one);
    // Removes the block length and its 2 bytes, so the terminator follows the code size directly.
    // This counts as BadData, whereas an end code that comes too early is Truncated.
    blocksEnd.erase(blocksEnd.begin() + std::ptrdiff_t(data + 1), blocksEnd.begin() + std::ptrdiff_t(data + 4));
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    const Case cases[] = {
        {"no image", noImage, ErrorKind::BadData},
        {"unknown record", unknownRecord, ErrorKind::BadData},
        {"not a GIF", notGif, ErrorKind::BadData},
        {"empty screen", gif(emptyScreen), ErrorKind::BadData},
        {"over the limits", gif(large), ErrorKind::TooLarge, small},
        {"frame over the limits", gif(largeFrame), ErrorKind::TooLarge, small},
        {"code size 12", wideCodes, ErrorKind::BadData},
        {"no data blocks", blocksEnd, ErrorKind::BadData},
        {"end code before the last pixel", gif({.width = 2, .height = 1, .globalMap = kMap,
                                                .frames = {{.width = 2, .height = 1, .pixels = {1}}}}),
         ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeGif(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

// The signature is compared in full: five bytes are too few, and the final letter must be lower
// case.
TEST(GifDecoder, SniffTakesBothVersionsOnly)
{
    auto bytesOf = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    EXPECT_TRUE(kit::sniffGif(bytesOf("GIF87a")));
    EXPECT_TRUE(kit::sniffGif(bytesOf("GIF89a")));
    EXPECT_FALSE(kit::sniffGif(bytesOf("GIF88a")));
    EXPECT_FALSE(kit::sniffGif(bytesOf("GIF89")));
    EXPECT_FALSE(kit::sniffGif(bytesOf("GIF89A")));
}

} // namespace
