// The preview's frame on the emulated screen, measured against the one copy
// of the whole screen that any presentation must make anyway. Read the two
// figures of one run side by side: a frame should cost at most twice the
// plain copy. Also the cost of cutting the preview's 79-character font.
#include "gfx/GfxFont.h"
#include "gfx/GfxPresentationTarget.h"
#include "gfx/GfxScreen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using BitmapPtr = std::unique_ptr<GfxBitmap, void (*)(GfxBitmap*)>;
using FontPtr = std::unique_ptr<GfxFont, void (*)(GfxFont*)>;

constexpr std::size_t kScreenPixels = std::size_t(kGfxScreenWidth) * kGfxScreenHeight;

// The preview's character set: 77 signs, the degree sign of code page 1252, "@".
const char kCharacterSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!?.:-+*/<>$()=^\xB0@";
static_assert(sizeof(kCharacterSet) - 1 == 79);

// 79 runs of ink 6 … 14 columns wide and 24 rows high, one background column
// before each and after the last. Every column holds some ink, so each run is
// one glyph.
BitmapPtr makeStrip()
{
    constexpr int kHeight = 24;
    const GfxColor background = GfxRgb(0, 0, 0);
    std::vector<int> widths;
    int total = 1;
    for (int i = 0; i < 79; ++i) {
        widths.push_back(6 + (i * 5) % 9);
        total += widths.back() + 1;
    }
    BitmapPtr strip(GfxCreateBitmap(total, kHeight, background), GfxFreeBitmap);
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

BitmapPtr makeNoise(int width, int height)
{
    BitmapPtr bitmap(GfxCreateBitmap(width, height, 0), GfxFreeBitmap);
    std::uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 214013u + 2531011u;
            GfxSetPixel(bitmap.get(), x, y, state >> 8);
        }
    return bitmap;
}

// A window stand-in: keeps its own copy of every frame, as a window's
// backing store would.
struct CopyingTarget : GfxPresentationTarget {
    std::vector<std::uint32_t> copy = std::vector<std::uint32_t>(kScreenPixels);
    void PresentFrame(const GfxFrameView& frame, int, int) override
    {
        std::memcpy(copy.data(), frame.pixels, std::size_t(frame.width) * std::size_t(frame.height) * 4);
        benchmark::ClobberMemory();
    }
};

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

void BM_PreviewFrame(benchmark::State& state)
{
    if (!GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight)) {
        state.SkipWithError("no screen");
        return;
    }
    BitmapPtr strip = makeStrip();
    FontPtr font(GfxCreateFont(strip.get(), kCharacterSet), GfxFreeFont);
    BitmapPtr sprite = makeNoise(20, 20);
    BitmapPtr erase(GfxCreateBitmap(20, 20, GfxGetScreenPixel(10, 10)), GfxFreeBitmap);
    BitmapPtr picture = makeNoise(200, 150);
    if (!font || !sprite || !erase || !picture) {
        state.SkipWithError("no memory for the assets");
        return;
    }
    CopyingTarget target;
    g_pGfxPresentationWnd = &target;

    int d = 0, previous = 0, x = 620;
    char number[16];
    for (auto _ : state) {
        GfxDrawBitmap(previous, previous, erase.get());
        ++d;
        GfxDrawBitmap(d, d, sprite.get());
        previous = d;
        if (d > 250)
            d = 0;
        GfxDrawText(font.get(), 200, 200, "Wyvrel");
        std::snprintf(number, sizeof number, "%d", x);
        GfxDrawText(font.get(), 200, 100, number);
        GfxDrawBitmap(x, 200, picture.get());
        if (--x == 0)
            x = 620;
        GfxFlush();
    }
    g_pGfxPresentationWnd = nullptr;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kScreenPixels) * 4);
}
BENCHMARK(BM_PreviewFrame);

void BM_CreateFont79(benchmark::State& state)
{
    BitmapPtr strip = makeStrip();
    for (auto _ : state) {
        GfxFont* font = GfxCreateFont(strip.get(), kCharacterSet);
        benchmark::DoNotOptimize(font);
        state.PauseTiming();
        GfxFreeFont(font);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateFont79);

} // namespace

BENCHMARK_MAIN();
