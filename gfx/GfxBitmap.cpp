/*
 * Forwards each public bitmap call, arguments and result unchanged, to its counterpart in the
 * internal layer.
 */
#include "GfxBitmap.h"

#include "GfxBitmapInternal.h"

GfxBitmap* GfxCreateBitmap(int width, int height, GfxColor fill)
{
    return GfxCreateBitmapInternal(width, height, fill);
}

void GfxFreeBitmap(GfxBitmap* bitmap)
{
    GfxFreeBitmapInternal(bitmap);
}

void GfxSetPixel(GfxBitmap* bitmap, int x, int y, GfxColor colour)
{
    GfxSetPixelInternal(bitmap, x, y, colour);
}

GfxColor GfxGetPixel(const GfxBitmap* bitmap, int x, int y)
{
    return GfxGetPixelInternal(bitmap, x, y);
}

GfxPixelRows GfxGetBitmapRows(GfxBitmap* bitmap)
{
    // The rows point into the bitmap's own store, so they die with it in GfxFreeBitmap.
    return GfxGetBitmapRowsInternal(bitmap);
}
