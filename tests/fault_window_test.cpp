// The main window on a file system that fails midway: once the work has
// ended, a warning says what could not be read, and what could stands.
#include "Unit1.h"
#include "Unit2.h"
#include "fault_fs_mount.h"
#include "prerequisite.h"
#include "temp_tree.h"
#include "window_test_support.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <cerrno>

namespace {

using quorvel::testing::FaultFsMount;
using quorvel::testing::Forms;
using quorvel::testing::TempTree;

struct Broken {
    const char* name;
    std::string rule;
    // May hold a user whose line is missing from memo: a file that cannot be read does not take
    // its folder off the list.
    QStringList listed;  // the folders the scan lists
    QString memo;        // the lines once every listed user is restored
    // The warnings, with the chosen InboxesDir in place of each "%1".
    QStringList warnings;
};

void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

class FaultWindow : public ::testing::TestWithParam<Broken> {};

TEST_P(FaultWindow, SaysWhatCouldNotBeReadOnceTheWorkHasEnded)
{
    const Broken& broken = GetParam();
    TempTree source;
    for (int i = 1; i <= 6; ++i)
        source.AddUser("user" + std::to_string(i), "v" + std::to_string(i));
    // Declared after source and before forms. Locals go in reverse order, so the windows go first,
    // then the mount, then the directory it mirrors.
    FaultFsMount mount(source.root(), {broken.rule});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    Forms forms;
    forms.RestoreEveryUserOf(mount.root());
    // The lists, the memo and the warnings are compared only after this, once no walk is left that
    // could still add to them.
    quorvel::testing::WaitForWalksToEnd(forms.main.Walks());

    QStringList listed;
    for (const auto& name : forms.main.UserFolders())
        listed << QString::fromStdString(name);
    EXPECT_EQ(listed, broken.listed);
    EXPECT_EQ(forms.users.Memo1->toPlainText(), broken.memo);
    QStringList warnings;
    // The mount point is known only now, so the cases carry "%1" in its place. replace() changes
    // the string it is called on, hence the copy of the const parameter.
    for (const QString& warning : broken.warnings)
        warnings << QString(warning).replace("%1", QString::fromStdString(forms.main.InboxesDir));
    // The whole list is compared, so a warning too many or in another order fails as well as a
    // missing one.
    EXPECT_EQ(QStringList(forms.dialogs.warnings.begin(), forms.dialogs.warnings.end()), warnings);
}

const std::string kUserinfo3 = "/user3/userinfo.txt";
const QStringList kAll = {"user1", "user2", "user3", "user4", "user5", "user6"};
const QStringList kAllBut3 = {"user1", "user2", "user4", "user5", "user6"};
const QString kLinesBut3 = "v1\nv2\nv4\nv5\nv6";
// The start shared by the warnings about one unread user; each case adds its reason after the
// colon.
const QString kUnread3 = "有 1 位使用者的 userinfo.txt 無法讀取，未還原：\nuser3：";

// The three read faults keep user3 in the list and lose only its line. FolderGone and
// AttributesFail expect the same list and the same lines, and differ in the warning alone: none
// for a folder that is gone, one for a folder that may be hidden. The 3 in the first warning is
// the number of entries its rule lets through.
INSTANTIATE_TEST_SUITE_P(
    Failures, FaultWindow,
    ::testing::Values(
        Broken{"ListingCutShort",
               quorvel::testing::ListingFailsAfter("/", 3, EIO),
               {"user1", "user2", "user3"},
               "v1\nv2\nv3",
               {"Inboxes 目錄 %1 未能讀完：讀取中斷（輸入/輸出錯誤）。已列出的 3 個資料夾可能不完整。"}},
        Broken{"ReadFailsMidway", quorvel::testing::ReadFailsAfter(kUserinfo3, 10, EIO), kAll, kLinesBut3,
               {kUnread3 + "讀取中斷（輸入/輸出錯誤）"}},
        Broken{"ReadEndsEarly", quorvel::testing::ReadEndsAfter(kUserinfo3, 10), kAll, kLinesBut3,
               {kUnread3 + "讀取中斷（檔案比開啟時短）"}},
        Broken{"ReadInterruptedEightTimes", quorvel::testing::FirstReadsFail(kUserinfo3, 8, EINTR), kAll, kLinesBut3,
               {kUnread3 + "讀取中斷（呼叫被中斷）"}},
        Broken{"FolderGone", quorvel::testing::LookupFails("/user3", ENOENT), kAllBut3, kLinesBut3, {}},
        Broken{"AttributesFail",
               quorvel::testing::AttributeReadFails("/user3", EIO),
               kAllBut3,
               kLinesBut3,
               {"有 1 個資料夾無法判斷是否為隱藏資料夾，因此未列出：\nuser3：無法讀取屬性（輸入/輸出錯誤）"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
