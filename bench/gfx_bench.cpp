// The preview's frame on the emulated screen, handed over into the window's
// frame store, measured against the one copy of the whole screen that any
// presentation must make anyway. Read the two figures of one run side by
// side: a frame should cost at most twice the plain copy. Also the processor
// share of the paced worker, and the cost of cutting the preview's
// 79-character font.
#include "gfx/DibSurface.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxPresentationTarget.h"
#include "gfx/GfxScreen.h"
#include "preview/PreviewCharacterSet.h"
#include "preview/PreviewComposer.h"
#include "preview/PreviewFrameStore.h"
#include "preview/PreviewThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kScreenPixels = std::size_t(kGfxScreenWidth) * kGfxScreenHeight;

// 79 runs of ink 6 … 14 columns wide and 24 rows high, one background column
// before each and after the last. Every column holds some ink, so each run is
// one glyph.
GfxBitmapPtr makeStrip()
{
    constexpr int kHeight = 24;
    const GfxColor background = GfxRgb(0, 0, 0);
    std::vector<int> widths;
    int total = 1;
    for (int i = 0; i < int(sizeof kPreviewCharacterSet) - 1; ++i) {
        widths.push_back(6 + (i * 5) % 9);
        total += widths.back() + 1;
    }
    GfxBitmapPtr strip(GfxCreateBitmap(total, kHeight, background));
    int x = 1;
    for (int w : widths) {
        for (int l = 0; l < w; ++l, ++x)
            for (int m = 0; m < kHeight; ++m)
                if ((l * 7 + m) % 5 < 3)
                    GfxSetPixel(strip.get(), x, m, GfxRgb(0xFF, 0xFF, 0xFF));
        ++x;
    }
    return strip;
}

GfxBitmapPtr makeNoise(int width, int height)
{
    GfxBitmapPtr bitmap(GfxCreateBitmap(width, height, 0));
    std::uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 214013u + 2531011u;
            GfxSetPixel(bitmap.get(), x, y, state >> 8);
        }
    return bitmap;
}

void BM_PlainScreenCopy(benchmark::State& state)
{
    std::vector<std::uint32_t> screen(kScreenPixels, 0x123456), copy(kScreenPixels);
    for (auto _ : state) {
        std::memcpy(copy.data(), screen.data(), kScreenPixels * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kScreenPixels) * 4);
}
BENCHMARK(BM_PlainScreenCopy);

// The preview's three assets as the worker gets them: a 79-glyph font, a
// backdrop and a moving picture of noise.
PreviewAssets makeAssets()
{
    GfxBitmapPtr strip = makeStrip();
    PreviewAssets assets;
    assets.font = GfxCreateFont(strip.get(), kPreviewCharacterSet);
    assets.backdrop = makeNoise(400, 200).release();
    assets.movingPicture = makeNoise(200, 150).release();
    return assets;
}

// One frame: composed on the screen, flushed into the window's frame store,
// and taken from there as the window's paint would.
void BM_PreviewFrame(benchmark::State& state)
{
    PreviewAssets assets = makeAssets();
    if (!assets.font || !assets.backdrop || !assets.movingPicture) {
        state.SkipWithError("no memory for the assets");
        return;
    }
    PreviewFrameStore store;
    g_pGfxPresentationWnd = &store;
    {
        PreviewComposer composer(assets);
        if (!g_pGfxScreen->Pixels()) {
            state.SkipWithError("no screen");
            return;
        }
        for (auto _ : state) {
            composer.ComposeFrame();
            GfxFlush();
            benchmark::DoNotOptimize(store.LatestFrame().pixels);
        }
    }
    g_pGfxPresentationWnd = nullptr;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kScreenPixels) * 4);
}
BENCHMARK(BM_PreviewFrame);

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The worker at its 50 frames a second for two seconds, handing every frame
// to the store: core_share is the processor time the process used over the
// wall time, 1.0 being one core kept busy.
void BM_PreviewWorkerCoreShare(benchmark::State& state)
{
    for (auto _ : state) {
        std::uint64_t frames = 0;
        PreviewFrameStore store([&frames] { ++frames; });
        g_pGfxPresentationWnd = &store;
        PreviewThread thread;
        const double cpuBefore = processSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        thread.Start(makeAssets());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        thread.Stop();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.counters["core_share"] = (processSeconds() - cpuBefore) / wall;
        state.counters["frames_per_second"] = double(frames) / wall;
        g_pGfxPresentationWnd = nullptr;
    }
}
BENCHMARK(BM_PreviewWorkerCoreShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateFont79(benchmark::State& state)
{
    GfxBitmapPtr strip = makeStrip();
    for (auto _ : state) {
        GfxFont* font = GfxCreateFont(strip.get(), kPreviewCharacterSet);
        benchmark::DoNotOptimize(font);
        state.PauseTiming();
        GfxFreeFont(font);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateFont79);

} // namespace

BENCHMARK_MAIN();
