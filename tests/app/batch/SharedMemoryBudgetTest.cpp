// The run's one memory budget, taken from several threads at once (built and
// run under ThreadSanitizer with the batch's tests).
#include "app/SharedMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST(SharedMemoryBudget, SharesTakenAtOnceNeverPassTheTotal)
{
    constexpr std::uint64_t kTotal = 100;
    SharedMemoryBudget budget(kTotal);
    std::atomic<std::uint64_t> inUse{0}, mostInUse{0};
    std::vector<std::jthread> takers;
    for (unsigned t = 0; t < 6; ++t) {
        takers.emplace_back([&, t] {
            for (std::uint64_t i = 0; i < 200; ++i) {
                const std::uint64_t wanted = (i * 37 + t * 11) % 130; // some more than the total
                SharedMemoryBudget::Share share = budget.Take(wanted);
                EXPECT_EQ(share.Bytes(), std::min(wanted, kTotal));
                const std::uint64_t now = inUse += share.Bytes();
                std::uint64_t most = mostInUse;
                while (now > most && !mostInUse.compare_exchange_weak(most, now)) {
                }
                inUse -= share.Bytes();
            }
        });
    }
    takers.clear();
    EXPECT_LE(mostInUse.load(), kTotal);
    EXPECT_EQ(budget.Take(kTotal).Bytes(), kTotal); // everything came back
}

// A share that must wait for memory is not passed over by smaller ones asked
// for after it, so that a large picture is converted in its turn.
TEST(SharedMemoryBudget, SharesAreGrantedInTheOrderAsked)
{
    SharedMemoryBudget budget(10);
    SharedMemoryBudget::Share first = budget.Take(6);
    std::mutex mutex;
    std::vector<char> granted;
    std::jthread large([&] {
        SharedMemoryBudget::Share share = budget.Take(8);
        std::lock_guard lock(mutex);
        granted.push_back('L');
    });
    auto waitForWaiting = [&](std::uint64_t count) {
        while (budget.Waiting() != count)
            std::this_thread::yield();
    };
    waitForWaiting(1); // the large one is in line first
    std::jthread small([&] {
        SharedMemoryBudget::Share share = budget.Take(3); // would fit now beside the first, not beside the large one
        std::lock_guard lock(mutex);
        granted.push_back('S');
    });
    waitForWaiting(2);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(granted.empty());
    }
    first.Reset();
    large.join();
    small.join();
    EXPECT_EQ(granted, (std::vector<char>{'L', 'S'}));
}
