#include "BatchConverter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The state the workers and the calling thread share, under one lock.
class Schedule {
public:
    Schedule(std::size_t count, std::size_t window) : m_done(count, Done::No), m_window(window), m_count(count) {}

    enum class Done : unsigned char { No, Yes, OnCaller };

    // The next file for a worker, or false once none is left. Waits while
    // the window of files converted but not taken is full.
    bool NextForWorker(std::size_t& index)
    {
        std::unique_lock lock(m_mutex);
        m_roomChanged.wait(lock, [&] { return m_next >= m_count || m_next < m_taken + m_window; });
        if (m_next >= m_count)
            return false;
        index = m_next++;
        return true;
    }

    void Finished(std::size_t index, bool here)
    {
        {
            std::lock_guard lock(m_mutex);
            m_done[index] = here ? Done::Yes : Done::OnCaller;
        }
        m_doneChanged.notify_all();
    }

    // Waits until file index has been converted or handed back.
    Done WaitFor(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [&] { return m_done[index] != Done::No; });
        return m_done[index];
    }

    void Taken(std::size_t index)
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken = index + 1;
        }
        m_roomChanged.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_roomChanged;
    std::condition_variable m_doneChanged;
    std::vector<Done> m_done;
    std::size_t m_window;
    std::size_t m_count;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
};

} // namespace

unsigned BatchConverter::DefaultJobs()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned BatchConverter::ThreadsForFile(std::size_t index, std::size_t count) const
{
    const std::size_t after = index < count ? count - 1 - index : 0; // files still to start after this one
    return after >= m_jobs ? 1u : unsigned(m_jobs - after);
}

void BatchConverter::Run(std::size_t count, const Convert& convert, const Take& take) const
{
    const unsigned workers = unsigned(std::min<std::size_t>(m_jobs, count));
    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            convert(index, Thread::Caller);
            take(index);
        }
        return;
    }

    Schedule schedule(count, std::size_t(workers) + 1);
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
            std::size_t index;
            while (schedule.NextForWorker(index))
                schedule.Finished(index, convert(index, Thread::Worker));
        });
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (schedule.WaitFor(index) == Schedule::Done::OnCaller)
            convert(index, Thread::Caller);
        take(index);
        schedule.Taken(index);
    }
    // The workers end on their own once every file is handed out; jthread joins them.
}
