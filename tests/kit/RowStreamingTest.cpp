// Decoders that hand their rows over in strips: pictures several strips tall,
// in each stored row order, give through decodeRows() what decode() gives and
// what was written into them, and each decoder's streamsRows() says whether
// the rows came in strips or as one whole picture.
#include "kit/BmpDecoder.h"
#include "kit/GifDecoder.h"
#include "kit/JpegDecoder.h"
#include "kit/PcxDecoder.h"
#include "kit/PgxDecoder.h"
#include "kit/PngDecoder.h"
#include "kit/PnmDecoder.h"
#include "kit/SunRasterDecoder.h"
#include "kit/TgaDecoder.h"
#include "kit/WbmpDecoder.h"
#include "kit/jpeg2000/Jpeg2000Decoder.h"
#include "kit/tiff/TiffDecoder.h"

#include "support/CaseName.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <gif_lib.h>

using testsupport::Picture;

namespace {

// Wide enough that a strip holds 16 rows, tall enough for three strips.
constexpr std::uint32_t kWidth = 1100;
constexpr std::uint32_t kHeight = 40;

// A colour that differs from row to row and across each row.
std::uint32_t ramp(std::uint32_t x, std::uint32_t y)
{
    return kit::packRgb((x * 7 + y * 13) & 255, (x ^ (y * 3)) & 255, (y * 5 + x / 3) & 255);
}

// Runs of 100 pixels running on over row ends, every third of them varying
// pixel by pixel: both kinds of run-length packet, some crossing strips.
std::uint32_t runs(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t i = y * kWidth + x;
    return (i / 100) % 3 ? ramp(i / 100, 0) : ramp(x, y);
}

Picture pictureOf(const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour)
{
    Picture picture{kWidth, kHeight, {}};
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            picture.pixels.push_back(colour(x, y));
    return picture;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putBgr(std::vector<std::uint8_t>& out, std::uint32_t rgb)
{
    out.push_back(std::uint8_t(rgb));
    out.push_back(std::uint8_t(rgb >> 8));
    out.push_back(std::uint8_t(rgb >> 16));
}

// The picture's rows in the order a file stores them.
std::vector<std::uint32_t> storedRow(const Picture& picture, std::uint32_t fileRow, bool topFirst, bool rightToLeft)
{
    const std::uint32_t y = topFirst ? fileRow : picture.height - 1 - fileRow;
    std::vector<std::uint32_t> row(picture.pixels.begin() + std::ptrdiff_t(y) * picture.width,
                                   picture.pixels.begin() + std::ptrdiff_t(y + 1) * picture.width);
    if (rightToLeft)
        std::reverse(row.begin(), row.end());
    return row;
}

// 24-bit BMP; rows of 1100 x 3 bytes need no padding.
std::vector<std::uint8_t> bmp24(const Picture& picture, bool topFirst)
{
    std::vector<std::uint8_t> out = {'B', 'M'};
    put32(out, 54 + picture.width * picture.height * 3);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, picture.width);
    put32(out, topFirst ? std::uint32_t(-std::int32_t(picture.height)) : picture.height);
    put16(out, 1);
    put16(out, 24);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    for (std::uint32_t r = 0; r < picture.height; ++r)
        for (std::uint32_t rgb : storedRow(picture, r, topFirst, false))
            putBgr(out, rgb);
    return out;
}

// 24-bit TGA, raw or run-length coded (repeats of two or more pixels, raw packets between).
std::vector<std::uint8_t> tga24(const Picture& picture, bool topFirst, bool rightToLeft, bool runLength)
{
    std::vector<std::uint8_t> out = {0, 0, std::uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, picture.width);
    put16(out, picture.height);
    out.push_back(24);
    out.push_back(std::uint8_t((topFirst ? 0x20 : 0) | (rightToLeft ? 0x10 : 0)));
    std::vector<std::uint32_t> stream;
    for (std::uint32_t r = 0; r < picture.height; ++r) {
        const std::vector<std::uint32_t> row = storedRow(picture, r, topFirst, rightToLeft);
        stream.insert(stream.end(), row.begin(), row.end());
    }
    if (!runLength) {
        for (std::uint32_t rgb : stream)
            putBgr(out, rgb);
        return out;
    }
    for (std::size_t i = 0; i < stream.size();) {
        std::size_t n = 1;
        while (i + n < stream.size() && n < 128 && stream[i + n] == stream[i])
            ++n;
        if (n >= 2) {
            out.push_back(std::uint8_t(0x80 | (n - 1)));
            putBgr(out, stream[i]);
        } else {
            while (i + n < stream.size() && n < 128 && stream[i + n] != stream[i + n - 1])
                ++n;
            out.push_back(std::uint8_t(n - 1));
            for (std::size_t k = 0; k < n; ++k)
                putBgr(out, stream[i + k]);
        }
        i += n;
    }
    return out;
}

// 24-bit PCX: each line its red, green and blue planes, run-length coded as
// one stream, so that runs go on from one plane and line to the next.
std::vector<std::uint8_t> pcxRgb(const Picture& picture)
{
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    out[8] = std::uint8_t(picture.width - 1);
    out[9] = std::uint8_t((picture.width - 1) >> 8);
    out[10] = std::uint8_t(picture.height - 1);
    out[11] = std::uint8_t((picture.height - 1) >> 8);
    out[65] = 3;
    out[66] = std::uint8_t(picture.width);
    out[67] = std::uint8_t(picture.width >> 8);
    std::vector<std::uint8_t> stream;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (int shift : {16, 8, 0})
            for (std::uint32_t x = 0; x < picture.width; ++x)
                stream.push_back(std::uint8_t(picture.at(x, y) >> shift));
    for (std::size_t i = 0; i < stream.size();) {
        std::size_t n = 1;
        while (i + n < stream.size() && n < 63 && stream[i + n] == stream[i])
            ++n;
        if (n > 1 || stream[i] >= 0xC0)
            out.push_back(std::uint8_t(0xC0 | n));
        out.push_back(stream[i]);
        i += n;
    }
    return out;
}

// 24-bit Sun raster in the byte encoding (blue first), whose runs go on from one row to the next.
std::vector<std::uint8_t> sunEncoded(const Picture& picture)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t word : {0x59A66A95u, picture.width, picture.height, 24u, 0u, 2u, 0u, 0u})
        for (int shift : {24, 16, 8, 0})
            out.push_back(std::uint8_t(word >> shift));
    std::vector<std::uint8_t> stream;
    for (std::uint32_t rgb : picture.pixels)
        putBgr(stream, rgb);
    for (std::size_t i = 0; i < stream.size();) {
        std::size_t n = 1;
        while (i + n < stream.size() && n < 256 && stream[i + n] == stream[i])
            ++n;
        if (stream[i] == 0x80 && n == 1) {
            out.insert(out.end(), {0x80, 0x00});
        } else if (n >= 3 || stream[i] == 0x80) {
            out.insert(out.end(), {0x80, std::uint8_t(n - 1), stream[i]});
        } else {
            n = 1;
            out.push_back(stream[i]);
        }
        i += n;
    }
    return out;
}

// Plain PPM: samples as decimal text, read on from strip to strip.
std::vector<std::uint8_t> plainPpm(const Picture& picture)
{
    std::string text = "P3\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    for (std::uint32_t rgb : picture.pixels)
        text += std::to_string(rgb >> 16) + " " + std::to_string((rgb >> 8) & 255) + " " + std::to_string(rgb & 255) + "\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Grey levels and black and white, for the formats that have nothing else.
std::uint32_t greyRamp(std::uint32_t x, std::uint32_t y)
{
    return ((x * 7 + y * 13) & 255) * 0x010101u;
}

std::uint32_t blackAndWhite(std::uint32_t x, std::uint32_t y)
{
    return (x / 3 + y) % 2 ? 0xFFFFFF : 0;
}

// 8-bit unsigned PGX of the picture's blue samples.
std::vector<std::uint8_t> pgx8(const Picture& picture)
{
    const std::string header = "PG ML + 8 " + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::uint32_t rgb : picture.pixels)
        out.push_back(std::uint8_t(rgb));
    return out;
}

// WBMP of type 0: a bit a pixel, 1 for white, rows padded to bytes.
std::vector<std::uint8_t> wbmp(const Picture& picture)
{
    auto number = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        if (v >= 128)
            out.push_back(std::uint8_t(0x80 | (v >> 7)));
        out.push_back(std::uint8_t(v & 127));
    };
    std::vector<std::uint8_t> out = {0, 0};
    number(out, picture.width);
    number(out, picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::uint8_t bits = 0;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            bits = std::uint8_t(bits << 1 | (picture.at(x, y) & 1));
            if (x % 8 == 7 || x + 1 == picture.width) {
                out.push_back(std::uint8_t(bits << (7 - x % 8)));
                bits = 0;
            }
        }
    }
    return out;
}

// A GIF screen whose one frame (palette indexes of a ramp) lies inside it,
// from row 10 to 34 and column 100 to 999, the background index 3 around it.
constexpr std::uint32_t kFrameLeft = 100, kFrameTop = 10, kFrameWidth = 900, kFrameHeight = 25;

std::uint32_t gifPalette(std::uint32_t index)
{
    return ramp(index, index / 2);
}

std::uint32_t gifScreen(std::uint32_t x, std::uint32_t y)
{
    const bool inFrame = x >= kFrameLeft && x < kFrameLeft + kFrameWidth && y >= kFrameTop && y < kFrameTop + kFrameHeight;
    return gifPalette(inFrame ? (x + y) & 255 : 3);
}

int appendGifBytes(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    return length;
}

std::vector<std::uint8_t> gifWithFrame(bool interlaced)
{
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    std::vector<GifColorType> colours(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t rgb = gifPalette(i);
        colours[i] = GifColorType{GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(gif, int(kWidth), int(kHeight), 8, 3, map);
    EGifPutImageDesc(gif, int(kFrameLeft), int(kFrameTop), int(kFrameWidth), int(kFrameHeight), interlaced, nullptr);
    // Interlaced rows are stored in four passes: every eighth from 0, from 4, every fourth from 2, every second from 1.
    std::vector<std::uint32_t> order;
    for (auto [first, step] : interlaced ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                         : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}})
        for (std::uint32_t y = first; y < kFrameHeight; y += step)
            order.push_back(y);
    std::vector<GifPixelType> line(kFrameWidth);
    for (std::uint32_t y : order) {
        for (std::uint32_t x = 0; x < kFrameWidth; ++x)
            line[x] = GifPixelType((kFrameLeft + x + kFrameTop + y) & 255);
        EGifPutLine(gif, line.data(), int(kFrameWidth));
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

struct StreamCase {
    std::string name;
    kit::CreateFunction create;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> colour;
    std::function<std::vector<std::uint8_t>(const Picture&)> encode;
    bool streams; // false: the decoder hands over its whole picture buffer at once
};

class RowStreaming : public testing::TestWithParam<StreamCase> {};

TEST_P(RowStreaming, RowsInStripsAreThePicture)
{
    const StreamCase& c = GetParam();
    const Picture expected = pictureOf(c.colour);
    const std::vector<std::uint8_t> bytes = c.encode(expected);

    Picture whole, streamed;
    unsigned calls = 0;
    bool streams = false;
    ASSERT_FALSE(testsupport::decodeAlone(c.create, bytes, &whole));
    ASSERT_FALSE(testsupport::streamAlone(c.create, bytes, &streamed, &calls, &streams));
    EXPECT_TRUE(whole.pixels == expected.pixels);
    EXPECT_TRUE(streamed.pixels == expected.pixels);
    EXPECT_EQ(streams, c.streams);
    if (c.streams)
        EXPECT_EQ(calls, 3u);
    else
        EXPECT_EQ(calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, RowStreaming,
    testing::Values(
        StreamCase{"BmpBottomUp", kit::createBmpDecoder, ramp, [](const Picture& p) { return bmp24(p, false); }, true},
        StreamCase{"BmpTopDown", kit::createBmpDecoder, ramp, [](const Picture& p) { return bmp24(p, true); }, true},
        StreamCase{"TgaRawBottomUpRightToLeft", kit::createTgaDecoder, ramp,
                   [](const Picture& p) { return tga24(p, false, true, false); }, true},
        StreamCase{"TgaRawTopDown", kit::createTgaDecoder, ramp,
                   [](const Picture& p) { return tga24(p, true, false, false); }, true},
        StreamCase{"TgaRunLengthTopDownRightToLeft", kit::createTgaDecoder, runs,
                   [](const Picture& p) { return tga24(p, true, true, true); }, true},
        StreamCase{"TgaRunLengthBottomUp", kit::createTgaDecoder, runs,
                   [](const Picture& p) { return tga24(p, false, false, true); }, false},
        StreamCase{"GifFrameInsideTheScreen", kit::createGifDecoder, gifScreen,
                   [](const Picture&) { return gifWithFrame(false); }, true},
        StreamCase{"GifInterlaced", kit::createGifDecoder, gifScreen, [](const Picture&) { return gifWithFrame(true); },
                   false},
        StreamCase{"PnmPlain", kit::createPnmDecoder, ramp, plainPpm, true},
        StreamCase{"PcxRunLength", kit::createPcxDecoder, runs, pcxRgb, true},
        StreamCase{"SunByteEncoded", kit::createSunRasterDecoder, runs, sunEncoded, true},
        StreamCase{"Pgx", kit::createPgxDecoder, greyRamp, pgx8, true},
        StreamCase{"Wbmp", kit::createWbmpDecoder, blackAndWhite, wbmp, true}),
    testsupport::CaseName());

// Pictures of the formats whose libraries write them, from the fixtures: each
// taller than one strip, so that a decoder that streams hands over more than once.
struct FixtureCase {
    std::string name;
    const char* file;
    kit::CreateFunction create;
    bool streams;
};

class StreamsRows : public testing::TestWithParam<FixtureCase> {};

TEST_P(StreamsRows, AnswersAsTheRowsAreHandedOver)
{
    const FixtureCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = testsupport::readFile(testsupport::fixturePath(c.file));
    unsigned calls = 0;
    bool streams = !c.streams;
    ASSERT_FALSE(testsupport::streamAlone(c.create, bytes, nullptr, &calls, &streams));
    EXPECT_EQ(streams, c.streams);
    if (c.streams)
        EXPECT_GT(calls, 1u);
    else
        EXPECT_EQ(calls, 1u);
}

kit::Expected<std::unique_ptr<kit::Decoder>> jpeg2000InBands(const kit::Source& source, const kit::Limits& limits)
{
    return kit::createJpeg2000DecoderInBands(source, limits, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, StreamsRows,
    testing::Values(FixtureCase{"Jpeg", "jpeg/tall.jpg", kit::createJpegDecoder, true},
                    FixtureCase{"JpegProgressive", "jpeg/tall-progressive.jpg", kit::createJpegDecoder, true},
                    FixtureCase{"Png", "png/rgb8.png", kit::createPngDecoder, true},
                    FixtureCase{"PngInterlaced", "png/adam7-rgb8.png", kit::createPngDecoder, false},
                    FixtureCase{"BmpRunLength", "bmp/rle8.bmp", kit::createBmpDecoder, false},
                    FixtureCase{"TiffTiled", "tiff/rgb-tiled.tif", kit::createTiffDecoder, false},
                    FixtureCase{"TiffSeparatePlanes", "tiff/rgb-separate.tif", kit::createTiffDecoder, false},
                    FixtureCase{"TiffBottomFirst", "tiff/orientation-bottom-left.tif", kit::createTiffDecoder, false},
                    FixtureCase{"Jpeg2000Whole", "jp2/rgb.jp2", kit::createJpeg2000Decoder, false},
                    FixtureCase{"Jpeg2000InBands", "jp2/rgb.jp2", jpeg2000InBands, true}),
    testsupport::CaseName());

} // namespace
