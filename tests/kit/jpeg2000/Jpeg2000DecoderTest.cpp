#include "kit/DecoderTable.h"
#include "kit/jpeg2000/Jpeg2000Decoder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::optional<kit::Error> decodeJpeg2000(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createJpeg2000Decoder, bytes, picture, limits);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// Offsets in a bare code stream: SOC, then the SIZ marker segment.
constexpr std::size_t kSizWidth = 8, kSizHeight = 12, kSizTileWidth = 24, kSizTileHeight = 28, kSizFirstComponent = 42;

struct Fixture {
    const char* file;      // in jp2/
    const char* reference; // in jp2/, decoded by opj_decompress
    const char* format;    // the table entry that takes it
};

class Jpeg2000FixtureTest : public testing::TestWithParam<Fixture> {};

TEST_P(Jpeg2000FixtureTest, MatchesReference)
{
    const Fixture& f = GetParam();
    const Bytes bytes = readFile(fixturePath(std::string("jp2/") + f.file));
    const kit::DecoderEntry* entry = kit::findDecoder(bytes);
    ASSERT_TRUE(entry);
    EXPECT_STREQ(entry->name, f.format);
    Picture picture;
    auto error = decodeJpeg2000(bytes, &picture);
    ASSERT_FALSE(error) << kit::toString(*error);
    const Picture reference = testsupport::readPnm(fixturePath(std::string("jp2/") + f.reference));
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_EQ(testsupport::maxChannelDifference(picture, reference), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg2000Files, Jpeg2000FixtureTest,
    testing::Values(Fixture{"rgb.jp2", "rgb-jp2.ppm", "JP2"},          // lossless 5/3
                    Fixture{"rgb.j2k", "rgb-j2k.ppm", "J2K"},          // the same as a bare code stream
                    Fixture{"grey.jp2", "grey-jp2.pgm", "JP2"},
                    Fixture{"lossy.jp2", "lossy-jp2.ppm", "JP2"},      // irreversible 9/7
                    Fixture{"tiled.jp2", "tiled-jp2.ppm", "JP2"},      // 16 x 16 tiles, partial at the edges
                    Fixture{"tiny.j2k", "tiny-j2k.ppm", "J2K"},
                    Fixture{"rgba.jp2", "rgba-jp2.ppm", "JP2"},        // alpha dropped
                    Fixture{"rgb16.jp2", "rgb16-jp2.ppm", "JP2"},      // (v x 255 + 32767) / 65535
                    Fixture{"grey12.j2k", "grey12-j2k.pgm", "J2K"},    // rounded v x 255 / 4095
                    Fixture{"grey4.j2k", "grey4-j2k.pgm", "J2K"},      // v x 17
                    Fixture{"signed8.j2k", "signed8-j2k.pgm", "J2K"},  // offset by 128
                    Fixture{"signed12.j2k", "signed12-j2k.pgm", "J2K"},
                    Fixture{"ycc420.j2k", "ycc420-j2k.ppm", "J2K"},    // halved chroma is sYCC
                    Fixture{"ycc422.j2k", "ycc422-j2k.ppm", "J2K"},    // odd width
                    Fixture{"ycc420-offset.j2k", "ycc420-offset-j2k.ppm", "J2K"},
                    Fixture{"offset.jp2", "offset-jp2.ppm", "JP2"},    // the image area at (127, 62)
                    Fixture{"ycc420-odd-offset.j2k", "ycc420-odd-offset-j2k.ppm", "J2K"}, // at (1, 1)
                    Fixture{"ycc422-odd-offset.j2k", "ycc422-odd-offset-j2k.ppm", "J2K"},
                    Fixture{"subsampled-offset.j2k", "subsampled-offset-j2k.ppm", "J2K"}, // all on a 2 x 2 grid
                    Fixture{"sycc.jp2", "sycc-jp2.ppm", "JP2"},        // declared sYCC, 4:4:4
                    Fixture{"esycc.jp2", "esycc-jp2.ppm", "JP2"},      // declared e-sYCC
                    Fixture{"cmyk.jp2", "cmyk-jp2.ppm", "JP2"},        // declared CMYK
                    Fixture{"palette.jp2", "palette-jp2.ppm", "JP2"}), // a JP2 palette
    [](const testing::TestParamInfo<Fixture>& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (c == '-' || c == '.')
                c = '_';
        return name;
    });

// The table hands both forms to the module, which the build puts beside the tests.
TEST(Jpeg2000Decoder, TheTableDecodesThroughTheModule)
{
    for (const char* name : {"rgb.jp2", "rgb.j2k"}) {
        SCOPED_TRACE(name);
        auto result = testsupport::decodeBytes(readFile(fixturePath(std::string("jp2/") + name)));
        ASSERT_TRUE(result.picture) << kit::toString(result.error);
        EXPECT_EQ(result.format, std::string(name).ends_with("jp2") ? "JP2" : "J2K");
        EXPECT_EQ(testsupport::maxChannelDifference(*result.picture, testsupport::readPnm(fixturePath("jp2/rgb-jp2.ppm"))), 0);
    }
}

TEST(Jpeg2000Decoder, EveryPrefixOfAFileFailsCleanly)
{
    for (const char* name : {"tiny.jp2", "tiny.j2k"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFile(fixturePath(std::string("jp2/") + name));
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            auto error = decodeJpeg2000(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
            ASSERT_TRUE(error) << size;
            EXPECT_EQ(error->kind, kit::ErrorKind::Truncated) << size << ": " << kit::toString(*error);
        }
        EXPECT_FALSE(decodeJpeg2000(bytes));
    }
}

TEST(Jpeg2000Decoder, RefusesWhatItCannotShow)
{
    using kit::ErrorKind;
    const Bytes j2k = readFile(fixturePath("jp2/rgb.j2k"));
    // A code stream whose SIZ claims 50000 x 50000 pixels in one tile: refused
    // from the header, before OpenJPEG allocates anything for the samples.
    Bytes enormous = j2k;
    for (std::size_t at : {kSizWidth, kSizHeight, kSizTileWidth, kSizTileHeight})
        put32(enormous, at, 50000);
    // 720 x 576 pixels in tiles of 2 x 2.
    Bytes smallTiles = j2k;
    put32(smallTiles, kSizWidth, 720);
    put32(smallTiles, kSizHeight, 576);
    put32(smallTiles, kSizTileWidth, 2);
    put32(smallTiles, kSizTileHeight, 2);
    // The same in a JP2 file, whose header box says nothing of it.
    Bytes enormousJp2 = readFile(fixturePath("jp2/rgb.jp2"));
    const std::size_t codeStream = std::size_t(std::search(enormousJp2.begin(), enormousJp2.end(), j2k.begin(), j2k.begin() + 4) -
                                               enormousJp2.begin());
    ASSERT_LT(codeStream, enormousJp2.size());
    for (std::size_t at : {kSizWidth, kSizHeight, kSizTileWidth, kSizTileHeight})
        put32(enormousJp2, codeStream + at, 50000);
    Bytes wide = j2k;
    put32(wide, kSizWidth, 70000);
    put32(wide, kSizTileWidth, 70000);
    // Samples of 20 bits.
    Bytes deep = j2k;
    deep[kSizFirstComponent] = 19;
    // Chroma at a third of the luma's width.
    Bytes thirds = readFile(fixturePath("jp2/ycc420.j2k"));
    thirds[kSizFirstComponent + 4] = 3;
    thirds[kSizFirstComponent + 7] = 3;
    // The code stream's data damaged.
    Bytes damaged = j2k;
    for (std::size_t i = 200; i < 260; ++i)
        damaged[i] = 0xFF;
    kit::Limits small;
    small.maxSide = 40;
    std::mt19937 random(7);
    Bytes noise(3000);
    for (auto& b : noise)
        b = std::uint8_t(random());
    Bytes jp2Noise = readFile(fixturePath("jp2/rgb.jp2"));
    jp2Noise.resize(12);
    jp2Noise.insert(jp2Noise.end(), noise.begin(), noise.end());

    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<ErrorKind> kinds;
        kit::Limits limits = {};
    };
    const Case cases[] = {
        {"empty", {}, {ErrorKind::Truncated}},
        {"random bytes", noise, {ErrorKind::BadData, ErrorKind::Truncated}},
        {"random boxes after the signature", jp2Noise, {ErrorKind::BadData, ErrorKind::Truncated}},
        {"enormous", enormous, {ErrorKind::TooLarge}},
        {"enormous in a JP2", enormousJp2, {ErrorKind::TooLarge}},
        {"wider than 65535", wide, {ErrorKind::TooLarge}},
        {"103680 tiles", smallTiles, {ErrorKind::TooLarge}},
        {"over the caller's limits", j2k, {ErrorKind::TooLarge}, small},
        {"20-bit samples", deep, {ErrorKind::Unsupported}},
        {"chroma at a third", thirds, {ErrorKind::Unsupported}},
        {"damaged data", damaged, {ErrorKind::BadData, ErrorKind::Truncated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeJpeg2000(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), error->kind), c.kinds.end()) << kit::toString(*error);
        EXPECT_FALSE(error->message.empty());
    }
}

// Inputs the fuzzer once found.
TEST(Jpeg2000Decoder, FuzzerFindsFailCleanly)
{
    struct Case {
        const char* file;
        kit::ErrorKind kind;
    };
    // 13 x 524297 pixels in 58000 tiles: OpenJPEG took seconds to set up the tiles.
    for (const Case& c : {Case{"tall-many-tiles-crash.j2k", kit::ErrorKind::TooLarge}}) {
        SCOPED_TRACE(c.file);
        auto error = decodeJpeg2000(readFile(fixturePath(std::string("jp2/") + c.file)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(Jpeg2000Decoder, SniffsTakeOnlyTheirSignatures)
{
    const Bytes jp2 = readFile(fixturePath("jp2/rgb.jp2"));
    const Bytes j2k = readFile(fixturePath("jp2/rgb.j2k"));
    EXPECT_TRUE(kit::sniffJp2(jp2));
    EXPECT_FALSE(kit::sniffJ2k(jp2));
    EXPECT_TRUE(kit::sniffJ2k(j2k));
    EXPECT_FALSE(kit::sniffJp2(j2k));
    EXPECT_FALSE(kit::sniffJp2(Bytes(jp2.begin(), jp2.begin() + 11)));
    Bytes otherBox = jp2;
    otherBox[7] = 'Q';
    EXPECT_FALSE(kit::sniffJp2(otherBox));
    EXPECT_FALSE(kit::sniffJ2k(Bytes{0xFF, 0x4F, 0xFF}));
    EXPECT_FALSE(kit::sniffJ2k(Bytes{0xFF, 0x4F, 0xFF, 0x52})); // SOC, then another marker
}

} // namespace
