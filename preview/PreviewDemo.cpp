#include "PreviewDemo.h"

#include "PreviewComposer.h"
#include "PreviewPacer.h"

#include "gfx/GfxScreen.h"

std::atomic<bool> g_bStopPreview{false};
GfxFont* g_pPreviewFont = nullptr;
GfxBitmap* g_pPreviewBackdrop = nullptr;
GfxBitmap* g_pPreviewMovingPicture = nullptr;

unsigned PreviewDemoThread(void* parameter)
{
    auto* pacer = static_cast<PreviewPacer*>(parameter);
    {
        PreviewComposer composer({g_pPreviewFont, g_pPreviewBackdrop, g_pPreviewMovingPicture});
        while (!g_bStopPreview.load()) {
            composer.ComposeFrame();
            GfxFlush();
            if (pacer)
                pacer->WaitForNextFrame();
        }
    }
    // The composer has freed them: no pointer to freed memory is left behind
    // for a later start.
    g_pPreviewFont = nullptr;
    g_pPreviewBackdrop = nullptr;
    g_pPreviewMovingPicture = nullptr;
    return 0;
}
