// The layer behind the public font functions. Each function has the signature
// of its public name.
#pragma once

#include "GfxFont.h"

GfxFont* GfxCreateFontInternal(const GfxBitmap* strip, const char* characterSet);
void GfxFreeFontInternal(GfxFont* font);
int GfxGetFontMeanWidthInternal(const GfxBitmap* strip, const char* characterSet);
int GfxTextWidthInternal(const GfxFont* font, const char* text);
void GfxDrawTextInternal(const GfxFont* font, int x, int y, const char* text);
