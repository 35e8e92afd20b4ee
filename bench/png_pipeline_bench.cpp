// The PNG decoder handing its rows to a sink with one thread and with two
// (rows unfiltered on the second while the first converts), on pictures of
// several sizes: where the second thread starts to pay. Wall-clock times,
// as a user waits for them; compare the two columns of one run.
//
//   png_pipeline_bench [--benchmark_...]
#include "kit/PngDecoder.h"

#include <benchmark/benchmark.h>

#include <libdeflate.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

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

// An 8-bit RGBA picture of side x side (8-bit RGB rows, which need no
// converting, stay on one thread), mostly Paeth rows of noisy samples, as a
// photograph saved by a common encoder stores them.
Bytes makePng(std::uint32_t side)
{
    const std::size_t stored = std::size_t(side) * 4 + 1;
    Bytes rows(stored * side);
    std::mt19937 random(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t x = i % stored;
        rows[i] = x == 0 ? std::uint8_t(i / stored % 8 == 0 ? 1 : 4) : std::uint8_t(random() % 6);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    Bytes stream(libdeflate_zlib_compress_bound(compressor, rows.size()));
    stream.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(compressor);
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putU32be(header, side);
    putU32be(header, side);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    for (std::size_t at = 0; at < stream.size(); at += 32768)
        appendChunk(png, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                       stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + 32768))));
    appendChunk(png, "IEND", {});
    return png;
}

// Packs each row to 3 bytes a pixel, as the raw image writer does.
class PackingSink final : public kit::RowSink {
public:
    explicit PackingSink(std::uint32_t width) : m_packed(std::size_t(width) * 3) {}
    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(count);
    }
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        for (std::uint32_t y = 0; y < count; ++y, rows += stride) {
            std::uint8_t* out = m_packed.data();
            for (std::size_t x = 0; x < m_packed.size() / 3; ++x, out += 3) {
                out[0] = std::uint8_t(rows[x] >> 16);
                out[1] = std::uint8_t(rows[x] >> 8);
                out[2] = std::uint8_t(rows[x]);
            }
            benchmark::DoNotOptimize(m_packed.data());
        }
    }

private:
    Bytes m_packed;
};

void decodeRows(benchmark::State& state)
{
    const auto side = std::uint32_t(state.range(0));
    const auto threads = unsigned(state.range(1));
    const Bytes png = makePng(side);
    for (auto _ : state) {
        auto decoder = kit::createPngDecoder(kit::Source{png, "bench"}, {});
        if (!decoder) {
            state.SkipWithError("not decoded");
            return;
        }
        PackingSink sink(side);
        const kit::DecodeBudget budget{kit::budgetForRows({}).workingBytes, threads};
        if ((*decoder)->decodeRows(sink, budget)) {
            state.SkipWithError("not decoded");
            return;
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * side * side);
}
BENCHMARK(decodeRows)
    ->ArgsProduct({{512, 768, 1024, 1448, 2048, 4096}, {1, 2}})
    ->ArgNames({"side", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
