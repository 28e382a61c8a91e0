// The number of workers: threads or memory the system refuses, a number
// that follows the waits and backs down, a fixed one that stays fixed.
#include "pool_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <random>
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
        auto now = std::chrono::steady_clock::now();
        WorkerCount count(c.plan, 10000, now);
        for (double share : c.shares) {
            now += WorkerCount::kWeighEvery;
            WorkerCount::Spent spent {1ms, std::chrono::nanoseconds(static_cast<long long>(share * 1e6))};
            EXPECT_FALSE(count.Weigh({}, 10, now));  // no times looked at: nothing to weigh by
            EXPECT_TRUE(count.Weigh(spent, 10, now));
            EXPECT_FALSE(count.Weigh({}, 10, now));  // not again before its time
        }
        EXPECT_EQ(count.Target(), c.target) << "plan " << c.plan << ", " << c.shares.size() << " weighings";
    }
}

// A plan of the cores of a small machine and a local disk's ceilings,
// whatever the machine running the tests has.
constexpr WorkerPlan kPastItsCeiling {.least = 4, .first = 4, .most = 128, .highest = 512, .followsTheWaits = true};
// The same on a machine of as many cores as the ceiling.
constexpr WorkerPlan kCoresToTheCeiling {
    .least = 128, .first = 128, .most = 128, .highest = 512, .followsTheWaits = true};

// Past the plan's ceiling the count follows the rate of the entries done,
// on a disk that answers `answers` reads at a time, each in a millisecond,
// to workers that spend `share` of their time on a core: one entry a
// millisecond for each worker it answers. Told on a clock of the test's own,
// a millisecond at a time, in phases one after the other; what the last
// phase shows is the target held longest in its second half, and the most
// it came to.
TEST(WorkerCount, TheCeilingFollowsTheRateOfTheEntriesDone)
{
    EXPECT_GT(WorkerPlan::FollowingTheWaits(false).highest, WorkerPlan::FollowingTheWaits(false).most);
    EXPECT_EQ(WorkerPlan::FollowingTheWaits(true).highest, WorkerPlan::FollowingTheWaits(true).most);
    const unsigned least = kPastItsCeiling.least, most = kPastItsCeiling.most, highest = kPastItsCeiling.highest;
    struct Phase {
        unsigned answers;
        double share;
        std::chrono::milliseconds lasting;
        double upsAndDowns = 0;  // the most the disk is faster or slower, a tenth of a second at a time
    };
    constexpr double kWaits = 0.02, kOnCore = 0.9;
    struct Case {
        const char* disk;
        std::vector<Phase> phases;
        unsigned heldFrom, heldTo, peak;
        WorkerPlan plan = kPastItsCeiling;
    } cases[] = {
        // About as many as it answers, and not far past: one step at most.
        {"200 at a time", {{200, kWaits, 3s}}, 150, 250, 300},
        {"as many as the plan's ceiling", {{most, kWaits, 3s}}, most, most, most * 3 / 2},
        {"fewer than the plan's ceiling", {{40, kWaits, 3s}}, most, most, most * 3 / 2},
        // Ups and downs of a fifth make a step look worth it now and then:
        // one at most.
        {"as many as the plan's ceiling, and uneven", {{most, kWaits, 3s, 0.2}}, most, most * 3 / 2, most * 9 / 4},
        {"more than the highest", {{5000, kWaits, 3s}}, highest, highest, highest},
        {"the cache: calls that return at once", {{5000, kOnCore, 3s}}, least, least, least},
        {"the cache, with cores to the ceiling", {{5000, kOnCore, 3s}}, most, most, most, kCoresToTheCeiling},
        {"the waits end, then a disk of fewer", {{5000, kWaits, 2s}, {5000, kOnCore, 300ms}, {most, kWaits, 3s}},
         most, most, most * 3 / 2},
    };
    for (const Case& c : cases) {
        auto now = std::chrono::steady_clock::time_point();
        WorkerCount count(c.plan, 10000, now);
        std::map<unsigned, int> held;  // the last phase's second half: milliseconds at each target
        unsigned peak = 0;
        std::minstd_rand draws;  // the same ups and downs on every machine
        for (const Phase& phase : c.phases) {
            held.clear();
            peak = 0;
            const WorkerCount::Spent spent {1ms, std::chrono::nanoseconds(static_cast<long long>(phase.share * 1e6))};
            double pace = 1, entries = 0;
            for (auto passed = 0ms; passed < phase.lasting; passed += 1ms) {
                now += 1ms;
                if (passed % 100ms == 0ms)
                    pace = 1 + phase.upsAndDowns * (static_cast<double>(draws() % 2001) / 1000 - 1);
                entries += pace * std::min(count.Target(), phase.answers);
                auto whole = static_cast<std::size_t>(entries);
                entries -= whole;
                count.Weigh(spent, whole, now);
                peak = std::max(peak, count.Target());
                if (passed >= phase.lasting / 2)
                    ++held[count.Target()];
            }
        }
        auto longest = std::max_element(held.begin(), held.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE(longest->first, c.heldFrom) << c.disk;
        EXPECT_LE(longest->first, c.heldTo) << c.disk;
        EXPECT_LE(peak, c.peak) << c.disk;
    }
}

// Memory short halves the workers at work for good; a refused thread makes
// those started the ceiling; neither goes below one, and the room the
// process has caps them from the start.
TEST(WorkerCount, FewerWorkersWhereTheSystemHasNoRoom)
{
    const auto start = std::chrono::steady_clock::now();
    WorkerCount count(WorkerPlan::Fixed(64), 10000, start);
    count.ShortOfMemory(40);
    EXPECT_EQ(count.Target(), 20u);
    EXPECT_EQ(count.Most(), 20u);
    count.Refused(7);
    EXPECT_EQ(count.Target(), 7u);
    EXPECT_EQ(count.Most(), 7u);
    count.ShortOfMemory(1);
    count.Refused(0);
    EXPECT_EQ(count.Target(), 1u);
    EXPECT_EQ(count.Highest(), 1u);
    EXPECT_EQ(WorkerCount(WorkerPlan::Fixed(64), 5, start).Target(), 5u);
    EXPECT_EQ(WorkerCount(WorkerPlan::FollowingTheWaits(true), 5, start).Most(), 5u);
    EXPECT_EQ(WorkerCount(WorkerPlan::FollowingTheWaits(false), 200, start).Highest(), 200u);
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
struct TimesTheEntriesTell : SystemThreadTimes {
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

// A disk that answers a number of reads at a time, on a clock of its own:
// each read moves the clock on by `kRead` shared among the workers reading,
// as many as it answers at most. The workers reading are those that read
// one of the last `kRecent` entries, which every worker at work does (the
// pool's window lets none fall further behind) and one held back stops
// doing: so neither the machine's pace nor its load counts. The workers
// only wait for it: none of their time is on a core.
class ADiskOfItsOwnClock {
public:
    static void Start(unsigned answersAtATime)
    {
        answers_ = answersAtATime;
        clock_ = 0;
        readers_ = 0;
        for (auto& entry : lastRead_)
            entry = 0;
    }
    // The workers reading as it read `entry`.
    static unsigned Read(std::size_t entry)
    {
        thread_local std::size_t reader = readers_++;
        lastRead_[reader] = entry;
        unsigned reading = 0;
        for (std::size_t k = 0, readers = readers_; k < readers; ++k)
            reading += lastRead_[k] + kRecent > entry;
        clock_ += std::chrono::nanoseconds(kRead).count() / std::clamp(reading, 1u, answers_);
        std::this_thread::sleep_for(1ms);
        return reading;
    }
    static ThreadTimes OfThisThread() { return {}; }
    static std::chrono::steady_clock::time_point Now()
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_.load()));
    }

private:
    // A rate of the count's holds more reads than `kRecent`, so that
    // one held back soon stops counting.
    static constexpr std::chrono::milliseconds kRead {2};
    static constexpr std::size_t kRecent = 2 * kWindowEntries;
    static inline unsigned answers_ = 1;
    static inline std::atomic<long long> clock_ {0};
    static inline std::atomic<std::size_t> readers_ {0};
    static inline std::array<std::atomic<std::size_t>, 1024> lastRead_ {};
};

TEST(WorkerCount, ThePoolGrowsPastItsCeilingAsFarAsTheDiskAnswers)
{
    const WorkerPlan plan = kPastItsCeiling;
    // Enough entries for the steps up to 200 and the one past it to be
    // weighed, on two tenths of a second of the disk's clock each, and some
    // after them; in the second half the workers reading are mostly the
    // step kept, 192, and for a while the one tried past it.
    constexpr unsigned kAnswers = 200;
    constexpr std::size_t kEntries = 60000;
    ADiskOfItsOwnClock::Start(kAnswers);
    std::vector<std::thread::id> takenBy(kEntries);
    std::vector<unsigned> reading(kEntries);
    RunInOrder<int, WorkerThread, ADiskOfItsOwnClock>(
        kEntries, plan,
        [&](std::size_t i) {
            takenBy[i] = std::this_thread::get_id();
            reading[i] = ADiskOfItsOwnClock::Read(i);
            return 0;
        },
        [](std::size_t, int) {});
    const std::size_t workers = std::set(takenBy.begin(), takenBy.end()).size();
    auto middle = reading.begin() + kEntries * 3 / 4;
    std::nth_element(reading.begin() + kEntries / 2, middle, reading.end());
    EXPECT_GT(*middle, plan.most) << workers << " workers in all";
    EXPECT_LE(*middle, kAnswers * 5 / 4) << workers << " workers in all";
    EXPECT_LE(workers, kAnswers * 3 / 2);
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
