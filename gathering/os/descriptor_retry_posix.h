// Opens that meet a full descriptor table, the process's or the system's.
// Other workers of the walk close theirs within moments, so such an open
// waits a little and tries again rather than losing an entry; once a full
// table has outlasted every wait, later opens stop waiting until one gets
// through on the same thread, so that a limit nothing will lift costs no
// time per entry.
#pragma once

#include <functional>

namespace quorvel::os {

// `open()` returns a descriptor or -1 with errno set; so does this.
int OpenWhenDescriptorFree(const std::function<int()>& open);

}  // namespace quorvel::os
