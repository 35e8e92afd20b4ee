/*
 * Passes each public font call straight on to the internal layer, which cuts, measures and draws.
 */
#include "GfxFont.h"

#include "GfxFontInternal.h"

GfxFont* GfxCreateFont(const GfxBitmap* strip, const char* characterSet)
{
    return GfxCreateFontInternal(strip, characterSet);
}

void GfxFreeFont(GfxFont* font)
{
    GfxFreeFontInternal(font);
}

int GfxGetFontMeanWidth(const GfxBitmap* strip, const char* characterSet)
{
    return GfxGetFontMeanWidthInternal(strip, characterSet);
}

int GfxTextWidth(const GfxFont* font, const char* text)
{
    // With maxWidth 10 and spacing 1, "abc" measures 33, whatever its glyphs' own widths.
    return GfxTextWidthInternal(font, text);
}

void GfxDrawText(const GfxFont* font, int x, int y, const char* text)
{
    GfxDrawTextInternal(font, x, y, text);
}
