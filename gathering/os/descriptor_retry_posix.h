// Opens that meet a full descriptor table, the process's or the system's.
// Other workers of the walk close theirs within moments, so such an open
// waits a little and tries again rather than losing an entry; once a full
// table has outlasted every wait, the later opens through the same
// DescriptorRetry stop waiting until one gets through, so that a limit
// nothing will lift costs no time per entry. Each thread of a walk has one
// of its own: each worker opens in a descriptor table of its own.
#pragma once

#include <functional>

namespace quorvel::os {

class DescriptorRetry {
public:
    // `open()` returns a descriptor or -1 with errno set; so does this.
    int Open(const std::function<int()>& open);

private:
    // Set when a full table outlasted every wait; cleared by the next open
    // that gets through.
    bool tableStaysFull_ = false;
};

}  // namespace quorvel::os
