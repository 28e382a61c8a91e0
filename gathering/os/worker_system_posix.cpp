#include "worker_system.h"

#include "posix_handles.h"
#include "worker_thread.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel::os {
namespace {

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The process's limit on its address space; false where it has none.
bool AddressLimit(rlim_t& bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    bytes = limit.rlim_cur;
    return true;
}

}  // namespace

// What the process may use, which under taskset or a container's limits is
// fewer than the machine has.
unsigned UsableCores()
{
    cpu_set_t cores;
    return ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? static_cast<unsigned>(CPU_COUNT(&cores)) : 1;
}

// Each worker opens and closes descriptors in a table of its own: sharing
// the process's table makes every open and close wait for its lock. The
// table goes with the worker, so a pool lives for one walk.
// ThreadSanitizer models one table for the whole process, and would take the
// same number in two tables for one descriptor raced over.
void SetUpWorker()
{
#if !defined(__SANITIZE_THREAD__)
    ::unshare(CLONE_FILES);
#endif
}

// glibc gives each thread an arena of its own, up to eight for each core,
// and each reserves 64 MiB of address space; under a limit of a few hundred
// megabytes that starves the data, so the arenas are made few, two at
// 50 MB. An arena also keeps much of what it once held, and every walk
// starts new workers: a window open all day grew to twice and more the
// memory it used. Eight held it within 1.1 times its size after the first
// 50 restores over 500 of them, where sixteen let it grow by 1.44 times;
// fewer made the restore of 100,000 users slower, beyond the noise. A
// command without an address limit keeps glibc's own choice.
void PrepareProcessForWalks(WalksOfTheProcess walks)
{
#ifdef __GLIBC__
    rlim_t arenas = 0;  // none: glibc's own choice
    if (rlim_t limit = 0; AddressLimit(limit)) {
        constexpr rlim_t kAddressSpaceAnArena = rlim_t{256} << 20;
        arenas = std::clamp<rlim_t>(limit / kAddressSpaceAnArena, 2, 8 * UsableCores());
    }
    constexpr rlim_t kArenasForALongDay = 8;
    if (walks == WalksOfTheProcess::ManyOverADay)
        arenas = arenas == 0 ? kArenasForALongDay : std::min(arenas, kArenasForALongDay);
    if (arenas != 0)
        ::mallopt(M_ARENA_MAX, static_cast<int>(arenas));
#else
    (void)walks;
#endif
}

// Under a limit, the workers' stacks take at most a quarter of it.
unsigned WorkersWithinAddressLimit()
{
    rlim_t limit = 0;
    if (!AddressLimit(limit))
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(std::clamp<rlim_t>(limit / 4 / WorkerThread::kStackSize, 1, 1u << 16));
}

// The thread's own clock is exact at any moment; the scheduler's line, whose
// time on a core lags by up to a tick, gives the time in the queue, counted
// up to the moment the thread last got a core. The file is opened for each
// look: kept open, it would hold a descriptor that the walk may need under
// a tight limit, wherever the workers share one table.
ThreadTimes ThisThreadTimes()
{
    Descriptor schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
    char line[96];
    ssize_t got = schedstat.valid() ? ::read(schedstat.get(), line, sizeof line - 1) : -1;
    unsigned long long onCore = 0, queued = 0;
    if (got > 0) {
        line[got] = '\0';
        if (std::sscanf(line, "%llu %llu", &onCore, &queued) != 2)
            queued = 0;
    }
    return {ThreadCpuTime(), std::chrono::nanoseconds(queued)};
}

}  // namespace quorvel::os
