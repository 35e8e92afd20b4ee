/*
 * Tests the TIFF decoder on fixture files with reference pictures, on small files built in memory
 * and on files cut short. For the built ones, stripped() lists the directory entries of a plain
 * picture, a test changes or adds entries, and tiff() lays out header, directory and data with the
 * offsets filled in. decodeTiff() then gives back an error or nothing and, when asked, the pixels.
 * The last tests go round it: one lets decodeBytes() find the format by itself, the other decodes
 * into a store of its own to look at it after a failure.
 */
#include "kit/TiffDecoder.h"
#include "kit/TiffFormat.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using Bytes = std::vector<std::uint8_t>;
using kit::ErrorKind;

namespace {

// An empty result means success; picture may stay null when only the error matters.
std::optional<kit::Error> decodeTiff(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createTiffDecoder, bytes, picture, limits);
}

struct FixtureCase {
    const char* name;
    // The largest difference allowed in one channel of a pixel; 0 asks for an exact match.
    int tolerance = 0;
};

// Holds nothing itself; it ties the parameter type to the test below.
class TiffFixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(TiffFixtureTest, MatchesReference)
{
    const std::string name = GetParam().name;
    Picture picture;
    auto error = decodeTiff(readFile(fixturePath("tiff/" + name + ".tif")), &picture);
    ASSERT_FALSE(error) << kit::toString(*error);
    auto reference = testsupport::readPnm(fixturePath("tiff/" + name + ".ppm"));
    // The sizes must agree before the pixels can be compared one by one.
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_LE(testsupport::maxChannelDifference(picture, reference), GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    TiffFiles, TiffFixtureTest,
    testing::Values(FixtureCase{"rgb-none"}, FixtureCase{"rgb-lzw-predictor"}, FixtureCase{"rgb-packbits"},
                    FixtureCase{"rgb-deflate"}, FixtureCase{"rgb-tiled"}, FixtureCase{"rgb-separate"},
                    FixtureCase{"rgb-separate-tiled"}, FixtureCase{"rgb-bigtiff"}, FixtureCase{"rgb-big-endian"},
                    FixtureCase{"rgb16"}, FixtureCase{"rgb16-big-endian"}, FixtureCase{"rgb16-separate"},
                    FixtureCase{"rgba"}, // unassociated alpha: the stored colours
                    FixtureCase{"jpeg-ycbcr", 2}, FixtureCase{"jpeg-rgb", 2}, FixtureCase{"jpeg-tiled", 2},
                    FixtureCase{"grey8"}, FixtureCase{"grey4"}, FixtureCase{"grey16"}, FixtureCase{"grey8-min-is-white"},
                    FixtureCase{"bilevel-g3"}, FixtureCase{"bilevel-g3-2d"}, FixtureCase{"bilevel-g4"},
                    FixtureCase{"bilevel-packbits"}, FixtureCase{"bilevel-min-is-black"}, FixtureCase{"palette8"},
                    FixtureCase{"palette4"}, FixtureCase{"cmyk8"}, FixtureCase{"cmyk16", 1}, // the reference mixes inks at 16 bits
                    FixtureCase{"cmyk8-separate"},
                    FixtureCase{"orientation-bottom-left"}, FixtureCase{"orientation-top-right"},
                    FixtureCase{"sgilog"}, FixtureCase{"sgilog24"}, FixtureCase{"thunderscan"}, FixtureCase{"next"},
                    FixtureCase{"ccitt-rle"}, FixtureCase{"old-jpeg", 2}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "rgb-none" runs
        // as "rgb_none".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// A little-endian TIFF of one directory; entries of type SHORT (3) or LONG (4)
// with their values inline when they fit, the picture's data after the directory.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    // Kept as 32 bits whatever the type; a SHORT is written from the low two bytes.
    std::vector<std::uint32_t> values;
};

// The file is laid out as the 8-byte header, the directory, the values too long for their entries,
// and the picture's data. The entries are taken by value, so sorting and filling in offsets leave
// the caller's list as it was.
Bytes tiff(std::vector<Entry> entries, const Bytes& data)
{
    // Byte order, version 42 and the offset of the directory, which follows at once at byte 8.
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [](Bytes& to, std::uint32_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            to.push_back(std::uint8_t(v >> (8 * i)));
    };
    // TIFF wants the tags in ascending order; sorting here lets tests append entries anywhere.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // An entry count of 2 bytes, 12 bytes an entry and the 4-byte offset of the next directory.
    const std::size_t directoryEnd = 8 + 2 + 12 * entries.size() + 4;
    Bytes extra; // values that do not fit in an entry
    // The data's offset goes into the directory, so it has to be known before anything is written.
    // With ten entries the directory ends at 134; a colour map of six SHORTs adds 12 bytes, which
    // puts the data at 146. Values of up to 4 bytes add nothing.
    std::size_t dataOffset = directoryEnd;
    for (const Entry& e : entries)
        dataOffset += e.values.size() * (e.type == 3 ? 2 : 4) > 4 ? e.values.size() * (e.type == 3 ? 2 : 4) : 0;
    put(out, std::uint32_t(entries.size()), 2);
    for (Entry e : entries) {
        for (std::uint32_t& v : e.values)
            if (v == 0xFFFFFFFF) // the offset of the picture's data
                v = std::uint32_t(dataOffset);
        const unsigned size = e.type == 3 ? 2 : 4;
        put(out, e.tag, 2);
        put(out, e.type, 2);
        put(out, std::uint32_t(e.values.size()), 4);
        if (e.values.size() * size <= 4) {
            Bytes inline_;
            for (std::uint32_t v : e.values)
                put(inline_, v, size);
            // The value field is 4 bytes wide whatever it holds: a single SHORT fills the first
            // two and zeros the rest.
            inline_.resize(4, 0);
            out.insert(out.end(), inline_.begin(), inline_.end());
        } else {
            // The offset must be taken before the values are appended, as it is extra's present
            // end.
            put(out, std::uint32_t(directoryEnd + extra.size()), 4);
            for (std::uint32_t v : e.values)
                put(extra, v, size);
        }
    }
    // No further directory.
    put(out, 0, 4);
    // This order is what dataOffset was worked out from: long values first, then the data.
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Must stay the value that tiff() looks for and replaces, so no entry can hold it as a real
// number.
constexpr std::uint32_t kDataOffset = 0xFFFFFFFF;

// An uncompressed picture of one strip.
std::vector<Entry> stripped(std::uint32_t width, std::uint32_t height, std::uint16_t photometric, std::uint16_t bits,
                            std::uint16_t samples, std::uint32_t dataSize)
{
    // BitsPerSample gets one value per sample. The byte count is taken as given and not compared
    // with the data, so a test can promise more than it supplies. Some tests reach entries by
    // position, so their order matters: compression is at 3 and the strip offsets at 5.
    return {{256, 4, {width}},        {257, 4, {height}},       {258, 3, std::vector<std::uint32_t>(samples, bits)},
            {259, 3, {1}},            {262, 3, {photometric}},  {273, 4, {kDataOffset}},
            {277, 3, {samples}},      {278, 4, {height}},       {279, 4, {dataSize}}};
}

TEST(TiffDecoder, RoundsSixteenBitColourMapEntries)
{
    // Entries past 255 make a 16-bit map: 448 rounds to 2 (shifting would give 1), 0x8180 to 129.
    auto entries = stripped(2, 1, 3, 1, 1, 1);
    // Two reds, two greens, then two blues, so colour 0 is (448, 0x8180, 0). Scaling divides by
    // 257: 448 / 257 is 1.74, hence 2.
    entries.push_back({320, 3, {448, 0xFFFF, 0x8180, 0, 0, 0x0101}});
    Picture picture;
    auto error = decodeTiff(tiff(entries, {0x40}), &picture); // pixels 0 and 1
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x028100, 0xFF0001}));

    // A map whose entries all fit in 8 bits was written as 8-bit by old writers.
    entries.back().values = {10, 200, 20, 255, 30, 0};
    // The map is still the last entry here, since tiff() sorted only its own copy. Colour 0 is now
    // 10, 20, 30 taken unscaled, or 0x0A141E.
    error = decodeTiff(tiff(entries, {0x40}), &picture);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x0A141E, 0xC8FF00}));
}

TEST(TiffDecoder, DropsExtraSamplesOfGrey)
{
    // Grey and alpha, 8 and 16 bits: the grey level as stored, whatever the alpha.
    auto grey8 = stripped(2, 1, 1, 8, 2, 4);
    // Tag 338 says what the second sample is; 2 means alpha that has not been multiplied into the
    // grey.
    grey8.push_back({338, 3, {2}});
    Picture picture;
    // The alphas are 0x00 and 0x80, so applying them would darken both pixels.
    ASSERT_FALSE(decodeTiff(tiff(grey8, {0x30, 0x00, 0xF0, 0x80}), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x303030, 0xF0F0F0}));
    auto grey16 = stripped(1, 1, 0, 16, 2, 4); // MinIsWhite: 0x0100 stands for 65535 - 256, which rounds to 254
    grey16.push_back({338, 3, {2}});
    ASSERT_FALSE(decodeTiff(tiff(grey16, {0x00, 0x01, 0x00, 0x00}), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFEFEFE}));
}

TEST(TiffDecoder, RefusesBadFiles)
{
    auto unknownCompression = stripped(1, 1, 1, 8, 1, 1);
    // Entry 3 is the compression tag.
    unknownCompression[3].values = {40000};
    auto paletteWithoutMap = stripped(1, 1, 3, 4, 1, 1); // (8-bit ones are read as grey by libtiff)
    auto hugeTiles = stripped(1, 1, 1, 8, 1, 1);
    hugeTiles.erase(hugeTiles.begin() + 5); // strip offsets
    // Each erase moves the later entries down: with the strip offsets gone, rows per strip is at
    // 6, and once that goes the byte counts take its place.
    hugeTiles.erase(hugeTiles.begin() + 6); // rows per strip
    hugeTiles.erase(hugeTiles.begin() + 6); // strip byte counts
    // One tile would hold 65536 x 65536 bytes, 4 GiB, for a picture of a single pixel.
    hugeTiles.push_back({322, 4, {65536}});
    hugeTiles.push_back({323, 4, {65536}});
    hugeTiles.push_back({324, 4, {kDataOffset}});
    hugeTiles.push_back({325, 4, {1}});
    // Promises 16 bytes of data; the case below supplies 10.
    auto stripPastTheEnd = stripped(4, 4, 1, 8, 1, 16);
    kit::Limits small;
    small.maxSide = 3;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    // The directory past the end is at offset 256 of an 8-byte file. The random bytes read as a
    // directory of 0x9A13 entries, 39,443, with 4 bytes left to hold them.
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"header alone", {'I', 'I', 42, 0}, ErrorKind::Truncated},
        {"directory past the end", {'M', 'M', 0, 42, 0, 0, 1, 0}, ErrorKind::BadData},
        {"random bytes after the header", {'I', 'I', 42, 0, 8, 0, 0, 0, 0x13, 0x9A, 0x77, 0x01, 0xFE, 0x42}, ErrorKind::BadData},
        {"unknown compression", tiff(unknownCompression, {0}), ErrorKind::Unsupported},
        {"palette without its map", tiff(paletteWithoutMap, {0}), ErrorKind::BadData},
        {"tiles far larger than the picture", tiff(hugeTiles, {0}), ErrorKind::BadData},
        {"strip past the end of the file", tiff(stripPastTheEnd, Bytes(10, 0)), ErrorKind::Truncated},
        {"over the limits", readFile(fixturePath("tiff/rgb-none.tif")), ErrorKind::TooLarge, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeTiff(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
        EXPECT_FALSE(error->message.empty());
    }
}

// A prefix either fails or, when it lost only tags the picture does not use
// (a directory at the end of the file), gives the whole picture: never a part of one.
TEST(TiffDecoder, EveryPrefixOfAFileFailsOrIsWhole)
{
    for (const char* name : {"rgb-lzw-predictor.tif", "rgb-separate-tiled.tif", "jpeg-ycbcr.tif", "bilevel-g4.tif",
                             "palette4.tif", "cmyk16.tif", "sgilog.tif", "thunderscan.tif", "next.tif", "rgb-bigtiff.tif",
                             "ccitt-rle.tif", "old-jpeg.tif"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFile(fixturePath(std::string("tiff/") + name));
        Picture whole;
        ASSERT_FALSE(decodeTiff(bytes, &whole));
        std::size_t failures = 0;
        // Tries every length up to 64, then steps of about a sixty-fourth of the length, such as
        // 101 at 6400, so long files do not need a decode for each byte.
        for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 64) {
            Picture part;
            auto error = decodeTiff(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)), &part);
            if (!error) {
                EXPECT_EQ(part.pixels, whole.pixels) << size;
                continue;
            }
            ++failures;
            // The whole file has just decoded, so a cut must not be reported as an unsupported
            // variant or as too large.
            EXPECT_TRUE(error->kind == ErrorKind::Truncated || error->kind == ErrorKind::BadData)
                << size << ": " << error->message;
        }
        // Keeps the test from passing when no prefix was refused at all.
        EXPECT_GT(failures, 0u);
    }
}

TEST(TiffDecoder, SniffTakesBothByteOrdersAndBigTiff)
{
    struct Case {
        Bytes bytes;
        bool expected;
    };
    // A classic header is 8 bytes with version 42. BigTIFF has version 43, then the size of its
    // offsets, which must be 8, two zero bytes and an 8-byte offset, 16 bytes in all.
    const Case cases[] = {
        {{'I', 'I', 42, 0, 8, 0, 0, 0}, true},
        {{'M', 'M', 0, 42, 0, 0, 0, 8}, true},
        {{'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}, true},
        {{'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, false}, // offsets of 4 bytes
        {{'I', 'I', 0, 42, 8, 0, 0, 0}, false},                          // big-endian version in a little-endian file
        {{'I', 'M', 42, 0, 8, 0, 0, 0}, false},
        {{'I', 'I', 42, 0}, false},
    };
    // A failure prints the third byte, so every case needs at least three.
    for (const Case& c : cases)
        EXPECT_EQ(kit::sniffTiff(c.bytes), c.expected) << int(c.bytes[2]);
}

TEST(TiffDecoder, TheTableReachesTheModule)
{
    // No decoder is named here: the format has to be recognised from the bytes alone.
    auto result = decodeBytes(readFile(fixturePath("tiff/palette8.tif")));
    EXPECT_EQ(result.format, "TIFF");
    ASSERT_TRUE(result.picture) << kit::toString(result.error);
    EXPECT_EQ(testsupport::maxChannelDifference(*result.picture, testsupport::readPnm(fixturePath("tiff/palette8.ppm"))), 0);
}

} // namespace

namespace {

// Inputs the fuzzer once found: whether decoding fails or not, every word of
// the store is a colour (its fourth byte 0).
TEST(TiffDecoder, FuzzerFindsLeaveOnlyColours)
{
    for (const char* name : {"cmyk-planes-broken-crash.tif"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFile(fixturePath(std::string("tiff/") + name));
        // Created directly rather than through decodeTiff(), because the store has to be inspected
        // even when decoding fails.
        auto created = kit::createTiffDecoder(kit::Source{bytes, name}, {});
        ASSERT_TRUE(created) << created.error().message;
        auto& decoder = *created;
        const kit::ImageInfo info = decoder->info();
        // Starts as zeros, so words the decoder never reaches pass as black. Widening before the
        // multiplication keeps the product from overflowing 32 bits.
        std::vector<std::uint32_t> store(std::size_t(info.width) * info.height, 0);
        // The result is not looked at, as the check below must hold either way.
        decoder->decode(kit::PixelTarget{store.data(), info.width, info.height, info.width});
        for (std::uint32_t word : store)
            ASSERT_EQ(word >> 24, 0u);
    }
}

} // namespace
