// Stripped TIFF pictures handed to a row sink: strip by strip, and in bands
// read on several threads, with the pixels of decode() and its failures.
#include "kit/tiff/TiffDecoder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <tiffio.h>

using testsupport::Picture;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 200;

std::uint32_t ramp(std::uint32_t x, std::uint32_t y)
{
    return kit::packRgb((x * 7 + y * 13) & 255, (x ^ (y * 3)) & 255, (y * 5 + x / 3) & 255);
}

// An RGB picture of the ramp in strips of three rows (so that bands of
// strips do not meet strip buffers' edges), written by libtiff.
Bytes rampTiff(std::uint16_t compression, std::uint16_t orientation)
{
    const std::string path = testsupport::makeTempDir("tiff-streaming") + "/ramp.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_TRUE(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3);
    if (compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<std::uint8_t> row(kWidth * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t rgb = ramp(x, y);
            row[3 * x] = std::uint8_t(rgb >> 16);
            row[3 * x + 1] = std::uint8_t(rgb >> 8);
            row[3 * x + 2] = std::uint8_t(rgb);
        }
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);
    return testsupport::readFile(path);
}

// Where strip `strip` of a file written by rampTiff lies.
std::pair<std::uint64_t, std::uint64_t> stripPlace(const Bytes& bytes, std::uint32_t strip)
{
    const std::string path = testsupport::makeTempDir("tiff-streaming") + "/place.tif";
    testsupport::writeFile(path, bytes);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    const std::pair<std::uint64_t, std::uint64_t> place{offsets[strip], counts[strip]};
    TIFFClose(tiff);
    return place;
}

class CountingSink final : public kit::RowSink {
public:
    void rgbRows(const std::uint8_t*, std::uint32_t) override { ADD_FAILURE() << "TIFF rows come as words"; }
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        ++calls;
        for (std::uint32_t y = 0; y < count; ++y, rows += stride)
            pixels.insert(pixels.end(), rows, rows + kWidth);
    }
    std::vector<std::uint32_t> pixels;
    unsigned calls = 0;
    bool streams = false; // the decoder's streamsRows() before it decoded
};

// Decodes through decodeRows() on `threads` threads.
std::optional<kit::Error> stream(const Bytes& bytes, unsigned threads, CountingSink& sink)
{
    auto decoder = kit::createTiffDecoder(kit::Source{bytes, "memory"}, {});
    EXPECT_TRUE(decoder);
    if (!decoder)
        return decoder.error();
    kit::DecodeBudget budget = kit::budgetForRows({});
    budget.threads = threads;
    sink.streams = (*decoder)->streamsRows(budget);
    return (*decoder)->decodeRows(sink, budget);
}

TEST(TiffStreaming, StripsOnAnyNumberOfThreadsGiveThePicture)
{
    struct Case {
        std::uint16_t compression;
        std::uint16_t orientation;
    };
    for (const Case c : {Case{COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT}, Case{COMPRESSION_LZW, ORIENTATION_TOPRIGHT},
                         Case{COMPRESSION_NONE, ORIENTATION_TOPLEFT}, Case{COMPRESSION_PACKBITS, ORIENTATION_BOTLEFT}}) {
        SCOPED_TRACE("compression " + std::to_string(c.compression) + ", orientation " + std::to_string(c.orientation));
        const Bytes bytes = rampTiff(c.compression, c.orientation);
        Picture whole;
        ASSERT_FALSE(testsupport::decodeAlone(kit::createTiffDecoder, bytes, &whole));
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint32_t stored = c.orientation == ORIENTATION_BOTLEFT ? kHeight - 1 - y : y;
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint32_t storedX = c.orientation == ORIENTATION_TOPRIGHT ? kWidth - 1 - x : x;
                ASSERT_EQ(whole.at(x, y), ramp(storedX, stored)) << x << ", " << y;
            }
        }
        for (unsigned threads : {1u, 2u, 4u}) {
            CountingSink sink;
            ASSERT_FALSE(stream(bytes, threads, sink)) << threads << " threads";
            EXPECT_TRUE(sink.pixels == whole.pixels) << threads << " threads";
            // Rows stored bottom first keep the picture buffer, handed over at once.
            EXPECT_EQ(sink.calls > 1, c.orientation != ORIENTATION_BOTLEFT) << threads << " threads";
            EXPECT_EQ(sink.streams, sink.calls > 1) << threads << " threads";
        }
    }
}

// A damaged strip deep in the picture: every way of reading fails, as
// decode() does, hands over no row past it, and leaves no thread waiting.
TEST(TiffStreaming, DamageFailsOnAnyNumberOfThreads)
{
    const Bytes good = rampTiff(COMPRESSION_ADOBE_DEFLATE, ORIENTATION_TOPLEFT);
    const auto [offset, count] = stripPlace(good, 40);
    Bytes damaged = good;
    for (std::uint64_t i = 0; i < count; ++i)
        damaged[offset + i] = std::uint8_t(0xA5 ^ i);
    ASSERT_TRUE(testsupport::decodeAlone(kit::createTiffDecoder, damaged));
    for (unsigned threads : {1u, 2u, 4u}) {
        CountingSink sink;
        EXPECT_TRUE(stream(damaged, threads, sink)) << threads << " threads";
        EXPECT_LE(sink.pixels.size(), std::size_t(kWidth) * 120) << "rows past the damaged strip's";
    }
}

} // namespace
