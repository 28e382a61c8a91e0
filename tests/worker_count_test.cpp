// The number of workers: threads or memory the system refuses, a number
// that follows the waits and backs down, a fixed one that stays fixed.
#include "pool_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace quorvel::os {
namespace {

// The target weighed from the share of the workers' time on a core: more
// while they wait, back to the cores when they no longer do, unchanged in
// between, and a fixed number stays fixed.
TEST(WorkerCount, WeighsTheTargetFromTheTimeOnACore)
{
    const WorkerPlan waits = WorkerPlan::FollowingTheWaits(false);
    const unsigned least = waits.least, most = waits.most;
    struct Case {
        WorkerPlan plan;
        std::vector<double> shares;  // one a weighing
        unsigned target;
    } cases[] = {
        {waits, {0.1}, std::min(2 * least, most)},
        {waits, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, std::min(10 * least, most)},
        {waits, {0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001}, most},
        {waits, {0.1, 0.1, 0.9, 0.9}, least},
        {waits, {0.1, 0.6}, std::min(2 * least, most)},
        {waits, {0.6}, least},
        {WorkerPlan::Fixed(8), {0.01, 0.01}, 8},
        {WorkerPlan::Fixed(8), {1.0}, 8},
    };
    for (const Case& c : cases) {
        WorkerCount count(c.plan, 10000);
        auto now = std::chrono::steady_clock::now();
        for (double share : c.shares) {
            now += WorkerCount::kWeighEvery;
            WorkerCount::Spent spent {1ms, std::chrono::nanoseconds(static_cast<long long>(share * 1e6))};
            EXPECT_TRUE(count.Weigh(spent, now));
            EXPECT_FALSE(count.Weigh({}, now));  // not again before its time
        }
        EXPECT_EQ(count.Target(), c.target) << "plan " << c.plan << ", " << c.shares.size() << " weighings";
    }
}

// Memory short halves the workers at work for good; a refused thread makes
// those started the ceiling; neither goes below one, and the room the
// process has caps them from the start.
TEST(WorkerCount, FewerWorkersWhereTheSystemHasNoRoom)
{
    WorkerCount count(WorkerPlan::Fixed(64), 10000);
    count.ShortOfMemory(40);
    EXPECT_EQ(count.Target(), 20u);
    EXPECT_EQ(count.Most(), 20u);
    count.Refused(7);
    EXPECT_EQ(count.Target(), 7u);
    EXPECT_EQ(count.Most(), 7u);
    count.ShortOfMemory(1);
    count.Refused(0);
    EXPECT_EQ(count.Target(), 1u);
    EXPECT_EQ(WorkerCount(WorkerPlan::Fixed(64), 5).Target(), 5u);
    EXPECT_EQ(WorkerCount(WorkerPlan::FollowingTheWaits(true), 5).Most(), 5u);
}

TEST(WorkerCount, GoesOnWithTheThreadsTheSystemAllows)
{
    for (int allowed : {0, 1, 3})
        for (WorkerPlan plan : {WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(false)}) {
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
                });
            EXPECT_EQ(seen, 2000u) << allowed << " threads allowed, plan " << plan;
            std::set<std::thread::id> ids = workers.Ids();
            if (allowed == 0)
                EXPECT_EQ(ids, std::set {std::this_thread::get_id()}) << "plan " << plan;
            else
                EXPECT_LE(ids.size(), std::size_t(allowed)) << "plan " << plan;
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
    for (WorkerPlan plan : {WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(false)}) {
        std::size_t seen = 0;
        RunInOrder<std::size_t>(
            500, plan, [](std::size_t i) { return i; },
            [&](std::size_t i, std::size_t result) { seen += i == seen && result == i; });
        if (seen != 500)
            std::_Exit(1);
    }
    std::_Exit(0);
}

// Memory that cannot be had is met as a refused thread is: with memory for
// two entries at once, the workers become fewer and every result comes in
// order; with memory for none, one worker alone finds it out of memory.
TEST(WorkerCount, GoesOnWithTheWorkersTheMemoryAllows)
{
    constexpr std::size_t kCount = 3000;
    for (WorkerPlan plan : {WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(true)}) {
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
            });
        std::vector<std::size_t> all(kCount);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(got, all) << "plan " << plan;
        EXPECT_GT(refused, 0u) << "plan " << plan;
    }
    EXPECT_THROW(RunInOrder<int>(
                     100, WorkerPlan::Fixed(8), [](std::size_t) -> int { throw std::bad_alloc(); },
                     [](std::size_t, int) {}),
                 std::bad_alloc);
}

TEST(WorkerCountDeathTest, TheCallingThreadWorksWhenTheSystemRefusesEveryThread)
{
    // A fresh process, whose threads have left no stacks for the next ones.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WorkUnderALimitThatRefusesEveryThread(), testing::ExitedWithCode(0), "");
}

#endif

// The system's account that the pool weighs by: a thread on a core gains
// time there, one asleep hardly any. Spun until it shows, as Windows counts
// in clock ticks and a host may take the core for a while.
TEST(WorkerCount, TheSystemCountsAThreadsTimeOnACore)
{
    const ThreadTimes start = ThisThreadTimes();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ThisThreadTimes().onCore - start.onCore < 20ms && std::chrono::steady_clock::now() < deadline)
        Spin(1ms);
    const ThreadTimes spun = ThisThreadTimes();
    EXPECT_GE(spun.onCore - start.onCore, 20ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_LT(ThisThreadTimes().onCore - spun.onCore, 20ms);
}

// A worker's times as its entries tell them: from the moment an entry says
// it uses a core to the moment one says it waits, all of it on a core, and
// none while it waits. The system's own account depends on the machine: on
// a loaded one a worker that slept also waits for a core, and a host that
// takes the cores makes a worker on one look as if it waited.
struct TimesTheEntriesTell {
    static void UseACore()
    {
        if (!onCore_)
            since_ = std::chrono::steady_clock::now();
        onCore_ = true;
    }
    static void Wait()
    {
        if (onCore_)
            spent_ += std::chrono::steady_clock::now() - since_;
        onCore_ = false;
    }
    static ThreadTimes OfThisThread()
    {
        auto spent = spent_;
        if (onCore_)
            spent += std::chrono::steady_clock::now() - since_;
        return {spent, {}};
    }

private:
    static inline thread_local bool onCore_ = false;
    static inline thread_local std::chrono::steady_clock::time_point since_;
    static inline thread_local std::chrono::nanoseconds spent_ {0};
};

TEST(WorkerCount, WorkersFollowTheWaitsAndBackDown)
{
    const WorkerPlan plan = WorkerPlan::FollowingTheWaits(false);
    if (plan.least * 2 > plan.most)
        GTEST_SKIP() << "too many cores for more workers to show";
    // Entries that wait, then entries that only use a core. The workers are
    // counted by the threads that took entries, which does not hang on how
    // many of them the machine lets run at once; each entry notes its own,
    // so that no lock shared by the entries makes them wait.
    constexpr std::size_t kWaiting = 4000, kOnCore = 30000;
    std::vector<std::thread::id> takenBy(kWaiting + kOnCore);
    RunInOrder<int, WorkerThread, TimesTheEntriesTell>(
        kWaiting + kOnCore, plan,
        [&](std::size_t i) {
            takenBy[i] = std::this_thread::get_id();
            if (i < kWaiting) {
                TimesTheEntriesTell::Wait();
                std::this_thread::sleep_for(1ms);
            } else {
                TimesTheEntriesTell::UseACore();
                Spin(50us);
            }
            return 0;
        },
        [](std::size_t, int) {});
    auto threads = [&](std::size_t from, std::size_t to) {
        return std::set(takenBy.begin() + from, takenBy.begin() + to).size();
    };
    const std::size_t waiting = threads(0, kWaiting);
    EXPECT_GT(waiting, plan.least * 2);
    constexpr std::size_t kLastThird = kWaiting + kOnCore * 2 / 3;
    EXPECT_LE(threads(kLastThird, takenBy.size()), plan.least + 1) << "while waiting " << waiting;
}

TEST(WorkerCount, AFixedNumberOfWorkersStaysFixedWhileTheyWait)
{
    // Waits of a millisecond: MinGW's sleep_for sleeps whole milliseconds,
    // none at all for less.
    Gathering gathering(4);
    RunInOrder<int>(
        400, WorkerPlan::Fixed(4),
        [&](std::size_t) {
            gathering.Enter();
            std::this_thread::sleep_for(1ms);
            gathering.Leave();
            return 0;
        },
        [](std::size_t, int) {});
    EXPECT_EQ(gathering.Peak(), 4u);
}

}  // namespace
}  // namespace quorvel::os
