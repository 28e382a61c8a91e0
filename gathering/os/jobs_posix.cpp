#include "jobs.h"

#include <sched.h>

namespace quorvel::os {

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

}  // namespace quorvel::os
