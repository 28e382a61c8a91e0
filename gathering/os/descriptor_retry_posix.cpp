/*
 * Repeats an open that fails for want of a descriptor, sleeping on the calling thread and doubling
 * the wait each time; any other error returns at once, errno untouched.
 */
#include "descriptor_retry_posix.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace quorvel::os {
namespace {

// Waits of 1, 2, 4 … 64 ms: about an eighth of a second in all.
constexpr int kAttempts = 8;
constexpr std::chrono::milliseconds kFirstWait{1};

bool TableIsFull(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

int DescriptorRetry::Open(const std::function<int()>& open)
{
    auto wait = kFirstWait;
    for (int attempt = 1;; ++attempt) {
        int fd = open();
        if (fd >= 0) {
            tableStaysFull_ = false;
            return fd;
        }
        const int error = errno;
        if (!TableIsFull(error) || tableStaysFull_)
            return -1;
        // The eighth failure returns without a sleep, so the seven waits add up to 127 ms.
        if (attempt == kAttempts) {
            tableStaysFull_ = true;
            errno = error;
            return -1;
        }
        std::this_thread::sleep_for(wait);
        wait *= 2;
    }
}

}  // namespace quorvel::os
