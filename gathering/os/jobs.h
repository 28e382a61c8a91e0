// How many entries a walk reads at once.
#pragma once

#include <chrono>

namespace quorvel::os {

// How many workers a walk runs on: a fixed number, or as many as the waits
// call for, from the cores the process may use up to a ceiling.
struct WorkerPlan {
    unsigned least = 1;  // the fewest workers the walk keeps running
    unsigned first = 1;  // the workers started at once
    unsigned most = 1;   // the ceiling
    bool followsTheWaits = false;

    // A fixed number of workers; one (or none) is the plain loop on the
    // calling thread.
    static WorkerPlan Fixed(unsigned workers);
    // As many workers as keep the cores busy while the calls wait: on a
    // share, which keeps many requests in flight, many from the start; on a
    // local disk, the cores.
    static WorkerPlan FollowingTheWaits(bool remote);
    // `jobs` fixed, or, for 0, following the waits.
    static WorkerPlan ForJobs(unsigned jobs, bool remote);

    // No worker thread: the plain loop.
    bool Serial() const { return !followsTheWaits && most <= 1; }
};

// The cores the process may run on (one source for each system).
unsigned UsableCores();

// Readies a worker thread of a walk (one source for each system).
void SetUpWorker();

// Readies the process for many workers before their start, and says how
// many at most leave room for the data under a limit on the address space:
// each worker's stack takes some of it, and the allocator then keeps to few
// arenas, each of which reserves tens of megabytes (one source for each
// system).
unsigned FitWorkersToAddressLimit();

// The time the calling thread has spent on a core, and waiting in the
// queue for one, since it began; where the system does not tell the
// queue's share, it is zero (one source for each system).
struct ThreadTimes {
    std::chrono::nanoseconds onCore {0}, queued {0};
};
ThreadTimes ThisThreadTimes();

}  // namespace quorvel::os
