#include "PreviewThread.h"

#include "PreviewDemo.h"

#include "gfx/GfxScreen.h"

#include <system_error>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

// One step below normal: the window stays responsive while the worker draws.
// On Linux a thread's priority is its own nice value; raising it by one needs
// no privilege. A failure leaves the thread at normal priority, which is harmless.
void lowerCurrentThreadPriority()
{
#ifdef __linux__
    const id_t thread = id_t(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, nice + 1);
#endif
}

void freeAssets(const PreviewAssets& assets)
{
    GfxFreeFont(assets.font);
    GfxFreeBitmap(assets.backdrop);
    GfxFreeBitmap(assets.movingPicture);
}

} // namespace

bool PreviewThread::Start(const PreviewAssets& assets)
{
    if (IsRunning()) {
        freeAssets(assets);
        return false;
    }
    g_pPreviewFont = assets.font;
    g_pPreviewBackdrop = assets.backdrop;
    g_pPreviewMovingPicture = assets.movingPicture;
    // A preview started again after a stop must not stop before its first frame.
    g_bStopPreview = false;
    m_pacer.Reset();
    try {
        m_thread = std::thread([this] {
            lowerCurrentThreadPriority();
            PreviewDemoThread(&m_pacer);
        });
    } catch (const std::system_error&) {
        // Nobody else will ever free them.
        freeAssets(assets);
        g_pPreviewFont = nullptr;
        g_pPreviewBackdrop = nullptr;
        g_pPreviewMovingPicture = nullptr;
        return false;
    }
    return true;
}

void PreviewThread::Stop()
{
    if (!IsRunning())
        return;
    g_bStopPreview = true;
    m_pacer.Wake();
    m_thread.join();
}
