// The pool that spreads a walk's entries over workers: results in entry
// order whatever the timing, every worker busy on a short list, a window
// that bounds what runs ahead, a stop that ends the work promptly, a
// worker's exception handed to the caller, threads the system refuses, the
// number of workers following the waits, and entries judged while they are
// still being read.
#include "ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace quorvel::os {
namespace {

using namespace std::chrono_literals;

// Entries that take uneven times, so that workers finish out of order.
void UnevenWork(std::size_t i)
{
    if (i % 7 == 0)
        std::this_thread::sleep_for(200us);
}

// On a core for `time`, as a call that never waits.
void Spin(std::chrono::microseconds time)
{
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Entries that wait for one another: each waits until `want` are in flight
// at once, or a deadline passes, so that the peak is the number of workers
// the pool gives them, however long their threads take to start (under
// Wine a millisecond each).
class Gathering {
public:
    explicit Gathering(unsigned want) : want_(want) {}
    void Enter()
    {
        std::unique_lock lock(mutex_);
        peak_ = std::max(peak_, ++inFlight_);
        if (peak_ >= want_)
            met_.notify_all();
        met_.wait_until(lock, deadline_, [&] { return peak_ >= want_; });
    }
    void Leave()
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    unsigned Peak()
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    const unsigned want_;
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 10s;
    std::mutex mutex_;
    std::condition_variable met_;
    unsigned inFlight_ = 0, peak_ = 0;
};

// The threads that did the work.
class Workers {
public:
    void Note()
    {
        std::lock_guard lock(mutex_);
        ids_.insert(std::this_thread::get_id());
    }
    std::set<std::thread::id> Ids()
    {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

const WorkerPlan kPlans[] = {1u, 2u, 16u, 64u, WorkerPlan::FollowingTheWaits(false),
                             WorkerPlan::FollowingTheWaits(true)};

TEST(OrderedPool, HandsOnEveryResultInOrder)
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
                    return true;
                });
            ASSERT_EQ(seen.size(), count) << "plan " << unsigned(plan);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i], i);
        }
}

TEST(OrderedPool, AShortListKeepsEveryWorkerBusy)
{
    // 300 users on a share: in pieces of 32, ten workers would do it all.
    constexpr unsigned kWorkers = 64;
    Gathering gathering(kWorkers);
    RunInOrder<int>(
        300, kWorkers,
        [&](std::size_t) {
            gathering.Enter();
            gathering.Leave();
            return 0;
        },
        [](std::size_t, int) { return true; });
    EXPECT_EQ(gathering.Peak(), kWorkers);
}

// The entries begun once the caller has stopped, and how far the workers
// ran ahead of the caller, with a caller slower than the workers.
struct Race {
    std::size_t startedAfterStop = 0, mostAhead = 0;
};

Race RaceTheCaller(WorkerPlan plan, std::size_t stopAt, std::chrono::microseconds work,
                   std::chrono::microseconds take)
{
    std::atomic<std::size_t> started {0};
    std::size_t startedAtStop = 0, mostAhead = 0;
    RunInOrder<int>(
        100000, plan,
        [&](std::size_t) {
            ++started;
            std::this_thread::sleep_for(work);
            return 0;
        },
        [&](std::size_t i, int) {
            std::this_thread::sleep_for(take);
            mostAhead = std::max(mostAhead, started - i);
            if (i + 1 < stopAt)
                return true;
            startedAtStop = started;
            return false;
        });
    return {started - startedAtStop, mostAhead};
}

TEST(OrderedPool, NoEntryStartsAfterTheStop)
{
    for (WorkerPlan plan : {WorkerPlan(8), WorkerPlan::FollowingTheWaits(true)}) {
        Race race = RaceTheCaller(plan, 1000, 50us, 0us);
        // A worker may have looked at the stop just before it came.
        EXPECT_LE(race.startedAfterStop, plan.Most()) << "plan " << unsigned(plan);
    }
}

// A stop requested from another thread, as a window's Cancel: the first
// entry holds the caller until the stop has come, after it no entry begins
// but those a worker had in hand, nothing more is taken, and the walk
// returns once those have.
TEST(OrderedPool, AStopFromAnotherThreadEndsTheWalkOnceTheEntriesInHandReturn)
{
    constexpr std::size_t kCount = 100000;
    for (WorkerPlan plan : {WorkerPlan(1), WorkerPlan(8), WorkerPlan::FollowingTheWaits(true)}) {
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
                return true;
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
            std::string shown = "plan " + std::to_string(unsigned(plan)) + (whileReading ? " while reading" : "");
            EXPECT_EQ(takenAfterStop, 0u) << shown;
            // A worker may have looked at the stop just before it came.
            EXPECT_LE(startedAfterStop, plan.Most()) << shown;
        }
    }
}

TEST(OrderedPool, TheWindowBoundsTheEntriesBegunAheadOfTheCaller)
{
    for (WorkerPlan plan : {WorkerPlan(16), WorkerPlan::FollowingTheWaits(false)}) {
        Race race = RaceTheCaller(plan, 6000, 0us, 10us);
        // A few thousand results held, where a serial walk holds one.
        EXPECT_LE(race.mostAhead, 4096u) << "plan " << unsigned(plan);
        EXPECT_GE(race.mostAhead, 1024u) << "plan " << unsigned(plan);  // the window did fill
    }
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

// A thread that the system refuses once `allowed` have started, as under a
// limit on processes or on memory.
class LimitedThread {
public:
    static inline std::atomic<int> allowed {0};

    explicit LimitedThread(const std::function<void()>& run)
    {
        if (allowed-- <= 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "cannot start a thread");
        thread_ = std::thread(run);
    }
    void join() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(OrderedPool, GoesOnWithTheThreadsTheSystemAllows)
{
    for (int allowed : {0, 1, 3})
        for (WorkerPlan plan : {WorkerPlan(8), WorkerPlan::FollowingTheWaits(false)}) {
            LimitedThread::allowed = allowed;
            Workers workers;
            std::size_t seen = 0;
            // Entries that wait, so that a pool following the waits asks for
            // more threads than it has.
            RunInOrder<std::size_t, LimitedThread>(
                2000, plan,
                [&](std::size_t i) {
                    workers.Note();
                    std::this_thread::sleep_for(100us);
                    return i;
                },
                [&](std::size_t i, std::size_t result) {
                    seen += i == seen && result == i;
                    return true;
                });
            EXPECT_EQ(seen, 2000u) << allowed << " threads allowed, plan " << unsigned(plan);
            std::set<std::thread::id> ids = workers.Ids();
            if (allowed == 0)
                EXPECT_EQ(ids, std::set {std::this_thread::get_id()}) << "plan " << unsigned(plan);
            else
                EXPECT_LE(ids.size(), std::size_t(allowed)) << "plan " << unsigned(plan);
        }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a limit on address space, as with `ulimit -v`, that leaves no room
// for a thread's stack: the calling thread does all the work. Exits 0 when
// it did, 1 when not, 2 when the limit let a thread start after all.
[[noreturn]] void WorkUnderALimitThatRefusesEveryThread()
{
    std::ifstream status("/proc/self/status");
    std::size_t sizeKib = 0;
    for (std::string field; status >> field && field != "VmSize:";) {
    }
    status >> sizeKib;
    rlimit limit {};
    limit.rlim_cur = limit.rlim_max = (sizeKib + 1024) * 1024;
    if (sizeKib == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    try {
        std::thread([] {}).join();
        std::_Exit(2);
    } catch (const std::system_error&) {
    }
    for (WorkerPlan plan : {WorkerPlan(8), WorkerPlan::FollowingTheWaits(false)}) {
        std::size_t seen = 0;
        RunInOrder<std::size_t>(
            500, plan, [](std::size_t i) { return i; },
            [&](std::size_t i, std::size_t result) { return seen += i == seen && result == i, true; });
        if (seen != 500)
            std::_Exit(1);
    }
    std::_Exit(0);
}

// Memory that cannot be had is met as a refused thread is: with memory for
// two entries at once, the workers become fewer and every result comes in
// order; with memory for none, one worker alone finds it out of memory.
TEST(OrderedPool, GoesOnWithTheWorkersTheMemoryAllows)
{
    constexpr std::size_t kCount = 3000;
    for (WorkerPlan plan : {WorkerPlan(8), WorkerPlan::FollowingTheWaits(true)}) {
        std::atomic<unsigned> inFlight {0};
        std::atomic<std::size_t> refused {0};
        std::vector<std::size_t> got;
        RunInOrder<std::size_t>(
            kCount, plan,
            [&](std::size_t i) {
                struct InFlight {
                    std::atomic<unsigned>& count;
                    ~InFlight() { --count; }
                } entered {inFlight};
                if (++inFlight > 2) {
                    ++refused;
                    throw std::bad_alloc();
                }
                std::this_thread::sleep_for(20us);
                return i;
            },
            [&](std::size_t, std::size_t i) {
                got.push_back(i);
                return true;
            });
        std::vector<std::size_t> all(kCount);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(got, all) << "plan " << unsigned(plan);
        EXPECT_GT(refused, 0u) << "plan " << unsigned(plan);
    }
    EXPECT_THROW(RunInOrder<int>(
                     100, WorkerPlan(8), [](std::size_t) -> int { throw std::bad_alloc(); },
                     [](std::size_t, int) { return true; }),
                 std::bad_alloc);
}

TEST(OrderedPoolDeathTest, TheCallingThreadWorksWhenTheSystemRefusesEveryThread)
{
    // A fresh process, whose threads have left no stacks for the next ones.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WorkUnderALimitThatRefusesEveryThread(), testing::ExitedWithCode(0), "");
}
#endif

TEST(OrderedPool, WorkersFollowTheWaitsAndBackDown)
{
    const WorkerPlan plan = WorkerPlan::FollowingTheWaits(false);
    if (plan.Least() * 2 > plan.Most())
        GTEST_SKIP() << "too many cores for more workers to show";
    // Entries that wait, then entries that only use a core. The workers are
    // counted by the threads that took entries, which does not hang on how
    // many of them the machine lets run at once; each entry notes its own,
    // so that no lock shared by the entries makes them wait.
    constexpr std::size_t kWaiting = 4000, kOnCore = 30000, kLastThird = kWaiting + kOnCore * 2 / 3;
    std::vector<std::thread::id> takenBy(kWaiting + kOnCore);
    RunInOrder<int>(
        kWaiting + kOnCore, plan,
        [&](std::size_t i) {
            takenBy[i] = std::this_thread::get_id();
            if (i < kWaiting)
                std::this_thread::sleep_for(1ms);
            else
                Spin(50us);
            return 0;
        },
        [](std::size_t, int) { return true; });
    auto threads = [&](std::size_t from, std::size_t to) {
        return std::set(takenBy.begin() + from, takenBy.begin() + to).size();
    };
    const std::size_t waiting = threads(0, kWaiting);
    EXPECT_GT(waiting, plan.Least() * 2);
#ifndef _WIN32
    // Windows counts a thread's time on a core in clock ticks, longer than
    // a piece, and does not tell its wait for one: there the pool cannot
    // tell a worker on a core from one that waits.
    EXPECT_LE(threads(kLastThird, takenBy.size()), plan.Least() + 1) << "while waiting " << waiting;
#endif
}

TEST(OrderedPool, AFixedNumberOfWorkersStaysFixedWhileTheyWait)
{
    // Waits of a millisecond: MinGW's sleep_for sleeps whole milliseconds,
    // none at all for less.
    Gathering gathering(4);
    RunInOrder<int>(
        400, 4,
        [&](std::size_t) {
            gathering.Enter();
            std::this_thread::sleep_for(1ms);
            gathering.Leave();
            return 0;
        },
        [](std::size_t, int) { return true; });
    EXPECT_EQ(gathering.Peak(), 4u);
}

// Entries that arrive while the walk runs: handed on by pointer, so that
// none is copied, in bursts of uneven size.
using Arriving = std::unique_ptr<std::size_t>;

class Arrivals {
public:
    explicit Arrivals(std::size_t count) : count_(count) {}
    bool operator()(const std::function<bool(Arriving)>& append)
    {
        std::size_t burst = std::min(count_ - next_, ++reads * 7919 % 97);
        for (std::size_t k = 0; k < burst; ++k)
            if (!append(std::make_unique<std::size_t>(next_++)))
                return false;
        if (next_ % 5 == 0)
            std::this_thread::sleep_for(100us);
        return next_ < count_;
    }
    std::atomic<std::size_t> reads {0};  // the reading may run on a thread of its own

private:
    std::size_t count_, next_ = 0;
};

TEST(OrderedPoolWhileReading, HandsOnEveryEntryWithItsResultInOrder)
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
                    return true;
                },
                plan);
            EXPECT_EQ(seen, count) << "plan " << unsigned(plan);
        }
}

TEST(OrderedPoolWhileReading, JudgesEntriesWhileTheReadGoesOn)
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
        [](std::size_t, Arriving, int) { return true; }, 8u);
    EXPECT_TRUE(judgedWhileReading);
    EXPECT_EQ(judged, kCount);
}

TEST(OrderedPoolWhileReading, NothingIsReadOrStartedAfterTheStop)
{
    constexpr std::size_t kStopAt = 500;
    for (WorkerPlan plan : {WorkerPlan(1), WorkerPlan(8), WorkerPlan::FollowingTheWaits(true)}) {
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
                    return true;
                {
                    std::lock_guard lock(mutex);
                    stopped = true;
                    stopCame.notify_all();
                }
                saidStop = true;
                startedAtStop = started;
                return false;
            },
            plan);
        EXPECT_EQ(readsAfterTold, 0u) << "plan " << unsigned(plan);
        EXPECT_LT(appended, kStopAt + 10000) << "plan " << unsigned(plan);
        EXPECT_LE(started - startedAtStop, plan.Most()) << "plan " << unsigned(plan);
    }
}

TEST(OrderedPoolWhileReading, AReadsExceptionReachesTheCaller)
{
    for (WorkerPlan plan : {WorkerPlan(1), WorkerPlan(8), WorkerPlan::FollowingTheWaits(false)}) {
        Arrivals arrivals(100000);
        auto walk = [&] {
            RunInOrderWhileReading<Arriving, int>(
                [&](const std::function<bool(Arriving)>& append) {
                    if (arrivals.reads == 20)
                        throw std::runtime_error("unreadable");
                    return arrivals(append);
                },
                [](const Arriving&) { return 0; }, [](std::size_t, Arriving, int) { return true; }, plan);
        };
        EXPECT_THROW(walk(), std::runtime_error) << "plan " << unsigned(plan);
    }
}

// A reading faster than the walk waits a few windows ahead of it, so that
// what was read and not yet handed on stays bounded however long the
// directory; without a thread of its own it reads on to the end.
TEST(OrderedPoolWhileReading, AFastReadingWaitsAFewWindowsAheadOfTheWalk)
{
    constexpr std::size_t kCount = 100000, kPerRead = 512;
    auto walk = [&](auto threadType, WorkerPlan plan) {
        using Thread = typename decltype(threadType)::type;
        std::atomic<std::size_t> read {0};
        std::size_t mostAhead = 0;
        RunInOrderWhileReading<std::size_t, int, Thread>(
            [&](const std::function<bool(std::size_t)>& append) {
                for (std::size_t k = 0; k < kPerRead && read < kCount; ++k)
                    append(read++);
                return read < kCount;
            },
            [](const std::size_t&) { return 0; },
            [&](std::size_t i, std::size_t, int) {
                mostAhead = std::max(mostAhead, read - i);
                if (i % 64 == 0)
                    std::this_thread::sleep_for(10us);  // slower than the reading
                return true;
            },
            plan);
        return mostAhead;
    };
    // Ahead of the entry being taken: a window handed on at once, the
    // read-ahead, the read that reached it and the one under way.
    constexpr std::size_t kMostAhead = kWindowEntries + kReadAheadEntries + 2 * kPerRead;
    for (WorkerPlan plan : {WorkerPlan(8), WorkerPlan::FollowingTheWaits(false)})
        EXPECT_LE(walk(std::type_identity<std::thread>(), plan), kMostAhead) << unsigned(plan);
    LimitedThread::allowed = 8;  // the workers, and none for the reading
    EXPECT_EQ(walk(std::type_identity<LimitedThread>(), WorkerPlan(8)), kCount);
}

TEST(OrderedPoolWhileReading, TheCallingThreadWorksWhenTheSystemGivesNoThread)
{
    LimitedThread::allowed = 0;
    Arrivals arrivals(1000);
    Workers workers;
    std::size_t seen = 0;
    RunInOrderWhileReading<Arriving, std::size_t, LimitedThread>(
        arrivals, [&](const Arriving& entry) { return workers.Note(), *entry; },
        [&](std::size_t i, Arriving, std::size_t result) { return seen += result == i, true; }, 8u);
    EXPECT_EQ(seen, 1000u);
    EXPECT_EQ(workers.Ids(), std::set {std::this_thread::get_id()});
}

}  // namespace
}  // namespace quorvel::os
