// The memory that the conversions of one run share, whatever number of them
// run at once: each takes its share before it decodes and gives it back when
// its output no longer needs it, so that the process stays within the total.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class SharedMemoryBudget {
public:
    explicit SharedMemoryBudget(std::uint64_t total) : m_total(total), m_free(total) {}
    SharedMemoryBudget(const SharedMemoryBudget&) = delete;
    SharedMemoryBudget& operator=(const SharedMemoryBudget&) = delete;

    // Bytes taken from the budget until the share is destroyed or reset.
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) { other.m_budget = nullptr; }
        Share& operator=(Share&& other) noexcept;
        ~Share() { Reset(); }

        std::uint64_t Bytes() const { return m_budget ? m_bytes : 0; }
        // Gives the bytes back.
        void Reset();

    private:
        friend class SharedMemoryBudget;
        Share(SharedMemoryBudget& budget, std::uint64_t bytes) : m_budget(&budget), m_bytes(bytes) {}
        SharedMemoryBudget* m_budget = nullptr;
        std::uint64_t m_bytes = 0;
    };

    // Takes bytes (at most the total: what wants more gets the whole budget
    // and keeps within it), waiting until that much is free. Shares are
    // granted in the order they were asked for, so that a large one is not
    // passed over for ever by small ones.
    Share Take(std::uint64_t bytes);

    std::uint64_t Total() const { return m_total; }
    // How many shares have been asked for and not yet granted.
    std::uint64_t Waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_nextTicket - m_serving;
    }

private:
    void GiveBack(std::uint64_t bytes);

    const std::uint64_t m_total;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_free;
    std::uint64_t m_nextTicket = 0; // the next caller's place in line
    std::uint64_t m_serving = 0;    // the place whose turn it is
};
