// The layer behind the public bitmap functions: the only code that touches
// a bitmap's CDibSurface. Each function has the signature of its public name.
#pragma once

#include "GfxBitmap.h"

GfxBitmap* GfxCreateBitmapInternal(int width, int height, GfxColor fill);
void GfxFreeBitmapInternal(GfxBitmap* bitmap);
void GfxSetPixelInternal(GfxBitmap* bitmap, int x, int y, GfxColor colour);
GfxColor GfxGetPixelInternal(const GfxBitmap* bitmap, int x, int y);
GfxPixelRows GfxGetBitmapRowsInternal(GfxBitmap* bitmap);
