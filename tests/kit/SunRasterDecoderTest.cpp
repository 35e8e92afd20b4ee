/*
 * Tests the Sun raster decoder with small files built in memory and with fixture files that have
 * reference pictures. For the built ones, a Header and a list of bytes go through sun(), which
 * lays them out as a file, and decodeSun() then gives back an error or nothing and, when asked,
 * the pixels as 0xRRGGBB words. The tests of creation and sniffing call kit directly, so that the
 * answer can only come from that one step. The fixture table feeds the shared ReferenceComparison
 * suite instead.
 */
#include "kit/SunRasterDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The defaults describe one uncompressed 24-bit pixel without a map, so a case names only what it
// changes. Designated initialisers have to follow the declaration order, so moving a field here
// breaks cases that name several.
struct Header {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 24;
    std::uint32_t type = 1;
    std::uint32_t mapType = 0;
    std::uint32_t mapLength = 0;
    std::uint32_t magic = 0x59A66A95;
};

// Most significant byte first: 0x59A66A95 goes out as 59 A6 6A 95.
void put32(Bytes& out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

Bytes sun(const Header& h, std::initializer_list<std::uint8_t> rest = {})
{
    Bytes bytes;
    // The file's order of its eight header words (32 bytes), which is not the order of Header's
    // fields. The fifth word is worked out from rest, so it counts map bytes as well as pixels.
    for (std::uint32_t v : {h.magic, h.width, h.height, h.depth, std::uint32_t(rest.size()), h.type, h.mapType, h.mapLength})
        put32(bytes, v);
    bytes.insert(bytes.end(), rest);
    return bytes;
}

// Works on its own copy, so the argument stays whole. A count above the size would pad with zeros
// rather than cut.
Bytes firstBytes(Bytes bytes, std::size_t count)
{
    bytes.resize(count);
    return bytes;
}

std::optional<kit::Error> decodeSun(const Bytes& bytes, testsupport::Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createSunRasterDecoder, bytes, picture, limits);
}

// References are rasttopnm's.
testsupport::ReferenceCase sunFile(const std::string& name)
{
    return {name, "sun/" + name + ".ras", "sun/" + name + ".ppm", "SUN"};
}

// Standard and byte-encoded files of netpbm's pnmtorast, and the variants it does not write:
// 32 bits, RGB order (type 3), the old type, 8 bits without a map, 1 bit with a map.
const testsupport::ReferenceCase kSunRasterReferences[] = {
    sunFile("rgb24"),      sunFile("rgb24-rle"),  sunFile("index8"),      sunFile("index8-rle"),
    sunFile("grey8"),      sunFile("grey8-rle"),  sunFile("mono"),        sunFile("mono-rle"),
    sunFile("escape-rle"), sunFile("rgb32"),      sunFile("rgb32-type3"), sunFile("rgb24-type3"),
    sunFile("rgb24-old"),  sunFile("index8-old"), sunFile("grey8-nomap"), sunFile("mono-map"),
};

INSTANTIATE_TEST_SUITE_P(SunRaster, ReferenceComparison, testing::ValuesIn(kSunRasterReferences),
                         testsupport::CaseName());

TEST(SunRasterDecoder, ReadsEachPixelLayout)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint32_t> expected;
    };
    // In the type 1 cases the bytes 1, 2, 3 are blue, green, red and so read as 0x030201; type 3
    // turns them round. A single 24-bit pixel needs a fourth byte to fill its row to 16 bits. In
    // the 1-bit cases the highest bit is the leftmost pixel: 0xA0 starts 1, 0, 1, and 0x40 starts
    // 0, 1.
    const Case cases[] = {
        // Rows padded to 16 bits: 3 pixels of 24 bits take 10 bytes.
        {"24-bit blue first, padded rows", sun({.width = 3, .height = 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0xEE}),
         {0x030201, 0x060504, 0x090807, 0x070809, 0x040506, 0x010203}},
        {"24-bit red first (type 3)", sun({.type = 3}, {1, 2, 3, 0}), {0x010203}},
        {"32-bit pad byte first", sun({.depth = 32}, {0xFF, 1, 2, 3}), {0x030201}},
        {"32-bit type 3", sun({.depth = 32, .type = 3}, {0xFF, 1, 2, 3}), {0x010203}},
        {"1-bit, set bits black", sun({.width = 3, .depth = 1}, {0xA0, 0xFF}), {0, 0xFFFFFF, 0}},
        {"8-bit without map is grey", sun({.width = 2, .depth = 8}, {0x00, 0x7F}), {0, 0x7F7F7F}},
        // A map of two entries: index 0 is (1, 3, 5), index 1 is (2, 4, 6); indexes past it are black.
        {"8-bit with a map", sun({.width = 3, .depth = 8, .mapType = 1, .mapLength = 6}, {1, 2, 3, 4, 5, 6, 1, 0, 7, 0}),
         {0x020406, 0x010305, 0}},
        {"1-bit with a map", sun({.width = 2, .depth = 1, .mapType = 1, .mapLength = 6}, {1, 2, 3, 4, 5, 6, 0x40, 0}),
         {0x010305, 0x020406}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Picture picture;
        auto error = decodeSun(c.bytes, &picture);
        // The message is read only when the assertion fails, that is, when there is an error to
        // dereference.
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(picture.pixels, c.expected);
    }
}

TEST(SunRasterDecoder, UndoesTheByteEncodingAcrossRows)
{
    // 2 x 3 grey: 80 00 is one 0x80; 80 02 09 is three 9s, running on into the next row;
    // then literal bytes, and a run longer than what is left, cut at the end.
    const Header h{.width = 2, .height = 3, .depth = 8, .type = 2};
    // The count byte is one less than the run: 0x02 gives three pixels and 0x10 asks for
    // seventeen, of which only the sixth and last pixel of the picture is kept.
    testsupport::Picture picture;
    ASSERT_FALSE(decodeSun(sun(h, {0x80, 0x00, 0x80, 0x02, 0x09, 0x05, 0x80, 0x10, 0x07}), &picture));
    // Each row of 2 bytes is already a multiple of 16 bits.
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x808080, 0x090909, 0x090909, 0x090909, 0x050505, 0x070707}));
}

TEST(SunRasterDecoder, RefusesBadFiles)
{
    using kit::ErrorKind;
    kit::Limits small;
    small.maxSide = 100;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    // The expected kinds also fix the order of checks: the cases for zero width and for too large
    // a size carry no pixels at all, yet must not come back as Truncated. The wrong magic is the
    // right one with its bytes reversed.
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"short header", firstBytes(sun({}), 31), ErrorKind::Truncated},
        {"wrong magic", sun({.magic = 0x956AA659}, {1, 2, 3, 0}), ErrorKind::BadData},
        {"4 bits", sun({.depth = 4}, {0, 0}), ErrorKind::Unsupported},
        {"TIFF type", sun({.type = 4}, {1, 2, 3, 0}), ErrorKind::Unsupported},
        {"experimental type", sun({.type = 0xFFFF}, {1, 2, 3, 0}), ErrorKind::Unsupported},
        {"raw map", sun({.depth = 8, .mapType = 2, .mapLength = 3}, {1, 2, 3, 0, 0}), ErrorKind::Unsupported},
        {"map of 4 bytes", sun({.depth = 8, .mapType = 1, .mapLength = 4}, {1, 2, 3, 4, 0, 0}), ErrorKind::BadData},
        {"map length without map", sun({.depth = 8, .mapLength = 3}, {1, 2, 3, 0, 0}), ErrorKind::BadData},
        {"map type 9", sun({.mapType = 9}, {1, 2, 3, 0}), ErrorKind::BadData},
        {"no width", sun({.width = 0}), ErrorKind::BadData},
        {"over the limits", sun({.width = 101}), ErrorKind::TooLarge, small},
        {"over 1 GiB of pixels", sun({.width = 65535, .height = 65535, .depth = 1}), ErrorKind::TooLarge},
        {"map cut short", sun({.depth = 8, .mapType = 1, .mapLength = 6}, {1, 2, 3}), ErrorKind::Truncated},
        {"pixels cut short", sun({.width = 2}, {1, 2, 3, 4, 5}), ErrorKind::Truncated},
        {"run cut short", sun({.width = 4, .depth = 8, .type = 2}, {0x80, 0x02}), ErrorKind::Truncated},
        {"runs end early", sun({.width = 4, .depth = 8, .type = 2}, {0x80, 0x02, 0x01}), ErrorKind::Truncated},
        {"escape at the end", sun({.width = 2, .depth = 8, .type = 2}, {0x05, 0x80}), ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeSun(c.bytes, nullptr, c.limits);
        // Must stop the test here, since the next line dereferences the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(SunRasterDecoder, CreateRefusesDataTooShortForThePicture)
{
    // Runs of at most 256 bytes: 4 bytes cannot make 4000 x 4000 pixels.
    const auto bytes = sun({.width = 4000, .height = 4000, .depth = 8, .type = 2}, {0x80, 0xFF, 1, 0});
    // 0x80 0xFF 1 is the longest run, 256 pixels from 3 bytes. The 16,000,000 pixels would need
    // 62,500 of them, or 187,500 bytes, so creation itself can refuse.
    auto refused = kit::createSunRasterDecoder(kit::Source{bytes, "memory"}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kit::ErrorKind::Truncated);
}

TEST(SunRasterDecoder, SniffWantsTheMagicNumberAndAWholeHeader)
{
    // A header with no pixels after it is enough for sniffing; one byte less than its 32 is not.
    EXPECT_TRUE(kit::sniffSunRaster(sun({})));
    EXPECT_FALSE(kit::sniffSunRaster(firstBytes(sun({}), 31)));
    EXPECT_FALSE(kit::sniffSunRaster(sun({.magic = 0x956AA659})));
}

} // namespace
