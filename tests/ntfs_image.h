// A real NTFS volume for one test: a sparse image file made with mkntfs and
// mounted with ntfs-3g, unmounted and removed after the test. Needs
// /dev/fuse, the ntfs-3g and fuse3 packages, and root unless ntfs-3g is
// setuid root; where any is missing, mounted() is false and reason() says
// why, for GTEST_SKIP.
#pragma once

#include "temp_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::testing {

class NtfsImage {
public:
    NtfsImage();
    ~NtfsImage();
    NtfsImage(const NtfsImage&) = delete;
    NtfsImage& operator=(const NtfsImage&) = delete;

    // What this machine lacks for a mount, or empty when nothing is missing.
    static std::string MissingPrerequisite();

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // The root of the mounted volume, without a trailing separator.
    const std::string& root() const { return mountPoint_; }
    std::string Path(std::string_view relative) const;

    void MakeDir(std::string_view relative) const;
    // A user folder with a userinfo.txt whose USERS.CFG section holds `value`.
    void AddUser(std::string_view name, std::string_view value) const;

private:
    bool Make();

    TempTree workspace_;
    std::string image_;
    std::string mountPoint_;
    std::string reason_;
    bool mounted_ = false;
};

// Sets the Windows attributes of a file on an ntfs-3g mount, as Explorer
// would: system.ntfs_attrib, least significant byte first. False on failure.
bool SetNtfsAttributes(const std::string& path, std::uint32_t attributes);

// The attributes ntfs-3g reports through system.ntfs_attrib_be, the twin
// with a fixed byte order; nullopt when it cannot be read.
std::optional<std::uint32_t> NtfsAttributesBigEndian(const std::string& path);

}  // namespace quorvel::testing
