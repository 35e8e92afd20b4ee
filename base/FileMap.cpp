#include "FileMap.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace base {

namespace {

// The maps the bus-error handler may repair. A signal handler can only reach
// data that exists before it runs, so the table is fixed: far more slots than
// files a program holds open at once (a picture and its data files per thread).
constexpr int kSlots = 64;

enum SlotState : int { kFree, kClaimed, kWatched };

// begin and end are read by the handler of any thread while another thread
// may be filling the slot for a new map; sequence, odd while they change,
// lets the handler take only a pair written by one watch.
struct WatchedMap {
    std::atomic<int> state{kFree};
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cutShort{false};
};

WatchedMap g_watchedMaps[kSlots];
struct sigaction g_previousBusAction;
std::uintptr_t g_pageSize = 4096;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the bus-error handler reads these atomics");

// Runs on the faulting thread. Only system calls and lock-free atomics here.
void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (WatchedMap& watched : g_watchedMaps) {
        // A slot watched now describes a map that is live now: the faulting
        // thread's own map cannot overlap it unless it is that map.
        if (watched.state.load(std::memory_order_acquire) != kWatched)
            continue;
        const std::uint32_t sequence = watched.sequence.load(std::memory_order_acquire);
        if (sequence & 1)
            continue;
        const std::uintptr_t begin = watched.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = watched.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // Refilled meanwhile: the pair may mix two maps, and zeros put over a
        // made-up range would wipe out memory that is not ours.
        if (watched.sequence.load(std::memory_order_relaxed) != sequence)
            continue;
        if (address < begin || address >= end)
            continue;
        // The file ends before this page now: zeros from here to the end of
        // the map, so that the reader goes on and finds out afterwards.
        const std::uintptr_t page = address & ~(g_pageSize - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            watched.cutShort.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a fault of ours (or one that cannot be repaired): what would have happened without us.
    if ((g_previousBusAction.sa_flags & SA_SIGINFO) && g_previousBusAction.sa_sigaction) {
        g_previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN) {
        g_previousBusAction.sa_handler(signal);
        return;
    }
    // The faulting access runs again on return and now meets the default action.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGBUS, &defaultAction, nullptr);
}

void installBusErrorHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

int watch(std::uintptr_t begin, std::uintptr_t end)
{
    for (int slot = 0; slot < kSlots; ++slot) {
        WatchedMap& watched = g_watchedMaps[slot];
        int expected = kFree;
        if (!watched.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire))
            continue;
        watched.sequence.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        watched.begin.store(begin, std::memory_order_relaxed);
        watched.end.store(end, std::memory_order_relaxed);
        watched.cutShort.store(false, std::memory_order_relaxed);
        watched.sequence.fetch_add(1, std::memory_order_release);
        watched.state.store(kWatched, std::memory_order_release);
        return slot;
    }
    return -1;
}

} // namespace

FileMap::FileMap(FileMap&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mappedSize(std::exchange(other.m_mappedSize, 0)), m_slot(std::exchange(other.m_slot, -1))
{
}

FileMap& FileMap::operator=(FileMap&& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_mappedSize, other.m_mappedSize);
    std::swap(m_slot, other.m_slot);
    return *this;
}

bool FileMap::map(int fd, std::size_t size, int& errorCode)
{
    unmap();
    installBusErrorHandler();
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        errorCode = errno;
        return false;
    }
    const std::size_t mappedSize = (size + g_pageSize - 1) & ~(g_pageSize - 1);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const int slot = watch(begin, begin + mappedSize);
    if (slot < 0) {
        munmap(data, size);
        errorCode = ENFILE;
        return false;
    }
    // Readahead in large steps, and pages behind the reader may go first.
    // (MADV_WILLNEED was slower on whole pictures, and would read padding.)
    madvise(data, size, MADV_SEQUENTIAL);
    m_data = static_cast<const std::uint8_t*>(data);
    m_size = size;
    m_mappedSize = mappedSize;
    m_slot = slot;
    return true;
}

void FileMap::unmap()
{
    if (!m_data)
        return;
    // No access can follow, so no fault can come between these two.
    g_watchedMaps[m_slot].state.store(kFree, std::memory_order_release);
    munmap(const_cast<std::uint8_t*>(m_data), m_mappedSize);
    m_data = nullptr;
    m_size = m_mappedSize = 0;
    m_slot = -1;
}

bool FileMap::wasCutShort() const
{
    return m_slot >= 0 && g_watchedMaps[m_slot].cutShort.load(std::memory_order_acquire);
}

} // namespace base
