// The volumes a user may browse: their mount points as the system lists
// them, which no volume needs to answer, and what a volume tells of itself,
// which a stalled one may never do.
#pragma once

#include "native_name.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::browse {

enum class VolumeKind { Fixed, Network, Optical };

struct VolumeAnswer {
    NativeString label;  // may be empty
    VolumeKind kind = VolumeKind::Fixed;
    bool ready = false;  // a medium in it that answers
};

// The mount points a user may pick, each once: the mount table's on POSIX
// systems, "/" always among them; the drive letters' roots on Windows. No
// call reaches a volume.
std::vector<NativeString> PickableMountPoints();

// Asks the volume whose root is `root` about itself; a stalled one may
// never return.
VolumeAnswer AskVolume(const NativeString& root);

#ifndef _WIN32
// The mount points a user may pick from a table in /proc/self/mountinfo's
// form, in the table's order, "/" first.
std::vector<std::string> PickableMountPointsOf(std::string_view mountInfo);

// Whether a mounted volume belongs among them: not the kernel's pseudo
// file systems, nor mounts under /proc, /sys, /dev or /run other than
// removable media; "/" always.
bool IsPickableVolume(std::string_view root, std::string_view fileSystemType);
#endif

}  // namespace quorvel::browse
