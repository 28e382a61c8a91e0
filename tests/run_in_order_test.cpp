// The two drivers of the pool: results in entry order whatever the timing,
// every worker busy on a short list, a stop that ends the work promptly, a
// worker's or a reading's exception handed to the caller, and entries
// judged while they are still being read.
#include "pool_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvel::os {
namespace {

TEST(RunInOrder, HandsOnEveryResultInOrder)
{
    for (std::size_t count : {std::size_t(0), std::size_t(1), kMostPerPiece, kMostPerPiece + 1, std::size_t(300),
                              std::size_t(5000)})
        for (WorkerPlan plan : kPlans) {
            std::vector<std::size_t> seen;
            RunInOrder<std::size_t>(
                count, plan, [](std::size_t i) { UnevenWork(i); return i * 3; },
                [&](std::size_t i, std::size_t result) {
                    EXPECT_EQ(result, i * 3);
                    seen.push_back(i);
                });
            ASSERT_EQ(seen.size(), count) << "plan " << plan;
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i], i);
        }
}

TEST(RunInOrder, AShortListKeepsEveryWorkerBusy)
{
    // 300 users on a share: in pieces of 32, ten workers would do it all.
    constexpr unsigned kWorkers = 64;
    Gathering gathering(kWorkers);
    RunInOrder<int>(
        300, WorkerPlan::Fixed(kWorkers),
        [&](std::size_t) {
            gathering.Enter();
            gathering.Leave();
            return 0;
        },
        [](std::size_t, int) {});
    EXPECT_EQ(gathering.Peak(), kWorkers);
}

TEST(RunInOrder, NoEntryStartsAfterTheStop)
{
    for (WorkerPlan plan : {WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(true)}) {
        Race race = RaceTheCaller(plan, 1000, 50us, 0us);
        // A worker may have looked at the stop just before it came.
        EXPECT_LE(race.startedAfterStop, plan.highest) << "plan " << plan;
    }
}

// A stop requested from another thread, as a window's Cancel: the first
// entry holds the caller until the stop has come, after it no entry begins
// but those a worker had in hand, nothing more is taken, and the walk
// returns once those have.
TEST(RunInOrder, AStopFromAnotherThreadEndsTheWalkOnceTheEntriesInHandReturn)
{
    constexpr std::size_t kCount = 100000;
    for (WorkerPlan plan : {WorkerPlan::Fixed(1), WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(true)}) {
        for (bool whileReading : {false, true}) {
            std::stop_source cancel;
            std::atomic<std::size_t> started {0}, startedAfterStop {0}, takenAfterStop {0};
            std::thread canceller([&] {
                while (started == 0)
                    std::this_thread::sleep_for(100us);
                std::this_thread::sleep_for(5ms);  // the other workers under way
                cancel.request_stop();
            });
            auto work = [&](std::size_t i) {
                ++started;
                startedAfterStop += cancel.stop_requested();
                while (i == 0 && !cancel.stop_requested())
                    std::this_thread::sleep_for(100us);
                std::this_thread::sleep_for(50us);
                return i;
            };
            auto take = [&](std::size_t, std::size_t) {
                takenAfterStop += cancel.stop_requested();
            };
            if (whileReading) {
                std::size_t next = 0;
                RunInOrderWhileReading<std::size_t, std::size_t>(
                    [&](auto& append) {
                        for (std::size_t k = 0; k < 100 && next < kCount; ++k)
                            if (!append(next++))
                                return false;
                        return next < kCount;
                    },
                    [&](const std::size_t& i) { return work(i); },
                    [&](std::size_t i, std::size_t, std::size_t result) { return take(i, result); }, plan, nullptr,
                    cancel.get_token());
            } else {
                RunInOrder<std::size_t>(kCount, plan, work, take, nullptr, cancel.get_token());
            }
            canceller.join();
            std::ostringstream shown;
            shown << "plan " << plan << (whileReading ? " while reading" : "");
            EXPECT_EQ(takenAfterStop, 0u) << shown.str();
            // A worker may have looked at the stop just before it came.
            EXPECT_LE(startedAfterStop, plan.highest) << shown.str();
        }
    }
}

TEST(RunInOrder, AWorkersExceptionReachesTheCaller)
{
    std::size_t taken = 0;
    EXPECT_THROW(RunInOrder<int>(
                     10000, WorkerPlan::Fixed(4),
                     [](std::size_t i) {
                         if (i == 5000)
                             throw std::runtime_error("unreadable");
                         return 0;
                     },
                     [&](std::size_t, int) { ++taken; }),
                 std::runtime_error);
    EXPECT_LE(taken, 5000u);
}

TEST(RunInOrderWhileReading, HandsOnEveryEntryWithItsResultInOrder)
{
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(300), std::size_t(5000)})
        for (WorkerPlan plan : kPlans) {
            Arrivals arrivals(count);
            std::size_t seen = 0;
            RunInOrderWhileReading<Arriving, std::size_t>(
                arrivals, [](const Arriving& entry) { UnevenWork(*entry); return *entry * 3; },
                [&](std::size_t i, Arriving entry, std::size_t result) {
                    EXPECT_EQ(*entry, i);
                    EXPECT_EQ(result, i * 3);
                    seen += i == seen;
                },
                plan);
            EXPECT_EQ(seen, count) << "plan " << plan;
        }
}

TEST(RunInOrderWhileReading, JudgesEntriesWhileTheReadGoesOn)
{
    // The second read stalls, as on a share, until an entry of the first
    // was judged.
    constexpr std::size_t kCount = 2000;
    Arrivals arrivals(kCount);
    std::mutex mutex;
    std::condition_variable judgedOne;
    std::size_t judged = 0;
    bool judgedWhileReading = false;
    RunInOrderWhileReading<Arriving, int>(
        [&](const std::function<bool(Arriving)>& append) {
            if (arrivals.reads == 1) {
                std::unique_lock lock(mutex);
                judgedWhileReading = judgedOne.wait_for(lock, 10s, [&] { return judged > 0; });
            }
            return arrivals(append);
        },
        [&](const Arriving&) {
            std::lock_guard lock(mutex);
            ++judged;
            judgedOne.notify_all();
            return 0;
        },
        [](std::size_t, Arriving, int) {}, WorkerPlan::Fixed(8));
    EXPECT_TRUE(judgedWhileReading);
    EXPECT_EQ(judged, kCount);
}

TEST(RunInOrderWhileReading, NothingIsReadOrStartedAfterTheStop)
{
    constexpr std::size_t kStopAt = 500;
    for (WorkerPlan plan : {WorkerPlan::Fixed(1), WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(true)}) {
        Arrivals arrivals(100000);
        std::atomic<std::size_t> started {0};
        std::size_t startedAtStop = 0;
        // Past the entries the walk needs, the reading waits for the stop,
        // then goes on slowly: `append` tells it that the walk has stopped,
        // no read begins after that, and the reading ends long before the
        // entries do.
        std::mutex mutex;
        std::condition_variable stopCame;
        bool stopped = false;
        std::atomic<bool> told {false}, saidStop {false};
        std::atomic<std::size_t> appended {0}, readsAfterTold {0};
        std::stop_source stop;
        RunInOrderWhileReading<Arriving, int>(
            [&](const std::function<bool(Arriving)>& append) {
                readsAfterTold += told;
                if (appended >= kStopAt + 100) {
                    std::unique_lock lock(mutex);
                    stopCame.wait_for(lock, 10s, [&] { return stopped; });
                    std::this_thread::sleep_for(1ms);
                }
                return arrivals([&](Arriving entry) {
                    ++appended;
                    told = told || !append(std::move(entry));
                    return !told;
                });
            },
            [&](const Arriving&) {
                ++started;
                // Begun after the walk said stop, an entry takes long: a
                // calling thread taken off its core on its way to the stop
                // still lets each worker begin one at most.
                std::this_thread::sleep_for(saidStop ? 50ms : 50us);
                return 0;
            },
            [&](std::size_t i, Arriving, int) {
                if (i + 1 < kStopAt)
                    return;
                saidStop = true;
                startedAtStop = started;
                stop.request_stop();
                std::lock_guard lock(mutex);
                stopped = true;
                stopCame.notify_all();
            },
            plan, nullptr, stop.get_token());
        EXPECT_EQ(readsAfterTold, 0u) << "plan " << plan;
        EXPECT_LT(appended, kStopAt + 10000) << "plan " << plan;
        EXPECT_LE(started - startedAtStop, plan.highest) << "plan " << plan;
    }
}

TEST(RunInOrderWhileReading, AReadsExceptionReachesTheCaller)
{
    for (WorkerPlan plan : {WorkerPlan::Fixed(1), WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(false)}) {
        Arrivals arrivals(100000);
        auto walk = [&] {
            RunInOrderWhileReading<Arriving, int>(
                [&](const std::function<bool(Arriving)>& append) {
                    if (arrivals.reads == 20)
                        throw std::runtime_error("unreadable");
                    return arrivals(append);
                },
                [](const Arriving&) { return 0; }, [](std::size_t, Arriving, int) {}, plan);
        };
        EXPECT_THROW(walk(), std::runtime_error) << "plan " << plan;
    }
}

TEST(RunInOrderWhileReading, TheCallingThreadWorksWhenTheSystemGivesNoThread)
{
    LimitedThread::allowed = 0;
    Arrivals arrivals(1000);
    Workers workers;
    std::size_t seen = 0;
    RunInOrderWhileReading<Arriving, std::size_t, LimitedThread>(
        arrivals, [&](const Arriving& entry) { return workers.Note(), *entry; },
        [&](std::size_t i, Arriving, std::size_t result) { seen += result == i; }, WorkerPlan::Fixed(8));
    EXPECT_EQ(seen, 1000u);
    EXPECT_EQ(workers.Ids(), std::set {std::this_thread::get_id()});
}

}  // namespace
}  // namespace quorvel::os
