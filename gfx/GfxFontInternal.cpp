#include "GfxFontInternal.h"

#include "GfxScreen.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct FontDeleter {
    void operator()(GfxFont* font) const { GfxFreeFontInternal(font); }
};
using FontPtr = std::unique_ptr<GfxFont, FontDeleter>;

bool isInkColumn(const GfxBitmap* strip, int column, GfxColor background)
{
    for (int row = 0; row < strip->height; ++row) {
        if (GfxGetPixel(strip, column, row) != background)
            return true;
    }
    return false;
}

// The font's own bitmaps replace what an entry held before (a byte twice in
// the set, the space's run), so nothing is left behind.
void replaceBitmap(GfxBitmap*& slot, GfxBitmap* bitmap)
{
    GfxFreeBitmap(slot);
    slot = bitmap;
}

// The colour of the strip's top-left pixel. A strip without pixels has none;
// with no rows every column is background anyway, so any colour does.
GfxColor stripBackground(const GfxBitmap* strip)
{
    return strip->width > 0 && strip->height > 0 ? GfxGetPixel(strip, 0, 0) : 0;
}

// The running halving mean of the run widths: later runs weigh more. The gap
// and the blank glyph are sized from it, so it must be exactly this and not
// the average.
int nextMeanWidth(int meanWidth, int width)
{
    return meanWidth == 0 ? width : (meanWidth + width) / 2;
}

// Walks the strip's runs of ink columns as a font is cut from it: each run goes
// to the next character of the set, and the walk stops once every character
// has its run; a run that reaches the right edge still counts. onRun(ch,
// start, end) gets columns [start, end) for ch; false from it ends the walk
// with false.
template <typename OnRun>
bool forEachGlyphRun(const GfxBitmap* strip, const char* characterSet, OnRun onRun)
{
    const int width = strip->width;
    const auto* set = reinterpret_cast<const unsigned char*>(characterSet);
    const std::size_t setLength = std::strlen(characterSet);
    const GfxColor background = stripBackground(strip);

    std::size_t j = 0;
    int runStart = -1;
    for (int i = 0; i < width; ++i) {
        // Columns after the last character's run are never looked at.
        if (j >= setLength)
            break;
        const bool ink = isInkColumn(strip, i, background);
        if (runStart < 0 && ink) {
            runStart = i;
        } else if (runStart >= 0 && !ink) {
            if (!onRun(set[j], runStart, i))
                return false;
            runStart = -1;
            ++j;
        }
    }
    return runStart < 0 || onRun(set[j], runStart, width);
}

// Copies columns [start, end) of the strip into ch's glyph. False when the
// glyph cannot be had.
bool cutGlyph(GfxFont& font, const GfxBitmap* strip, unsigned char ch, int start, int end)
{
    const int width = end - start;
    font.glyphStarts[ch] = start;
    font.advances[ch] = width;
    GfxBitmap* glyph = GfxCreateBitmap(width, strip->height, 0);
    if (!glyph)
        return false;
    for (int l = 0; l < width; ++l)
        for (int m = 0; m < strip->height; ++m)
            GfxSetPixel(glyph, l, m, GfxGetPixel(strip, start + l, m));
    replaceBitmap(font.glyphs[ch], glyph);
    return true;
}

} // namespace

GfxFont* GfxCreateFontInternal(const GfxBitmap* strip, const char* characterSet)
{
    if (!strip)
        return nullptr;
    if (!characterSet)
        characterSet = "";
    // Value-initialised: every glyph null, every advance and start 0, transparentSpacing 0.
    FontPtr font(new (std::nothrow) GfxFont{});
    if (!font)
        return nullptr;

    const int height = strip->height;
    const GfxColor background = stripBackground(strip);

    int meanWidth = 0;
    int widest = 0;
    const bool cut = forEachGlyphRun(strip, characterSet, [&](unsigned char ch, int start, int end) {
        meanWidth = nextMeanWidth(meanWidth, end - start);
        widest = std::max(widest, end - start);
        return cutGlyph(*font, strip, ch, start, end);
    });
    if (!cut)
        return nullptr;

    // The space is always blank, whatever its own run held.
    const int blankWidth = meanWidth - meanWidth / 2;
    GfxBitmap* blank = GfxCreateBitmap(blankWidth, height, background);
    if (!blank)
        return nullptr;
    replaceBitmap(font->glyphs[kGfxFontSpace], blank);
    font->advances[kGfxFontSpace] = blankWidth;

    font->spacing = meanWidth / 10;
    font->spacingBitmap = GfxCreateBitmap(font->spacing, height, background);
    if (!font->spacingBitmap)
        return nullptr;
    font->maxWidth = widest;
    font->height = height;
    return font.release();
}

int GfxGetFontMeanWidthInternal(const GfxBitmap* strip, const char* characterSet)
{
    if (!strip)
        return 0;
    int meanWidth = 0;
    forEachGlyphRun(strip, characterSet ? characterSet : "", [&meanWidth](unsigned char, int start, int end) {
        meanWidth = nextMeanWidth(meanWidth, end - start);
        return true;
    });
    return meanWidth;
}

void GfxFreeFontInternal(GfxFont* font)
{
    if (!font)
        return;
    for (GfxBitmap* glyph : font->glyphs)
        GfxFreeBitmap(glyph);
    GfxFreeBitmap(font->spacingBitmap);
    delete font;
}

int GfxTextWidthInternal(const GfxFont* font, const char* text)
{
    // 64 bits, so that a long text cannot wrap into a small or negative width.
    const std::int64_t pitch = std::int64_t(font->maxWidth) + font->spacing;
    return int(std::min<std::int64_t>(std::int64_t(std::strlen(text)) * pitch, INT_MAX));
}

void GfxDrawTextInternal(const GfxFont* font, int x, int y, const char* text)
{
    // Advances are never negative, so once the pen has passed the screen's
    // right edge nothing further can show; stopping there also keeps the pen
    // within int.
    std::int64_t pen = x;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p && pen < kGfxScreenWidth; ++p) {
        const unsigned char ch = *p;
        if (font->glyphs[ch])
            GfxDrawBitmap(int(pen), y, font->glyphs[ch]);
        pen += font->advances[ch];
        if (font->transparentSpacing != 1 && pen < kGfxScreenWidth)
            GfxDrawBitmap(int(pen), y, font->spacingBitmap);
        pen += font->spacing;
    }
}
