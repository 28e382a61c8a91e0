// The windows on a real NTFS volume: the folders that Windows hides stay out
// of the user list, and so out of the restore.
#include "Unit1.h"
#include "Unit2.h"
#include "ntfs_image.h"
#include "window_test_support.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

using quorvel::testing::NtfsImage;
using quorvel::testing::ScriptedDialogs;

constexpr std::uint32_t kDirectory = 0x10, kHidden = 0x2, kSystem = 0x4;

TEST(NtfsWindows, ListAndRestoreLeaveOutHiddenAndSystemFolders)
{
    NtfsImage image;
    if (!image.mounted())
        GTEST_SKIP() << "no NTFS volume: " << image.reason();
    image.AddUser("plain", "plain");
    image.AddUser("hidden", "hidden");
    image.AddUser("system", "system");
    ASSERT_TRUE(quorvel::testing::SetNtfsAttributes(image.Path("hidden"), kDirectory | kHidden));
    ASSERT_TRUE(quorvel::testing::SetNtfsAttributes(image.Path("system"), kDirectory | kSystem));

    ScriptedDialogs dialogs;
    TForm2 users;
    TForm1 main(dialogs);
    main.SetUsersConfig(users);
    dialogs.answers.push_back(QString::fromStdString(image.root()));
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    QTest::mouseClick(main.Button3, Qt::LeftButton);
    QTest::mouseClick(main.Button4, Qt::LeftButton);
    EXPECT_EQ(main.UserFolders(), std::vector<std::string>{"plain"});
    EXPECT_EQ(users.Memo1->toPlainText(), "plain");
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
