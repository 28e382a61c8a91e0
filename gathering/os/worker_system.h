// What the system gives a walk's workers: the process readied for them,
// the cores it may use, each worker's own set-up, room for them under a
// limit on the address space, and the time a thread has spent. One source
// for each system.
#pragma once

#include "walk_types.h"

#include <chrono>

namespace quorvel::os {

// The cores the process may run on.
unsigned UsableCores();

// Readies a worker thread of a walk.
void SetUpWorker();

// Readies the process for walks on many workers, once at its start before
// any thread: the allocator keeps to few arenas under a limit on the
// address space, each of them reserving tens of megabytes, and in a
// process that runs walk after walk, whose new threads would each keep
// an arena of what they once held.
void PrepareProcessForWalks(WalksOfTheProcess walks);

// How many workers at most leave room for the data under a limit on the
// address space: each worker's stack takes some of it.
unsigned WorkersWithinAddressLimit();

// The time the calling thread has spent on a core, and waiting in the
// queue for one, since it began; where the system does not tell the
// queue's share, it is zero.
struct ThreadTimes {
    std::chrono::nanoseconds onCore {0}, queued {0};
};
ThreadTimes ThisThreadTimes();

// The calling thread's times as a walk's workers read them, and the clock
// that the walk's rate is taken by; tests put their own account in its
// place.
struct SystemThreadTimes {
    static ThreadTimes OfThisThread() { return ThisThreadTimes(); }
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
};

}  // namespace quorvel::os
