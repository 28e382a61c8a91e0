#include "jobs.h"

#include "file_system.h"

#include <algorithm>
#include <atomic>

namespace quorvel::os {
namespace {

std::atomic<unsigned> chosenJobs {0};

// Requests in flight on a share: many from the start, and twice as many
// while every one of them waits. A share answers a few hundred side by side
// about as fast as one, and a user costs it several round trips.
constexpr unsigned kRemoteFirstJobs = 128, kRemoteMostJobs = 256;
// Reads in flight past which a cold local disk, which reorders what it is
// asked for, answers no faster.
constexpr unsigned kLocalMostJobs = 128;

}  // namespace

WorkerPlan WorkerPlan::FollowingTheWaits(bool remote)
{
    return WorkerPlan(kFollowsTheWaits | (remote ? kRemote : 0u));
}

unsigned WorkerPlan::Least() const
{
    return FollowsTheWaits() ? std::max(1u, UsableCores()) : code_;
}

unsigned WorkerPlan::First() const
{
    if (!FollowsTheWaits())
        return code_;
    return (code_ & kRemote) != 0 ? std::clamp(kRemoteFirstJobs, Least(), Most()) : Least();
}

unsigned WorkerPlan::Most() const
{
    if (!FollowsTheWaits())
        return code_;
    return std::max((code_ & kRemote) != 0 ? kRemoteMostJobs : kLocalMostJobs, Least());
}

void SetJobs(unsigned jobs) { chosenJobs = jobs; }

WorkerPlan JobsOr(WorkerPlan fallback)
{
    unsigned jobs = chosenJobs;
    return jobs != 0 ? WorkerPlan(jobs) : fallback;
}

WorkerPlan DefaultJobs(bool remote) { return WorkerPlan::FollowingTheWaits(remote); }

}  // namespace quorvel::os
