// The pool that spreads a walk's entries over workers: results in entry
// order whatever the timing, a stop that ends the work promptly, and a
// worker's exception handed to the caller.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace quorvel::os {
namespace {

// Entries that take uneven times, so that workers finish out of order.
void UnevenWork(std::size_t i)
{
    if (i % 7 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(OrderedPool, HandsOnEveryResultInOrder)
{
    for (std::size_t count : {std::size_t(0), std::size_t(1), kChunkSize, kChunkSize + 1, std::size_t(5000)})
        for (unsigned workers : {1u, 2u, 16u, 64u}) {
            std::vector<std::size_t> seen;
            RunInOrder<std::size_t>(
                count, workers, [](std::size_t i) { UnevenWork(i); return i * 3; },
                [&](std::size_t i, std::size_t result) {
                    EXPECT_EQ(result, i * 3);
                    seen.push_back(i);
                    return true;
                });
            ASSERT_EQ(seen.size(), count) << workers << " workers";
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i], i);
        }
}

TEST(OrderedPool, StopEndsTheWorkWithinTheWindowAndOneEntryPerWorker)
{
    constexpr std::size_t kCount = 100000, kStopAt = 1000;
    constexpr unsigned kWorkers = 8;
    std::atomic<std::size_t> started {0};
    std::size_t taken = 0;
    RunInOrder<int>(
        kCount, kWorkers,
        [&](std::size_t) {
            ++started;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return 0;
        },
        [&](std::size_t i, int) {
            taken = i + 1;
            return i + 1 < kStopAt;
        });
    EXPECT_EQ(taken, kStopAt);
    // The chunks up to the one handed on last, those allowed ahead of it, and
    // what each worker had begun.
    const std::size_t window = std::max<std::size_t>(kWorkers + 1, kWindowChunks);
    const std::size_t handedOn = (kStopAt + kChunkSize - 1) / kChunkSize * kChunkSize;
    EXPECT_LE(started.load(), handedOn + window * kChunkSize + kWorkers);
}

TEST(OrderedPool, AWorkersExceptionReachesTheCaller)
{
    std::size_t taken = 0;
    EXPECT_THROW(RunInOrder<int>(
                     10000, 4,
                     [](std::size_t i) {
                         if (i == 5000)
                             throw std::runtime_error("unreadable");
                         return 0;
                     },
                     [&](std::size_t, int) { return ++taken, true; }),
                 std::runtime_error);
    EXPECT_LE(taken, 5000u);
}

}  // namespace
}  // namespace quorvel::os
