#include "descriptor_retry_posix.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace quorvel::os {
namespace {

// Waits of 1, 2, 4 … 64 ms: about an eighth of a second in all.
constexpr int kAttempts = 8;
constexpr std::chrono::milliseconds kFirstWait{1};

// Set when a full table outlasted every wait of this thread; cleared by its
// next open that gets through.
thread_local bool tableStaysFull = false;

bool TableIsFull(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

int OpenWhenDescriptorFree(const std::function<int()>& open)
{
    auto wait = kFirstWait;
    for (int attempt = 1;; ++attempt) {
        int fd = open();
        if (fd >= 0) {
            tableStaysFull = false;
            return fd;
        }
        const int error = errno;
        if (!TableIsFull(error) || tableStaysFull)
            return -1;
        if (attempt == kAttempts) {
            tableStaysFull = true;
            errno = error;
            return -1;
        }
        std::this_thread::sleep_for(wait);
        wait *= 2;
    }
}

}  // namespace quorvel::os
