// Spaces the preview's frames out in time, and lets a stop request cut the
// pause short so that closing the window never waits for a whole frame period.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// 50 frames a second, the frame rate of a 720 × 576 display.
inline constexpr std::chrono::nanoseconds kPreviewFramePeriod = std::chrono::milliseconds(20);

class PreviewPacer {
public:
    explicit PreviewPacer(std::chrono::nanoseconds period = kPreviewFramePeriod)
        : m_period(period)
    {
    }

    // Worker side: returns when the next frame is due, or at once after Wake.
    // A frame that is late by more than a period moves the schedule on rather
    // than being followed by a burst of frames that catch up.
    void WaitForNextFrame();

    // Any thread: ends the pause in progress and every later one.
    void Wake();

    // Makes the pacer wait again, for a new run of frames. Not while a
    // worker uses it.
    void Reset();

private:
    using Clock = std::chrono::steady_clock;

    const std::chrono::nanoseconds m_period;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    Clock::time_point m_nextFrame{}; // worker only; epoch before the first frame
};
