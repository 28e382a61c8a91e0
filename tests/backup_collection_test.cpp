// The backup setting collection over a selection of user folders.
#include "backup_gathering.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

using testing::TempTree;
using Lines = std::vector<std::string>;

// Names are bytes on POSIX systems, UTF-8 on Windows.
#ifdef _WIN32
const std::string kOddName = "\xE5\xA4\xA7";
#else
const std::string kOddName = "\xA4\x6A";  // code page 950, not UTF-8
#endif

class Collection : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.AddUser("ann", "settings of ann");
        tree.AddUser("bob", "settings of bob");
        tree.MakeDir("no-file");
        tree.AddUser("empty", "");
        tree.AddUser("twin", "settings of ann");
        tree.MakeDir("dir-as-file/userinfo.txt");
        tree.MakeDir("fifo");
#ifndef _WIN32
        tree.MakeFifo("fifo/userinfo.txt");
#endif
        tree.AddUser(kOddName, "\xA4\x6A\xAE\x61");  // a code page 950 value
        dir = tree.root() + "/";
    }

    Lines Collect(const std::vector<bool>& selected) const
    {
        Lines lines;
        CollectBackupSettings(dir, names, selected, lines);
        return lines;
    }

    TempTree tree;
    std::string dir;
    std::vector<std::string> names = {"bob", "no-file", "ann", "empty", "twin", "dir-as-file", "fifo", kOddName};
};

TEST_F(Collection, SelectedUsersInListOrderWithoutEmptyLines)
{
    EXPECT_EQ(Collect({true, true, true, true, true, true, true, true}),
              (Lines{"settings of bob", "settings of ann", "settings of ann", "\xA4\x6A\xAE\x61"}));
    EXPECT_EQ(Collect({false, false, true, false, false, false, false, false}), Lines{"settings of ann"});
    EXPECT_EQ(Collect({true, false, true, false, false, false, false, false}),
              (Lines{"settings of bob", "settings of ann"}));
}

TEST_F(Collection, NothingSelectedOrNothingReadableGivesNoLine)
{
    EXPECT_TRUE(Collect(std::vector<bool>(names.size(), false)).empty());
    EXPECT_TRUE(Collect({false, true, false, true, false, true, true, false}).empty());
}

TEST_F(Collection, FolderRemovedSinceTheScanIsPassedOver)
{
    std::filesystem::remove_all(tree.Path("bob"));
    EXPECT_EQ(Collect({true, false, true, false, false, false, false, false}), Lines{"settings of ann"});
}

TEST_F(Collection, VanishedInboxesGivesNoLine)
{
    dir = tree.Path("gone/");
    EXPECT_TRUE(Collect(std::vector<bool>(names.size(), true)).empty());
}

TEST_F(Collection, ProgressCanStopTheWalkKeepingItsLines)
{
    for (int i = 0; i < 600; ++i) {
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
        names.push_back("u" + std::to_string(i));
    }
    Lines lines;
    CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines,
                          [](std::size_t done) { return done < kProgressInterval; });
    EXPECT_EQ(lines.size(), kProgressInterval - 4);  // four of the first users give no line
    EXPECT_EQ(lines.back(), "v" + std::to_string(kProgressInterval - 9));
}

TEST(UserInfoPaths, JoinWithOneSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(UserInfoPath("C:\\Quorvel\\Inboxes\\", "ann"), "C:\\Quorvel\\Inboxes\\ann\\userinfo.txt");
#else
    EXPECT_EQ(UserInfoPath("/srv/Inboxes/", "ann"), "/srv/Inboxes/ann/userinfo.txt");
#endif
}

}  // namespace
}  // namespace quorvel
