// The WMF record reader: fields stored last to first come out in their
// places, corners and sizes span rectangles past 16 bits, optional parts are
// read only when the record holds them, and short records name their function.
#include "kit/metafile/WmfRecordReader.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace wmf = kit::metafile::wmf;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes words(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int value : values) {
        bytes.push_back(std::uint8_t(value));
        bytes.push_back(std::uint8_t(value >> 8));
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The command views params, which must outlive it, as a file's bytes outlive its records.
template<typename T> T read(std::uint16_t function, const Bytes& params)
{
    kit::Expected<wmf::Command> command = wmf::readRecord(kit::metafile::WmfRecord{function, params});
    EXPECT_TRUE(command) << kit::toString(command.error());
    EXPECT_TRUE(std::holds_alternative<T>(*command)) << "alternative " << command->index();
    return std::get<T>(*command);
}

void expectRect(const wmf::Rect& rect, int left, int top, int right, int bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST(WmfRecordReader, FieldsStoredLastToFirstComeOutInTheirPlaces)
{
    // Rectangle: bottom, right, top, left.
    const auto shape = read<wmf::Shape>(0x041B, words({40, 30, 20, 10}));
    EXPECT_FALSE(shape.ellipse);
    expectRect(shape.rect, 10, 20, 30, 40);

    // Pie: end y and x, start y and x, then the box.
    const auto pie = read<wmf::EllipseArc>(0x081A, words({1, 2, 3, 4, 40, 30, 20, 10}));
    EXPECT_EQ(pie.kind, wmf::EllipseArc::Kind::Pie);
    EXPECT_EQ(pie.end.x, 2);
    EXPECT_EQ(pie.end.y, 1);
    EXPECT_EQ(pie.start.x, 4);
    EXPECT_EQ(pie.start.y, 3);
    expectRect(pie.box, 10, 20, 30, 40);

    // SetPixel: the colour first, then y and x.
    const auto pixel = read<wmf::SetPixel>(0x041F, Bytes{0x11, 0x22, 0x33, 0} + words({-5, 7}));
    EXPECT_EQ(pixel.color.red, 0x11);
    EXPECT_EQ(pixel.color.blue, 0x33);
    EXPECT_EQ(pixel.point.x, 7);
    EXPECT_EQ(pixel.point.y, -5);

    // OffsetViewportOrg: y, x.
    const auto origin = read<wmf::SetOrigin>(0x0211, words({-3, 9}));
    EXPECT_FALSE(origin.window);
    EXPECT_TRUE(origin.offset);
    EXPECT_EQ(origin.point.x, 9);
    EXPECT_EQ(origin.point.y, -3);
}

TEST(WmfRecordReader, CornerAndSizeSpanRectanglesPast16Bits)
{
    // PatBlt: raster operation, height, width, y, x.
    const auto blit = read<wmf::PatBlt>(0x061D, words({0x0021, 0x00F0, 20000, 30000, 25000, 30000}));
    EXPECT_EQ(blit.rop, 0x00F00021u);
    expectRect(blit.rect, 30000, 25000, 60000, 45000);

    // A DibBitBlt of 9 words has no bitmap: a pattern blit, with a reserved word before the destination.
    const auto pattern = read<wmf::PatBlt>(0x0940, words({0x0062, 0x0042, 0, 0, 0, 5, 6, 7, 8}));
    expectRect(pattern.rect, 8, 7, 14, 12);
}

TEST(WmfRecordReader, DibRecordsGiveSourceDestinationAndBitmap)
{
    // StretchDib: raster operation, colour usage, source height, width, y, x,
    // destination height, width, y, x, then the DIB.
    const Bytes dib = {40, 0, 0, 0, 1, 2, 3};
    const Bytes params = words({0x0020, 0x00CC, 0, 11, 12, 13, 14, -21, 22, 23, 24}) + dib;
    const auto draw = read<wmf::DrawDib>(0x0F43, params);
    EXPECT_EQ(draw.function, 0x0F43);
    EXPECT_EQ(draw.rop, 0x00CC0020u);
    EXPECT_EQ(draw.sourceX, 14);
    EXPECT_EQ(draw.sourceY, 13);
    EXPECT_EQ(draw.sourceWidth, 12);
    EXPECT_EQ(draw.sourceHeight, 11);
    EXPECT_EQ(draw.origin.x, 24);
    EXPECT_EQ(draw.origin.y, 23);
    EXPECT_EQ(draw.width, 22);
    EXPECT_EQ(draw.height, -21);
    EXPECT_EQ(Bytes(draw.dib.begin(), draw.dib.end()), dib);
}

TEST(WmfRecordReader, ExtTextOutReadsAdvancesOnlyWhenTheRecordHoldsThem)
{
    // y, x, length 3, ETO_CLIPPED, the rectangle, "abc" padded to a word, three advances.
    const Bytes head = words({5, 6, 3, 0x0004, 1, 2, 3, 4}) + Bytes{'a', 'b', 'c', 0};
    const Bytes params = head + words({7, 8, 9});
    const auto text = read<wmf::Text>(0x0A32, params);
    EXPECT_TRUE(text.extended);
    EXPECT_EQ(text.at.x, 6);
    EXPECT_EQ(text.at.y, 5);
    ASSERT_TRUE(text.hasRect);
    expectRect(text.rect, 1, 2, 3, 4);
    EXPECT_EQ(std::string(text.string.begin(), text.string.end()), "abc");
    EXPECT_EQ(text.advances, (std::vector<std::int16_t>{7, 8, 9}));

    // Two advances for three characters: the string is drawn without them.
    EXPECT_TRUE(read<wmf::Text>(0x0A32, head + words({7, 8})).advances.empty());
}

TEST(WmfRecordReader, ShortRecordsAndImpossibleCountsNameTheirFunction)
{
    struct Case {
        const char* what;
        std::uint16_t function;
        Bytes params;
    };
    const Case cases[] = {
        {"a rectangle with 3 of its 4 words", 0x041B, words({1, 2, 3})},
        {"a polygon of -1 points", 0x0324, words({-1})},
        {"a polygon of 3 points with 2", 0x0324, words({3, 0, 0, 1, 1})},
        {"a TextOut of -2 characters", 0x0521, words({-2, 0, 0})},
        {"an ExtTextOut whose string runs past the record", 0x0A32, words({0, 0, 9, 0}) + Bytes{'a'}},
        {"a PolyPolygon counting more polygons than it holds", 0x0538, words({4, 1})},
        {"a StretchDib without its destination", 0x0F43, words({0x20, 0xCC, 0, 1, 1, 0, 0, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::Expected<wmf::Command> command = wmf::readRecord(kit::metafile::WmfRecord{c.function, c.params});
        ASSERT_FALSE(command);
        EXPECT_EQ(command.error().kind, kit::ErrorKind::BadData);
        EXPECT_EQ(command.error().message,
                  "record " + wmf::functionName(c.function) + " is too short for its parameters");
    }
}

} // namespace
