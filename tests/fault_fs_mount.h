// A fault_fs mount for one test: the given source directory mirrored in a
// temporary mount point, with calls failing by the given rules (fault_fs.cpp
// tells their form). Unmounted, and its daemon ended, when the object goes,
// whether the test passed or not. Where /dev/fuse or mounting is not to be
// had, mounted() is false and reason() says why, for GTEST_SKIP.
#pragma once

#include "temp_tree.h"

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quorvel::testing {

// The rules, in fault_fs's form. Paths are from the mount's root, with a
// leading "/".
std::string ListingFailsAfter(std::string_view dir, int entries, int error);
std::string ReadFailsAfter(std::string_view file, off_t bytes, int error);
std::string ReadEndsAfter(std::string_view file, off_t bytes);
// The first `reads` reads of each opening of `file` fail; the later ones read.
std::string FirstReadsFail(std::string_view file, int reads, int error);
std::string LookupFails(std::string_view path, int error);
std::string AttributeReadFails(std::string_view path, int error);
// `file` may be created and written through the mount, and each close of it fails.
std::string CloseFails(std::string_view file, int error);

class FaultFsMount {
public:
    FaultFsMount(const std::string& source, const std::vector<std::string>& rules);
    ~FaultFsMount();
    FaultFsMount(const FaultFsMount&) = delete;
    FaultFsMount& operator=(const FaultFsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // The mount point, without a trailing separator.
    const std::string& root() const { return mountPoint_; }

private:
    bool Mount(const std::string& source, const std::vector<std::string>& rules);
    bool Unmount() const;

    TempTree workspace_;
    std::string mountPoint_;
    std::string log_;
    std::string reason_;
    pid_t daemon_ = -1;
    bool mounted_ = false;
};

}  // namespace quorvel::testing
