// How many workers a walk keeps at work: a fixed number, or one that
// follows the waits, more while most of the workers' time goes in waiting
// and back to the cores when the waits end; fewer when the system refuses
// a thread or memory runs out. It keeps no lock: the pool that asks it
// holds one around every call.
#pragma once

#include "worker_plan.h"

#include <algorithm>
#include <chrono>

namespace quorvel::os {

class WorkerCount {
public:
    // What one worker's piece took: time passed, and the part of it that
    // the thread was on a core or in the queue for one.
    struct Spent {
        std::chrono::nanoseconds passed {0}, wantedCore {0};
    };

    // `ceiling`: the most workers the process has room for.
    WorkerCount(WorkerPlan plan, unsigned ceiling)
        : followsTheWaits_(plan.followsTheWaits), most_(std::min(plan.most, ceiling)),
          least_(std::min(plan.least, most_)), target_(std::min(plan.first, most_))
    {
    }

    bool FollowsTheWaits() const { return followsTheWaits_; }
    unsigned Target() const { return target_; }
    unsigned Most() const { return most_; }

    // Adds what a piece took; every `kWeighEvery` the target is weighed
    // again: as many workers as keep the cores' share of them on a core, at
    // most twice as many at a time, back to the least as fast when the
    // waits end. True when it was weighed.
    bool Weigh(const Spent& spent, std::chrono::steady_clock::time_point now)
    {
        passed_ += spent.passed;
        wantedCore_ += spent.wantedCore;
        if (now - weighed_ < kWeighEvery)
            return false;
        weighed_ = now;
        double share = std::max(0.01, static_cast<double>(wantedCore_.count()) / passed_.count());
        passed_ = wantedCore_ = {};
        if (share < 0.5) {
            auto enough = static_cast<unsigned>(std::min<double>(most_, least_ / share));
            target_ = std::max(target_, std::min(enough, 2 * target_));
        } else if (share > 0.75) {
            target_ = std::max(least_, target_ / 2);
        }
        return true;
    }

    // Memory ran out with `atWork` workers at work: half as many from now
    // on, and never more.
    void ShortOfMemory(unsigned atWork) { most_ = target_ = std::max(1u, std::min(target_, atWork) / 2); }

    // The system refused a thread with `running` started: the ceiling is
    // those.
    void Refused(unsigned running)
    {
        most_ = std::max(1u, running);
        target_ = std::min(target_, most_);
    }

    // How often the target is weighed.
    static constexpr std::chrono::milliseconds kWeighEvery {10};

private:
    const bool followsTheWaits_;
    unsigned most_;
    const unsigned least_;
    unsigned target_;
    std::chrono::nanoseconds passed_ {0}, wantedCore_ {0};
    std::chrono::steady_clock::time_point weighed_ = std::chrono::steady_clock::now();
};

}  // namespace quorvel::os
