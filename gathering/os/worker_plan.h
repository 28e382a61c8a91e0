// How many workers a walk runs on: a fixed number, or as many as the waits
// call for.
#pragma once

namespace quorvel::os {

// How many workers a walk runs on: a fixed number, or as many as the waits
// call for, from the cores the process may use up to a ceiling, and past it
// while the entries get done faster for more.
struct WorkerPlan {
    unsigned least = 1;    // the fewest workers the walk keeps running
    unsigned first = 1;    // the workers started at once
    unsigned most = 1;     // the ceiling the waits alone reach
    unsigned highest = 1;  // the ceiling's own ceiling, while more are faster
    bool followsTheWaits = false;

    // A fixed number of workers; one (or none) is the plain loop on the
    // calling thread.
    static WorkerPlan Fixed(unsigned workers);
    // As many workers as keep the cores busy while the calls wait: on a
    // share, which keeps many requests in flight, many from the start; on a
    // local disk, the cores, and past `most` as long as each step up makes
    // the entries come faster: some disks keep hundreds of reads in flight.
    static WorkerPlan FollowingTheWaits(bool remote);
    // `jobs` fixed, or, for 0, following the waits.
    static WorkerPlan ForJobs(unsigned jobs, bool remote);

    // No worker thread: the plain loop.
    bool Serial() const { return !followsTheWaits && most <= 1; }
};

}  // namespace quorvel::os
