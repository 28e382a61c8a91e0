// What the tests of the pool's parts share: entries of uneven or waiting
// work, counts of the workers that did it, a caller slower than the
// workers, threads the system refuses, and entries that arrive while the
// walk runs.
#pragma once

#include "run_in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stop_token>
#include <system_error>
#include <thread>

namespace quorvel::os {

using namespace std::chrono_literals;

// Entries that take uneven times, so that workers finish out of order.
inline void UnevenWork(std::size_t i)
{
    if (i % 7 == 0)
        std::this_thread::sleep_for(200us);
}

// On a core for `time`, as a call that never waits.
inline void Spin(std::chrono::microseconds time)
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

inline const WorkerPlan kPlans[] = {WorkerPlan::Fixed(1),  WorkerPlan::Fixed(2),
                                    WorkerPlan::Fixed(16), WorkerPlan::Fixed(64),
                                    WorkerPlan::FollowingTheWaits(false), WorkerPlan::FollowingTheWaits(true)};

// A plan as a failure names it.
inline std::ostream& operator<<(std::ostream& out, const WorkerPlan& plan)
{
    if (plan.followsTheWaits)
        return out << "following the waits, " << plan.least << " to " << plan.most;
    return out << plan.most << " fixed";
}

// The entries begun once the caller has stopped the walk, and how far the
// workers ran ahead of the caller, with a caller slower than the workers.
struct Race {
    std::size_t startedAfterStop = 0, mostAhead = 0;
};

inline Race RaceTheCaller(WorkerPlan plan, std::size_t stopAt, std::chrono::microseconds work,
                   std::chrono::microseconds take)
{
    std::atomic<std::size_t> started {0};
    std::atomic<bool> saidStop {false};
    std::size_t startedAtStop = 0, mostAhead = 0;
    std::stop_source stop;
    RunInOrder<int>(
        100000, plan,
        [&](std::size_t) {
            ++started;
            // Begun after the caller said stop, an entry takes long: a
            // calling thread taken off its core on its way to the stop
            // still lets each worker begin one at most.
            std::this_thread::sleep_for(saidStop ? std::chrono::microseconds(50ms) : work);
            return 0;
        },
        [&](std::size_t i, int) {
            std::this_thread::sleep_for(take);
            mostAhead = std::max(mostAhead, started - i);
            if (i + 1 < stopAt)
                return;
            saidStop = true;
            startedAtStop = started;
            stop.request_stop();
        },
        nullptr, stop.get_token());
    return {started - startedAtStop, mostAhead};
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

}  // namespace quorvel::os
