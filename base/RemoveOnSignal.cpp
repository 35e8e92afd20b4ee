#include "RemoveOnSignal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace base {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler can only reach memory that exists before it runs: the watches are
// a fixed table, more than the files a program writes at once.
constexpr int kWatches = 64;

enum WatchState : int { kFree, kFilling, kWatched, kRemoving };

struct Watch {
    std::atomic<int> state{kFree};
    int folderFd = -1;
    char name[NAME_MAX + 1] = {};
};

Watch g_watches[kWatches];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the watches' states");

// Steps in progress on other threads, and whether a handler has begun to end
// the program (see TemporaryFileStep).
std::atomic<int> g_stepsInProgress{0};
std::atomic<bool> g_ending{false};

// Only async-signal-safe calls here.
void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    // A file another thread is naming now would be missed: let those steps
    // end first, and no new one begin.
    g_ending.store(true);
    for (int waited = 0; waited < 1000 && g_stepsInProgress.load() != 0; ++waited) {
        const struct timespec millisecond {0, 1000000};
        nanosleep(&millisecond, nullptr);
    }
    for (Watch& watch : g_watches) {
        int expected = kWatched;
        // The watch stays "removing": its owner, if it runs on, waits for the end.
        if (watch.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            unlinkat(watch.folderFd, watch.name, 0);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    // Held while the handler runs; delivered, with the default action, once it returns.
    raise(signal);
    errno = savedErrno;
}

void installHandlers()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal : kSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction action {};
            action.sa_handler = onTerminationSignal;
            sigemptyset(&action.sa_mask);
            for (int other : kSignals)
                sigaddset(&action.sa_mask, other);
            sigaction(signal, &action, nullptr);
        }
    });
}

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

TerminationSignalsHeld::TerminationSignalsHeld()
{
    const sigset_t held = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &held, &m_previousMask);
}

TerminationSignalsHeld::~TerminationSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

TemporaryFileStep::TemporaryFileStep()
{
    g_stepsInProgress.fetch_add(1);
    if (g_ending.load()) {
        // The program is ending on another thread; this one creates nothing more.
        g_stepsInProgress.fetch_sub(1);
        for (;;)
            pause();
    }
}

TemporaryFileStep::~TemporaryFileStep()
{
    g_stepsInProgress.fetch_sub(1);
}

int watchTemporaryFile(int folderFd, const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length > NAME_MAX)
        return -1;
    installHandlers();
    for (int index = 0; index < kWatches; ++index) {
        Watch& watch = g_watches[index];
        int expected = kFree;
        if (!watch.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        watch.folderFd = folderFd;
        std::memcpy(watch.name, name, length + 1);
        watch.state.store(kWatched, std::memory_order_release);
        return index;
    }
    return -1;
}

void forgetTemporaryFile(int index)
{
    if (index < 0)
        return;
    int expected = kWatched;
    if (g_watches[index].state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel))
        return;
    // A handler on another thread is removing the file and ending the program.
    for (;;)
        pause();
}

} // namespace base
