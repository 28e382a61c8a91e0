// What the tests' FUSE fixtures (an ntfs-3g image, the fault mirror) share:
// running their tools with the output kept for the reason of a failure,
// and telling a FUSE mount from the directory beneath it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvel::testing {

// Starts `args` (args[0] a path, or a name looked up in PATH) with nothing
// on its input and its output appended to `logPath`; its process id, or -1.
pid_t StartWithOutputIn(const std::vector<std::string>& args, const std::string& logPath);

// Waits for `pid`; its status as waitpid gives it, or -1 where it cannot.
int WaitForExit(pid_t pid);

bool IsFuseMount(const std::string& path);

}  // namespace quorvel::testing
