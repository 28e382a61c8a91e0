// The folder browser's layer below the windows: the entries of a folder,
// and the mount points and volumes a user may pick.
#include "folder_entries.h"
#include "temp_tree.h"
#include "volumes.h"

#ifndef _WIN32
#include "mount_table_posix.h"
#include "unprivileged.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::browse {
namespace {

using testing::TempTree;

// Tests folder listings on real temporary trees and, outside Windows, the mount table on fixed
// text. EntriesOf turns a path into native form, runs ReadFolderEntries and gathers what its
// callback is told into a map, beside the outcome that says whether the folder could be read. The
// mount tests pass literal tables to the parser and to the choice of pickable mount points, so the
// machine's own mounts play no part.
NativeString Native(const std::string& path) { return std::filesystem::path(path).make_preferred().native(); }

// Each entry with whether it is a folder, by name.
std::map<std::string, bool> EntriesOf(const std::string& dir, FolderRead* read = nullptr)
{
    // A map sorts by name, so the tests don't depend on the order in which the file system lists
    // entries.
    std::map<std::string, bool> entries;
    const FolderRead result = ReadFolderEntries(Native(dir), [] { return true; }, [&](const NativeChar* name, bool folder) {
        // The name is copied into the key, so the pointer isn't needed after the callback returns.
        entries[std::filesystem::path(name).string()] = folder;
    });
    // The outcome is handed out apart from the entries, because an empty map alone could mean an
    // empty folder or one that wasn't read.
    if (read)
        *read = result;
    return entries;
}

TEST(FolderEntries, EveryEntryAsAFolderOrAFileHiddenOnesToo)
{
    TempTree tree;
    tree.MakeDir("Inboxes/alice");
    tree.MakeDir("Inboxes/.recycle");
    tree.WriteFile("Inboxes/readme.txt", "");
    // Starts with a value other than the expected one, so the check below proves that the call set
    // it.
    FolderRead read = FolderRead::NotAFolder;
    EXPECT_EQ(EntriesOf(tree.Path("Inboxes"), &read),
              (std::map<std::string, bool>{{".recycle", true}, {"alice", true}, {"readme.txt", false}}));
    EXPECT_EQ(read, FolderRead::Read);
    // A plain file and a missing path give the same outcome, and neither reports an entry.
    for (const char* noFolder : {"Inboxes/readme.txt", "gone"}) {
        EXPECT_TRUE(EntriesOf(tree.Path(noFolder), &read).empty());
        EXPECT_EQ(read, FolderRead::NotAFolder) << noFolder;
    }
}

#ifndef _WIN32
TEST(FolderEntries, ALinkIsWhatItPointsToAndADanglingOneAFile)
{
    TempTree tree;
    tree.MakeDir("target");
    tree.MakeDir("Inboxes");
    std::filesystem::create_directory_symlink(tree.Path("target"), tree.Path("Inboxes/to-folder"));
    // The target is not created anywhere in this test, so following the link fails and the entry
    // counts as a file.
    std::filesystem::create_symlink(tree.Path("gone"), tree.Path("Inboxes/dangling"));
    EXPECT_EQ(EntriesOf(tree.Path("Inboxes")), (std::map<std::string, bool>{{"dangling", false}, {"to-folder", true}}));
}

// A folder that its user may enter but not read is there all the same.
TEST(FolderEntries, AFolderThatCannotBeReadIsTold)
{
    namespace fs = std::filesystem;
    TempTree tree;
    tree.MakeDir("locked/inside");
    // Execute permission without read lets a user pass through a folder but not list it.
    const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // The unprivileged user must get through the tree's root as well, or the failure would come
    // from there and not from the locked folder.
    fs::permissions(tree.root(), searchable, fs::perm_options::add);
    fs::permissions(tree.Path("locked"), searchable, fs::perm_options::replace);
    FolderRead read = FolderRead::Read;
    {
        // Root isn't bound by permission bits, so the listing runs without its rights. The scope
        // ends before the permissions are changed back, which takes the owner or root.
        testing::Unprivileged asNobody;
        EXPECT_TRUE(EntriesOf(tree.Path("locked"), &read).empty());
    }
    EXPECT_EQ(read, FolderRead::Unreadable);
    // Without read permission an ordinary owner couldn't list the folder to remove what is inside.
    fs::permissions(tree.Path("locked"), fs::perms::owner_all);
}

// The one reader of the mount table, for the scan and for the drives.
TEST(MountTable, EachMountsPointTypeAndSourceUnescaped)
{
    // The optional fields before the lone hyphen vary from none to two here, so type and source
    // must be found from the hyphen and not by position. Lines without it are dropped, while one
    // that ends after the type gives an empty source. Octal escapes are decoded, \040 to a blank,
    // but \08 stays because 8 is no octal digit.
    const std::vector<os::Mount> mounts = os::ParseMountInfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "24 22 0:30 / /srv/Inboxes/m\\040x-hidden rw,relatime shared:5 master:2 - fuse.ntfs-3g /dev/sdb\\0401 rw\n"
        "29 22 8:49 / /mnt/back\\134slash\\011tab\\012line rw - ext4 /dev/sdd1 rw\n"
        "30 22 8:50 / /mnt/not\\08octal rw - ext4 /dev/sde1 rw\n"
        "31 22 0:40 / /cut/short rw - tmpfs\n"
        "a line cut short\n"
        "32 22 0:41 / /no/separator rw ext4 /dev/sdf1 rw\n");
    struct Expected {
        std::string point, type, source;
    };
    const Expected expected[] = {
        {"/", "ext4", "/dev/sda1"},
        {"/srv/Inboxes/m x-hidden", "fuse.ntfs-3g", "/dev/sdb 1"},
        {"/mnt/back\\slash\ttab\nline", "ext4", "/dev/sdd1"},
        {"/mnt/not\\08octal", "ext4", "/dev/sde1"},
        {"/cut/short", "tmpfs", ""},
    };
    // Must stop the test on a mismatch, since the loop indexes the expected array by the parser's
    // count.
    ASSERT_EQ(mounts.size(), std::size(expected));
    for (std::size_t at = 0; at < mounts.size(); ++at) {
        EXPECT_EQ(mounts[at].point, expected[at].point);
        EXPECT_EQ(mounts[at].fileSystemType, expected[at].type);
        EXPECT_EQ(mounts[at].source, expected[at].source);
    }
}

TEST(Volumes, TheMountTableGivesTheMountPointsToPick)
{
    struct Case {
        const char* name;
        const char* table;
        std::vector<std::string> roots;
    };
    // Results keep the table's order, name a point mounted twice once, and leave out proc and the
    // snap image. The root comes first even where the table doesn't list it or is empty.
    const Case cases[] = {
        {"a desktop",
         "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
         "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
         "24 22 0:30 / /mnt/my\\040share rw,relatime shared:5 master:2 - cifs //srv/share rw\n"
         "25 22 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
         "26 25 8:17 / /mnt/usb rw - vfat /dev/sdb1 rw\n"  // mounted over itself
         "27 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
         "28 22 8:33 / /run/media/ann/CAM rw - exfat /dev/sdc1 rw\n"
         "29 22 8:49 / /mnt/back\\134slash\\011tab rw - ext4 /dev/sdd1 rw\n"
         "a line cut short\n",
         {"/", "/mnt/my share", "/mnt/usb", "/run/media/ann/CAM", "/mnt/back\\slash\ttab"}},
        {"a container that lists no root", "40 1 0:40 / /data rw - ext4 /dev/vdb rw\n", {"/", "/data"}},
        {"nothing", "", {"/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickableMountPointsOf(c.table), c.roots) << c.name;
}

TEST(Volumes, LeavesOutWhatNoUserWouldPick)
{
    struct Case {
        const char* root;
        const char* type;
        bool pickable;
    };
    // Neither place nor type decides alone: tmpfs is pickable at /tmp but not at /dev/shm, and
    // /run/media is allowed though other folders under /run aren't. /runner shows that a prefix
    // must match whole path components.
    const Case cases[] = {
        {"/", "overlay", true},          {"/", "rootfs", true},
        {"/home", "ext4", true},         {"/mnt/share", "cifs", true},
        {"/tmp", "tmpfs", true},         {"/boot/efi", "vfat", true},
        {"/media/ann/USB", "vfat", true}, {"/run/media/ann/USB", "exfat", true},
        {"/runner", "ext4", true},       {"/proc", "proc", false},
        {"/sys/fs/cgroup", "cgroup2", false}, {"/sys/kernel/debug", "debugfs", false},
        {"/dev/shm", "tmpfs", false},    {"/dev/pts", "devpts", false},
        {"/run/user/1000", "tmpfs", false}, {"/run/lock", "tmpfs", false},
        {"/snap/core22/1380", "squashfs", false}, {"/proc/sys/fs/binfmt_misc", "autofs", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPickableVolume(c.root, c.type), c.pickable) << c.root << " " << c.type;
}
#endif

}  // namespace
}  // namespace quorvel::browse
