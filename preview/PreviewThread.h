// Starts and stops the preview's worker thread.
//
// A window that shows the preview registers a PreviewFrameStore as
// g_pGfxPresentationWnd, calls Start(LoadPreviewAssets(app)), paints the store's
// LatestFrame() whenever the store says a frame is ready, and calls Stop()
// before the store goes.
#pragma once

#include "PreviewComposer.h"
#include "PreviewPacer.h"

#include <thread>

class PreviewThread {
public:
    PreviewThread() = default;
    // Stops the worker if it runs.
    ~PreviewThread() { Stop(); }
    PreviewThread(const PreviewThread&) = delete;
    PreviewThread& operator=(const PreviewThread&) = delete;

    // Hands the assets to the worker (through g_pPreviewFont and the picture
    // variables), clears g_bStopPreview and starts PreviewDemoThread one step
    // below normal priority, paced at 50 frames a second. The presentation
    // target must be registered before and stay alive until Stop returns.
    // Returns false, with the assets freed, when no thread could be started
    // or one is running already.
    bool Start(const PreviewAssets& assets);

    // Sets g_bStopPreview, cuts the worker's pause short and waits for it to
    // finish its frame and its tear-down. Does nothing when no worker runs.
    void Stop();

    bool IsRunning() const { return m_thread.joinable(); }

private:
    PreviewPacer m_pacer;
    std::thread m_thread;
};
