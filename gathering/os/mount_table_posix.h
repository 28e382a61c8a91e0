// The mounts of the process as the kernel lists them in
// /proc/self/mountinfo: the one reader of the table, for the scan and for
// the folder browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::os {

struct Mount {
    std::string point;  // unescaped
    std::string fileSystemType;
    std::string source;  // the device or the share, unescaped; may be empty
};

// The mounts of a table in /proc/self/mountinfo's form, in its order; a
// line cut short is left out.
std::vector<Mount> ParseMountInfo(std::string_view table);

// The process's own table; empty where it cannot be read.
std::vector<Mount> ReadMountTable();

}  // namespace quorvel::os
