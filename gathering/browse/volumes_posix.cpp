/*
 * Answers which volumes can be picked and what one of them is, both from the mount table. Picking
 * filters the table by mount point and file system type and touches no volume. Asking about a
 * volume finds its mount, then calls statvfs, which may stall, and only after that succeeds looks
 * for a label by comparing resolved device paths.
 */
#include "volumes.h"

#include "mount_table_posix.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/statvfs.h>

namespace quorvel::browse {
namespace {

bool IsUnder(std::string_view path, std::string_view dir)
{
    // The character after the prefix must be a slash, or "/running" would count as under "/run".
    return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

VolumeKind KindOfFileSystem(std::string_view type)
{
    static constexpr std::array<std::string_view, 12> kNetwork = {
        "cifs", "smb3", "smbfs", "nfs", "nfs4", "9p", "afs", "ceph", "fuse.sshfs", "fuse.rclone", "davfs",
        "fuse.davfs2"};
    if (std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end())
        return VolumeKind::Network;
    if (type == "iso9660" || type == "udf")
        return VolumeKind::Optical;
    // Whatever is in neither list counts as fixed, unknown types included.
    return VolumeKind::Fixed;
}

std::vector<std::string> PickableOf(const std::vector<os::Mount>& mounts)
{
    // Put in first, so the table's own "/" is then found as a duplicate and skipped.
    std::vector<std::string> roots{"/"};  // some containers do not list it
    for (const os::Mount& mount : mounts)
        if (IsPickableVolume(mount.point, mount.fileSystemType)
            && std::find(roots.begin(), roots.end(), mount.point) == roots.end())
            roots.push_back(mount.point);
    return roots;
}

// The mount at `root`: the last mounted there, which hides those before.
const os::Mount* MountAt(const std::vector<os::Mount>& mounts, const std::string& root)
{
    // Searching from the back meets the latest mount first. The pointer returned leads into
    // `mounts` and is good only while that vector lives unchanged.
    const auto found = std::find_if(mounts.rbegin(), mounts.rend(),
                                    [&root](const os::Mount& mount) { return mount.point == root; });
    return found == mounts.rend() ? nullptr : &*found;
}

std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved gives the empty text.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsHexByte(std::string_view digits, unsigned char& byte)
{
    const char* const end = digits.data() + digits.size();
    // Requiring the parse to reach the end refuses a half-valid pair: "4g" stops after the 4. Two
    // hex digits give at most 255, so the byte cannot overflow.
    return digits.size() == 2 && std::from_chars(digits.data(), end, byte, 16).ptr == end;
}

// udev writes a blank or a slash of a label as "\x20", "\x2f".
std::string UnescapedLabel(std::string_view name)
{
    std::string label;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = 0;
        // The match on two characters ensures that i + 2 is at most the size, so the second substr
        // cannot throw, even when the name ends in "\x".
        if (name.substr(i, 2) == "\\x" && IsHexByte(name.substr(i + 2, 2), byte)) {
            label += static_cast<char>(byte);
            // Three here and one from the loop step over the whole escape: "My\x20Disk" becomes
            // "My Disk".
            i += 3;
        } else {
            label += name[i];
        }
    }
    return label;
}

struct StreamCloser {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// The label udev found on the device, by its links in /dev/disk/by-label.
std::string LabelOfDevice(const std::string& device)
{
    const std::string byLabel = "/dev/disk/by-label/";
    // Sources that are no absolute path, such as "tmpfs" or "server:/share", name no device and
    // get no label. An empty result also keeps the directory from being opened, so a link that
    // fails to resolve can never equal the device below.
    const std::string resolvedDevice = device.empty() || device[0] != '/' ? std::string() : Resolved(device);
    const std::unique_ptr<DIR, StreamCloser> links(resolvedDevice.empty() ? nullptr : ::opendir(byLabel.c_str()));
    if (!links)
        return {};
    while (const dirent* link = ::readdir(links.get()))
        if (link->d_name[0] != '.' && Resolved(byLabel + link->d_name) == resolvedDevice)
            return UnescapedLabel(link->d_name);
    return {};
}

}  // namespace

bool IsPickableVolume(std::string_view root, std::string_view fileSystemType)
{
    if (root == "/")
        return true;
    // The kernel's views of itself, and squashfs: the read-only images of
    // snaps and AppImages, dozens of them on some desktops.
    static constexpr std::array<std::string_view, 22> kPseudoTypes = {
        "autofs",  "binfmt_misc", "bpf",      "cgroup",    "cgroup2",  "configfs",   "debugfs",    "devpts",
        "devtmpfs", "efivarfs",   "fusectl",  "hugetlbfs", "mqueue",   "nsfs",       "proc",       "pstore",
        "rpc_pipefs", "securityfs", "selinuxfs", "squashfs", "sysfs",  "tracefs"};
    if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), fileSystemType) != kPseudoTypes.end())
        return false;
    // The first system directory that holds the root decides: "/run/media/disk" is kept,
    // "/run/user/1000" and "/dev/shm" are not.
    for (std::string_view system : {"/proc", "/sys", "/dev", "/run"})
        if (IsUnder(root, system))
            return IsUnder(root, "/run/media");
    return true;
}

std::vector<std::string> PickableMountPointsOf(std::string_view mountInfo)
{
    return PickableOf(os::ParseMountInfo(mountInfo));
}

std::vector<NativeString> PickableMountPoints() { return PickableOf(os::ReadMountTable()); }

VolumeAnswer AskVolume(const NativeString& root)
{
    const std::vector<os::Mount> mounts = os::ReadMountTable();
    // Points into `mounts`, which must therefore outlive its use below.
    const os::Mount* mount = MountAt(mounts, root);
    struct statvfs status {};
    // A root missing from the table is answered as fixed and not ready without calling statvfs.
    // One that is mounted but fails the call still tells its kind, which comes from the table
    // alone.
    if (!mount || ::statvfs(root.c_str(), &status) != 0)
        return {{}, mount ? KindOfFileSystem(mount->fileSystemType) : VolumeKind::Fixed, false};
    return {LabelOfDevice(mount->source), KindOfFileSystem(mount->fileSystemType), true};
}

}  // namespace quorvel::browse
