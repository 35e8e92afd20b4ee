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

// Copies columns [start, end) of the strip into ch's glyph and counts the run
// in the mean and the widest run. False when the glyph cannot be had.
bool finishGlyph(GfxFont& font, const GfxBitmap* strip, unsigned char ch, int end, int& meanWidth, int& widest)
{
    const int start = font.glyphStarts[ch];
    const int width = end - start;
    font.advances[ch] = width;
    // A running halving mean: later runs weigh more. The gap and the blank
    // glyph are sized from it, so it must be exactly this and not the average.
    meanWidth = meanWidth == 0 ? width : (meanWidth + width) / 2;
    widest = std::max(widest, width);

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

    const int width = strip->width;
    const int height = strip->height;
    const auto* set = reinterpret_cast<const unsigned char*>(characterSet);
    const std::size_t setLength = std::strlen(characterSet);
    // A strip without pixels has no top-left pixel; with no rows every column
    // is background anyway, so any colour does.
    const GfxColor background = width > 0 && height > 0 ? GfxGetPixel(strip, 0, 0) : 0;

    int meanWidth = 0;
    int widest = 0;
    std::size_t j = 0;
    bool runOpen = false;
    for (int i = 0; i < width; ++i) {
        // Columns after the last character's run are never looked at.
        if (j >= setLength)
            break;
        const unsigned char ch = set[j];
        const bool ink = isInkColumn(strip, i, background);
        if (!runOpen && ink) {
            runOpen = true;
            font->glyphStarts[ch] = i;
        } else if (runOpen && !ink) {
            runOpen = false;
            if (!finishGlyph(*font, strip, ch, i, meanWidth, widest))
                return nullptr;
            ++j;
        }
    }
    // A run that reaches the right edge still belongs to its character.
    if (runOpen && !finishGlyph(*font, strip, set[j], width, meanWidth, widest))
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
