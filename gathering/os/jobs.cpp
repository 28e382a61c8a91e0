#include "jobs.h"

#include "file_system.h"

#include <algorithm>
#include <atomic>

namespace quorvel::os {
namespace {

std::atomic<unsigned> chosenJobs {0};

// Requests in flight that a share keeps busy without swamping it.
constexpr unsigned kRemoteJobs = 64;

}  // namespace

void SetJobs(unsigned jobs) { chosenJobs = jobs; }

unsigned JobsOr(unsigned fallback)
{
    unsigned jobs = chosenJobs;
    return jobs != 0 ? jobs : fallback;
}

unsigned DefaultJobs(bool remote)
{
    unsigned cores = std::max(1u, UsableCores());
    return remote ? std::max(kRemoteJobs, cores) : cores;
}

}  // namespace quorvel::os
