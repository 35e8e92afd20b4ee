// The worker on its own thread, handing frames to a store on the test's
// thread, as a window would receive them.
#include "PreviewTestAssets.h"

#include "preview/PreviewDemo.h"
#include "preview/PreviewFrameStore.h"
#include "preview/PreviewPacer.h"
#include "preview/PreviewThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace previewtest;

namespace {

class PreviewWorker : public testing::Test {
protected:
    void SetUp() override { g_pGfxPresentationWnd = &m_store; }
    void TearDown() override
    {
        m_thread.Stop();
        g_pGfxPresentationWnd = nullptr;
    }

    // Waits until count frames have been handed over since the test began.
    bool waitForFrames(std::uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_frameArrived.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames >= count; });
    }
    std::uint64_t frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

    std::mutex m_mutex;
    std::condition_variable m_frameArrived;
    std::uint64_t m_frames = 0;
    PreviewFrameStore m_store{[this] {
        {
            std::lock_guard lock(m_mutex);
            ++m_frames;
        }
        m_frameArrived.notify_all();
    }};
    PreviewThread m_thread;
};

// The frame's pixel at (x, y) as the screen held it.
GfxColor pixelOf(const PreviewFrameStore::Frame& frame, int x, int y)
{
    return GfxPixelWordToColor(frame.pixels[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)]);
}

} // namespace

TEST_F(PreviewWorker, FramesReachTheTargetUntilStopped)
{
    PreviewAssets assets = makeAssets();
    const GfxColor spriteCorner = GfxRgb(40, 15, 2);
    ASSERT_TRUE(m_thread.Start(assets));
    EXPECT_TRUE(m_thread.IsRunning());
    ASSERT_TRUE(waitForFrames(3));

    const auto frame = m_store.LatestFrame();
    ASSERT_NE(frame.pixels, nullptr);
    EXPECT_EQ(frame.width, kGfxScreenWidth);
    EXPECT_EQ(frame.height, kGfxScreenHeight);
    EXPECT_EQ(frame.x, 0);
    EXPECT_EQ(frame.y, 0);
    // Frame n shows the sprite at diagonal place n (the serial counts frames).
    const int place = int((frame.serial - 1) % 251) + 1;
    EXPECT_EQ(pixelOf(frame, place, place), spriteCorner);
    EXPECT_EQ(frame.pixels[0] >> 24, 0xFFu);

    m_thread.Stop();
    EXPECT_FALSE(m_thread.IsRunning());
    // The tear-down freed the assets (the leak checker sees any it did not),
    // forgot them and blackened the screen without showing it.
    EXPECT_EQ(g_pPreviewFont, nullptr);
    EXPECT_EQ(g_pPreviewBackdrop, nullptr);
    EXPECT_EQ(g_pPreviewMovingPicture, nullptr);
    EXPECT_TRUE(filledWith(0, 0, kGfxScreenWidth, kGfxScreenHeight, 0));
    // The black screen was not shown: the target keeps the last frame.
    const auto last = m_store.LatestFrame();
    EXPECT_EQ(last.serial, frames());
    const int lastPlace = int((last.serial - 1) % 251) + 1;
    EXPECT_EQ(pixelOf(last, lastPlace, lastPlace), spriteCorner);
}

TEST_F(PreviewWorker, ReaderPollingMeetsWholeFrames)
{
    // A window paints whenever it likes, with nothing but the store between it
    // and the worker: every frame it meets must be whole.
    ASSERT_TRUE(m_thread.Start(makeAssets()));
    std::uint64_t last = 0;
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < 8 && std::chrono::steady_clock::now() < deadline) {
        const auto frame = m_store.LatestFrame();
        if (!frame.pixels || frame.serial == last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        last = frame.serial;
        ++seen;
        const int place = int((frame.serial - 1) % 251) + 1;
        ASSERT_EQ(pixelOf(frame, place, place), GfxRgb(40, 15, 2)) << frame.serial;
        ASSERT_EQ(pixelOf(frame, place - 1, place - 1), 0u) << frame.serial;
        ASSERT_TRUE(frame.serial < 2 || pixelOf(frame, place + 18, place - 1) == 0u) << frame.serial;
    }
    EXPECT_EQ(seen, 8);
}

TEST_F(PreviewWorker, StartsAgainAfterAStop)
{
    // As a window created and closed again and again would.
    for (int run = 1; run <= 50; ++run) {
        ASSERT_TRUE(m_thread.Start(makeAssets(run % 2 == 0, run % 3 == 0, run % 5 == 0))) << run;
        ASSERT_TRUE(waitForFrames(std::uint64_t(run))) << run;
        m_thread.Stop();
    }
}

TEST_F(PreviewWorker, OneWorkerAtATime)
{
    ASSERT_TRUE(m_thread.Start(makeAssets()));
    // A second start is refused and frees what it was given.
    EXPECT_FALSE(m_thread.Start(makeAssets()));
    EXPECT_TRUE(m_thread.IsRunning());
}

TEST_F(PreviewWorker, StopWithoutStartDoesNothing)
{
    m_thread.Stop();
    EXPECT_FALSE(m_thread.IsRunning());
}

TEST(PreviewPacer, WakeEndsThePauseAtOnce)
{
    PreviewPacer pacer(std::chrono::hours(1));
    pacer.Wake();
    pacer.WaitForNextFrame(); // would hang for an hour otherwise
    pacer.WaitForNextFrame();
}

TEST(PreviewDemoThread, UnpacedWorkerStopsWhenAsked)
{
    // Without a pacer the frames follow one another at once, as the benchmark
    // runs them; the flag alone stops the worker.
    g_pPreviewFont = makeFont();
    g_bStopPreview = false;
    unsigned result = 1;
    std::thread worker([&] { result = PreviewDemoThread(nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_bStopPreview = true;
    worker.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g_pPreviewFont, nullptr);
}
