// The directory chooser: the result is the directory that is open, never a
// folder merely highlighted; Enter opens, Ctrl+Enter confirms, Esc cancels;
// a directory that takes long to list leaves it answering.
#include "background_walk.h"
#include "backup_gathering.h"
#include "directory_chooser.h"
#include "loose_threads.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "user_dialogs.h"
#include "window_test_support.h"

#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "cli_runner.h"

#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace {

using quorvel::testing::TempTree;
using quorvel::testing::VolumeRootOf;
using Steps = std::function<void(DirectoryChooser&)>;

// Reads the display text of column 0 from the model, not from the screen, so rows scrolled out of
// view count too. The list keeps the model's order and holds whatever the chooser put there, ".."
// and the reading note included; tests that compare it therefore check order as well as content.
QStringList Rows(const QListView* list)
{
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data().toString();
    return rows;
}

// Finds a row by the text shown, which for a name with control characters is its escaped form.
// When the name is absent, indexOf gives -1 and the index comes out invalid, which CentreOf and
// InSight test for; of two equal names the first is taken.
QModelIndex RowNamed(const QListView* list, const QString& name)
{
    const auto rows = Rows(list);
    return list->model()->index(static_cast<int>(rows.indexOf(name)), 0);
}

// Gives a point in the viewport's coordinates, so events made from it must go to the viewport. A
// missing name records a failure but does not stop the test.
QPoint CentreOf(QListView* list, const QString& name)
{
    const QModelIndex index = RowNamed(list, name);
    EXPECT_TRUE(index.isValid()) << qPrintable(name);
    // Scroll first: visualRect is relative to what the viewport shows now, so a row far down would
    // otherwise give a point outside it and the click would hit nothing.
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
    // The point is taken once, before the first press, so that all four events land on the same
    // spot even if the list moves in answer to one of them.
    const QPoint at = CentreOf(list, name);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

// Reads the current index, not the selection. With no current row the index is invalid and the
// result is an empty string, so a comparison with a name fails plainly.
QString Highlighted(const DirectoryChooser& chooser)
{
    return chooser.directoryList()->currentIndex().data().toString();
}

// Long enough for a loaded machine, or Wine; a listing of a few entries ends long before.
constexpr int kListingTimeoutMs = 30'000;

// qWaitFor runs the event loop while it polls, which lets results from the listing's thread reach
// the chooser. It returns at once when nothing is being read. A timeout ends this helper alone:
// the calling test is marked failed but goes on with its next line.
void WaitUntilListed(const DirectoryChooser& chooser)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser.isReading(); }, kListingTimeoutMs))
        << "still listing " << qPrintable(chooser.directory());
}

// The volumes are asked on a thread of their own too.
void WaitUntilDrivesListed(const DirectoryChooser& chooser)
{
    // One entry is enough here, and its label may still be on its way. Tests that depend on the
    // labels wait on Answered() instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.driveList()->count() > 0; }, kListingTimeoutMs));
}

// The walks let go must all end before the test does, and every thread
// the chooser started be joined: no thread outlives it.
void WaitUntilNoListingRuns(const WalkThreads& walks)
{
    // Any gate that holds a listing must be opened before this is called, or the wait lasts until
    // the gate's own limit runs out. The walks are awaited first and the joining of their threads
    // second, since a thread can be joined only after its walk has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return walks.Running() == 0; }, kListingTimeoutMs))
        << walks.Running() << " listings still running";
    // This count belongs to the whole process, not to one chooser. Waiting for zero at the end of
    // a test is what lets a later test expect an exact number of threads held.
    LooseThreads& threads = LooseThreads::OfTheProcess();
    EXPECT_TRUE(QTest::qWaitFor([&] { return threads.Unjoined() == 0; }, kListingTimeoutMs))
        << threads.Unjoined() << " threads not joined";
}


// The whole row must lie within the viewport: one that is cut at the top or bottom edge counts as
// out of sight, and so does a name that is not in the list.
bool InSight(const QListView* list, const QString& name)
{
    const QModelIndex index = RowNamed(list, name);
    return index.isValid() && list->viewport()->rect().contains(list->visualRect(index));
}

// An empty `relative` stands for the tree's root, which the table of moves uses for "one above
// Inboxes". The separators are turned to the platform's own because directory() and the path field
// are compared with the result as plain strings.
QString NativePath(const TempTree& tree, const std::string& relative)
{
    const std::string path = relative.empty() ? tree.root() : tree.Path(relative);
    return QDir::toNativeSeparators(QString::fromStdString(path));
}


// The drives of a machine of the test's making, which each answer at once
// with a label of their own, but one that is named as stalled, which answers
// only once the test lets it. Every call must come off the GUI thread.
class TestDrives : public DriveSource {
public:
    TestDrives(QStringList roots, QString stalled = {}) : roots_(std::move(roots)), stalled_(std::move(stalled)) {}

    QStringList MountPoints() const override
    {
        NoteThread();
        return roots_;
    }

    // Answers one root after noting the thread and counting the question. For the stalled root it
    // blocks the calling thread until Open() or until 20 seconds have passed; the second case is
    // kept in waitedOut_ so that the test fails instead of hanging.
    VolumeDetails Details(const QString& root) const override
    {
        // Must come before the lock below: NoteThread takes the same mutex, which is not
        // recursive, so calling it with the lock held would block for good.
        NoteThread();
        std::unique_lock lock(mutex_);
        // Counted before the wait, so that Asked() already sees a question that is still hanging.
        // The wait gives the mutex up while it sleeps, which is why Open() and the counters can be
        // called meanwhile.
        ++asked_[root];
        if (root == stalled_ && !answered_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; }))
            waitedOut_ = true;
        // The words "label of" are what the drive tests count to tell an answered volume from one
        // shown by its mount point alone, and Expected() builds the same text. Change them
        // together.
        return {QStringLiteral("label of ") + root, DriveKind::Fixed, true};
    }

    // The flag stays set, so a question that arrives after the opening does not wait at all. It is
    // written under the mutex, so that a waiter between its test of the flag and its sleep cannot
    // miss the notification.
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        answered_.notify_all();
    }
    int Asked(const QString& root) const
    {
        std::lock_guard lock(mutex_);
        // The subscript adds a zero entry for a root that was never asked, which is why the map
        // has to be mutable in this const method.
        return asked_[root];
    }
    bool CalledOnTheGuiThread() const
    {
        std::lock_guard lock(mutex_);
        return onGuiThread_;
    }
    bool WaitedOut() const
    {
        std::lock_guard lock(mutex_);
        return waitedOut_;
    }

private:
    // The flag is joined with "or", so a single call from the GUI thread marks the whole run,
    // whatever calls follow. The method locks the mutex itself and must be called without it.
    void NoteThread() const
    {
        std::lock_guard lock(mutex_);
        onGuiThread_ |= QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // The two strings are fixed at construction, before another thread can see the object, so
    // MountPoints() may read its list without the lock. The counters and flags further down change
    // while threads run and need the mutex.
    const QStringList roots_;
    const QString stalled_;
    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    mutable std::map<QString, int> asked_;
    mutable bool onGuiThread_ = false;
    mutable bool waitedOut_ = false;
    bool open_ = false;
};

// The volume of the test's tree, answering at once: no test depends on the
// machine's own mounts.
struct OneDrive {
    explicit OneDrive(const TempTree& tree)
        : source(std::make_shared<TestDrives>(QStringList{VolumeRootOf(tree.root())})), questions(source)
    {
    }
    // Waits for the open questions before judging: a question still running could call the source
    // from the wrong thread after the flag was read. `questions` itself is destroyed only after
    // this body, so it can still be asked for its count.
    ~OneDrive()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return questions.Pending() == 0; }, kListingTimeoutMs));
        EXPECT_FALSE(source->CalledOnTheGuiThread());
    }

    // Declared before `questions`, which is built from it: members are initialised in the order of
    // their declaration, whatever the initialiser list says.
    std::shared_ptr<TestDrives> source;
    VolumeQuestions questions;
};

// A chooser opened on a tree that each test makes first.
class DirectoryChooserAt : public ::testing::Test {
protected:
    // The chooser goes first, which lets go of any listing it still wants; the wait then covers
    // those let go too. The other way round, a chooser still alive could start or keep a walk
    // during the wait.
    void TearDown() override
    {
        chooser.reset();
        WaitUntilNoListingRuns(walks);
    }

    // Opens a chooser and returns with its first listing shown. Tests call it several times, once
    // for each case, so that no highlight, typed prefix or message is carried from one case to the
    // next.
    void OpenAt(const QString& dir, DirectoryLister lister = ListDirectory)
    {
        // Assigning alone would build the new window before the old one is destroyed, and for a
        // moment both would exist and could compete for the focus.
        chooser.reset();
        chooser = std::make_unique<DirectoryChooser>(dir, nullptr, std::move(lister), drives.questions, walks);
        chooser->show();
        // Keys and focus checks need an active window: QApplication::focusWidget() is null while
        // no window of the application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
        WaitUntilListed(*chooser);
    }

    QString Native(const std::string& relative) const { return NativePath(tree, relative); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // chooser goes before the walks and drives it was given references to, and the folders on disk
    // outlast them all.
    TempTree tree;
    OneDrive drives{tree};
    WalkThreads walks;  // the listings' threads, those let go included
    std::unique_ptr<DirectoryChooser> chooser;
};

// Inboxes with folders of mixed case, a hidden one, and files to orient by.
class DirectoryChooserWindow : public DirectoryChooserAt {
protected:
    // The names are chosen for what they tell apart. By code units "Bea" would come before
    // "alice", so the expected order shows that case is ignored. "alice" holds a folder and "bob"
    // none, so opening them ends with the highlight on "mail" and on ".." respectively.
    void SetUp() override
    {
        for (const char* dir : {"Inboxes", "Inboxes/alice", "Inboxes/alice/mail", "Inboxes/Bea",
                                "Inboxes/bob", "Inboxes/carl", "Inboxes/.recycle", "other"})
            tree.MakeDir(dir);
        tree.WriteFile("Inboxes/readme.txt", "");
        tree.WriteFile("Inboxes/Notes.TXT", "");
        OpenAt(Native("Inboxes"));
    }
};

TEST_F(DirectoryChooserWindow, ShowsTheFoldersFilesAndPathOfTheOpenDirectory)
{
    EXPECT_EQ(chooser->windowTitle(), "選擇 Inboxes 目錄");
    EXPECT_EQ(chooser->okButton()->text(), "確定");
    EXPECT_EQ(chooser->cancelButton()->text(), "取消");
    EXPECT_EQ(Rows(chooser->directoryList()),
              (QStringList{"..", ".recycle", "alice", "Bea", "bob", "carl"}));
    EXPECT_EQ(Rows(chooser->fileList()), (QStringList{"Notes.TXT", "readme.txt"}));
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes"));
    EXPECT_EQ(Highlighted(*chooser), ".recycle");  // the first folder, not ".."
    EXPECT_EQ(QApplication::focusWidget(), chooser->directoryList());  // typing goes there
    EXPECT_EQ(chooser->size(), QSize(420, 360));

    // Maps each widget to the caption whose buddy it is. The subscript further down gives an empty
    // string for a widget without a caption, so a lost buddy link fails the test just as a wrong
    // text does.
    std::map<QWidget*, QString> captions;
    for (QLabel* label : chooser->findChildren<QLabel*>())
        if (label->buddy())
            captions[label->buddy()] = label->text();
    EXPECT_TRUE(captions[chooser->directoryList()].contains("資料夾"));
    EXPECT_TRUE(captions[chooser->fileList()].contains("檔案"));
    EXPECT_TRUE(captions[chooser->driveList()].contains("磁碟機"));
}

// No folder can be named anew: the one field to type in takes the path of
// a directory that exists.
TEST_F(DirectoryChooserWindow, NoNameCanBeTyped)
{
    const QList<QLineEdit*> pathFieldOnly{chooser->pathField()};
    EXPECT_EQ(chooser->findChildren<QLineEdit*>(), pathFieldOnly);
    EXPECT_FALSE(chooser->driveList()->isEditable());
    EXPECT_EQ(chooser->directoryList()->editTriggers(), QAbstractItemView::NoEditTriggers);
    chooser->directoryList()->setFocus();
    QTest::keyClick(chooser->directoryList(), Qt::Key_F2);  // the usual rename key
    // Were a row being renamed, the list would hold a line edit as its editor, and this search
    // through all children would find it beside the path field.
    EXPECT_EQ(chooser->findChildren<QLineEdit*>(), pathFieldOnly);
}

TEST_F(DirectoryChooserWindow, FilesAreGreyedAndCannotBeOpenedOrSelected)
{
    QListView* files = chooser->fileList();
    for (const QString& name : Rows(files))
        EXPECT_FALSE(files->model()->flags(RowNamed(files, name)) &
                     (Qt::ItemIsEnabled | Qt::ItemIsSelectable)) << qPrintable(name);
    // The flags show what the model says; these steps try what a user can do: click, double-click,
    // move by key and press Enter. None may leave a selection, open a directory or close the
    // window.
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
    // Also the last part of the test's name, through the generator given to
    // INSTANTIATE_TEST_SUITE_P. GoogleTest takes only letters, digits and underscores there, and
    // each name must differ from the others in the table.
    const char* name;
    Steps steps;
    const char* opened;  // relative to the tree; "" for its root
    const char* highlighted;
};

// Gives the widget the focus before the key, as for a user who has moved there. Where a step needs
// the focus to stay on whatever has it, this helper is the wrong one.
void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    to->setFocus();
    QTest::keyClick(to, key, modifiers);
}

// Each step starts at Inboxes with ".recycle" highlighted. The last two columns are the directory
// open afterwards and the row highlighted in it: on the way down the first folder, or ".." where
// there is none; on the way up the folder just left; and for a step that opens nothing, the row it
// moved to.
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
         // The keypad's key is Key_Enter with its own modifier, not Key_Return, so code that tests
         // for one key, or for no modifiers at all, would miss it.
         Click(c.directoryList(), "alice");
         Key(c.directoryList(), Qt::Key_Enter, Qt::KeypadModifier);
     },
     "Inboxes/alice", "mail"},
    {"TypeAheadThenEnterOpens",
     [](DirectoryChooser& c) {
         c.directoryList()->setFocus();
         // Two letters are needed to show that they are taken as one prefix: "b" alone would stop
         // at "Bea", which comes before "bob", while "bo" fits "bob" only.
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
         // The highlight starts on the first real folder, so Home is needed to bring it to the
         // ".." row.
         Key(c.directoryList(), Qt::Key_Home);
         Key(c.directoryList(), Qt::Key_Return);
     },
     "", "Inboxes"},
    {"EnterInTheFileListDoesNotConfirm",
     [](DirectoryChooser& c) { Key(c.fileList(), Qt::Key_Return); }, "Inboxes", ".recycle"},
    {"EnterInTheDriveListDoesNotConfirm",
     [](DirectoryChooser& c) { Key(c.driveList(), Qt::Key_Return); }, "Inboxes", ".recycle"},
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter in its
// messages. Without it, it would print the bytes of the struct, which say nothing to a reader.
void PrintTo(const Move& move, std::ostream* out) { *out << move.name; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Moving : public DirectoryChooserWindow, public ::testing::WithParamInterface<Move> {};

TEST_P(Moving, OpensOrHighlightsWithoutClosing)
{
    GetParam().steps(*chooser);
    // A step that opens a directory only starts its listing, and the highlight is placed once the
    // rows are there. For a step that merely highlights, this returns at once.
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), Native(GetParam().opened));
    EXPECT_EQ(chooser->pathField()->text(), Native(GetParam().opened));
    EXPECT_EQ(Highlighted(*chooser), GetParam().highlighted);
    EXPECT_TRUE(chooser->isVisible());
    // A dialog that has not been closed has the result 0, which is also the value of
    // QDialog::Rejected. The check of isVisible() before it is what tells "still open" from
    // "cancelled".
    EXPECT_EQ(chooser->result(), 0);
}

INSTANTIATE_TEST_SUITE_P(DirectoryChooserKeys, Moving, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// A step of the user's that closes the chooser, after "bob" was highlighted.
struct Close {
    const char* name;
    Steps steps;
    int result;
};

// Ctrl+Enter confirms wherever the focus is, on the cancel button too, while a plain Enter on a
// button presses that button. The rows on the cancel button differ in the modifier alone and
// expect opposite results.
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

class Closing : public DirectoryChooserWindow, public ::testing::WithParamInterface<Close> {};

TEST_P(Closing, ClosesWithTheOpenDirectoryNotTheHighlightedOne)
{
    // "bob" is highlighted but not opened. If the chooser answered with the highlight, the last
    // check would read Inboxes/bob instead of Inboxes.
    Click(chooser->directoryList(), "bob");
    GetParam().steps(*chooser);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(chooser->result(), GetParam().result);
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
}

INSTANTIATE_TEST_SUITE_P(DirectoryChooserKeys, Closing, ::testing::ValuesIn(kCloses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryChooserWindow, ARootHasNoParent)
{
    chooser->openDirectory(QDir::rootPath());
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(QDir::rootPath()));
    EXPECT_FALSE(Rows(chooser->directoryList()).contains(".."));
    Key(chooser->directoryList(), Qt::Key_Backspace);
    // No wait is needed: directory() changes as soon as another directory is opened, not once it
    // has been listed, so a move to a parent would show here already.
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(QDir::rootPath()));
}

TEST_F(DirectoryChooserWindow, TheDriveListShowsTheVolumeOfTheOpenDirectoryAndOpensItsRoot)
{
    WaitUntilDrivesListed(*chooser);
    QComboBox* drives = chooser->driveList();
    ASSERT_GE(drives->currentIndex(), 0);
    const QString root = drives->currentData().toString();
    // The entry's data holds the root with Qt's separators, while directory() answers with the
    // platform's, so one of the two has to be converted before they can be compared.
    EXPECT_TRUE(QDir::fromNativeSeparators(chooser->directory()).startsWith(root));
    EXPECT_GE(drives->findData(QDir::rootPath()), 0);

    drives->setFocus();
    drives->showPopup();
    // Return picks the entry that is already current, so the combo box's index does not change.
    // The root must open all the same, which a handler tied to a change of index alone would miss.
    QTest::keyClick(drives->view(), Qt::Key_Return);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(root));
}

// Paths that cannot be listed show empty and keep their path; only an
// existing directory can be confirmed.
TEST_F(DirectoryChooserWindow, AnUnlistableDirectoryShowsEmptyAndKeepsItsPath)
{
    // openDirectory() keeps a path that turns out not to exist and shows it as empty. A path typed
    // into the field is treated otherwise: there the directory open before is restored and a note
    // says why.
    chooser->openDirectory(Native("Inboxes/gone"));
    WaitUntilListed(*chooser);
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes/gone"));
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    // The way up goes by the path itself, so it works from a directory that does not exist.
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

// A directory chosen before that has since gone, or is no directory: the
// chooser opens the process's current one instead, without a message.
TEST_F(DirectoryChooserWindow, AStartThatIsNoDirectoryOpensTheCurrentDirectory)
{
    for (const char* start : {"Inboxes/gone", "Inboxes/readme.txt"}) {
        SCOPED_TRACE(start);
        DirectoryChooser other(Native(start), nullptr, ListDirectory, drives.questions);
        EXPECT_EQ(other.directory(), Native(start));  // until it is listed
        // Waits for the path to change and then for the listing to end: the start directory has to
        // be looked at first, and the current directory that replaces it needs a listing of its
        // own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.directory() != Native(start); }, kListingTimeoutMs));
        WaitUntilListed(other);
        EXPECT_EQ(other.directory(), QDir::toNativeSeparators(QDir::currentPath()));
        EXPECT_TRUE(other.okButton()->isEnabled());
    }
}

// Collation keys give the order of a full collation of each pair, in the
// locales of many users, also where a large list is sorted in parts.
TEST(DirectoryListingOrder, TheOrderOfTheUsersLocale)
{
    // Pairs that differ in case or accent alone, digits of different length, leading punctuation,
    // a blank, Chinese characters and an empty name: places where a locale's order departs from
    // the order of code units.
    const QStringList tricky = {"Bea", "bea", "BEA", "bob", "Åsa", "asa", "Ärla", "zeta", "Zeta", "éclair",
                                "eclair", "Eclair", "大", "小", "user10", "user2", "user1", "_x", "-x", "x y",
                                "", "a", "A", "ä", "z"};
    // A fixed seed: the standard lays down the generator's output, so each run sorts the same
    // names and a failure can be repeated.
    std::mt19937 random(25);
    QStringList names = tricky;
    for (int made = 0; made < 45'000; ++made) {
        QString name;
        // A name is made of one to six pieces, each the first two characters at most of a tricky
        // name: for made = 4 there are 1 + 4 % 6 = 5 pieces. An empty piece adds nothing, so names
        // may be empty, and short ones come up many times, which puts duplicates into the sort.
        for (int letter = 0, length = 1 + made % 6; letter < length; ++letter)
            name += tricky[static_cast<qsizetype>(random() % tricky.size())].left(2);
        names << name;
    }
    // The default locale belongs to the whole process and is put back at the end. The checks in
    // the loop are EXPECT and not ASSERT, so that a failure cannot leave the test before that
    // happens.
    const QLocale before;
    for (const QLocale& locale : {before, QLocale(QLocale::Swedish), QLocale(QLocale::Chinese, QLocale::Taiwan)}) {
        SCOPED_TRACE(qPrintable(locale.name()));
        // SortInLocaleOrder takes no locale, so the one to be tested is set as the default. The
        // collator that gives the expected order is handed the same one.
        QLocale::setDefault(locale);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QStringList expected = names;
        std::sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            const int order = collator.compare(a, b);
            // Names that collate as equal, such as "Bea" and "BEA" with case ignored, are ordered
            // by code units, "BEA" first. That leaves no two different names tied, so the expected
            // order is the only one possible although std::sort is not stable.
            return order != 0 ? order < 0 : a < b;
        });
        QStringList sorted = names;
        SortInLocaleOrder(sorted);
        EXPECT_EQ(sorted, expected);
    }
    QLocale::setDefault(before);
}

#ifndef _WIN32
using quorvel::testing::Unprivileged;

TEST_F(DirectoryChooserWindow, AnUnreadableDirectoryShowsEmptyButCanBeChosen)
{
    namespace fs = std::filesystem;
    // Searchable by all (root's group too, which nobody's access keeps), readable by none.
    const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // The temporary root must let others pass through, or the listing would fail on the way to the
    // folder and not at the folder itself.
    fs::permissions(tree.root(), searchable, fs::perm_options::add);
    tree.MakeDir("Inboxes/locked/inside");
    tree.WriteFile("Inboxes/locked/file", "");
    // Search permission alone: the path can still be resolved and seen to be a directory, but its
    // entries cannot be read. The folder and file inside were made before this, and must not
    // appear in the lists.
    fs::permissions(tree.Path("Inboxes/locked"), searchable, fs::perm_options::replace);
    {
        // Needed because root reads a directory whatever its permission bits say. The scope closes
        // right after the listing has been started, so the test itself goes on with its own
        // rights.
        Unprivileged asNobody;  // the listing's thread, started meanwhile, too
        chooser->openDirectory(Native("Inboxes/locked"));
    }
    WaitUntilListed(*chooser);
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes/locked"));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

// A link costs a call of its own beyond the listing's: a listing no longer
// wanted must be able to stop before each of them too, and stops at the
// first look that says so.
TEST(DirectoryListingLooks, StillWantedIsAskedBeforeEveryCallOfTheFileSystem)
{
    TempTree tree;
    tree.MakeDir("target");
    tree.MakeDir("Inboxes");
    // With 20 links the count below is 1 + 23 + 20 = 44: one opening, one read for each of the 22
    // entries and one for the end, and one look-up for each link.
    constexpr int kLinks = 20;
    for (int link = 0; link < kLinks; ++link)
        std::filesystem::create_directory_symlink(tree.Path("target"), tree.Path("Inboxes/link" + std::to_string(link)));
    const QString dir = QString::fromStdString(tree.Path("Inboxes"));
    // opendir; readdir for each entry, "." and ".." with them, and for the end; fstatat for each link
    constexpr int kCalls = 1 + (kLinks + 3) + kLinks;
    int looks = 0;
    // The callback counts and always answers yes, since looks is at least 1 after the increment.
    // The listing therefore runs to its end, and the count shows that it asked at least once for
    // each call.
    EXPECT_EQ(ListDirectory(dir, [&] { return ++looks > 0; }).directories.size(), kLinks);
    EXPECT_GE(looks, kCalls);
    for (int wantedFor = 0; wantedFor < kCalls; ++wantedFor) {
        looks = 0;
        // Says yes wantedFor times and then no. With wantedFor = 3 the looks see 0, 1 and 2 and go
        // on, and the fourth sees 3 and is refused, which leaves looks at 4. One more look than
        // that would mean the listing went on after a refusal.
        ListDirectory(dir, [&] { return looks++ < wantedFor; });
        EXPECT_EQ(looks, wantedFor + 1) << "looked on after the listing was let go";
    }
}

#endif

// A share that stalls: the listing of a folder named "stalled" hangs until
// the test opens the gate; every other folder lists as usual. A chooser that
// waited for the listing would wait out the gate's time limit, which fails
// the test instead of hanging it.
class StalledShare {
public:
    // `stalledRoot`, a drive's root, stalls too.
    explicit StalledShare(QString stalledRoot = {}) : stalledRoot_(std::move(stalledRoot)) {}

    // The function returned keeps a pointer to this object and is called on the listings' threads,
    // so the share must outlive every walk that uses it. The fixtures see to that by waiting for
    // the walks before their members are destroyed.
    DirectoryLister Lister()
    {
        return [this](const QString& dir, const StillWanted& stillWanted) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                std::lock_guard lock(mutex_);
                calledOnTheGuiThread_ = true;
            }
            // The last part of the path decides, so a folder named "stalled" hangs at any depth,
            // Inboxes/bob/stalled as well as Inboxes/stalled. A drive's root has no such last part
            // and is compared as a whole path.
            if (QFileInfo(dir).fileName() == QStringLiteral("stalled") || dir == stalledRoot_)
                Stall(stillWanted);
            return ListDirectory(dir, stillWanted);
        };
    }

    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Counts the listings that ever reached the gate and does not go down again, so a test can
    // wait for the first or the second to arrive. stalling() is the number that falls as they are
    // released.
    int stalled() const
    {
        std::lock_guard lock(mutex_);
        return stalled_;
    }
    // Listings still held at the gate.
    int stalling() const
    {
        std::lock_guard lock(mutex_);
        return stalled_ - released_;
    }
    bool waitedOut() const
    {
        std::lock_guard lock(mutex_);
        return waitedOut_;
    }
    bool calledOnTheGuiThread() const
    {
        std::lock_guard lock(mutex_);
        return calledOnTheGuiThread_;
    }
    // Whether the chooser still wanted the listing when the gate opened.
    bool wantedAfterOpening() const
    {
        std::lock_guard lock(mutex_);
        return wantedAfterOpening_;
    }

private:
    // Runs on the listing's thread and holds it at the gate. The wait gives up the mutex while it
    // sleeps, so the test can read the counters and call Open() meanwhile.
    void Stall(const StillWanted& stillWanted)
    {
        std::unique_lock lock(mutex_);
        ++stalled_;
        // The limit of 20 seconds lies below the 30 that the tests wait for a listing, so a gate
        // nobody opens ends by itself and leaves waitedOut_ as the reason.
        if (!opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; }))
            waitedOut_ = true;
        // Asked only after the gate, when the chooser may have moved on. If several listings were
        // held, the value kept is that of the last one to pass.
        wantedAfterOpening_ = stillWanted();
        ++released_;
    }

    const QString stalledRoot_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int stalled_ = 0;
    int released_ = 0;
    bool calledOnTheGuiThread_ = false;
    bool waitedOut_ = false;
    bool wantedAfterOpening_ = false;
};

// The chooser at Inboxes, then inside its folder "stalled", whose listing hangs.
class DirectoryChooserOnAStalledShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* dir : {"Inboxes/alice/mail", "Inboxes/bob", "Inboxes/stalled/inside"})
            tree.MakeDir(dir);
        tree.WriteFile("Inboxes/readme.txt", "");
        chooser = std::make_unique<DirectoryChooser>(Native("Inboxes"), nullptr, share.Lister(), drives.questions,
                                                     walks);
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
        WaitUntilListed(*chooser);
        DoubleClick(chooser->directoryList(), "stalled");
        // WaitUntilListed cannot be used here, since the listing is meant to hang. Waiting for the
        // gate's counter makes sure that the listing's thread has got there, so that each test's
        // step really happens during the stall and not before it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return share.stalled() == 1; }, kListingTimeoutMs));
    }

    void TearDown() override
    {
        // Checked before the gate is opened. The order after that matters too: with the gate still
        // shut, the wait for the walks would last until the gate's limit ran out.
        EXPECT_FALSE(share.waitedOut()) << "something waited for the stalled listing";
        EXPECT_FALSE(share.calledOnTheGuiThread());
        share.Open();
        chooser.reset();
        WaitUntilNoListingRuns(walks);
    }

    QString Native(const std::string& relative) const { return NativePath(tree, relative); }

    TempTree tree;
    OneDrive drives{tree};
    StalledShare share;
    WalkThreads walks;  // the listings' threads, those let go included
    std::unique_ptr<DirectoryChooser> chooser;
};

TEST_F(DirectoryChooserOnAStalledShare, TheDirectoryBeingListedIsOpenAndSaysSo)
{
    EXPECT_EQ(chooser->directory(), Native("Inboxes/stalled"));
    EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes/stalled"));
    EXPECT_TRUE(chooser->isReading());
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "正在讀取…"}));
    EXPECT_EQ(Rows(chooser->fileList()), QStringList{"正在讀取…"});
    // The note cannot be highlighted, as its flags below show, so ".." is the one row left for
    // Enter to act on while the listing hangs.
    EXPECT_EQ(Highlighted(*chooser), "..");
    const QModelIndex note = RowNamed(chooser->directoryList(), "正在讀取…");
    EXPECT_FALSE(chooser->directoryList()->model()->flags(note) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    // This folder was opened from a list, so it may be chosen unread. One typed into the path
    // field may not, until its listing has ended.
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

// A step of the user's while the listing hangs, and where it leads.
struct StalledStep {
    const char* name;
    Steps steps;
    // What directory() must answer after the step. For the steps that close the chooser this is
    // still the stalled folder, whether it was confirmed or cancelled.
    const char* opened;  // relative to the tree
    bool staysOpen;
    int result;
};

const StalledStep kStalledSteps[] = {
    {"BackspaceOpensTheParent", [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Backspace); },
     "Inboxes", true, 0},
    {"DoubleClickOnDotDotOpensTheParent", [](DirectoryChooser& c) { DoubleClick(c.directoryList(), ".."); },
     "Inboxes", true, 0},
    {"EnterOnDotDotOpensTheParent", [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Return); },
     "Inboxes", true, 0},
    {"AnotherFolderOpens",
     [](DirectoryChooser& c) {
         // Opens a folder beside the stalled one: the path of .../Inboxes/stalled is .../Inboxes,
         // to which "alice" is added. On Windows the parent comes back with forward slashes and
         // the part added with a backslash, and directory() must still answer in the native form.
         c.openDirectory(QFileInfo(c.directory()).path() + QDir::separator() + "alice");
     },
     "Inboxes/alice", true, 0},
    {"OkChoosesTheDirectoryBeingListed", [](DirectoryChooser& c) { QTest::mouseClick(c.okButton(), Qt::LeftButton); },
     "Inboxes/stalled", false, QDialog::Accepted},
    {"CtrlEnterChoosesTheDirectoryBeingListed",
     [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Return, Qt::ControlModifier); }, "Inboxes/stalled",
     false, QDialog::Accepted},
    {"EscCancels", [](DirectoryChooser& c) { Key(c.directoryList(), Qt::Key_Escape); }, "Inboxes/stalled",
     false, QDialog::Rejected},
};

void PrintTo(const StalledStep& step, std::ostream* out) { *out << step.name; }

class StalledStepping : public DirectoryChooserOnAStalledShare,
                        public ::testing::WithParamInterface<StalledStep> {};

TEST_P(StalledStepping, AnswersAtOnce)
{
    GetParam().steps(*chooser);
    // Nothing waits between the step and these checks, so path, result and visibility must have
    // changed within the event itself, without help from the listing's thread.
    EXPECT_EQ(chooser->directory(), Native(GetParam().opened));
    EXPECT_EQ(chooser->result(), GetParam().result);
    EXPECT_EQ(chooser->isVisible(), GetParam().staysOpen);
    if (GetParam().staysOpen) {  // and the directory opened lists while the other still hangs
        WaitUntilListed(*chooser);
        EXPECT_FALSE(Rows(chooser->directoryList()).contains("正在讀取…"));
        // Still one: opening the other directory neither went through the gate nor listed the
        // stalled folder again.
        EXPECT_EQ(share.stalled(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(DirectoryChooserOnAStalledShare, StalledStepping, ::testing::ValuesIn(kStalledSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryChooserOnAStalledShare, TheDriveListOpensARootAtOnce)
{
    WaitUntilDrivesListed(*chooser);
    QComboBox* drives = chooser->driveList();
    drives->setFocus();
    drives->showPopup();
    QTest::keyClick(drives->view(), Qt::Key_Return);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(drives->currentData().toString()));
    WaitUntilListed(*chooser);
    EXPECT_FALSE(Rows(chooser->directoryList()).contains(".."));
}

TEST_F(DirectoryChooserOnAStalledShare, TheParentListsAndHighlightsTheFolderLeft)
{
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "alice", "bob", "stalled"}));
    EXPECT_EQ(Rows(chooser->fileList()), QStringList{"readme.txt"});
    // "stalled" comes last in the list, so this cannot be the highlight that falls on the first
    // folder by default.
    EXPECT_EQ(Highlighted(*chooser), "stalled");
}

// The listing left behind is let go: once it returns, what it found is
// dropped, and it was told that it is no longer wanted.
TEST_F(DirectoryChooserOnAStalledShare, ALateListingOfADirectoryLeftIsDropped)
{
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    share.Open();
    WaitUntilNoListingRuns(walks);
    // Delivers whatever the late listing may still have posted to the GUI thread. Without this the
    // checks below could pass merely because the result had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "alice", "bob", "stalled"}));
    EXPECT_FALSE(share.wantedAfterOpening());
}

TEST_F(DirectoryChooserOnAStalledShare, ClosingAndDestroyingTheChooserLeaveTheListingBehind)
{
    chooser->reject();
    chooser.reset();
    QTest::qWait(10);
    // The count can be 1 only if destroying the chooser did not wait for the walk to return.
    // TearDown opens the gate, and resetting the empty pointer again there does nothing.
    EXPECT_EQ(share.stalling(), 1);  // hanging, on its own
}

// The listing left behind is held until it returns, never detached, and
// is then joined by another thread: on it, the walk's last owners are let
// go (what it found, its feed, the lister).
TEST_F(DirectoryChooserOnAStalledShare, AListingLeftBehindIsJoinedOnceItReturns)
{
    chooser.reset();
    LooseThreads& threads = LooseThreads::OfTheProcess();
    // Exactly one, which relies on earlier tests having waited for the process's count to reach
    // zero before they ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return threads.Unjoined() == 1; }, kListingTimeoutMs))
        << threads.Unjoined() << " threads held";
    share.Open();
    WaitUntilNoListingRuns(walks);
}

// The drives of a machine on which one volume stalls: the others, and the
// lists, answer all the same.
class DirectoryChooserDrives : public ::testing::Test {
protected:
#ifdef _WIN32
    // Made-up roots in Qt's separators, the form in which the drive list keeps them as data;
    // findData(stalledRoot) depends on it. What the list shows is converted to native separators.
    const QString stalledRoot = QStringLiteral("S:/");
    const QString otherRoot = QStringLiteral("U:/");
#else
    const QString stalledRoot = QStringLiteral("/mnt/stalled");
    const QString otherRoot = QStringLiteral("/mnt/usb");
#endif

    void SetUp() override
    {
        tree.MakeDir("Inboxes/alice");
        chooser = Open();
        // Two of the three volumes answer, the tree's and the other one; the third is held. Each
        // test thus starts with the stall in place and the remaining labels shown.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Answered(*chooser) == 2; }, kListingTimeoutMs));
    }

    void TearDown() override
    {
        // Both gates are opened before anything is waited for: the share's holds listings, the
        // source's holds questions about volumes. The flags are read last, when no thread is left
        // that could still set them.
        share.Open();
        source->Open();
        chooser.reset();
        WaitUntilNoListingRuns(walks);
        EXPECT_TRUE(QTest::qWaitFor([this] { return questions.Pending() == 0; }, kListingTimeoutMs));
        EXPECT_FALSE(source->WaitedOut()) << "something waited for the stalled volume";
        EXPECT_FALSE(share.waitedOut()) << "something waited for the stalled listing";
        EXPECT_FALSE(share.calledOnTheGuiThread());
        EXPECT_FALSE(source->CalledOnTheGuiThread());
    }

    std::unique_ptr<DirectoryChooser> Open()
    {
        auto opened =
            std::make_unique<DirectoryChooser>(NativePath(tree, "Inboxes"), nullptr, share.Lister(), questions, walks);
        opened->show();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(opened.get()));
        return opened;
    }

    static QStringList Drives(const DirectoryChooser& c)
    {
        QStringList texts;
        for (int row = 0; row < c.driveList()->count(); ++row)
            texts << c.driveList()->itemText(row);
        return texts;
    }
    static int Answered(const DirectoryChooser& c)
    {
        return static_cast<int>(Drives(c).filter(QStringLiteral("label of")).size());
    }
    QStringList Expected(bool stalledAnswered) const
    {
        QStringList texts;
        for (const QString& root : {treeRoot, stalledRoot, otherRoot}) {
            const QString shown = QDir::toNativeSeparators(root);
            texts << (root == stalledRoot && !stalledAnswered ? shown : shown + "  [label of " + root + "]");
        }
        return texts;
    }

    TempTree tree;
    // These members are initialised from one another in this order: the roots first, then the
    // source that lists them, then the questions put to it and the share that stalls on the same
    // root. Moving one up would make it read a member not yet built.
    const QString treeRoot = VolumeRootOf(tree.root());
    std::shared_ptr<TestDrives> source =
        std::make_shared<TestDrives>(QStringList{treeRoot, stalledRoot, otherRoot}, stalledRoot);
    VolumeQuestions questions{source};
    StalledShare share{stalledRoot};
    WalkThreads walks;  // the listings' threads, those let go included
    std::unique_ptr<DirectoryChooser> chooser;
};

TEST_F(DirectoryChooserDrives, EveryOtherDriveShowsAndTheStalledOneStaysByItsMountPoint)
{
    EXPECT_EQ(Drives(*chooser), Expected(false));
    EXPECT_EQ(chooser->driveList()->currentData().toString(), treeRoot);
    EXPECT_EQ(questions.Pending(), 1);
}

TEST_F(DirectoryChooserDrives, ChoosingTheStalledDriveOpensItAsAnyStalledFolder)
{
    QComboBox* drives = chooser->driveList();
    drives->setFocus();
    drives->showPopup();
    // Moves the popup's own highlight to the stalled drive; the combo box takes the choice only
    // when Return is pressed in the popup.
    drives->view()->setCurrentIndex(drives->model()->index(drives->findData(stalledRoot), 0));
    QTest::keyClick(drives->view(), Qt::Key_Return);
    EXPECT_EQ(chooser->directory(), QDir::toNativeSeparators(stalledRoot));
    ASSERT_TRUE(QTest::qWaitFor([this] { return share.stalled() == 1; }, kListingTimeoutMs));
    EXPECT_TRUE(chooser->isReading());
    // Counts the note instead of comparing the whole list, so the test does not depend on whether
    // this root shows a ".." row on the platform at hand.
    EXPECT_EQ(Rows(chooser->directoryList()).filter("正在讀取…").size(), 1);
    EXPECT_EQ(Rows(chooser->fileList()), QStringList{"正在讀取…"});
    chooser->openDirectory(NativePath(tree, "Inboxes"));  // and the chooser still answers
    WaitUntilListed(*chooser);
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "alice"}));
}

// However often the chooser opens, the stalled volume is asked once; its
// answer, when it comes, reaches every chooser still open.
TEST_F(DirectoryChooserDrives, AStalledVolumeIsAskedOnceHoweverOftenTheChooserOpens)
{
    chooser.reset();
    for (int opening = 0; opening < 3; ++opening) {
        // The new chooser is made before the assignment destroys the one of the round before, so
        // from the second round on two are open for a moment.
        chooser = Open();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Answered(*chooser) == 2; }, kListingTimeoutMs));
    }
    EXPECT_EQ(source->Asked(stalledRoot), 1);
    // One opening in SetUp and three in the loop make four. The stalled volume stays at one
    // through the same four openings, because its first question is still pending.
    EXPECT_EQ(source->Asked(otherRoot), 4);  // one that answers is asked again at each opening
    EXPECT_EQ(questions.Pending(), 1);
    source->Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Answered(*chooser) == 3; }, kListingTimeoutMs));
    EXPECT_EQ(Drives(*chooser), Expected(true));
    EXPECT_EQ(questions.Pending(), 0);
}

TEST_F(DirectoryChooserOnAStalledShare, TheListingShowsOnceTheShareAnswers)
{
    share.Open();
    WaitUntilListed(*chooser);
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "inside"}));
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_EQ(Highlighted(*chooser), "inside");
    // The counterpart of the dropped listing: here the folder is still open when the gate opens,
    // so the listing is told to go on and its rows are shown.
    EXPECT_TRUE(share.wantedAfterOpening());
}

// Folders enough that a list of them scrolls, in one of which as many again.
class DirectoryChooserScrolling : public ::testing::Test {
protected:
    static constexpr int kFolders = 200;

    // Padded to three digits, 7 giving "f007", so that the order of the names is that of the
    // numbers: Folder(0) is the first row after ".." and Folder(199) the last.
    static QString Folder(int number) { return QStringLiteral("f%1").arg(number, 3, 10, QLatin1Char('0')); }

    void SetUp() override
    {
        for (int number = 0; number < kFolders; ++number) {
            tree.MakeDir("Inboxes/" + Folder(number).toStdString());
            // The last folder gets the same 200 names inside it, so a test can go from far down
            // one long list into another and see where the new one starts.
            tree.MakeDir("Inboxes/" + Folder(kFolders - 1).toStdString() + "/" + Folder(number).toStdString());
        }
        // Listed before it shows, as when the listing is quicker than the window.
        chooser = std::make_unique<DirectoryChooser>(NativePath(tree, "Inboxes"), nullptr, ListDirectory,
                                                     drives.questions, walks);
        WaitUntilListed(*chooser);
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
    }

    void TearDown() override
    {
        chooser.reset();
        WaitUntilNoListingRuns(walks);
    }

    TempTree tree;
    OneDrive drives{tree};
    WalkThreads walks;  // the listings' threads, those let go included
    std::unique_ptr<DirectoryChooser> chooser;
};

TEST_F(DirectoryChooserScrolling, ALargeFolderShowsItsTop)
{
    EXPECT_TRUE(InSight(chooser->directoryList(), ".."));
    EXPECT_EQ(Highlighted(*chooser), Folder(0));
}

TEST_F(DirectoryChooserScrolling, AFolderOpenedFromFarDownShowsItsTop)
{
    QListView* list = chooser->directoryList();
    const QString last = Folder(kFolders - 1);
    // Leaves the list scrolled to its end before the folder is opened. The position must not be
    // carried over: ".." has to be in sight in the new directory.
    list->scrollToBottom();
    DoubleClick(list, last);
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), NativePath(tree, "Inboxes/" + last.toStdString()));
    EXPECT_TRUE(InSight(list, ".."));
    EXPECT_EQ(Highlighted(*chooser), Folder(0));
}

// Up again, the folder left is highlighted and in sight, and ".." with it
// when both fit.
TEST_F(DirectoryChooserScrolling, GoingUpShowsTheFolderLeft)
{
    // The row of a folder is its number plus one, because of "..". Folder 2 is on row 3 and fits
    // into the view together with the top; folder 199 is on row 200 and does not, so ".." must
    // then be out of sight.
    struct Case {
        int left;
        bool dotDotInSight;
    };
    QListView* list = chooser->directoryList();
    for (const Case c : {Case{2, true}, Case{kFolders - 1, false}}) {
        SCOPED_TRACE(c.left);
        list->scrollToBottom();
        DoubleClick(list, Folder(c.left));
        WaitUntilListed(*chooser);
        // Scrolls again inside the folder, so that the view on the way up cannot be right just
        // because the old position was left as it was.
        list->scrollToBottom();
        Key(list, Qt::Key_Backspace);
        WaitUntilListed(*chooser);
        EXPECT_EQ(Highlighted(*chooser), Folder(c.left));
        EXPECT_TRUE(InSight(list, Folder(c.left)));
        EXPECT_EQ(InSight(list, ".."), c.dotDotInSight);
    }
}

// The highlight the chooser places, on the first folder or on the folder
// left, is a name typed like any other.
TEST_F(DirectoryChooserAt, TypingAFoldersNameAndEnterOpensThatFolder)
{
    for (const char* dir : {"Inboxes/big/in-big", "Inboxes/bigf/in-bigf", "Inboxes/zeta"})
        tree.MakeDir(dir);
    // "big" is a prefix of "bigf", which makes the first case hard: a search that starts on the
    // row after the highlight would go from "big" to "bigf" at the first letter and stay there,
    // since that name fits all three. The highlighted row has to be tried first, and in the third
    // case the exact name has to win over the highlighted "bigf".
    const struct {
        const char* start;
        bool goUp;
        const char* typed;
        const char* opened;
    } cases[] = {
        {"Inboxes", false, "big", "Inboxes/big"},      // "big" highlighted as the chooser opens
        {"Inboxes", false, "bigf", "Inboxes/bigf"},
        {"Inboxes/bigf", true, "big", "Inboxes/big"},  // "bigf" highlighted as the folder left
        {"Inboxes/zeta", true, "zeta", "Inboxes/zeta"},
        {"Inboxes", false, "nothing", "Inboxes/big"},   // no such name: the highlight stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.typed);
        OpenAt(Native(c.start));
        if (c.goUp) {
            Key(chooser->directoryList(), Qt::Key_Backspace);
            WaitUntilListed(*chooser);
        }
        chooser->directoryList()->setFocus();
        QTest::keyClicks(chooser->directoryList(), c.typed);
        // Return follows the letters with no pause between them, so it must act on the row the
        // typing has reached and not wait for the search to end.
        QTest::keyClick(chooser->directoryList(), Qt::Key_Return);
        WaitUntilListed(*chooser);
        EXPECT_EQ(chooser->directory(), Native(c.opened));
    }
}

// A name that would read backwards or break the line shows as the main
// window's list shows it; the path shown too; the result is the path itself.
TEST_F(DirectoryChooserAt, NamesAndThePathShowWhatCouldHideOrRearrangeThem)
{
    // The literal is split because a hex escape takes all the hex digits that follow: written in
    // one piece, "\xAEabc" would be read as one number and not as the byte AE followed by "abc".
    // The file's name below is split for its "c" in the same way.
    const std::string rlo = "rlo\xE2\x80\xAE" "abc.exe";  // U+202E, right-to-left override
    tree.MakeDir("Inboxes/" + rlo);
    tree.WriteFile("Inboxes/file\xE2\x80\xAE" "cod.txt", "");
    QStringList folders{"..", "rlo\\u202Eabc.exe"};
    QStringList files{"file\\u202Ecod.txt"};
#ifndef _WIN32
    // Kept from Windows, where a file name cannot contain a tab.
    tree.MakeDir("Inboxes/tab\there");
    tree.WriteFile("Inboxes/tab\tfile", "");
    folders << "tab\\there";
    files << "tab\\tfile";
#endif
    OpenAt(Native("Inboxes"));
    EXPECT_EQ(Rows(chooser->directoryList()), folders);
    EXPECT_EQ(Rows(chooser->fileList()), files);
    // Rows are looked up by the text shown, so the escaped form is used here, while the directory
    // opened has to carry the real character.
    DoubleClick(chooser->directoryList(), "rlo\\u202Eabc.exe");
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), Native("Inboxes/" + rlo));
    EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes") + QDir::separator() + "rlo\\u202Eabc.exe");
}

// The greyed files cannot be highlighted, yet the keys move through them.
TEST_F(DirectoryChooserAt, TheFileListScrollsByKeysAndShowsItsFocus)
{
    tree.MakeDir("Inboxes");
    // Starting at 1000 gives all names the same length, so sorting them puts file1000 first and
    // file1299 last, as the steps below expect.
    for (int file = 0; file < 300; ++file)
        tree.WriteFile("Inboxes/file" + std::to_string(1000 + file), "");
    OpenAt(Native("Inboxes"));
    QListView* files = chooser->fileList();
    // Taken before the focus gets there, to be compared with the picture afterwards. The lists'
    // content is the same in both, so a difference is the mark of the focus.
    const QImage unfocused = files->grab().toImage();
    Key(chooser->directoryList(), Qt::Key_Tab);  // as a user reaches it, who then looks for the focus
    ASSERT_TRUE(files->hasFocus());
    EXPECT_NE(files->grab().toImage(), unfocused) << "no sign of the focus";
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* inSight;
    } steps[] = {
        {Qt::Key_End, {}, "file1299"},
        {Qt::Key_Home, {}, "file1000"},
        {Qt::Key_End, Qt::ControlModifier, "file1299"},
        {Qt::Key_Home, Qt::ControlModifier, "file1000"},
    };
    for (const auto& step : steps) {
        QTest::keyClick(files, step.key, step.modifiers);
        EXPECT_TRUE(InSight(files, step.inSight)) << step.key << " " << step.inSight;
    }
    QTest::keyClick(files, Qt::Key_PageDown);
    const int afterAPage = files->verticalScrollBar()->value();
    EXPECT_GT(afterAPage, 0);
    EXPECT_FALSE(InSight(files, "file1000"));
    // A single step after the page must move on from where the page ended. PageUp and Up then undo
    // both, which brings the first file back into sight.
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_GT(files->verticalScrollBar()->value(), afterAPage);
    QTest::keyClick(files, Qt::Key_PageUp);
    QTest::keyClick(files, Qt::Key_Up);
    EXPECT_TRUE(InSight(files, "file1000"));
    EXPECT_FALSE(files->selectionModel()->hasSelection());
    EXPECT_EQ(chooser->directory(), Native("Inboxes"));
}

// How a path reaches the field: typed, or pasted as other programs copy it.
void Type(QLineEdit* field, const QString& text)
{
    // All the text is selected first, so the first key replaces the path already there instead of
    // adding to it.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void Paste(QLineEdit* field, const QString& text)
{
    // Goes through the application's clipboard and the paste key, so the field gets the text in
    // one piece, by another way than single keys.
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

TEST_F(DirectoryChooserAt, APathTypedOrPastedOpensWithEnter)
{
    tree.MakeDir("Inboxes/alice/mail");
    tree.MakeDir("Inboxes/bob");
    const QString mail = Native("Inboxes/alice/mail");
    const struct {
        const char* name;
        std::function<void(QLineEdit*)> enter;
        QString opened;
    } cases[] = {
        {"typed", [&](QLineEdit* f) { Type(f, mail); }, mail},
        {"typed, mended by Backspace",
         [&](QLineEdit* f) {
             // Two characters too many, "/x", are typed and removed again. In the lists Backspace
             // opens the parent; in the field it has to edit the text and leave the directory
             // alone.
             Type(f, mail + "/x");
             QTest::keyClick(f, Qt::Key_Backspace);
             QTest::keyClick(f, Qt::Key_Backspace);
         },
         mail},
        {"relative to the open directory", [&](QLineEdit* f) { Type(f, "bob"); }, Native("Inboxes/bob")},
        {"pasted", [&](QLineEdit* f) { Paste(f, mail); }, mail},
        {"pasted in quotes, as Explorer copies a path", [&](QLineEdit* f) { Paste(f, '"' + mail + '"'); }, mail},
        {"pasted as a URL, as a file manager copies one",
         [&](QLineEdit* f) { Paste(f, QUrl::fromLocalFile(QString::fromStdString(tree.Path("Inboxes/alice/mail"))).toString()); },
         mail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again at Inboxes: the relative "bob" is resolved against the open
        // directory and would name something else from where the case before ended.
        OpenAt(Native("Inboxes"));
        c.enter(chooser->pathField());
        QTest::keyClick(chooser->pathField(), Qt::Key_Return);
        WaitUntilListed(*chooser);
        EXPECT_EQ(chooser->directory(), c.opened);
        EXPECT_EQ(chooser->pathField()->text(), c.opened);
        EXPECT_TRUE(chooser->pathNote()->isHidden());
        EXPECT_TRUE(chooser->okButton()->isEnabled());
        EXPECT_TRUE(chooser->isVisible());  // Enter there confirms nothing
    }
    // The last case ended in "mail", which is empty, so the parent's row is all there is.
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
}

// A path that opens nothing is said, and the directory open before, with
// its folder highlighted, stays open.
TEST_F(DirectoryChooserAt, APathTypedThatIsNoDirectoryIsSaidAndChangesNothing)
{
    tree.MakeDir("Inboxes/alice");
    tree.MakeDir("Inboxes/bob");
    tree.WriteFile("Inboxes/readme.txt", "");
    struct Case {
        const char* name;
        QString typed;
        const char* said;
    };
    std::vector<Case> cases = {
        {"a file", Native("Inboxes/readme.txt"), "不是資料夾"},
        {"nothing there", Native("Inboxes/gone"), "不是資料夾"},
    };
#ifndef _WIN32
    namespace fs = std::filesystem;
    const auto searchable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(tree.root(), searchable, fs::perm_options::add);
    tree.MakeDir("Inboxes/locked/inside");
    fs::permissions(tree.Path("Inboxes/locked"), searchable, fs::perm_options::replace);
    cases.push_back({"a directory that cannot be read", Native("Inboxes/locked"), "無法讀取"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAt(Native("Inboxes"));
        // Moves the highlight off the first folder, "alice". Only so does the check further down
        // show that the highlight was kept, and not set anew by listing the directory again.
        Click(chooser->directoryList(), "bob");
        Type(chooser->pathField(), c.typed);
        {
#ifndef _WIN32
            quorvel::testing::Unprivileged asNobody;  // the listing's thread, started meanwhile, too
#endif
            // The key starts the listing, so it has to be pressed while the rights are lowered;
            // waiting for the outcome can be done after they are back.
            QTest::keyClick(chooser->pathField(), Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->pathNote()->isVisible(); }, kListingTimeoutMs));
        WaitUntilListed(*chooser);
        EXPECT_TRUE(chooser->pathNote()->text().contains(c.said)) << qPrintable(chooser->pathNote()->text());
        EXPECT_TRUE(chooser->pathNote()->text().contains(c.typed)) << qPrintable(chooser->pathNote()->text());
        EXPECT_EQ(chooser->directory(), Native("Inboxes"));
        EXPECT_EQ(chooser->pathField()->text(), Native("Inboxes"));
        EXPECT_EQ(Highlighted(*chooser), "bob");
        EXPECT_TRUE(chooser->okButton()->isEnabled());
    }
#ifndef _WIN32
    // Gives the owner full rights on the folder again, so that what is inside it can be removed
    // with the tree.
    fs::permissions(tree.Path("Inboxes/locked"), fs::perms::owner_all);
#endif
}

// The rules by which a path typed or pasted names a directory.
TEST(DirectoryChooserTypedPaths, WhatAPathTypedNames)
{
    // "/Mail", or for instance "C:/Mail" on Windows. Relative cases are resolved against it by
    // text: "Inboxes/../Other/" becomes base + "/Other", with the step up taken out and the last
    // separator dropped. The folders need not exist.
    const QString base = QDir::fromNativeSeparators(QDir::rootPath()) + QStringLiteral("Mail");
    const struct {
        const char* typed;
        QString named;
    } cases[] = {
        {"Inboxes", base + "/Inboxes"},
        {"Inboxes/../Other/", base + "/Other"},
        {"\"Inboxes\"", base + "/Inboxes"},
        {"Inboxes\n", base + "/Inboxes"},
        {"Inboxes\r\n", base + "/Inboxes"},
        {"trailing blank ", base + "/trailing blank "},  // a name may end in one
        {"", ""},
        {"\"\"", ""},
#ifdef _WIN32
        {"D:\\Mail\\Inboxes", "D:/Mail/Inboxes"},
        {"\\\\server\\share\\Inboxes", "//server/share/Inboxes"},
        {"\\\\?\\C:\\Mail\\Inboxes", "C:/Mail/Inboxes"},
        {"\\\\?\\UNC\\server\\share\\Inboxes", "//server/share/Inboxes"},
        {"\\\\?\\unc\\server\\share", "//server/share"},
        {"file://server/share/Inboxes", "//server/share/Inboxes"},
        {"file:///D:/Mail", "D:/Mail"},
#else
        {"/srv/Mail/Inboxes", "/srv/Mail/Inboxes"},
        {"file:///srv/Mail/my%20Inboxes", "/srv/Mail/my Inboxes"},
        {"//srv//Mail", "/srv/Mail"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedPath(QString::fromUtf8(c.typed), base), c.named) << c.typed;
}

// A path typed on a share that stalls opens as a stalled folder does: the
// chooser answers and says it is reading; unread, it cannot be chosen.
TEST_F(DirectoryChooserOnAStalledShare, APathTypedThereSaysItIsReading)
{
    tree.MakeDir("Inboxes/bob/stalled/deep");
    const QString typed = Native("Inboxes/bob/stalled");
    Type(chooser->pathField(), typed);
    QTest::keyClick(chooser->pathField(), Qt::Key_Return);
    // The second listing at the gate: the first, from SetUp, is still held there although its
    // folder has been left.
    ASSERT_TRUE(QTest::qWaitFor([this] { return share.stalled() == 2; }, kListingTimeoutMs));
    EXPECT_EQ(chooser->directory(), typed);
    EXPECT_EQ(chooser->pathField()->text(), typed);
    EXPECT_TRUE(chooser->isReading());
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "正在讀取…"}));
    EXPECT_EQ(Rows(chooser->fileList()), QStringList{"正在讀取…"});
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    // Releases both listings. The rows below must come from the one typed, "deep", and not from
    // the folder left, whose entry is "inside".
    share.Open();
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), typed);
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "deep"}));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

#ifdef _WIN32

// Folders made through the wide API's long form, past 260 characters and
// with names that the short form cuts (a trailing dot); removed in reverse.
class ExtendedTree {
public:
    explicit ExtendedTree(std::wstring root) : root_(std::move(root)) {}
    ~ExtendedTree()
    {
        // RemoveDirectoryW removes empty folders only. A parent is made before what lies in it, so
        // going backwards empties each folder before its turn comes.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::RemoveDirectoryW(it->c_str());
    }

    // `relative` in backslashes; returns the folder's path in its usual form.
    QString MakeDir(const std::wstring& relative)
    {
        // The prefix makes Windows take the rest literally, without its length limit and without
        // cutting a trailing dot. It also means that `relative` has to be given in backslashes,
        // since slashes are no longer converted.
        const std::wstring path = L"\\\\?\\" + root_ + L"\\" + relative;
        EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
        made_.push_back(path);
        return QString::fromStdWString(root_ + L"\\" + relative);
    }

private:
    std::wstring root_;
    std::vector<std::wstring> made_;
};

class DirectoryChooserWindowsPaths : public DirectoryChooserAt {
protected:
    // As a member of the derived class it is destroyed before `tree` in the base, so the folders
    // made in the long form are gone before the tree that contains them is removed.
    ExtendedTree extended{QDir::toNativeSeparators(QString::fromStdString(tree.root())).toStdWString()};
};

TEST_F(DirectoryChooserWindowsPaths, AFolderDeeperThan260CharactersListsItsOwnFolders)
{
    const std::wstring level(60, L'd');
    std::wstring relative = L"Inboxes";
    QString inboxes = extended.MakeDir(relative);
    // Five levels of 60 characters with a separator each add 305 to the 7 of "Inboxes", so the
    // path is past 260 whatever the length of the temporary root. `relative` grows in place, and
    // each round makes one folder inside the last.
    for (int depth = 0; depth < 5; ++depth)
        inboxes = extended.MakeDir(relative += L"\\" + level);
    extended.MakeDir(relative + L"\\alice");
    extended.MakeDir(relative + L"\\bob");
    ASSERT_GT(inboxes.size(), 260);
    OpenAt(inboxes);
    EXPECT_EQ(chooser->directory(), inboxes);
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "alice", "bob"}));
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

TEST_F(DirectoryChooserWindowsPaths, AFolderNamedWithATrailingDotIsAFolderThatOpens)
{
    extended.MakeDir(L"Inboxes");
    extended.MakeDir(L"Inboxes\\trailingdot.");
    extended.MakeDir(L"Inboxes\\trailingdot.\\inside");
    OpenAt(NativePath(tree, "Inboxes"));
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "trailingdot."}));
    EXPECT_TRUE(Rows(chooser->fileList()).isEmpty());
    // In the short form Windows would drop the dot and look for "trailingdot", which does not
    // exist, so this opens only if the listing uses the long form.
    DoubleClick(chooser->directoryList(), "trailingdot.");
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), NativePath(tree, "Inboxes\\trailingdot."));
    EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "inside"}));
    EXPECT_TRUE(chooser->okButton()->isEnabled());
}

// No share need answer: the listing is the test's own.
TEST_F(DirectoryChooserWindowsPaths, AShareRootHasNoParent)
{
    const QString share = QStringLiteral("\\\\server\\share");
    // This lister answers at once with no folders and no files, so the test is about the paths
    // alone: up from "inboxes" to the share, and no further.
    OpenAt(share + QStringLiteral("\\inboxes"), [](const QString&, const StillWanted&) {
        return DirectoryListing{{}, {}, true};
    });
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{".."});
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), share);
    EXPECT_FALSE(Rows(chooser->directoryList()).contains(".."));
    Key(chooser->directoryList(), Qt::Key_Backspace);
    EXPECT_EQ(chooser->directory(), share);
}

// Wine answers a UNC path from a folder of its own, dosdevices/unc/SERVER/
// SHARE in its prefix, which stands here for a share: no server need
// answer. What a real share adds (its stalls, its rights) it cannot show.
TEST_F(DirectoryChooserWindowsPaths, AUncPathTypedListsTheSharesFolders)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix)
        GTEST_SKIP() << "not under Wine: no share of its own";
    // Wine shows the host's root as drive Z: by default, so a prefix of "/prefix" is reached as
    // "Z:\prefix". The folders are made through that drive and later opened by their UNC path.
    const std::filesystem::path share =
        std::filesystem::path(std::string("Z:") + prefix).make_preferred() / "dosdevices" / "unc" / "quorvel-test" / "share";
    std::filesystem::create_directories(share / "inboxes" / "alice");
    std::filesystem::create_directories(share / "inboxes" / "bob");
    struct Removed {
        std::filesystem::path dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{share.parent_path()};
    const QString inboxes = QStringLiteral("\\\\quorvel-test\\share\\inboxes");
    // The plain and the long spelling must end in the same directory, shown in the plain form.
    for (const QString& typed : {inboxes, QStringLiteral("\\\\?\\UNC\\quorvel-test\\share\\inboxes")}) {
        SCOPED_TRACE(qPrintable(typed));
        OpenAt(NativePath(tree, ""));
        Type(chooser->pathField(), typed);
        QTest::keyClick(chooser->pathField(), Qt::Key_Return);
        WaitUntilListed(*chooser);
        EXPECT_EQ(chooser->directory(), inboxes);
        EXPECT_EQ(chooser->pathField()->text(), inboxes);
        EXPECT_EQ(Rows(chooser->directoryList()), (QStringList{"..", "alice", "bob"}));
        EXPECT_TRUE(chooser->pathNote()->isHidden());
        EXPECT_TRUE(chooser->okButton()->isEnabled());
    }
    DoubleClick(chooser->directoryList(), "alice");
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), inboxes + "\\alice");
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    Key(chooser->directoryList(), Qt::Key_Backspace);
    WaitUntilListed(*chooser);
    EXPECT_EQ(chooser->directory(), QStringLiteral("\\\\quorvel-test\\share"));
    EXPECT_EQ(Rows(chooser->directoryList()), QStringList{"inboxes"});  // a share's root: no ".."
}

TEST(DirectoryChooserWindowsPathRules, VolumeRootsAndTheLongFormOfAPath)
{
    struct Case {
        const char* dir;  // Qt's separators, as the chooser holds it
        bool root;
        const wchar_t* extended;
    };
    const Case cases[] = {
        {"C:/", true, L"\\\\?\\C:\\"},
        {"C:/Mail/Inboxes", false, L"\\\\?\\C:\\Mail\\Inboxes"},
        {"//server/share", true, L"\\\\?\\UNC\\server\\share\\"},  // a root keeps its one separator
        {"//server/share/", true, L"\\\\?\\UNC\\server\\share\\"},
        {"//server/share/Inboxes", false, L"\\\\?\\UNC\\server\\share\\Inboxes"},
        {"//server/share/Inboxes/trailingdot.", false, L"\\\\?\\UNC\\server\\share\\Inboxes\\trailingdot."},
        {"C:/Mail/./Inboxes/../Inboxes/", false, L"\\\\?\\C:\\Mail\\Inboxes\\"},  // nothing left to Windows' rules
        {"C:/Mail//trailing blank /", false, L"\\\\?\\C:\\Mail\\trailing blank \\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(IsVolumeRoot(QString::fromLatin1(c.dir)), c.root);
        EXPECT_EQ(quorvel::ExtendedLengthPath(QDir::toNativeSeparators(QString::fromLatin1(c.dir)).toStdWString()),
                  c.extended);
    }
}

#endif

// The chooser behind the dialogs' seam, as the main window opens it.
TEST(DirectoryChooserInUserDialogs, ChooseDirectoryAnswersTheOpenDirectory)
{
    TempTree tree;
    tree.MakeDir("Inboxes");
    tree.MakeDir("Inboxes/alice");
    const QString inboxes = QDir::toNativeSeparators(QString::fromStdString(tree.Path("Inboxes")));
    OneDrive drives(tree);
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
    WalkThreads walks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Act once the chooser is the modal dialog and has listed its directory.
        int looks = 0;
        // ChooseDirectory does not return until its dialog is closed, so the steps have to run
        // from a timer inside the dialog's own event loop. Until the chooser is the active modal
        // widget the function sets itself up again.
        std::function<void()> act = [&] {
            auto* chooser = qobject_cast<DirectoryChooser*>(QApplication::activeModalWidget());
            if (!chooser) {
                // At most 500 looks, 10 ms apart, so about five seconds at the least before it
                // gives up and records a failure.
                if (++looks < 500)
                    QTimer::singleShot(10, act);
                else
                    ADD_FAILURE() << "no chooser open";
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
            WaitUntilListed(*chooser);
            c.steps(*chooser);
            // A step that did not close the chooser would leave ChooseDirectory waiting for ever.
            // Rejecting it here ends the call, so the failure is reported and the next case can
            // run.
            if (chooser->isVisible()) {
                ADD_FAILURE() << "the chooser stayed open";
                chooser->reject();
            }
        };
        // Queued before the blocking call below; nothing of it runs until that call starts an
        // event loop. What it captures by reference lives until the end of this round of the loop.
        QTimer::singleShot(0, act);
        QtUserDialogs dialogs(drives.questions, walks);
        // The main window passes a chosen directory with its trailing separator.
        EXPECT_EQ(dialogs.ChooseDirectory(nullptr, inboxes + QDir::separator()), c.answer);
    }
    WaitUntilNoListingRuns(walks);
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
