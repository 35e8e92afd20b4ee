/*
 * Sleeps until a deadline that moves on by one period per frame, or until woken.
 */
#include "PreviewPacer.h"

void PreviewPacer::WaitForNextFrame()
{
    const Clock::time_point now = Clock::now();
    // With a 20 ms period, a frame 5 ms late waits 15 ms; one 25 ms late waits 20.
    if (m_nextFrame == Clock::time_point{} || now - m_nextFrame > m_period)
        m_nextFrame = now;
    m_nextFrame += m_period;

    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, m_nextFrame, [this] { return m_woken; });
}

void PreviewPacer::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void PreviewPacer::Reset()
{
    std::lock_guard lock(m_mutex);
    m_woken = false;
    m_nextFrame = Clock::time_point{};
}
