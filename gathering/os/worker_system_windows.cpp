#include "worker_system.h"

#include <limits>
#include <thread>

#include <windows.h>

namespace quorvel::os {

unsigned UsableCores() { return std::thread::hardware_concurrency(); }

void SetUpWorker() {}

// Windows sets no limit on a process's address space, and its heap keeps
// no arena for each thread.
void PrepareProcessForWalks(WalksOfTheProcess) {}
unsigned WorkersWithinAddressLimit() { return std::numeric_limits<unsigned>::max(); }

// Windows counts a thread's time on a core in 100 ns units, and does not
// tell its time in the queue.
ThreadTimes ThisThreadTimes()
{
    FILETIME created, ended, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user))
        return {};
    auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return {std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100), {}};
}

}  // namespace quorvel::os
