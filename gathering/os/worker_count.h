// How many workers a walk keeps at work: a fixed number, or one that
// follows the waits, more while most of the workers' time goes in waiting
// and back to the cores when the waits end; at the plan's ceiling while they
// still wait, a step past it is tried and kept while the entries come
// faster for it. Fewer when the system refuses a thread or memory runs out.
// It keeps no lock: the pool that asks it holds one around every call.
#pragma once

#include "worker_plan.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace quorvel::os {

class WorkerCount {
public:
    using Clock = std::chrono::steady_clock;

    // What one worker's piece took: time passed, and the part of it that
    // the thread was on a core or in the queue for one.
    struct Spent {
        std::chrono::nanoseconds passed {0}, wantedCore {0};
    };

    // `room`: the most workers the process has room for; `start`: the
    // walk's start on the clock that Weigh() is told.
    WorkerCount(WorkerPlan plan, unsigned room, Clock::time_point start)
        : followsTheWaits_(plan.followsTheWaits), highest_(std::min(std::max(plan.highest, plan.most), room)),
          waitsMost_(std::min(plan.most, highest_)), most_(waitsMost_), least_(std::min(plan.least, most_)),
          target_(std::min(plan.first, most_)), weighed_(start), rateSince_(start)
    {
    }

    bool FollowsTheWaits() const { return followsTheWaits_; }
    unsigned Target() const { return target_; }
    // The ceiling now.
    unsigned Most() const { return most_; }
    // The most the ceiling may come to.
    unsigned Highest() const { return highest_; }

    // Adds a piece of `entries` done, with what it took where its times
    // were looked at (`spent` zero where not). Every `kWeighEvery` the
    // target is weighed again (WeighTheTarget), and the ceiling after each
    // `kRateEvery` (WeighTheCeiling). True when it was weighed.
    bool Weigh(const Spent& spent, std::size_t entries, Clock::time_point now)
    {
        passed_ += spent.passed;
        wantedCore_ += spent.wantedCore;
        entriesSince_ += entries;
        if (now - weighed_ < kWeighEvery || passed_.count() == 0)
            return false;
        weighed_ = now;
        double share = std::max(0.01, static_cast<double>(wantedCore_.count()) / passed_.count());
        passed_ = wantedCore_ = {};
        unsigned was = target_;
        WeighTheTarget(share);
        if (target_ != was)
            RestartRate(now);
        else
            WeighTheCeiling(now);
        return true;
    }

    // Memory ran out with `atWork` workers at work: half as many from now
    // on, and never more.
    void ShortOfMemory(unsigned atWork)
    {
        highest_ = most_ = target_ = std::max(1u, std::min(target_, atWork) / 2);
        trying_ = false;
    }

    // The system refused a thread with `running` started: the ceiling is
    // those.
    void Refused(unsigned running)
    {
        highest_ = most_ = std::max(1u, running);
        target_ = std::min(target_, most_);
        trying_ = false;
    }

    // How often the target is weighed.
    static constexpr std::chrono::milliseconds kWeighEvery {10};
    // How long the entries done are counted for a rate: long enough for
    // many hundreds of them on a disk, short against a walk of seconds.
    static constexpr std::chrono::milliseconds kRateEvery {100};
    // A step past the plan's ceiling is kept when each of the rates at it
    // beats the better of those before it by more than this: a disk's own
    // ups and downs make one rate a tenth faster now and then, seldom two.
    static constexpr double kGainToKeep = 1.1;
    static constexpr unsigned kRatesEachSide = 2;
    // After a step that gained nothing, no other is tried for this long:
    // the walk itself may have slowed just then (its directory's reading,
    // say), so the next try comes soon.
    static constexpr std::chrono::milliseconds kQuietAfterNoGain {300};

private:
    // As many workers as keep the cores' `share` of them on a core, at most
    // twice as many at a time; back to the least as fast when the waits
    // end, and the ceiling with them.
    void WeighTheTarget(double share)
    {
        waiting_ = share < 0.5;
        if (waiting_) {
            auto enough = static_cast<unsigned>(std::min<double>(most_, least_ / share));
            target_ = std::max(target_, std::min(enough, 2 * target_));
        } else if (share > 0.75) {
            target_ = std::max(least_, target_ / 2);
            if (trying_)  // the waits ending tell nothing of the step
                most_ = ceilingBefore_;
            trying_ = false;
            if (target_ == least_)  // they have ended: the next ones try past the plan's ceiling afresh
                most_ = std::min(waitsMost_, most_);
        }
    }

    // At the end of each rate: a step tried is taken back at the first rate
    // that does not come faster for it, with no other tried for a while, and
    // kept after `kRatesEachSide` that do; at the ceiling while the workers
    // wait, the next step is tried, half as many workers again, so that a
    // disk's best is found within a few rates.
    void WeighTheCeiling(Clock::time_point now)
    {
        if (now - rateSince_ < kRateEvery)
            return;
        double rate = entriesSince_ / std::chrono::duration<double>(now - rateSince_).count();
        rateSince_ = now;
        entriesSince_ = 0;
        better_ = rates_ > 0 ? std::max(last_, rate) : rate;
        last_ = rate;
        ++rates_;
        if (trying_) {
            if (rate <= kGainToKeep * rateBefore_) {
                StepBack(now);
                return;
            }
            if (rates_ < kRatesEachSide)
                return;
            trying_ = false;
        }
        if (rates_ >= kRatesEachSide && waiting_ && target_ == most_ && most_ < highest_ && now >= quietUntil_)
            StepUp(now);
    }

    void StepUp(Clock::time_point now)
    {
        trying_ = true;
        rateBefore_ = better_;
        ceilingBefore_ = most_;
        most_ = target_ = std::min(highest_, most_ + std::max(1u, most_ / 2));
        RestartRate(now);
    }

    void StepBack(Clock::time_point now)
    {
        trying_ = false;
        most_ = ceilingBefore_;
        target_ = std::min(target_, most_);
        quietUntil_ = now + kQuietAfterNoGain;
        RestartRate(now);
    }

    // Rates are told of one number of workers.
    void RestartRate(Clock::time_point now)
    {
        rateSince_ = now;
        entriesSince_ = 0;
        rates_ = 0;
    }

    const bool followsTheWaits_;
    unsigned highest_;
    const unsigned waitsMost_;
    unsigned most_;
    const unsigned least_;
    unsigned target_;
    std::chrono::nanoseconds passed_ {0}, wantedCore_ {0};
    Clock::time_point weighed_;
    bool waiting_ = false;
    // The entries done since `rateSince_`; the rates told at the target,
    // how many, the last and the better of the last two; the step tried:
    // the ceiling and the rate before it.
    Clock::time_point rateSince_, quietUntil_;
    std::size_t entriesSince_ = 0;
    unsigned rates_ = 0;
    double last_ = 0, better_ = 0;
    bool trying_ = false;
    unsigned ceilingBefore_ = 0;
    double rateBefore_ = 0;
};

}  // namespace quorvel::os
