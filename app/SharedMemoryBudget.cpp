/*
 * Lends out a fixed number of bytes under one mutex, giving each caller a ticket so that Take
 * blocks until its turn has come.
 */
#include "SharedMemoryBudget.h"

#include <algorithm>

SharedMemoryBudget::Share& SharedMemoryBudget::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        other.m_budget = nullptr;
    }
    return *this;
}

void SharedMemoryBudget::Share::Reset()
{
    if (m_budget)
        m_budget->GiveBack(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

SharedMemoryBudget::Share SharedMemoryBudget::Take(std::uint64_t bytes)
{
    // Without this cap a request above the total would wait for ever and hold up everyone behind
    // it.
    bytes = std::min(bytes, m_total);
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    // With 30 bytes free, ticket 4 wanting 50 waits, and so does ticket 5 wanting 10.
    m_changed.wait(lock, [&] { return ticket == m_serving && m_free >= bytes; });
    m_free -= bytes;
    ++m_serving;
    lock.unlock();
    // The next in line may fit in what is left.
    m_changed.notify_all();
    return Share(*this, bytes);
}

void SharedMemoryBudget::GiveBack(std::uint64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_free += bytes;
    }
    m_changed.notify_all();
}
