// The directory chooser: the result is the directory that is open, never a
// folder merely highlighted; Enter opens, Ctrl+Enter confirms, Esc cancels.
#include "directory_chooser.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "user_dialogs.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>

#ifndef _WIN32
#include "cli_runner.h"

#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace {

using quorvel::testing::TempTree;
using Steps = std::function<void(DirectoryChooser&)>;

QStringList Rows(const QListView* list)
{
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data().toString();
    return rows;
}

QModelIndex RowNamed(const QListView* list, const QString& name)
{
    const auto rows = Rows(list);
    return list->model()->index(static_cast<int>(rows.indexOf(name)), 0);
}

QPoint CentreOf(QListView* list, const QString& name)
{
    const QModelIndex index = RowNamed(list, name);
    EXPECT_TRUE(index.isValid()) << qPrintable(name);
    list->scrollTo(index);
    return list->visualRect(index).center();
}

void Click(QListView* list, const QString& name)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CentreOf(list, name));
}

// The events of a real double-click: Qt Test's own sends only the second.
void DoubleClick(QListView* list, const QString& name)
{
    const QPoint at = CentreOf(list, name);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

QString Highlighted(const DirectoryChooser& chooser)
{
    return chooser.directoryList()->currentIndex().data().toString();
}

// Inboxes with folders of mixed case, a hidden one, and files to orient by.
class Chooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : {"Inboxes", "Inboxes/alice", "Inboxes/alice/mail", "Inboxes/Bea",
                                "Inboxes/bob", "Inboxes/carl", "Inboxes/.recycle", "other"})
            tree.MakeDir(dir);
        tree.WriteFile("Inboxes/readme.txt", "");
        tree.WriteFile("Inboxes/Notes.TXT", "");
        chooser = std::make_unique<DirectoryChooser>(Native("Inboxes"));
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
    }

    QString Native(const std::string& relative) const
    {
        const std::string path = relative.empty() ? tree.root() : tree.Path(relative);
        return QDir::toNativeSeparators(QString::fromStdString(path));
    }

    TempTree tree;
    std::unique_ptr<DirectoryChooser> chooser;
};

TEST_F(Chooser, ShowsTheFoldersFilesAndPathOfTheOpenDirectory)
{
    EXPECT_EQ(chooser->windowTitle(), "選擇 Inboxes 目錄");
    EXPECT_EQ(chooser->okButton()->text(), "確定");
    EXPECT_EQ(chooser->cancelButton()->text(), "取消");
    EXPECT_EQ(Rows(chooser->directoryList()),
              (QStringList{"..", ".recycle", "alice", "Bea", "bob", "carl"}));
    EXPECT_EQ(Rows(chooser->fileList()), (QStringList{"Notes.TXT", "readme.txt"}));
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_EQ(chooser->pathLabel()->text(), Native("Inboxes"));
    EXPECT_EQ(Highlighted(*chooser), ".recycle");  // the first folder, not ".."
    EXPECT_EQ(QApplication::focusWidget(), chooser->directoryList());  // typing goes there
    EXPECT_EQ(chooser->size(), QSize(420, 360));

    std::map<QWidget*, QString> captions;
    for (QLabel* label : chooser->findChildren<QLabel*>())
        if (label->buddy())
            captions[label->buddy()] = label->text();
    EXPECT_TRUE(captions[chooser->directoryList()].contains("資料夾"));
    EXPECT_TRUE(captions[chooser->fileList()].contains("檔案"));
    EXPECT_TRUE(captions[chooser->driveList()].contains("磁碟機"));
}

TEST_F(Chooser, NoNameCanBeTyped)
{
    EXPECT_TRUE(chooser->findChildren<QLineEdit*>().isEmpty());
    EXPECT_FALSE(chooser->driveList()->isEditable());
    EXPECT_EQ(chooser->directoryList()->editTriggers(), QAbstractItemView::NoEditTriggers);
    chooser->directoryList()->setFocus();
    QTest::keyClick(chooser->directoryList(), Qt::Key_F2);  // the usual rename key
    EXPECT_TRUE(chooser->findChildren<QLineEdit*>().isEmpty());
}

TEST_F(Chooser, FilesAreGreyedAndCannotBeOpenedOrSelected)
{
    QListView* files = chooser->fileList();
    for (const QString& name : Rows(files))
        EXPECT_FALSE(files->model()->flags(RowNamed(files, name)) &
                     (Qt::ItemIsEnabled | Qt::ItemIsSelectable)) << qPrintable(name);
    Click(files, "readme.txt");
    DoubleClick(files, "readme.txt");
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Down);
    QTest::keyClick(files, Qt::Key_Return);
    EXPECT_FALSE(files->selectionModel()->hasSelection());
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_TRUE(chooser->isVisible());
}

// A step of the user's that moves about but must not close the chooser.
struct Move {
    const char* name;
    Steps steps;
    const char* opened;  // relative to the tree; "" for its root
    const char* highlighted;
};

void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    to->setFocus();
    QTest::keyClick(to, key, modifiers);
}

const Move kMoves[] = {
    {"ClickOnlyHighlights", [](DirectoryChooser& c) { Click(c.directoryList(), "bob"); },
     "Inboxes", "bob"},
    {"DoubleClickOpens", [](DirectoryChooser& c) { DoubleClick(c.directoryList(), "alice"); },
     "Inboxes/alice", "mail"},
    {"EnterOpensTheHighlightedFolder",
     [](DirectoryChooser& c) {
         Click(c.directoryList(), "bob");
         Key(c.directoryList(), Qt::Key_Return);
     },
     "Inboxes/bob", ".."},
    {"KeypadEnterOpensTheHighlightedFolder",
     [](DirectoryChooser& c) {
         Click(c.directoryList(), "alice");
         Key(c.directoryList(), Qt::Key_Enter, Qt::KeypadModifier);
     },
     "Inboxes/alice", "mail"},
    {"TypeAheadThenEnterOpens",
     [](DirectoryChooser& c) {
         c.directoryList()->setFocus();
         QTest::keyClicks(c.directoryList(), "bo");
         QTest::keyClick(c.directoryList(), Qt::Key_Return);
     },
     "Inboxes/bob", ".."},
    {"TypeAheadIgnoresCase",
     [](DirectoryChooser& c) {
         c.directoryList()->setFocus();
         QTest::keyClicks(c.directoryList(), "CA");
     },
     "Inboxes", "carl"},
    {"BackspaceOpensTheParentAndHighlightsTheFolderLeft",
     [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Backspace); }, "", "Inboxes"},
    {"BackspaceWorksFromTheFileList",
     [](DirectoryChooser& c) { Key(c.fileList(), Qt::Key_Backspace); }, "", "Inboxes"},
    {"DoubleClickOnDotDotOpensTheParent",
     [](DirectoryChooser& c) { DoubleClick(c.directoryList(), ".."); }, "", "Inboxes"},
    {"EnterOnDotDotOpensTheParent",
     [](DirectoryChooser& c) {
         Key(c.directoryList(), Qt::Key_Home);
         Key(c.directoryList(), Qt::Key_Return);
     },
     "", "Inboxes"},
    {"EnterInTheFileListDoesNotConfirm",
     [](DirectoryChooser& c) { Key(c.fileList(), Qt::Key_Return); }, "Inboxes", ".recycle"},
    {"EnterInTheDriveListDoesNotConfirm",
     [](DirectoryChooser& c) { Key(c.driveList(), Qt::Key_Return); }, "Inboxes", ".recycle"},
};

void PrintTo(const Move& move, std::ostream* out) { *out << move.name; }

class Moving : public Chooser, public ::testing::WithParamInterface<Move> {};

TEST_P(Moving, OpensOrHighlightsWithoutClosing)
{
    GetParam().steps(*chooser);
    EXPECT_EQ(chooser->directory(), Native(GetParam().opened));
    EXPECT_EQ(chooser->pathLabel()->text(), Native(GetParam().opened));
    EXPECT_EQ(Highlighted(*chooser), GetParam().highlighted);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->result(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Moving, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// A step of the user's that closes the chooser, after "bob" was highlighted.
struct Close {
    const char* name;
    Steps steps;
    int result;
};

const Close kCloses[] = {
    {"CtrlEnterInTheDirectoryList",
     [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Return, Qt::ControlModifier); },
     QDialog::Accepted},
    {"CtrlEnterInTheFileList",
     [](DirectoryChooser& c) { Key(c.fileList(), Qt::Key_Return, Qt::ControlModifier); },
     QDialog::Accepted},
    {"CtrlKeypadEnterInTheDriveList",
     [](DirectoryChooser& c) {
         Key(c.driveList(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
     },
     QDialog::Accepted},
    {"CtrlEnterOnTheCancelButton",
     [](DirectoryChooser& c) { Key(c.cancelButton(), Qt::Key_Return, Qt::ControlModifier); },
     QDialog::Accepted},
    {"EnterOnTheFocusedOkButton",
     [](DirectoryChooser& c) { Key(c.okButton(), Qt::Key_Return); }, QDialog::Accepted},
    {"EnterOnTheFocusedCancelButton",
     [](DirectoryChooser& c) { Key(c.cancelButton(), Qt::Key_Return); }, QDialog::Rejected},
    {"ClickOk", [](DirectoryChooser& c) { QTest::mouseClick(c.okButton(), Qt::LeftButton); },
     QDialog::Accepted},
    {"ClickCancel",
     [](DirectoryChooser& c) { QTest::mouseClick(c.cancelButton(), Qt::LeftButton); },
     QDialog::Rejected},
    {"EscInTheDirectoryList",
     [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Escape); }, QDialog::Rejected},
    {"EscInTheFileList", [](DirectoryChooser& c) { Key(c.fileList(), Qt::Key_Escape); },
     QDialog::Rejected},
};

void PrintTo(const Close& close, std::ostream* out) { *out << close.name; }

class Closing : public Chooser, public ::testing::WithParamInterface<Close> {};

TEST_P(Closing, ClosesWithTheOpenDirectoryNotTheHighlightedOne)
{
    Click(chooser->directoryList(), "bob");
    GetParam().steps(*chooser);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(chooser->result(), GetParam().result);
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
}

INSTANTIATE_TEST_SUITE_P(Keys, Closing, ::testing::ValuesIn(kCloses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Chooser, ARootHasNoParent)
{
    chooser->openDirectory(QDir::rootPath());
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(QDir::rootPath()));
    EXPECT_FALSE(Rows(chooser->directoryList()).contains(".."));
    Key(chooser->directoryList(), Qt::Key_Backspace);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(QDir::rootPath()));
}

TEST_F(Chooser, TheDriveListShowsTheVolumeOfTheOpenDirectoryAndOpensItsRoot)
{
    QComboBox* drives = chooser->driveList();
    ASSERT_GE(drives->currentIndex(), 0);
    const QString root = drives->currentData().toString();
    EXPECT_TRUE(QDir::fromNativeSeparators(chooser->directory()).startsWith(root));
    EXPECT_GE(drives->findData(QDir::rootPath()), 0);

    drives->setFocus();
    drives->showPopup();
    QTest::keyClick(drives->view(), Qt::Key_Return);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(root));
}

// Paths that cannot be listed show empty and keep their path; only an
// existing directory can be confirmed.
TEST_F(Chooser, AnUnlistableDirectoryShowsEmptyAndKeepsItsPath)
{
    chooser->openDirectory(Native("Inboxes/gone"));
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_EQ(chooser->pathLabel()->text(), Native("Inboxes/gone"));
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    Key(chooser->directoryList(), Qt::Key_Backspace);
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

#ifndef _WIN32
using quorvel::testing::Unprivileged;

TEST_F(Chooser, AnUnreadableDirectoryShowsEmptyButCanBeChosen)
{
    namespace fs = std::filesystem;
    // Searchable by all (root's group too, which nobody's access keeps), readable by none.
    const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(tree.root(), searchable, fs::perm_options::add);
    tree.MakeDir("Inboxes/locked/inside");
    tree.WriteFile("Inboxes/locked/file", "");
    fs::permissions(tree.Path("Inboxes/locked"), searchable, fs::perm_options::replace);
    {
        Unprivileged asNobody;
        chooser->openDirectory(Native("Inboxes/locked"));
    }
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_EQ(chooser->pathLabel()->text(), Native("Inboxes/locked"));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

TEST(PickableVolumes, LeavesOutWhatNoUserWouldPick)
{
    struct Case {
        const char* root;
        const char* type;
        bool pickable;
    };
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
        EXPECT_EQ(IsPickableVolume(QString::fromLatin1(c.root), c.type), c.pickable)
            << c.root << " " << c.type;
}
#endif

// The chooser behind the dialogs' seam, as the main window opens it.
TEST(QtUserDialogs, ChooseDirectoryAnswersTheOpenDirectory)
{
    TempTree tree;
    tree.MakeDir("Inboxes");
    tree.MakeDir("Inboxes/alice");
    const QString inboxes = QDir::toNativeSeparators(QString::fromStdString(tree.Path("Inboxes")));
    struct Case {
        const char* name;
        Steps steps;
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"highlighted only",
         [](DirectoryChooser& c) {
             Click(c.directoryList(), "alice");
             Key(c.directoryList(), Qt::Key_Return, Qt::ControlModifier);
         },
         inboxes},
        {"opened",
         [](DirectoryChooser& c) {
             DoubleClick(c.directoryList(), "alice");
             Key(c.directoryList(), Qt::Key_Return, Qt::ControlModifier);
         },
         inboxes + QDir::separator() + "alice"},
        {"cancelled", [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Escape); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chooser lists its directory before it opens, and the windows
        // are painted meanwhile: act once it is the modal dialog.
        int looks = 0;
        std::function<void()> act = [&] {
            auto* chooser = qobject_cast<DirectoryChooser*>(QApplication::activeModalWidget());
            if (!chooser) {
                if (++looks < 500)
                    QTimer::singleShot(10, act);
                else
                    ADD_FAILURE() << "no chooser open";
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
            c.steps(*chooser);
            if (chooser->isVisible()) {
                ADD_FAILURE() << "the chooser stayed open";
                chooser->reject();
            }
        };
        QTimer::singleShot(0, act);
        QtUserDialogs dialogs;
        // The main window passes a chosen directory with its trailing separator.
        EXPECT_EQ(dialogs.ChooseDirectory(nullptr, inboxes + QDir::separator()), c.answer);
    }
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
