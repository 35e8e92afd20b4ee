#include "BatchConverter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

// The state the workers and the calling thread share, under one lock.
class Schedule {
public:
    Schedule(std::size_t count, std::size_t window, const BatchConverter::MustFollow& mustFollow)
        : m_done(window, Done::No), m_window(window), m_count(count), m_mustFollow(mustFollow)
    {
    }

    enum class Done : unsigned char { No, Yes, OnCaller };

    // The next file for a worker, or false once none is left. Waits while
    // the window of files converted but not taken is full, and while the
    // next file reads what an earlier one writes and that is not yet in place
    // (the files before it are all handed out, so that one will come).
    bool NextForWorker(std::size_t& index)
    {
        std::unique_lock lock(m_mutex);
        std::optional<std::size_t> follows;
        std::size_t asked = m_count; // the file follows was asked for
        m_roomChanged.wait(lock, [&] {
            if (m_next >= m_count)
                return true;
            if (m_next >= m_taken + m_window)
                return false;
            if (asked != m_next) {
                asked = m_next;
                follows = m_mustFollow ? m_mustFollow(m_next) : std::nullopt;
            }
            return !follows || *follows < m_taken;
        });
        if (m_next >= m_count)
            return false;
        index = m_next++;
        return true;
    }

    void Finished(std::size_t index, bool here)
    {
        {
            std::lock_guard lock(m_mutex);
            m_done[index % m_window] = here ? Done::Yes : Done::OnCaller;
        }
        m_doneChanged.notify_all();
    }

    // Waits until file index has been converted or handed back.
    Done WaitFor(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait(lock, [&] { return m_done[index % m_window] != Done::No; });
        return m_done[index % m_window];
    }

    void Taken(std::size_t index)
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken = index + 1;
            m_done[index % m_window] = Done::No; // the slot's next file
        }
        m_roomChanged.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_roomChanged;
    std::condition_variable m_doneChanged;
    std::vector<Done> m_done; // a ring: file index at index % m_window
    std::size_t m_window;
    std::size_t m_count;
    const BatchConverter::MustFollow& m_mustFollow;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
};

} // namespace

unsigned BatchConverter::DefaultJobs()
{
    // The cores this process may run on (taskset, a container's cpuset): a
    // system call, where the count of the machine's cores reads a file.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return unsigned(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned BatchConverter::ThreadsForFile(std::size_t index, std::size_t count) const
{
    const std::size_t after = index < count ? count - 1 - index : 0; // files still to start after this one
    return after >= m_jobs ? 1u : unsigned(m_jobs - after);
}

std::size_t BatchConverter::MaxPending(std::size_t count) const
{
    const std::size_t workers = std::min<std::size_t>(m_jobs, count);
    return workers <= 1 ? 1 : workers + 1;
}

void BatchConverter::Run(std::size_t count, const Convert& convert, const Take& take, const MustFollow& mustFollow) const
{
    const unsigned workers = unsigned(std::min<std::size_t>(m_jobs, count));
    if (workers <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            convert(index, Thread::Caller);
            take(index);
        }
        return;
    }

    Schedule schedule(count, MaxPending(count), mustFollow);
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
