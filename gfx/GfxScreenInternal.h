// The layer behind the public screen functions: the only code that touches the
// screen's CDibSurface. Each function has the signature of its public name.
#pragma once

#include "GfxScreen.h"

int GfxInitScreenInternal(int width, int height);
GfxColor GfxGetScreenPixelInternal(int x, int y);
void GfxDrawBitmapInternal(int x, int y, const GfxBitmap* bitmap);
void GfxFillScreenInternal(GfxColor colour);
void GfxFlushInternal();
