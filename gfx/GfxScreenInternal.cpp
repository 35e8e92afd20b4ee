#include "GfxScreenInternal.h"

#include "DibSurface.h"
#include "GfxPresentationTarget.h"

#include <new>

CDibSurface* g_pGfxScreen = nullptr;
GfxPresentationTarget* g_pGfxPresentationWnd = nullptr;

namespace {

// Before the first GfxInitScreen, or when its store could not be had, there
// are no pixels to draw on, read or show.
bool screenHasPixels()
{
    return g_pGfxScreen && g_pGfxScreen->Pixels();
}

} // namespace

int GfxInitScreenInternal(int /*width*/, int /*height*/)
{
    // The old screen goes first, so that its store is free for the new one.
    delete g_pGfxScreen;
    g_pGfxScreen = new (std::nothrow) CDibSurface;
    if (!g_pGfxScreen)
        return 0;
    return g_pGfxScreen->Create(kGfxScreenWidth, kGfxScreenHeight);
}

GfxColor GfxGetScreenPixelInternal(int x, int y)
{
    if (!screenHasPixels())
        return 0;
    return g_pGfxScreen->GetPixel(x, y);
}

void GfxDrawBitmapInternal(int x, int y, const GfxBitmap* bitmap)
{
    if (!screenHasPixels() || !bitmap)
        return;
    const CDibSurface& source = *bitmap->surface;
    if (bitmap->keyEnabled != 0) {
        GfxColor key = bitmap->keyColor;
        g_pGfxScreen->BlitKeyed(source, x, y, int(key & 0xFF), int((key >> 8) & 0xFF), int((key >> 16) & 0xFF));
    } else {
        g_pGfxScreen->Blit(source, x, y);
    }
}

void GfxFillScreenInternal(GfxColor colour)
{
    if (!screenHasPixels())
        return;
    g_pGfxScreen->Fill(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

void GfxFlushInternal()
{
    if (!g_pGfxPresentationWnd || !screenHasPixels())
        return;
    g_pGfxScreen->Present(*g_pGfxPresentationWnd, 0, 0);
}
