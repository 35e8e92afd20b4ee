#include "GfxBitmapInternal.h"

#include "DibSurface.h"

#include <algorithm>
#include <new>

GfxBitmap* GfxCreateBitmapInternal(int width, int height, GfxColor fill)
{
    if (width < 0 || height < 0)
        return nullptr;
    auto* bitmap = new (std::nothrow) GfxBitmap{width, height, 0, 0, nullptr};
    if (!bitmap)
        return nullptr;
    bitmap->surface = new (std::nothrow) CDibSurface;
    if (!bitmap->surface) {
        delete bitmap;
        return nullptr;
    }
    if (width == 0 || height == 0)
        return bitmap; // a record of that size with no pixels
    if (!bitmap->surface->Create(width, height)) {
        GfxFreeBitmapInternal(bitmap);
        return nullptr;
    }
    // A new store is all zero already; other colours are written as whole words
    // whose fourth byte is 0, as SetPixel on every pixel would leave them.
    std::uint32_t word = GfxColorToPixelWord(fill);
    if (word != 0)
        std::fill_n(bitmap->surface->Pixels(), std::size_t(width) * std::size_t(height), word);
    return bitmap;
}

void GfxFreeBitmapInternal(GfxBitmap* bitmap)
{
    if (!bitmap)
        return;
    delete bitmap->surface; // releases the pixel store
    delete bitmap;
}

void GfxSetPixelInternal(GfxBitmap* bitmap, int x, int y, GfxColor colour)
{
    bitmap->surface->SetPixel(x, y, colour);
}

GfxColor GfxGetPixelInternal(const GfxBitmap* bitmap, int x, int y)
{
    return bitmap->surface->GetPixel(x, y);
}

GfxPixelRows GfxGetBitmapRowsInternal(GfxBitmap* bitmap)
{
    CDibSurface* surface = bitmap->surface;
    return GfxPixelRows{surface->Pixels(), surface->Width(), surface->Height(), std::size_t(surface->Width())};
}
