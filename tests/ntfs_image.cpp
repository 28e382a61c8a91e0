/*
 * Builds an NTFS volume in a temporary directory by running mkntfs and then ntfs-3g, and unmounts
 * it on destruction. Construction checks the prerequisites first and tries the mount only when
 * none is missing; either way the outcome is left in a flag and a reason for the test to read. The
 * members that add folders and users write through the mount point, so they need a successful
 * mount. The attribute functions take a path alone and go through the driver's extended
 * attributes.
 */
#include "ntfs_image.h"

#include "fuse_tools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kImageSize = 16 << 20;

// mkntfs lives in /usr/sbin, which a test's PATH may lack.
std::string FindTool(const std::string& name)
{
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    // An empty piece is skipped, or an unset PATH would yield the candidate "/mkntfs". The last
    // piece has no colon after it: for "a:b" the starts are 0 and 2, then 4, past the size of 3,
    // which ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a tool with its output in `logPath`; the reason it failed, or empty.
std::string RunTool(std::vector<std::string> args, const std::string& logPath)
{
    const std::string name = args[0];
    args[0] = FindTool(name);
    std::ofstream(logPath, std::ios::trunc);  // the reason is this tool's alone
    int status = WaitForExit(StartWithOutputIn(args, logPath));
    if (status < 0)
        return name + " could not be started";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    std::ifstream log(logPath);
    std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The status is the raw wait status: on Linux an exit code of 1 shows as 256.
    return name + " failed (status " + std::to_string(status) + "): " + output;
}

// Debian installs ntfs-3g setuid root, so that anyone may mount an image
// they can write; it opens /dev/fuse as root then.
bool MayMount(const std::string& ntfs3g)
{
    struct stat info {};
    // The setuid bit gives root's rights only when root owns the file, hence both checks.
    return ::geteuid() == 0 || (::stat(ntfs3g.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & S_ISUID));
}

}  // namespace

// Reports the first lack only. fusermount3 is among the tools because the destructor falls back on
// it when not run as root.
std::string NtfsImage::MissingPrerequisite()
{
    struct stat fuse {};
    if (::stat("/dev/fuse", &fuse) != 0 || !S_ISCHR(fuse.st_mode))
        return "no /dev/fuse: FUSE is not available here";
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount3"})
        if (FindTool(tool).empty())
            return std::string(tool) + " not found (Debian packages ntfs-3g and fuse3)";
    if (!MayMount(FindTool("ntfs-3g")))
        return "mounting needs root, or ntfs-3g installed setuid root";
    return {};
}

NtfsImage::NtfsImage()
    : image_(workspace_.Path("volume.img")), mountPoint_(workspace_.Path("mnt"))
{
    reason_ = MissingPrerequisite();
    // A missing prerequisite skips Make(), which would otherwise overwrite the reason with its
    // own.
    mounted_ = reason_.empty() && Make();
}

bool NtfsImage::Make()
{
    workspace_.MakeDir("mnt");
    std::ofstream(image_, std::ios::binary).close();
    std::error_code error;
    fs::resize_file(image_, kImageSize, error);  // sparse: mkntfs writes only its structures
    if (error) {
        reason_ = "cannot make the image file: " + error.message();
        return false;
    }
    const std::string log = workspace_.Path("tool.log");
    // -F is needed because the image is a regular file, not a block device.
    reason_ = RunTool({"mkntfs", "-F", "-Q", "-q", image_}, log);
    if (reason_.empty())
        reason_ = RunTool({"ntfs-3g", image_, mountPoint_}, log);
    if (!reason_.empty())
        return false;
    // Without this check a test could write into the plain local directory that serves as mount
    // point.
    if (!IsFuseMount(mountPoint_)) {
        reason_ = "ntfs-3g returned but no FUSE mount is at " + mountPoint_;
        return false;
    }
    return true;
}

// Detached lazily if something still holds the volume, so that the
// workspace's removal never reaches into it.
NtfsImage::~NtfsImage()
{
    if (!mounted_ || ::umount2(mountPoint_.c_str(), 0) == 0)
        return;
    if (::geteuid() == 0)
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    else
        RunTool({"fusermount3", "-u", "-z", mountPoint_}, workspace_.Path("tool.log"));
}

std::string NtfsImage::Path(std::string_view relative) const
{
    return mountPoint_ + "/" + std::string(relative);
}

void NtfsImage::MakeDir(std::string_view relative) const
{
    ASSERT_EQ(::mkdir(Path(relative).c_str(), 0755), 0) << relative;
}

void NtfsImage::AddUser(std::string_view name, std::string_view value) const
{
    MakeDir(name);
    std::ofstream out(Path(std::string(name) + "/userinfo.txt"), std::ios::binary);
    out << UserInfo(value);
    // Closing flushes, so a late write error is seen by the check below.
    out.close();
    ASSERT_FALSE(out.fail()) << name;
}

bool SetNtfsAttributes(const std::string& path, std::uint32_t attributes)
{
    // Shifts fix the byte order whatever the host's: 0x12 is stored as 12 00 00 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(attributes), static_cast<unsigned char>(attributes >> 8),
                                    static_cast<unsigned char>(attributes >> 16),
                                    static_cast<unsigned char>(attributes >> 24)};
    return ::setxattr(path.c_str(), "system.ntfs_attrib", bytes, sizeof bytes, 0) == 0;
}

std::optional<std::uint32_t> NtfsAttributesBigEndian(const std::string& path)
{
    unsigned char bytes[4];
    // A failure returns -1, which differs from 4 just as a short value's length does, so both give
    // nullopt.
    if (::getxattr(path.c_str(), "system.ntfs_attrib_be", bytes, sizeof bytes) != sizeof bytes)
        return std::nullopt;
    return std::uint32_t {bytes[0]} << 24 | std::uint32_t {bytes[1]} << 16 | std::uint32_t {bytes[2]} << 8 | bytes[3];
}

}  // namespace quorvel::testing
