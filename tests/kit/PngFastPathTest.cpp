// The PNG decoder's own path through a picture's data against libpng's, which
// reads every picture a row at a time: both must give the same pixels, or
// fail alike, on every PNG fixture and on pictures made here.
#include "kit/PngDecoder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

using testsupport::decodeAlone;
using Bytes = std::vector<std::uint8_t>;

namespace {

void expectSameAsLibpng(const Bytes& bytes)
{
    testsupport::Picture fast;
    testsupport::Picture reference;
    std::optional<kit::Error> fastError = decodeAlone(kit::createPngDecoder, bytes, &fast);
    std::optional<kit::Error> referenceError = decodeAlone(kit::createPngDecoderThroughLibpng, bytes, &reference);
    ASSERT_EQ(fastError.has_value(), referenceError.has_value())
        << "fast: " << (fastError ? kit::toString(*fastError) : "decoded")
        << "; libpng: " << (referenceError ? kit::toString(*referenceError) : "decoded");
    if (fastError) {
        EXPECT_EQ(fastError->kind, referenceError->kind);
        EXPECT_EQ(fastError->message, referenceError->message);
        return;
    }
    ASSERT_EQ(fast.width, reference.width);
    ASSERT_EQ(fast.height, reference.height);
    for (std::size_t i = 0; i < fast.pixels.size(); ++i)
        ASSERT_EQ(fast.pixels[i], reference.pixels[i]) << "pixel " << i % fast.width << ", " << i / fast.width;
}

TEST(PngFastPathTest, EveryPngFixtureDecodesAsThroughLibpng)
{
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TRELVANE_FIXTURES_DIR)) {
        if (!entry.is_regular_file())
            continue;
        Bytes bytes = testsupport::readFile(entry.path().string());
        if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG", 4) != 0)
            continue;
        SCOPED_TRACE(entry.path().string());
        expectSameAsLibpng(bytes);
        ++seen;
    }
    EXPECT_GT(seen, 20);
}

// The fast path holds every filtered row at once; where that would pass the
// memory budget, libpng reads the picture a row at a time instead, with the
// same pixels, and the rows no longer stream.
TEST(PngFastPathTest, RowsBeyondTheBudgetGoThroughLibpng)
{
    const Bytes bytes = testsupport::readFile(TRELVANE_FIXTURES_DIR "/png/rgba16.png");
    testsupport::Picture reference;
    ASSERT_FALSE(decodeAlone(kit::createPngDecoderThroughLibpng, bytes, &reference));
    kit::Limits tight;
    tight.maxPixelBytes = std::uint64_t(reference.width) * reference.height * 4; // nothing left beside the picture
    tight.maxWorkingBytes = 1024; // far below the filtered rows and their slack
    testsupport::Picture whole;
    testsupport::Picture streamed;
    bool streams = true;
    ASSERT_FALSE(decodeAlone(kit::createPngDecoder, bytes, &whole, tight));
    ASSERT_FALSE(testsupport::streamAlone(kit::createPngDecoder, bytes, &streamed, nullptr, &streams, tight));
    EXPECT_FALSE(streams);
    EXPECT_EQ(whole.pixels, reference.pixels);
    EXPECT_EQ(streamed.pixels, reference.pixels);
    // With the default budget the same picture takes the fast path and streams.
    ASSERT_FALSE(testsupport::streamAlone(kit::createPngDecoder, bytes, &streamed, nullptr, &streams));
    EXPECT_TRUE(streams);
}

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

// A zlib stream of the data: level 0 writes stored blocks only, 12 the longest matches.
Bytes zlibStream(const Bytes& data, int level)
{
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    Bytes out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
    out.resize(libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size()));
    return out;
}

struct Layout {
    std::uint8_t colourType;
    std::uint8_t depth;
};

// A picture of the layout whose stored rows are filtered, the stream split
// over IDAT chunks of idatSize bytes. A palette has five entries, so that
// larger indices show how those are drawn.
Bytes makePng(Layout layout, std::uint32_t width, std::uint32_t height, const Bytes& filtered, int level,
              std::size_t idatSize = 1000, bool interlaced = false)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putU32be(header, width);
    putU32be(header, height);
    header.insert(header.end(), {layout.depth, layout.colourType, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    if (layout.colourType == 3)
        appendChunk(png, "PLTE", Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50});
    Bytes stream = zlibStream(filtered, level);
    for (std::size_t at = 0; at < stream.size(); at += idatSize)
        appendChunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                       stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + idatSize))));
    appendChunk(png, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    appendChunk(png, "IEND", {});
    return png;
}

std::size_t storedRowBytes(Layout layout, std::uint32_t width)
{
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    return (std::size_t(width) * std::size_t(channels[layout.colourType]) * layout.depth + 7) / 8 + 1;
}

// The stored rows of a picture, each with its filter byte: one sub-picture,
// or the seven passes of an interlaced picture, empty ones without rows.
std::vector<std::pair<std::uint32_t, std::uint32_t>> storedPasses(std::uint32_t width, std::uint32_t height,
                                                                  bool interlaced)
{
    if (!interlaced)
        return {{width, height}};
    const std::uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    const std::uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passes;
    for (int pass = 0; pass < 7; ++pass) {
        auto side = [](std::uint32_t size, std::uint32_t from, std::uint32_t by) {
            return size > from ? (size - from + by - 1) / by : 0;
        };
        std::uint32_t w = side(width, start[pass][0], step[pass][0]);
        std::uint32_t h = side(height, start[pass][1], step[pass][1]);
        if (w > 0 && h > 0)
            passes.emplace_back(w, h);
    }
    return passes;
}

// Random samples under every filter, three rows of each, in every layout PNG
// has, interlaced or not: any bytes are valid filtered data, so the two paths
// only have to agree.
TEST(PngFastPathTest, EveryLayoutAndFilterDecodesAsThroughLibpng)
{
    const Layout layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::mt19937 random(11);
    for (Layout layout : layouts) {
        for (bool interlaced : {false, true}) {
            for (std::uint32_t width : {1u, 2u, 37u}) {
                SCOPED_TRACE("colour type " + std::to_string(layout.colourType) + ", depth " +
                             std::to_string(layout.depth) + ", width " + std::to_string(width) +
                             (interlaced ? ", interlaced" : ""));
                const std::uint32_t height = 15;
                Bytes filtered;
                for (auto [passWidth, passHeight] : storedPasses(width, height, interlaced)) {
                    const std::size_t stored = storedRowBytes(layout, passWidth);
                    for (std::size_t i = 0; i < stored * passHeight; ++i)
                        filtered.push_back(i % stored == 0 ? std::uint8_t(i / stored / 3 % 5) : std::uint8_t(random()));
                }
                expectSameAsLibpng(makePng(layout, width, height, filtered, 6, 1000, interlaced));
            }
        }
    }
}

// Data past the last row is not inflated, whether it ends soon after the
// picture or long after, in stored blocks or in matches that run across the
// picture's end; data that ends early and an unknown filter fail alike.
TEST(PngFastPathTest, DataAfterOrShortOfThePictureIsJudgedAsByLibpng)
{
    const Layout rgb{2, 8};
    const std::uint32_t width = 50;
    const std::uint32_t height = 40;
    const std::size_t pictureBytes = storedRowBytes(rgb, width) * height;
    // Rows of filter 0 with a repeating pattern, so that matches cross the picture's end.
    auto patterned = [&](std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = i % storedRowBytes(rgb, width) == 0 ? 0 : std::uint8_t(i * 7 % 251);
        return bytes;
    };
    struct Case {
        const char* what;
        std::size_t streamBytes;
        int level;
    };
    const Case cases[] = {
        {"the picture exactly", pictureBytes, 12},
        {"a little more, in matches", pictureBytes + 1000, 12},
        {"much more, in matches", pictureBytes + 300000, 12},
        {"a little more, stored", pictureBytes + 1000, 0},
        {"much more, stored", pictureBytes + 300000, 0},
        {"a row short", pictureBytes - storedRowBytes(rgb, width), 12},
        {"a byte short", pictureBytes - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAsLibpng(makePng(rgb, width, height, patterned(c.streamBytes), c.level));
    }
    Bytes badFilter = patterned(pictureBytes);
    badFilter[storedRowBytes(rgb, width) * 7] = 5;
    expectSameAsLibpng(makePng(rgb, width, height, badFilter, 12));
}

// The stream split over chunks of 1 to 7 bytes with empty chunks between
// them, and 200,000 empty chunks after the last data: joined by walking the
// chunks again, with libpng's pixels (the empty chunks cost no memory).
TEST(PngFastPathTest, ManyAndEmptyDataChunksJoinAsThroughLibpng)
{
    const std::uint32_t width = 23, height = 9;
    Bytes filtered;
    for (std::uint32_t i = 0; i < height * (width * 3 + 1); ++i)
        filtered.push_back(i % (width * 3 + 1) == 0 ? std::uint8_t(i % 5) : std::uint8_t(i * 7));
    const Bytes stream = zlibStream(filtered, 6);
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putU32be(header, width);
    putU32be(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    for (std::size_t at = 0, size = 1; at < stream.size(); at += size, size = size % 7 + 1) {
        appendChunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                       stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + size))));
        appendChunk(png, "IDAT", {});
    }
    Bytes empty;
    appendChunk(empty, "IDAT", {});
    for (int i = 0; i < 200000; ++i)
        png.insert(png.end(), empty.begin(), empty.end());
    appendChunk(png, "IEND", {});
    expectSameAsLibpng(png);
    testsupport::Picture picture;
    ASSERT_FALSE(decodeAlone(kit::createPngDecoder, png, &picture));
}

// Damage to a chunk of the data or to IEND is refused with libpng's words;
// a chunk after the data that libpng would question goes to libpng.
TEST(PngFastPathTest, DamagedChunksAreRefusedAsByLibpng)
{
    const Layout rgba{6, 8};
    Bytes filtered(storedRowBytes(rgba, 20) * 20);
    std::mt19937 random(4);
    for (std::size_t i = 0; i < filtered.size(); ++i)
        filtered[i] = i % storedRowBytes(rgba, 20) == 0 ? std::uint8_t(i % 5) : std::uint8_t(random());
    const Bytes whole = makePng(rgba, 20, 20, filtered, 6, 100);
    auto chunkAt = [&](const Bytes& png, const char* type, int nth) {
        for (std::size_t at = 8; at + 8 <= png.size();) {
            std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                 std::size_t(png[at + 2]) << 8 | png[at + 3];
            if (std::memcmp(&png[at + 4], type, 4) == 0 && nth-- == 0)
                return std::pair{at, length};
            at += 12 + length;
        }
        throw std::runtime_error("no such chunk");
    };
    struct Case {
        const char* what;
        void (*damage)(Bytes&, decltype(chunkAt)&);
    };
    const Case cases[] = {
        {"second IDAT checksum",
         [](Bytes& b, decltype(chunkAt)& find) {
             auto [at, length] = find(b, "IEND", 0);
             b[at - 1] ^= 1; // the checksum of the tEXt chunk before IEND: only a warning
             auto [idat, idatLength] = find(b, "IDAT", 1);
             b[idat + 8 + idatLength] ^= 1;
         }},
        {"IEND checksum", [](Bytes& b, decltype(chunkAt)& find) { b[find(b, "IEND", 0).first + 8] ^= 1; }},
        {"IDAT after tEXt",
         [](Bytes& b, decltype(chunkAt)& find) {
             Bytes empty;
             appendChunk(empty, "IDAT", {});
             std::size_t iend = find(b, "IEND", 0).first;
             b.insert(b.begin() + std::ptrdiff_t(iend), empty.begin(), empty.end());
         }},
        {"critical chunk after the data",
         [](Bytes& b, decltype(chunkAt)& find) {
             Bytes extra;
             appendChunk(extra, "ZZZZ", {1});
             std::size_t iend = find(b, "IEND", 0).first;
             b.insert(b.begin() + std::ptrdiff_t(iend), extra.begin(), extra.end());
         }},
        {"cut inside IEND", [](Bytes& b, decltype(chunkAt)&) { b.resize(b.size() - 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = whole;
        c.damage(bytes, chunkAt);
        expectSameAsLibpng(bytes);
    }
}

} // namespace
