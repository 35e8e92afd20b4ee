// Inflaters side by side on one PNG's image data: libdeflate in one piece
// (what the one-thread decode uses) against the streaming inflaters a
// pipeline could use, zlib and ISA-L (when installed), each inflating into
// one buffer of all rows in steps of kStep bytes, as a pipeline publishes them.
//
//   png_inflate_bench FILE.png [--benchmark_...]
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>
#if TRELVANE_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t kStep = std::size_t(256) << 10;

std::vector<std::uint8_t> g_stream; // the IDAT chunks' data joined
// Set by loadStream before any benchmark runs; each benchmark sizes its row buffer from it.
std::size_t g_inflatedBytes = 0;    // the whole inflated stream

// Needs four readable bytes, the most significant first: 00 00 00 0D gives 13. Widening before the
// shift keeps a high first byte out of the sign bit of an int.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool loadStream(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and checksum, 4 each.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = be32(&file[at]);
        // The loop condition keeps this subtraction from wrapping. In a file of 100 bytes, a chunk
        // at 8 may hold at most 80.
        if (length > file.size() - at - 12)
            return false;
        // The data of all IDAT chunks forms one zlib stream, split at arbitrary places, so the
        // pieces are joined in file order without their headers and checksums.
        if (be32(&file[at + 4]) == 0x49444154u) // IDAT
            g_stream.insert(g_stream.end(), file.begin() + std::ptrdiff_t(at + 8),
                            file.begin() + std::ptrdiff_t(at + 8 + length));
        // A 13-byte header chunk at 8 leads to the next chunk at 33.
        at += 12 + length;
    }
    if (g_stream.empty())
        return false;
    // The inflated size, learnt once with zlib.
    std::vector<std::uint8_t> out(kStep);
    z_stream z{};
    inflateInit(&z);
    z.next_in = g_stream.data();
    z.avail_in = uInt(g_stream.size());
    int status = Z_OK;
    // Each step overwrites the same scratch buffer, as only the total matters. A cut-off or
    // damaged stream ends the loop with a status other than Z_STREAM_END, and the load fails.
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
    }
    g_inflatedBytes = z.total_out;
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// The row buffer and the decompressor are made once, outside the timed loop, so an iteration
// measures inflating alone.
void libdeflateWhole(benchmark::State& state)
{
    std::vector<std::uint8_t> rows(g_inflatedBytes);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        std::size_t produced = 0;
        if (libdeflate_zlib_decompress(decompressor, g_stream.data(), g_stream.size(), rows.data(), rows.size(),
                                       &produced) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(rows.data());
    }
    libdeflate_free_decompressor(decompressor);
    // Counts inflated bytes, not compressed ones, in all three benchmarks, so their throughputs
    // compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(g_inflatedBytes));
}
BENCHMARK(libdeflateWhole)->Unit(benchmark::kMillisecond);

void zlibSteps(benchmark::State& state)
{
    std::vector<std::uint8_t> rows(g_inflatedBytes);
    for (auto _ : state) {
        // Setting up and ending the zlib state happens inside the timed loop, so its cost is part
        // of the figure.
        z_stream z{};
        inflateInit(&z);
        z.next_in = g_stream.data();
        z.avail_in = uInt(g_stream.size());
        z.next_out = rows.data();
        int status = Z_OK;
        while (status == Z_OK) {
            // Only the room is renewed: zlib moves next_out on itself, so the steps land one after
            // another in rows. For 600000 bytes the steps offer 262144, 262144 and 75712.
            z.avail_out = uInt(std::min(kStep, rows.size() - z.total_out));
            status = inflate(&z, Z_NO_FLUSH);
        }
        if (status != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(g_inflatedBytes));
}
BENCHMARK(zlibSteps)->Unit(benchmark::kMillisecond);

#if TRELVANE_BENCH_ISAL
void isalSteps(benchmark::State& state)
{
    std::vector<std::uint8_t> rows(g_inflatedBytes);
    inflate_state inflater{};
    for (auto _ : state) {
        isal_inflate_init(&inflater);
        // Set after the init call, which resets the field. It makes ISA-L read the zlib header and
        // check the trailer instead of expecting bare deflate data.
        inflater.crc_flag = ISAL_ZLIB;
        inflater.next_in = g_stream.data();
        inflater.avail_in = std::uint32_t(g_stream.size());
        inflater.next_out = rows.data();
        int status = ISAL_DECOMP_OK;
        // ISA-L returns ISAL_DECOMP_OK at the end of the stream as well, so the block state tells
        // when to stop.
        while (status == ISAL_DECOMP_OK && inflater.block_state != ISAL_BLOCK_FINISH) {
            inflater.avail_out = std::uint32_t(std::min(kStep, rows.size() - inflater.total_out));
            // With rows full, another call could produce nothing more; the check after the loop
            // decides whether the result counts.
            if (inflater.avail_out == 0)
                break;
            status = isal_inflate(&inflater);
        }
        // An OK status alone does not show that the whole stream came out, hence the comparison
        // with the size zlib found.
        if (status != ISAL_DECOMP_OK || inflater.total_out != g_inflatedBytes)
            state.SkipWithError("ISA-L failed");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(g_inflatedBytes));
}
BENCHMARK(isalSteps)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark options it knows out of argv, so the count tested next is the program
    // name plus one file. The stream must be loaded before the benchmarks run, since they read it
    // from the globals.
    benchmark::Initialize(&argc, argv);
    if (argc != 2 || !loadStream(argv[1])) {
        std::fprintf(stderr, "usage: png_inflate_bench FILE.png [benchmark options]\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
