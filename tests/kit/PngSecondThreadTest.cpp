// A large PNG decoded with a second thread free: its rows are unfiltered on
// that thread while the caller converts them. The pixels, and every failure,
// must be those of the one-thread decode and of libpng (8-bit RGB rows,
// which a sink takes as they are, stay on one thread when streamed). Run
// under ThreadSanitizer with the batch's tests.
#include "kit/PngDecoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

using Bytes = std::vector<std::uint8_t>;

namespace {

// The smallest picture that takes the second thread.
constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 1024;

void putU32be(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data)
{
    putU32be(png, std::uint32_t(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putU32be(png, std::uint32_t(libdeflate_crc32(0, png.data() + typeAt, 4 + data.size())));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

struct Layout {
    std::uint8_t colourType;
    std::uint8_t depth;
};

std::size_t storedRowBytes(Layout layout)
{
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    return (std::size_t(kWidth) * std::size_t(channels[layout.colourType]) * layout.depth + 7) / 8 + 1;
}

// Filtered rows of a picture: filters in runs of three (Paeth rows come in
// pairs and alone), samples a gradient with noise, so that the stream has
// both matches and literals.
Bytes filteredRows(Layout layout)
{
    const std::size_t stored = storedRowBytes(layout);
    Bytes rows(stored * kHeight);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t y = i / stored;
        const std::size_t x = i % stored;
        rows[i] = x == 0 ? std::uint8_t(y / 3 % 5) : std::uint8_t(x * 3 + y * 5 + random() % 4);
    }
    return rows;
}

// The picture with its zlib stream of stream (the filtered rows, perhaps
// changed) in IDAT chunks of idatSize bytes.
Bytes makePng(Layout layout, const Bytes& filtered, std::size_t idatSize)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putU32be(header, kWidth);
    putU32be(header, kHeight);
    header.insert(header.end(), {layout.depth, layout.colourType, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    if (layout.colourType == 3)
        appendChunk(png, "PLTE", Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50});
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(6));
    Bytes stream(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    stream.resize(libdeflate_zlib_compress(compressor.get(), filtered.data(), filtered.size(), stream.data(),
                                           stream.size()));
    for (std::size_t at = 0; at < stream.size(); at += idatSize)
        appendChunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                       stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + idatSize))));
    appendChunk(png, "IEND", {});
    return png;
}

// Streamed and whole with two threads, and streamed with one: each the same
// as libpng, pixel for pixel or error for error.
void expectSameWithEitherThreads(const Bytes& bytes)
{
    testsupport::Picture reference;
    const std::optional<kit::Error> referenceError =
        testsupport::decodeAlone(kit::createPngDecoderThroughLibpng, bytes, &reference);
    struct Way {
        unsigned threads;
        bool streamed;
    };
    for (Way way : {Way{1, true}, Way{2, true}, Way{2, false}}) {
        SCOPED_TRACE(std::to_string(way.threads) + (way.streamed ? " threads, streamed" : " threads, whole"));
        testsupport::Picture picture;
        const std::optional<kit::Error> error =
            testsupport::decodeWithThreads(kit::createPngDecoder, bytes, way.threads, way.streamed, picture);
        ASSERT_EQ(error.has_value(), referenceError.has_value())
            << (error ? kit::toString(*error) : "decoded") << "; libpng: "
            << (referenceError ? kit::toString(*referenceError) : "decoded");
        if (error) {
            EXPECT_EQ(error->kind, referenceError->kind);
            EXPECT_EQ(error->message, referenceError->message);
        } else {
            EXPECT_TRUE(picture.pixels == reference.pixels) << "pixels differ";
        }
    }
}

TEST(PngSecondThreadTest, LayoutsDecodeAsWithOneThread)
{
    struct Case {
        Layout layout;
        std::size_t idatSize;
    };
    const Case cases[] = {
        {{2, 8}, 1 << 20}, {{6, 8}, 8192}, {{0, 1}, 1 << 20}, {{0, 16}, 65536},
        {{3, 4}, 997},     {{4, 8}, 1 << 20}, {{6, 16}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.layout.colourType) + ", depth " +
                     std::to_string(c.layout.depth) + ", IDAT chunks of " + std::to_string(c.idatSize));
        expectSameWithEitherThreads(makePng(c.layout, filteredRows(c.layout), c.idatSize));
    }
}

// Damage the one-thread decode finds before any row goes out (an unknown
// filter near the end, data that ends early, a file cut short) or after the
// rows (a damaged checksum) is reported alike with two threads.
TEST(PngSecondThreadTest, DamageIsReportedAsWithOneThread)
{
    const Layout rgba{6, 8};
    const Bytes rows = filteredRows(rgba);
    const std::size_t stored = storedRowBytes(rgba);
    const Bytes whole = makePng(rgba, rows, 65536);

    Bytes badFilter = rows;
    badFilter[stored * (kHeight - 5)] = 5;
    Bytes rowShort(rows.begin(), rows.end() - std::ptrdiff_t(stored));
    Bytes longer = rows;
    longer.resize(rows.size() + 300000, 0);
    Bytes badChecksum = whole;
    badChecksum[33 + 12 + 65536 + 8 + 100] ^= 1; // inside the second IDAT chunk's data
    const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));

    struct Case {
        const char* what;
        Bytes png;
    };
    const Case cases[] = {
        {"an unknown filter", makePng(rgba, badFilter, 65536)},
        {"a row short", makePng(rgba, rowShort, 65536)},
        {"data past the picture", makePng(rgba, longer, 65536)},
        {"a damaged data chunk", badChecksum},
        {"a file cut in its data", cut},
        {"a damaged data chunk after 8-bit RGB rows, handed over on a second thread", [] {
             const Layout rgb{2, 8};
             Bytes png = makePng(rgb, filteredRows(rgb), 65536);
             png[33 + 12 + 65536 + 8 + 100] ^= 1;
             return png;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameWithEitherThreads(c.png);
    }
}

// A sink that throws while a second thread hands it 8-bit RGB rows: the
// decode throws the same, as with one thread, and leaves nothing running.
TEST(PngSecondThreadTest, WhatTheSinkThrowsReachesTheCaller)
{
    struct ThrowingSink final : kit::RowSink {
        std::uint32_t rows = 0;
        void rgbRows(const std::uint8_t*, std::uint32_t count) override
        {
            rows += count;
            if (rows > kHeight / 2)
                throw std::runtime_error("the disk is full");
        }
        void wordRows(const std::uint32_t*, std::size_t, std::uint32_t) override { ADD_FAILURE() << "RGB rows expected"; }
    };
    const Layout rgb{2, 8};
    const Bytes png = makePng(rgb, filteredRows(rgb), 1 << 20);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto decoder = kit::createPngDecoder(kit::Source{png, "memory"}, {});
        ASSERT_TRUE(decoder);
        ThrowingSink sink;
        const kit::DecodeBudget budget{kit::budgetForRows({}).workingBytes, threads};
        EXPECT_THROW((void)(*decoder)->decodeRows(sink, budget), std::runtime_error);
        EXPECT_LT(sink.rows, kHeight);
    }
}

} // namespace
