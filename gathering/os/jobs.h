// How many entries a walk reads at once.
#pragma once

#include <chrono>

namespace quorvel::os {

// How many workers a walk runs on: a fixed number, or as many as the waits
// call for, from the cores the process may use up to a ceiling. A plan
// turns into an unsigned and back without loss, so that code passing a
// number of jobs along passes a plan on unchanged; a fixed plan is its
// number.
class WorkerPlan {
public:
    // A fixed number of workers; one (or none) is the plain loop on the
    // calling thread.
    WorkerPlan(unsigned code) : code_(code == 0 ? 1 : code) {}

    // As many workers as keep the cores busy while the calls wait: on a
    // share, which keeps many requests in flight, many from the start; on a
    // local disk, the cores.
    static WorkerPlan FollowingTheWaits(bool remote);

    bool FollowsTheWaits() const { return (code_ & kFollowsTheWaits) != 0; }
    unsigned Least() const;  // the fewest workers the walk keeps running
    unsigned First() const;  // the workers started at once
    unsigned Most() const;   // the ceiling

    operator unsigned() const { return code_; }

private:
    static constexpr unsigned kFollowsTheWaits = 1u << 31, kRemote = 1u << 30;

    unsigned code_;
};

// The number set with SetJobs, or `fallback` when none was set.
WorkerPlan JobsOr(WorkerPlan fallback);

// Workers that follow the waits: enough to keep the cores the process may
// use busy, many more while each call waits for the disk or the network.
WorkerPlan DefaultJobs(bool remote);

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
