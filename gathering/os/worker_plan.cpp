#include "worker_plan.h"

#include "worker_system.h"

#include <algorithm>

namespace quorvel::os {
namespace {

// Requests in flight on a share: many from the start, and twice as many
// while every one of them waits. A share answers a few hundred side by side
// about as fast as one, and a user costs it several round trips.
constexpr unsigned kRemoteFirstJobs = 128, kRemoteMostJobs = 256;
// Reads in flight past which a cold local disk, which reorders what it is
// asked for, answers no faster.
constexpr unsigned kLocalMostJobs = 128;

}  // namespace

WorkerPlan WorkerPlan::Fixed(unsigned workers)
{
    unsigned count = std::max(1u, workers);
    return {count, count, count, false};
}

WorkerPlan WorkerPlan::FollowingTheWaits(bool remote)
{
    unsigned least = std::max(1u, UsableCores());
    unsigned most = std::max(remote ? kRemoteMostJobs : kLocalMostJobs, least);
    unsigned first = remote ? std::clamp(kRemoteFirstJobs, least, most) : least;
    return {least, first, most, true};
}

WorkerPlan WorkerPlan::ForJobs(unsigned jobs, bool remote)
{
    return jobs != 0 ? Fixed(jobs) : FollowingTheWaits(remote);
}

}  // namespace quorvel::os
