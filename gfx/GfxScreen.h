// The emulated display: one 720 × 576 screen that bitmaps and text are drawn
// onto, shown in the registered presentation target by GfxFlush.
#pragma once

#include "GfxBitmap.h"

class CDibSurface;
class GfxPresentationTarget;

inline constexpr int kGfxScreenWidth = 720;
inline constexpr int kGfxScreenHeight = 576;

// The screen; null until GfxInitScreen. Owned by the library.
extern CDibSurface* g_pGfxScreen;

// Where GfxFlush shows the screen; null while nothing is registered. The
// window that shows the screen sets it to itself and must outlive every flush.
extern GfxPresentationTarget* g_pGfxPresentationWnd;

// Makes a new, black 720 × 576 screen whatever width and height say, and
// releases the one it replaces. Returns 1, or 0 when its pixels cannot be had
// (the screen then has none and every operation on it does nothing).
int GfxInitScreen(int width, int height);

// One screen pixel. No position test: callers keep 0 ≤ x < 720, 0 ≤ y < 576.
// 0 while the screen has no pixels.
GfxColor GfxGetScreenPixel(int x, int y);

// Copies bitmap with its top-left pixel at (x, y), clipped at every edge. With
// keyEnabled set, pixels equal to keyColor (bits 24-31 aside) are skipped.
// A null bitmap draws nothing.
void GfxDrawBitmap(int x, int y, const GfxBitmap* bitmap);

// Every screen pixel becomes colour (bits 24-31 ignored).
void GfxFillScreen(GfxColor colour);

// Hands the whole screen, unscaled, to the presentation target at (0, 0).
// Does nothing while no target is registered or the screen has no pixels.
void GfxFlush();
