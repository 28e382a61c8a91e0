// The scan on a real NTFS volume mounted with ntfs-3g, where Windows'
// hidden and system bits come through system.ntfs_attrib and no
// user.DOSATTRIB exists.
#include "backup_gathering.h"
#include "cli_runner.h"
#include "dos_attributes.h"
#include "ntfs_image.h"
#include "prerequisite.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include <sys/mount.h>
#include <sys/xattr.h>

namespace quorvel {
namespace {

using namespace os;
using testing::CliResult;
using testing::NtfsImage;
using testing::RunCli;

// One row of the test table: a user folder, the attributes to give it and whether a scan is
// expected to show it.
struct Folder {
    const char* name;
    std::uint32_t attributes;  // 0 leaves them as ntfs-3g made them
    bool listed;
};

// The readonly row shows that an attribute other than hidden or system keeps a folder listed. The
// nonzero values include the directory bit because the first test expects to read back exactly
// what was set.
const Folder kFolders[] = {
    {"plain", 0, true},
    {"readonly", kDosDirectory | 0x1, true},
    {"hidden", kDosDirectory | kDosHidden, false},
    {"system", kDosDirectory | kDosSystem, false},
    {"hidden-system", kDosDirectory | kDosHidden | kDosSystem, false},
};

// Sorting lets output be compared whatever order it was printed in. The final newline adds no
// empty entry: two lines "b" and "a" give just {"a", "b"}.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each folder is a user whose backup setting is its own name.
class NtfsScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!image.mounted())
            QUORVEL_SKIP_OR_FAIL_IN_CI("no NTFS volume: " + image.reason());
        for (const auto& folder : kFolders) {
            image.AddUser(folder.name, folder.name);
            if (folder.attributes) {
                ASSERT_TRUE(testing::SetNtfsAttributes(image.Path(folder.name), folder.attributes)) << folder.name;
            }
        }
    }

    std::vector<std::string> Listed() const
    {
        std::vector<std::string> names;
        for (const auto& folder : kFolders)
            if (folder.listed)
                names.emplace_back(folder.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Made anew with the fixture for each test, so attributes set in one never reach another.
    NtfsImage image;
};

// The attribute is read as little-endian: ntfs-3g's big-endian twin agrees.
TEST_F(NtfsScan, DriverGivesTheAttributesLeastSignificantByteFirst)
{
    for (const auto& folder : kFolders) {
        char value[kMaxAttributeValue];
        // The value is binary and has no terminator, so its length comes from the return value.
        ssize_t got = ::getxattr(image.Path(folder.name).c_str(), kNtfsAttribute, value, sizeof value);
        ASSERT_GE(got, 0) << folder.name;
        const auto attributes = DecodeLittleEndian32(std::string_view(value, static_cast<std::size_t>(got)));
        ASSERT_TRUE(attributes.has_value()) << folder.name;
        EXPECT_EQ(attributes, testing::NtfsAttributesBigEndian(image.Path(folder.name))) << folder.name;
        EXPECT_TRUE(*attributes & kDosDirectory) << folder.name;
        // For a row with 0 the driver chose the value, so no exact number is expected.
        if (folder.attributes) {
            EXPECT_EQ(*attributes, folder.attributes) << folder.name;
        }
        EXPECT_EQ(IsHiddenOrSystem(*attributes), !folder.listed) << folder.name;
    }
}

TEST_F(NtfsScan, ListUserFoldersLeavesOutHiddenAndSystemFolders)
{
    std::string dir = image.root();
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, Listed());
}

// Folders of the volume reached from a local Inboxes, by a link and by a
// bind mount on a local folder: each judged by the volume's attributes,
// which the local file system does not have. A blank in the mount point's
// name is escaped in the mount table.
TEST_F(NtfsScan, AFolderReachingTheVolumeIsJudgedByTheVolume)
{
    testing::TempTree inboxes;
    std::vector<std::string> mounts;
    std::vector<std::string> expected;
    for (const auto& folder : kFolders) {
        std::string mounted = "m x-" + std::string(folder.name), linked = "l-" + std::string(folder.name);
        inboxes.MakeDir(mounted);
        if (::mount(image.Path(folder.name).c_str(), inboxes.Path(mounted).c_str(), nullptr, MS_BIND, nullptr) != 0)
            break;
        mounts.push_back(inboxes.Path(mounted));
        inboxes.Link(image.Path(folder.name), linked);
        if (folder.listed) {
            expected.push_back(mounted);
            expected.push_back(linked);
        }
    }
    struct Unmount {
        const std::vector<std::string>& mounts;
        ~Unmount()
        {
            for (const auto& path : mounts)
                ::umount2(path.c_str(), MNT_DETACH);
        }
    } unmount {mounts};
    if (mounts.size() != std::size(kFolders))
        QUORVEL_SKIP_OR_FAIL_IN_CI("no bind mount here");
    std::string dir = inboxes.root();
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(NtfsScan, CommandLineLeavesOutHiddenAndSystemFolders)
{
    CliResult users = RunCli({"users", image.root()});
    EXPECT_EQ(users.status, 0);
    EXPECT_EQ(SortedLines(users.out), Listed());

    CliResult all = RunCli({"restore", image.root(), "--all"});
    EXPECT_EQ(all.status, 0);
    // Each user's setting is the folder's own name, so the restored lines equal the list of
    // folders.
    EXPECT_EQ(SortedLines(all.out), Listed());

    // One name that is not a user folder refuses the whole command: nothing is printed for plain
    // either.
    CliResult named = RunCli({"restore", image.root(), "plain", "hidden"});
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_NE(named.err.find("'hidden' is not a user folder"), std::string::npos) << named.err;
}

}  // namespace
}  // namespace quorvel
