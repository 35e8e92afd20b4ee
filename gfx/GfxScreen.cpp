/*
 * Hands each public screen call on to the internal layer.
 */
#include "GfxScreen.h"

#include "GfxScreenInternal.h"

int GfxInitScreen(int width, int height)
{
    // The old screen is freed first, so a failure loses its picture too.
    return GfxInitScreenInternal(width, height);
}

GfxColor GfxGetScreenPixel(int x, int y)
{
    return GfxGetScreenPixelInternal(x, y);
}

void GfxDrawBitmap(int x, int y, const GfxBitmap* bitmap)
{
    GfxDrawBitmapInternal(x, y, bitmap);
}

void GfxFillScreen(GfxColor colour)
{
    GfxFillScreenInternal(colour);
}

void GfxFlush()
{
    GfxFlushInternal();
}
