// WMF and EMF drawn into pixels: sizes from the frame at 96 dots per inch,
// shapes' colours at known places, and every bad input on the error path.
#include "kit/MetafileFormat.h"
#include "kit/metafile/EmfDecoder.h"
#include "kit/metafile/WmfDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using testsupport::fixturePath;
using testsupport::FuzzerFind;
using testsupport::FuzzerFinds;
using testsupport::Picture;
using testsupport::readFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
                        kBlue = 0x0000FF, kMagenta = 0xFF00FF, kCyan = 0x00FFFF, kOrange = 0xFF8000,
                        kYellow = 0xFFFF00, kPurple = 0x800080;

Picture decodeFixture(kit::CreateFunction create, const std::string& name)
{
    Picture picture;
    auto error = testsupport::decodeAlone(create, readFile(fixturePath(name)), &picture);
    EXPECT_FALSE(error) << name << ": " << kit::toString(*error);
    return picture;
}

struct Spot {
    std::uint32_t x, y, color;
};

void expectSpots(const Picture& picture, std::initializer_list<Spot> spots)
{
    for (const Spot& spot : spots) {
        ASSERT_LT(spot.x, picture.width);
        ASSERT_LT(spot.y, picture.height);
        EXPECT_EQ(picture.at(spot.x, spot.y), spot.color) << "at " << spot.x << ", " << spot.y;
    }
}

std::set<std::uint32_t> colorsOf(const Picture& picture)
{
    return std::set<std::uint32_t>(picture.pixels.begin(), picture.pixels.end());
}

// The 16-bit words of a placeable WMF's first 10 words XORed: its checksum.
void fixChecksum(Bytes& wmf)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        sum ^= std::uint16_t(wmf[i] | (wmf[i + 1] << 8));
    wmf[20] = std::uint8_t(sum);
    wmf[21] = std::uint8_t(sum >> 8);
}

void put16(Bytes& bytes, std::size_t at, std::int32_t value)
{
    bytes[at] = std::uint8_t(value);
    bytes[at + 1] = std::uint8_t(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::int64_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (8 * i));
}

TEST(WmfDecoder, ShapesInTheirColoursWithoutBlendedEdges)
{
    // 1500 x 1200 twips: 100 x 80 pixels.
    Picture picture = decodeFixture(kit::metafile::createWmfDecoder, "wmf/shapes.wmf");
    ASSERT_EQ(picture.width, 100u);
    ASSERT_EQ(picture.height, 80u);
    expectSpots(picture, {{25, 25, kRed}, {70, 25, kGreen}, {25, 58, kBlue}, {70, 60, kBlack},
                          {2, 2, kWhite}, {97, 77, kWhite}, {45, 25, kWhite}, {70, 45, kWhite}});
    // Fills and lines are not antialiased: no colour but the file's own.
    EXPECT_EQ(colorsOf(picture), (std::set<std::uint32_t>{kWhite, kBlack, kRed, kGreen, kBlue}));
}

TEST(WmfDecoder, WindowMappingAndSavedStates)
{
    // The window puts logical (0, 0) in the middle with y up; a saved state
    // with a window twice as large is drawn into and then restored.
    Picture picture = decodeFixture(kit::metafile::createWmfDecoder, "wmf/mapping.wmf");
    ASSERT_EQ(picture.width, 96u);
    ASSERT_EQ(picture.height, 96u);
    expectSpots(picture, {{84, 12, kMagenta}, {60, 36, kCyan}, {24, 72, kOrange}, {24, 24, kWhite},
                          {72, 72, kWhite}, {47, 47, kWhite}, {48, 47, kCyan}, {47, 48, kOrange}});
}

TEST(WmfDecoder, TextIsDrawnInTheTextColourOnly)
{
    Picture picture = decodeFixture(kit::metafile::createWmfDecoder, "wmf/text.wmf");
    ASSERT_EQ(picture.width, 200u);
    ASSERT_EQ(picture.height, 60u);
    std::size_t bluePixels = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            if (picture.at(x, y) == kBlue) {
                ++bluePixels;
                // "HI" at (10, 10) in 40 pixels stays left of x = 100.
                EXPECT_TRUE(x >= 10 && x < 100 && y >= 10 && y < 55) << "at " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(bluePixels, 200u);
    // The opaque rectangle of the second text, and no smoothing of glyph edges.
    expectSpots(picture, {{152, 12, kYellow}, {188, 48, kYellow}, {120, 30, kWhite}});
    EXPECT_EQ(colorsOf(picture), (std::set<std::uint32_t>{kWhite, kBlue, kYellow}));
}

TEST(WmfDecoder, StretchedBitmapAndPatternBlit)
{
    // A 2 x 2 bitmap stored bottom up: red, green over blue, white; 20 pixels a bitmap pixel.
    Picture picture = decodeFixture(kit::metafile::createWmfDecoder, "wmf/bitmap.wmf");
    ASSERT_EQ(picture.width, 60u);
    ASSERT_EQ(picture.height, 60u);
    expectSpots(picture, {{20, 20, kRed}, {40, 20, kGreen}, {20, 40, kBlue}, {40, 40, kWhite}, {10, 10, kRed},
                          {49, 49, kWhite}, {9, 9, kWhite}, {55, 30, kPurple}, {55, 5, kWhite}});
}

TEST(EmfDecoder, ShapesInTheirColours)
{
    // A frame of 2540 x 1905 hundredths of a millimetre: 96 x 72 pixels.
    Picture picture = decodeFixture(kit::metafile::createEmfDecoder, "emf/shapes.emf");
    ASSERT_EQ(picture.width, 96u);
    ASSERT_EQ(picture.height, 72u);
    expectSpots(picture, {{25, 25, kRed}, {70, 25, kGreen}, {25, 58, kBlue}, {2, 2, kWhite}, {93, 69, kWhite},
                          {45, 25, kWhite}});
}

TEST(EmfDecoder, WindowAndViewportMapping)
{
    Picture picture = decodeFixture(kit::metafile::createEmfDecoder, "emf/mapping.emf");
    ASSERT_EQ(picture.width, 48u);
    ASSERT_EQ(picture.height, 48u);
    expectSpots(picture, {{36, 36, kMagenta}, {12, 12, kWhite}, {36, 12, kWhite}, {12, 36, kWhite}});
}

TEST_P(FuzzerFinds, EndCleanly)
{
    testsupport::expectCleanEnd(GetParam());
}

// Each ends, drawn or refused, without touching memory it should not. The
// first and the last were found while drawing took seconds; their records are
// now refused before anything is drawn.
const FuzzerFind kMetafileFinds[] = {
    // A frame 34 times taller than the device bounds that stretched a
    // triangle's corner a million pixels away (seconds in Qt's rasterizer).
    {"emf_far_corner", "emf/far-corner-timeout.emf", kit::metafile::createEmfDecoder, kit::ErrorKind::BadData},
    // A header description of 0 characters at an offset past the file, which
    // libemf2svg read up to the next 16-bit zero.
    {"emf_header_description", "emf/header-description-crash.emf", kit::metafile::createEmfDecoder, std::nullopt},
    // A stroke that kept Qt busy for seconds.
    {"emf_stroke", "emf/stroke-timeout.emf", kit::metafile::createEmfDecoder, kit::ErrorKind::BadData},
};

INSTANTIATE_TEST_SUITE_P(Metafile, FuzzerFinds, testing::ValuesIn(kMetafileFinds), testsupport::CaseName());

TEST(MetafileHeader, SniffsAreStrict)
{
    const Bytes wmf = readFile(fixturePath("wmf/shapes.wmf"));
    const Bytes emf = readFile(fixturePath("emf/shapes.emf"));
    EXPECT_TRUE(kit::sniffWmf(wmf));
    EXPECT_FALSE(kit::sniffEmf(wmf));
    EXPECT_TRUE(kit::sniffEmf(emf));
    EXPECT_FALSE(kit::sniffWmf(emf));

    Bytes badChecksum = wmf;
    badChecksum[20] ^= 1;
    Bytes badHeaderSize = wmf;
    badHeaderSize[24] = 10; // the standard header is 9 words
    Bytes badSignature = emf;
    badSignature[41] = 'X';
    Bytes headerPastFile = emf;
    put32(headerPastFile, 4, std::int64_t(emf.size()) + 4);
    Bytes oddHeaderSize = emf;
    put32(oddHeaderSize, 4, 90);
    Bytes smallFileSize = emf;
    put32(smallFileSize, 48, 64); // smaller than the header record
    for (const Bytes* bytes : {&badChecksum, &badHeaderSize}) {
        EXPECT_FALSE(kit::sniffWmf(*bytes));
    }
    for (const Bytes* bytes : {&badSignature, &headerPastFile, &oddHeaderSize, &smallFileSize}) {
        EXPECT_FALSE(kit::sniffEmf(*bytes));
    }
    EXPECT_FALSE(kit::sniffWmf(Bytes(wmf.begin(), wmf.begin() + 39)));
    EXPECT_FALSE(kit::sniffEmf(Bytes(emf.begin(), emf.begin() + 87)));
}

TEST(MetafileHeader, SizeIsTheFrameAt96DotsPerInch)
{
    kit::PlaceableWmfHeader wmf;
    wmf.left = -720;
    wmf.top = 100;
    wmf.right = 720;    // 1440 units at 1440 to the inch: one inch
    wmf.bottom = 1180;  // 1080: three quarters of an inch
    wmf.unitsPerInch = 1440;
    EXPECT_EQ(kit::placeableWmfPictureSize(wmf).width, 96u);
    EXPECT_EQ(kit::placeableWmfPictureSize(wmf).height, 72u);
    std::swap(wmf.left, wmf.right); // a box given right to left has the same size
    EXPECT_EQ(kit::placeableWmfPictureSize(wmf).width, 96u);

    kit::EmfHeader emf;
    emf.frameLeft = 1000;
    emf.frameRight = 1000 + 2540 * 2;
    emf.frameTop = -10;
    emf.frameBottom = -10 + 26; // 0.26 mm: 0.98 pixels, rounded to 1
    EXPECT_EQ(kit::emfPictureSize(emf).width, 192u);
    EXPECT_EQ(kit::emfPictureSize(emf).height, 1u);
    emf.frameBottom = emf.frameTop - 2540; // upside down: no size
    EXPECT_EQ(kit::emfPictureSize(emf).height, 0u);
}

TEST(MetafileDecoders, RefuseHugeAndEmptyFramesBeforeDrawing)
{
    using kit::ErrorKind;
    Bytes hugeWmf = readFile(fixturePath("wmf/shapes.wmf"));
    put16(hugeWmf, 6, -32768);
    put16(hugeWmf, 10, 32767);
    put16(hugeWmf, 14, 1); // 65535 inches wide
    fixChecksum(hugeWmf);
    Bytes noUnitsWmf = hugeWmf;
    put16(noUnitsWmf, 14, 0);
    fixChecksum(noUnitsWmf);
    Bytes emptyWmf = readFile(fixturePath("wmf/shapes.wmf"));
    put16(emptyWmf, 10, 0); // right = left
    fixChecksum(emptyWmf);
    Bytes hugeEmf = readFile(fixturePath("emf/shapes.emf"));
    put32(hugeEmf, 32, 0x7FFFFFFF);
    Bytes giantPixelsEmf = readFile(fixturePath("emf/shapes.emf"));
    put32(giantPixelsEmf, 32, 65000 * 2540 / 96);
    put32(giantPixelsEmf, 36, 65000 * 2540 / 96); // each side fits, the pixels do not
    struct Case {
        const char* what;
        kit::CreateFunction create;
        const Bytes& bytes;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"WMF 65535 inches wide", kit::metafile::createWmfDecoder, hugeWmf, ErrorKind::TooLarge},
        {"WMF with 0 units per inch", kit::metafile::createWmfDecoder, noUnitsWmf, ErrorKind::BadData},
        {"WMF with an empty box", kit::metafile::createWmfDecoder, emptyWmf, ErrorKind::BadData},
        {"EMF frame of 2^31 hundredths", kit::metafile::createEmfDecoder, hugeEmf, ErrorKind::TooLarge},
        {"EMF frame over 1 GiB of pixels", kit::metafile::createEmfDecoder, giantPixelsEmf, ErrorKind::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto refused = c.create(kit::Source{c.bytes, "memory"}, kit::Limits{});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.kind) << kit::toString(refused.error());
    }
}

TEST(MetafileDecoders, EveryCutFileFails)
{
    for (const char* name : {"wmf/shapes.wmf", "wmf/text.wmf", "wmf/bitmap.wmf", "emf/shapes.emf"}) {
        SCOPED_TRACE(name);
        const Bytes whole = readFile(fixturePath(name));
        const auto create = whole[0] == 1 ? kit::metafile::createEmfDecoder : kit::metafile::createWmfDecoder;
        for (std::size_t size = 0; size < whole.size(); ++size) {
            EXPECT_TRUE(testsupport::decodeAlone(create, Bytes(whole.begin(), whole.begin() + size)))
                << "cut at " << size;
        }
    }
}

// A placeable WMF of 10 x 10 pixels with one object slot and the given records.
Bytes smallWmf(const Bytes& records)
{
    Bytes wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 96, 0, 0, 0, 0, 0, 0, 0,
                 1,    0,    9,    0,    0, 3, 0, 0, 0, 0, 1,  0, 0,  0, 0, 0, 0, 0};
    fixChecksum(wmf);
    // Appended byte by byte: GCC 12 warns wrongly about vector::insert here.
    for (std::uint8_t b : records)
        wmf.push_back(b);
    for (std::uint8_t b : {3, 0, 0, 0, 0, 0}) // the end-of-file record
        wmf.push_back(b);
    put32(wmf, 28, std::int64_t(wmf.size() - 22) / 2);
    return wmf;
}

TEST(WmfDecoder, RefusesBrokenRecords)
{
    using kit::ErrorKind;
    const Bytes brush = {7, 0, 0, 0, 0xFC, 0x02, 0, 0, 255, 0, 0, 0, 0, 0};  // CreateBrushIndirect red
    const Bytes selectSlot0 = {4, 0, 0, 0, 0x2D, 0x01, 0, 0};
    const Bytes selectSlot5 = {4, 0, 0, 0, 0x2D, 0x01, 5, 0};
    const Bytes deleteSlot9 = {4, 0, 0, 0, 0xF0, 0x01, 9, 0};
    const Bytes twoWordRecord = {2, 0, 0, 0, 0x1E, 0x00};
    const Bytes shortRectangle = {5, 0, 0, 0, 0x1B, 0x04, 1, 0, 2, 0};
    const Bytes polygonCountTooLarge = {6, 0, 0, 0, 0x24, 0x03, 100, 0, 1, 0, 1, 0};
    Bytes twoBrushes = brush;
    twoBrushes.insert(twoBrushes.end(), brush.begin(), brush.end());
    Bytes emptySlot = selectSlot0;
    Bytes badBitmap = {14, 0, 0, 0, 0x43, 0x0F, 0x20, 0, 0xCC, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes records;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"select object 5 of 1", selectSlot5, ErrorKind::BadData},
        {"select an empty slot", emptySlot, ErrorKind::BadData},
        {"delete object 9 of 1", deleteSlot9, ErrorKind::BadData},
        {"more objects than slots", twoBrushes, ErrorKind::BadData},
        {"a record of 2 words", twoWordRecord, ErrorKind::BadData},
        {"a rectangle with 2 of its 4 words", shortRectangle, ErrorKind::BadData},
        {"a polygon of 100 points with 1", polygonCountTooLarge, ErrorKind::BadData},
        {"a StretchDIB whose bitmap has no header", badBitmap, ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = testsupport::decodeAlone(kit::metafile::createWmfDecoder, smallWmf(c.records));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << kit::toString(*error);
    }
    // A record that claims to run past the file.
    Bytes overlong = smallWmf({});
    overlong[overlong.size() - 6] = 200;
    auto error = testsupport::decodeAlone(kit::metafile::createWmfDecoder, overlong);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ErrorKind::Truncated);
    // Unknown records are skipped; the picture is white.
    Picture picture;
    ASSERT_FALSE(testsupport::decodeAlone(kit::metafile::createWmfDecoder,
                                          smallWmf({4, 0, 0, 0, 0x34, 0x12, 0, 0}), &picture));
    EXPECT_EQ(colorsOf(picture), std::set<std::uint32_t>{kWhite});
}

// Thousands of drawings that each fill the frame are refused once they have
// painted far more than the frame, and quickly; as many small ones, or lines
// across the frame, are a picture.
TEST(WmfDecoder, DrawingWorkIsBoundedByTheFrame)
{
    constexpr std::int32_t kSide = 1024;
    auto repeated = [](int count, Bytes record) {
        Bytes records;
        for (int i = 0; i < count; ++i)
            records.insert(records.end(), record.begin(), record.end());
        return records;
    };
    auto rectangle = [](std::int32_t side) {
        Bytes record = {7, 0, 0, 0, 0x1B, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}; // Rectangle bottom, right, top, left
        put16(record, 6, side);
        put16(record, 8, side);
        return record;
    };
    Bytes diagonal = {5, 0, 0, 0, 0x13, 0x02, 0, 0, 0, 0}; // LineTo bottom right from the top left
    put16(diagonal, 6, kSide);
    put16(diagonal, 8, kSide);
    // A record of the function and 16-bit parameters, then bytes.
    auto record = [](std::uint16_t function, std::vector<std::int32_t> words, const Bytes& tail = {}) {
        Bytes r(6);
        put16(r, 4, function);
        for (std::int32_t w : words) {
            r.resize(r.size() + 2);
            put16(r, r.size() - 2, w);
        }
        for (std::uint8_t b : tail)
            r.push_back(b);
        if (r.size() % 2)
            r.push_back(0);
        put32(r, 0, std::int64_t(r.size() / 2));
        return r;
    };
    // ExcludeClipRect of count one-pixel holes spread over the frame, then a rectangle filling it.
    auto holes = [&](int count) {
        Bytes records;
        for (int i = 0; i < count; ++i) {
            const std::int32_t x = (i * 41) % (kSide - 1), y = (i * 43) / (kSide - 1) % (kSide - 1);
            const Bytes hole = record(0x0415, {y + 1, x + 1, y, x});
            records.insert(records.end(), hole.begin(), hole.end());
        }
        const Bytes fill = rectangle(kSide);
        records.insert(records.end(), fill.begin(), fill.end());
        return records;
    };
    // A font of this height (CreateFontIndirect, selected), then ExtTextOut
    // of count W's each advance apart.
    auto text = [&](std::int32_t height, int count, std::int32_t advance) {
        Bytes face = {'S', 'a', 'n', 's'};
        face.resize(32);
        Bytes records = record(0x02FB, {-height, 0, 0, 0, 400, 0, 0, 0, 0}, face);
        const Bytes select = record(0x012D, {0});
        records.insert(records.end(), select.begin(), select.end());
        Bytes glyphs(std::size_t(count), 'W');
        for (int i = 0; i < count; ++i) {
            glyphs.push_back(std::uint8_t(advance));
            glyphs.push_back(std::uint8_t(advance >> 8));
        }
        const Bytes line = record(0x0A32, {kSide / 2, 0, count, 0}, glyphs);
        records.insert(records.end(), line.begin(), line.end());
        return records;
    };
    struct Case {
        const char* what;
        Bytes records;
        bool refused;
    };
    const Case cases[] = {
        {"2000 frame-filling rectangles", repeated(2000, rectangle(kSide)), true},
        // PatBlt with PATCOPY: height, width, y, x.
        {"2000 frame-filling blits", repeated(2000, {9, 0, 0, 0, 0x1D, 0x06, 0x21, 0, 0xF0, 0, 0, 4, 0, 4, 0, 0, 0, 0}), true},
        {"2000 small rectangles", repeated(2000, rectangle(16)), false},
        {"2000 lines across the frame", repeated(2000, diagonal), false},
        // Each hole makes the region more rectangles, copied by the next.
        {"20000 holes in the clip region", holes(20000), true},
        {"200 holes in the clip region", holes(200), false},
        // Glyphs drawn over one another are each drawn.
        {"4000 large glyphs on one spot", text(kSide, 4000, 0), true},
        {"a line of 100 small glyphs", text(16, 100, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes wmf = smallWmf(c.records);
        put16(wmf, 10, kSide); // the frame: 1024 x 1024 at 96 units an inch
        put16(wmf, 12, kSide);
        fixChecksum(wmf);
        auto error = testsupport::decodeAlone(kit::metafile::createWmfDecoder, wmf);
        if (c.refused) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge);
            EXPECT_EQ(error->message, "the drawing does more work than its size allows");
        } else {
            EXPECT_FALSE(error) << kit::toString(*error);
        }
    }
}

// The same for an EMF, whose drawing is counted before Qt's renderer draws it:
// lines by their length, as the WMF player counts them.
TEST(EmfDecoder, DrawingWorkIsBoundedByTheFrame)
{
    constexpr std::int32_t kSide = 1024;
    auto add32 = [](Bytes& to, std::int64_t v) {
        for (int i = 0; i < 4; ++i)
            to.push_back(std::uint8_t(v >> (8 * i)));
    };
    // 2000 times the given records (32-bit values).
    auto repeated = [&](std::initializer_list<std::int64_t> values) {
        Bytes records;
        for (int i = 0; i < 2000; ++i)
            for (std::int64_t v : values)
                add32(records, v);
        return records;
    };
    auto rectangles = [&](std::int64_t side) { return repeated({43, 24, 0, 0, side, side}); }; // EMR_RECTANGLE
    // EMR_MOVETOEX to one corner, EMR_LINETO the opposite one.
    const Bytes diagonals = repeated({27, 16, 0, 0, 54, 16, kSide, kSide});
    // EMR_POLYLINE16 of four points zigzagging across the frame (16-bit x, y each).
    const Bytes zigzags = repeated({87, 44, 0, 0, kSide, kSide, 4, 0, kSide | (kSide << 16), kSide << 16, kSide});
    auto emf = [&](const Bytes& records) {
        Bytes body = records;
        for (std::int64_t v : {14, 20, 0, 0, 20}) // EMR_EOF
            add32(body, v);
        // The header: bounds and frame (hundredths of a millimetre, 96 pixels an inch), signature,
        // version, bytes, records, handles and reserved (16 bits each: 1 and 0), description, palette,
        // device and millimetres.
        const std::int64_t hundredths = std::int64_t(kSide) * 2540 / 96;
        Bytes out;
        for (std::int64_t v : {std::int64_t(1), std::int64_t(88), std::int64_t(0), std::int64_t(0), std::int64_t(kSide),
                               std::int64_t(kSide), std::int64_t(0), std::int64_t(0), hundredths, hundredths,
                               std::int64_t(0x464D4520), std::int64_t(0x10000), std::int64_t(88 + body.size()),
                               std::int64_t(4002), std::int64_t(1), std::int64_t(0), std::int64_t(0), std::int64_t(0),
                               std::int64_t(kSide), std::int64_t(kSide), std::int64_t(271), std::int64_t(271)})
            add32(out, v);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto refused = testsupport::decodeAlone(kit::metafile::createEmfDecoder, emf(rectangles(kSide)));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(refused->message, "the drawing does more work than its size allows");
    for (const auto& [what, records] : {std::pair<const char*, Bytes>{"2000 small rectangles", rectangles(16)},
                                        {"2000 lines across the frame", diagonals},
                                        {"2000 polylines across the frame", zigzags}}) {
        SCOPED_TRACE(what);
        auto error = testsupport::decodeAlone(kit::metafile::createEmfDecoder, emf(records));
        EXPECT_FALSE(error) << kit::toString(*error);
    }
}

TEST(MetafileDecoders, RandomBytesFail)
{
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        Bytes bytes(std::size_t(random() % 400));
        for (auto& b : bytes)
            b = std::uint8_t(random());
        EXPECT_TRUE(testsupport::decodeAlone(kit::metafile::createWmfDecoder, bytes));
        EXPECT_TRUE(testsupport::decodeAlone(kit::metafile::createEmfDecoder, bytes));
    }
    // An EMF header whose records are junk: libemf2svg is never handed them.
    Bytes junk = readFile(fixturePath("emf/shapes.emf"));
    for (std::size_t i = 108; i < junk.size(); ++i)
        junk[i] = std::uint8_t(random());
    EXPECT_TRUE(testsupport::decodeAlone(kit::metafile::createEmfDecoder, junk));
}

} // namespace
