// The windows on a real NTFS volume: the folders that Windows hides stay out
// of the user list, and so out of the restore.
#include "Unit1.h"
#include "Unit2.h"
#include "ntfs_image.h"
#include "prerequisite.h"
#include "window_test_support.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

using quorvel::testing::NtfsImage;

constexpr std::uint32_t kDirectory = 0x10, kHidden = 0x2, kSystem = 0x4;

TEST(NtfsWindows, ListAndRestoreLeaveOutHiddenAndSystemFolders)
{
    NtfsImage image;
    if (!image.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI("no NTFS volume: " + image.reason());
    image.AddUser("plain", "plain");
    image.AddUser("hidden", "hidden");
    image.AddUser("system", "system");
    ASSERT_TRUE(quorvel::testing::SetNtfsAttributes(image.Path("hidden"), kDirectory | kHidden));
    ASSERT_TRUE(quorvel::testing::SetNtfsAttributes(image.Path("system"), kDirectory | kSystem));

    quorvel::testing::Forms forms;
    forms.RestoreEveryUserOf(image.root());
    EXPECT_EQ(forms.main.UserFolders(), std::vector<std::string>{"plain"});
    EXPECT_EQ(forms.users.Memo1->toPlainText(), "plain");
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
