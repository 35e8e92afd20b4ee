// The preview's worker: plays the animation on the emulated screen and shows
// every frame in the registered presentation target, until it is asked to stop.
#pragma once

#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"

#include <atomic>

// Set to ask the worker to stop; read before the first frame and after each.
extern std::atomic<bool> g_bStopPreview;

// The assets the worker draws and, when it stops, frees (and sets back to
// null). Written by the starting thread before the worker starts; from then on
// only the worker touches them. Null when the file gave nothing.
extern GfxFont* g_pPreviewFont;
extern GfxBitmap* g_pPreviewBackdrop;
extern GfxBitmap* g_pPreviewMovingPicture;

// The worker's procedure. parameter is the PreviewPacer that spaces the
// frames out, or null for frames one after the other without a pause. Frames
// are composed and flushed until g_bStopPreview is set; then the assets, the
// sprite and the erase square are freed and the screen is filled black (not
// shown). Always returns 0.
unsigned PreviewDemoThread(void* parameter);
