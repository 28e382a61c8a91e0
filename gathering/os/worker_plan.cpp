#include "worker_plan.h"

#include "worker_system.h"

#include <algorithm>

namespace quorvel::os {
namespace {

// Requests in flight on a share: many from the start, and twice as many
// while every one of them waits. A share answers a few hundred side by side
// about as fast as one, and a user costs it several round trips; more than
// that only slowed it, so there the ceiling stays.
constexpr unsigned kRemoteFirstJobs = 128, kRemoteMostJobs = 256;
// Reads in flight that a cold local disk, which reorders what it is asked
// for, answers faster for; many do no better past them, and a disk with a
// deep queue is found out by trying more.
constexpr unsigned kLocalMostJobs = 128;
// The most workers that trying more may come to on a local disk: each is a
// thread with a stack and a descriptor table of its own.
constexpr unsigned kHighestJobs = 512;

}  // namespace

WorkerPlan WorkerPlan::Fixed(unsigned workers)
{
    unsigned count = std::max(1u, workers);
    return {count, count, count, count, false};
}

WorkerPlan WorkerPlan::FollowingTheWaits(bool remote)
{
    unsigned least = std::max(1u, UsableCores());
    unsigned most = std::max(remote ? kRemoteMostJobs : kLocalMostJobs, least);
    unsigned first = remote ? std::clamp(kRemoteFirstJobs, least, most) : least;
    return {least, first, most, remote ? most : std::max(kHighestJobs, most), true};
}

WorkerPlan WorkerPlan::ForJobs(unsigned jobs, bool remote)
{
    return jobs != 0 ? Fixed(jobs) : FollowingTheWaits(remote);
}

}  // namespace quorvel::os
