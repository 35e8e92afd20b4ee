#include "kit/tiff/TiffDecoder.h"
#include "kit/TiffFormat.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;
using kit::ErrorKind;

namespace {

std::optional<kit::Error> decodeTiff(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createTiffDecoder, bytes, picture, limits);
}

// References are ImageMagick's reading of each file, but where the fixture
// script says otherwise; JPEG compressions are compared within a tolerance.
// Decoded by the decoder alone; the last row goes through the table, which
// reaches the module.
testsupport::ReferenceCase tiffFile(const std::string& name, int tolerance = 0)
{
    return {name, "tiff/" + name + ".tif", "tiff/" + name + ".ppm", "TIFF", tolerance, kit::createTiffDecoder};
}

const testsupport::ReferenceCase kTiffReferences[] = {
    tiffFile("rgb-none"),
    tiffFile("rgb-lzw-predictor"),
    tiffFile("rgb-packbits"),
    tiffFile("rgb-deflate"),
    tiffFile("rgb-tiled"),
    tiffFile("rgb-separate"),
    tiffFile("rgb-separate-tiled"),
    tiffFile("rgb-bigtiff"),
    tiffFile("rgb-big-endian"),
    tiffFile("rgb16"),
    tiffFile("rgb16-big-endian"),
    tiffFile("rgb16-separate"),
    tiffFile("rgba"), // unassociated alpha: the stored colours
    tiffFile("jpeg-ycbcr", 2),
    tiffFile("jpeg-rgb", 2),
    tiffFile("jpeg-tiled", 2),
    tiffFile("grey8"),
    tiffFile("grey4"),
    tiffFile("grey16"),
    tiffFile("grey8-min-is-white"),
    tiffFile("bilevel-g3"),
    tiffFile("bilevel-g3-2d"),
    tiffFile("bilevel-g4"),
    tiffFile("bilevel-packbits"),
    tiffFile("bilevel-min-is-black"),
    tiffFile("palette8"),
    tiffFile("palette4"),
    tiffFile("cmyk8"),
    tiffFile("cmyk16", 1), // the reference mixes inks at 16 bits
    tiffFile("cmyk8-separate"),
    tiffFile("orientation-bottom-left"),
    tiffFile("orientation-top-right"),
    tiffFile("sgilog"),
    tiffFile("sgilog24"),
    tiffFile("thunderscan"),
    tiffFile("next"),
    tiffFile("ccitt-rle"),
    tiffFile("old-jpeg", 2),
    tiffFile("old-jpeg-tiled"), // chroma halved both ways, one tile past the picture
    tiffFile("ycbcr-tiled"),    // the same in tiles shorter than libtiff's bands
    {"palette8 through the module", "tiff/palette8.tif", "tiff/palette8.ppm", "TIFF"},
};

INSTANTIATE_TEST_SUITE_P(Tiff, ReferenceComparison, testing::ValuesIn(kTiffReferences), testsupport::CaseName());

// A little-endian TIFF of one directory; entries of type SHORT (3) or LONG (4)
// with their values inline when they fit, the picture's data after the directory.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values;
};

Bytes tiff(std::vector<Entry> entries, const Bytes& data)
{
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [](Bytes& to, std::uint32_t v, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            to.push_back(std::uint8_t(v >> (8 * i)));
    };
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::size_t directoryEnd = 8 + 2 + 12 * entries.size() + 4;
    Bytes extra; // values that do not fit in an entry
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
            inline_.resize(4, 0);
            out.insert(out.end(), inline_.begin(), inline_.end());
        } else {
            put(out, std::uint32_t(directoryEnd + extra.size()), 4);
            for (std::uint32_t v : e.values)
                put(extra, v, size);
        }
    }
    put(out, 0, 4);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

constexpr std::uint32_t kDataOffset = 0xFFFFFFFF;

// An uncompressed picture of one strip.
std::vector<Entry> stripped(std::uint32_t width, std::uint32_t height, std::uint16_t photometric, std::uint16_t bits,
                            std::uint16_t samples, std::uint32_t dataSize)
{
    return {{256, 4, {width}},        {257, 4, {height}},       {258, 3, std::vector<std::uint32_t>(samples, bits)},
            {259, 3, {1}},            {262, 3, {photometric}},  {273, 4, {kDataOffset}},
            {277, 3, {samples}},      {278, 4, {height}},       {279, 4, {dataSize}}};
}

TEST(TiffDecoder, RoundsSixteenBitColourMapEntries)
{
    // Entries past 255 make a 16-bit map: 448 rounds to 2 (shifting would give 1), 0x8180 to 129.
    auto entries = stripped(2, 1, 3, 1, 1, 1);
    entries.push_back({320, 3, {448, 0xFFFF, 0x8180, 0, 0, 0x0101}});
    Picture picture;
    auto error = decodeTiff(tiff(entries, {0x40}), &picture); // pixels 0 and 1
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x028100, 0xFF0001}));

    // A map whose entries all fit in 8 bits was written as 8-bit by old writers.
    entries.back().values = {10, 200, 20, 255, 30, 0};
    error = decodeTiff(tiff(entries, {0x40}), &picture);
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x0A141E, 0xC8FF00}));
}

TEST(TiffDecoder, DropsExtraSamplesOfGrey)
{
    // Grey and alpha, 8 and 16 bits: the grey level as stored, whatever the alpha.
    auto grey8 = stripped(2, 1, 1, 8, 2, 4);
    grey8.push_back({338, 3, {2}});
    Picture picture;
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
    unknownCompression[3].values = {40000};
    auto paletteWithoutMap = stripped(1, 1, 3, 4, 1, 1); // (8-bit ones are read as grey by libtiff)
    auto hugeTiles = stripped(1, 1, 1, 8, 1, 1);
    hugeTiles.erase(hugeTiles.begin() + 5); // strip offsets
    hugeTiles.erase(hugeTiles.begin() + 6); // rows per strip
    hugeTiles.erase(hugeTiles.begin() + 6); // strip byte counts
    hugeTiles.push_back({322, 4, {65536}});
    hugeTiles.push_back({323, 4, {65536}});
    hugeTiles.push_back({324, 4, {kDataOffset}});
    hugeTiles.push_back({325, 4, {1}});
    auto stripPastTheEnd = stripped(4, 4, 1, 8, 1, 16);
    kit::Limits small;
    small.maxSide = 3;
    // One 2048 x 2048 tile of grey (4 MiB) for a picture of its size, and as
    // YCbCr through libtiff's conversion (a band of 2048 rows, 16 MiB).
    auto oneBigTile = hugeTiles;
    oneBigTile[0].values = {2048};
    oneBigTile[1].values = {2048};
    oneBigTile[oneBigTile.size() - 4].values = {2048};
    oneBigTile[oneBigTile.size() - 3].values = {2048};
    auto oneBigYcbcrTile = oneBigTile;
    oneBigYcbcrTile[2].values = {8, 8, 8};
    oneBigYcbcrTile[4].values = {6};
    oneBigYcbcrTile.push_back({277, 3, {3}});
    oneBigYcbcrTile.erase(std::find_if(oneBigYcbcrTile.begin(), oneBigYcbcrTile.end(),
                                       [](const Entry& e) { return e.tag == 277 && e.values == std::vector<std::uint32_t>{1}; }));
    kit::Limits littleBeside;
    littleBeside.maxWorkingBytes = std::uint64_t(2) << 20;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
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
        {"a tile beyond the memory beside the picture", tiff(oneBigTile, {0}), ErrorKind::TooLarge, littleBeside},
        {"a band of tiles beyond the memory beside the picture", tiff(oneBigYcbcrTile, {0}), ErrorKind::TooLarge,
         littleBeside},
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
        for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 64) {
            Picture part;
            auto error = decodeTiff(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)), &part);
            if (!error) {
                EXPECT_EQ(part.pixels, whole.pixels) << size;
                continue;
            }
            ++failures;
            EXPECT_TRUE(error->kind == ErrorKind::Truncated || error->kind == ErrorKind::BadData)
                << size << ": " << error->message;
        }
        EXPECT_GT(failures, 0u);
    }
}

TEST(TiffDecoder, SniffTakesBothByteOrdersAndBigTiff)
{
    struct Case {
        Bytes bytes;
        bool expected;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(kit::sniffTiff(c.bytes), c.expected) << int(c.bytes[2]);
}

} // namespace
