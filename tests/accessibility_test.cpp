// What assistive technology is told of the windows, through Qt's own
// accessibility interface as a screen reader's bridge reads it: the main
// window and Users config as windows named by their titles, a role and a
// name on every control, the chooser's greyed files as nothing to choose,
// the busy bar of a scan, message boxes that say their kind; what the user
// list tells of the open directory, its users and the selection, and the
// changes told as they happen; the progress dialog's own title and text;
// and no default button where Enter presses only the focused one.
#include "accessible_windows.h"
#include "background_walk.h"
#include "directory_chooser.h"
#include "long_work.h"
#include "temp_tree.h"
#include "user_dialogs.h"
#include "user_list_description.h"
#include "window_test_support.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QComboBox>
#include <QDir>
#include <QItemSelection>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

using quorvel::testing::Forms;
using quorvel::testing::TempTree;

// Qt keeps the interface in its own cache, so a caller never deletes it, and asking twice for one
// object gives the same pointer, which the comparisons of parents below count on. A failed
// expectation is recorded and the null still returned, so a caller that goes on to use it checks
// for itself, as ExpectTold does.
QAccessibleInterface* Told(QObject* object)
{
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(told, nullptr) << object->metaObject()->className();
    return told;
}

// The controls of a window as a screen reader walks them: every accessible
// under it that is a widget of its own (a list's items are not).
void CollectControls(QAccessibleInterface* parent, std::vector<QAccessibleInterface*>& controls)
{
    // Goes depth first, each control before those inside it. A child without a widget of its own
    // is passed over together with all below it, so a list's rows never reach the check for names.
    // The list is appended to, so the caller starts with an empty one.
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child || !child->object() || !child->object()->isWidgetType())
            continue;
        controls.push_back(child);
        CollectControls(child, controls);
    }
}

// Every control that takes the focus, and every progress bar, names itself.
void ExpectEveryControlNamed(QWidget& window)
{
    std::vector<QAccessibleInterface*> controls;
    CollectControls(Told(&window), controls);
    // Counts the controls checked, so that a window whose tree came out empty fails instead of
    // passing with nothing looked at.
    int reached = 0;
    for (QAccessibleInterface* control : controls) {
        // A plain label takes no focus and needs no name here. A progress bar takes none either,
        // but what it shows is news to the user, so its role brings it in.
        if (!control->state().focusable && control->role() != QAccessible::ProgressBar)
            continue;
        ++reached;
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty())
            << qPrintable(window.windowTitle()) << ": a " << control->object()->metaObject()->className()
            << " of role " << control->role() << " has no name";
    }
    EXPECT_GT(reached, 0) << qPrintable(window.windowTitle());
}

// One row of a table of expectations. `what` only marks the failure message; role and name must
// match exactly, the description just in part.
struct Control {
    const char* what;
    QAccessible::Role role;
    QString name;
    QString described;  // a part of its description; empty where it needs none
};

void ExpectTold(QWidget* widget, const Control& expected)
{
    QAccessibleInterface* told = Told(widget);
    // Ends this function and not the test, so the loop that calls it goes on to the next widget.
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->role(), expected.role) << expected.what;
    EXPECT_EQ(told->text(QAccessible::Name), expected.name) << expected.what;
    EXPECT_TRUE(told->text(QAccessible::Description).contains(expected.described)) << expected.what;
    // Holds only for a widget whose window is showing, which is why SetUp shows both forms and
    // OpenChooser its chooser before anything is asked.
    EXPECT_FALSE(told->state().invisible) << expected.what;
}

// Gives each test a small Inboxes tree, both forms on show and a place for the walks it starts.
// The tests here look at what Qt tells of live windows, so the windows must exist and be visible
// first.
class AccessibleWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.MakeDir("Inboxes/alice");
        tree.WriteFile("Inboxes/alice/userinfo.txt", "");
        tree.MakeDir("Inboxes/bob");
        // Written before notes.txt, while the chooser is expected to list notes.txt first: the
        // order of the names is not that of their making.
        tree.WriteFile("Inboxes/readme.txt", "");
        tree.WriteFile("Inboxes/notes.txt", "");
        forms.main.show();
        forms.users.show();
    }
    void TearDown() override
    {
        // Runs also after an ASSERT has ended the test early. Waiting here means that no walk is
        // still reading the tree, or using the forms, when the fixture's members are destroyed.
        quorvel::testing::WaitForWalksToEnd(forms.main.Walks());
        quorvel::testing::WaitForWalksToEnd(walks);
    }

    // Returns a chooser that is on show and has finished reading Inboxes, so that its lists can be
    // compared at once. It runs its walks in the fixture's `walks`, so TearDown also waits for one
    // that outlasts the chooser, which goes at the end of the test's body. A reading longer than
    // 30 seconds is recorded as a failure and the chooser still returned.
    std::unique_ptr<DirectoryChooser> OpenChooser()
    {
        auto chooser = std::make_unique<DirectoryChooser>(QString::fromStdString(tree.Path("Inboxes")), nullptr,
                                                          ListDirectory,
                                                          quorvel::testing::OneVolumeOf(tree.root()), walks);
        chooser->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
        return chooser;
    }

    // Members go in the reverse of this order: the walks first, then the forms, and last the tree
    // that both may read.
    TempTree tree;
    Forms forms;
    WalkThreads walks;  // those the tests start themselves
};

TEST_F(AccessibleWindows, MainWindowAndUsersConfigAreWindowsNamedByTheirTitles)
{
    auto chooser = OpenChooser();
    // The two forms must be told as windows and the chooser as a dialog, each by the exact title
    // it shows.
    const struct {
        QWidget* window;
        QAccessible::Role role;
        QString name;
    } windows[] = {
        {&forms.main, QAccessible::Window, "Quorvel 使用者設定檔還原程式"},
        {&forms.users, QAccessible::Window, "Users config"},
        {chooser.get(), QAccessible::Dialog, "選擇 Inboxes 目錄"},  // Qt's own, as it was
    };
    for (const auto& expected : windows) {
        QAccessibleInterface* told = Told(expected.window);
        EXPECT_EQ(told->role(), expected.role) << qPrintable(expected.name);
        EXPECT_EQ(told->text(QAccessible::Name), expected.name);
    }
}

TEST_F(AccessibleWindows, EveryControlSaysWhatItIs)
{
    forms.RestoreEveryUserOf(tree.Path("Inboxes"));
    auto chooser = OpenChooser();
    // The table holds plain pointers into the forms and the chooser, so `chooser` has to live
    // until the last check below.
    const std::pair<QWidget*, Control> controls[] = {
        {forms.main.Label1, {"Label1", QAccessible::StaticText, "Quorvel 使用者設定檔還原程式", ""}},
        {forms.main.ListBox1, {"ListBox1", QAccessible::List, "使用者資料夾", "多位"}},
        {forms.main.Button1, {"Button1", QAccessible::PushButton, "瀏覽你的 Inboxes 目錄", ""}},
        {forms.main.Button3, {"Button3", QAccessible::PushButton, "全選", ""}},
        {forms.main.Button4, {"Button4", QAccessible::PushButton, "還原", ""}},
        {forms.users.Memo1, {"Memo1", QAccessible::EditableText, "使用者設定", "Ctrl+A"}},
        {chooser->directoryList(), {"folders", QAccessible::List, "資料夾", "開啟"}},
        {chooser->fileList(), {"files", QAccessible::List, "檔案", "僅供參考"}},
    };
    for (const auto& [widget, expected] : controls)
        ExpectTold(widget, expected);
    // The table checks the exact words of the controls it knows; this sweep finds a focusable
    // control that was added to a window but not to the table. The casts give the braced list one
    // element type, which three different window classes would not.
    for (QWidget* window : {static_cast<QWidget*>(&forms.main), static_cast<QWidget*>(&forms.users),
                            static_cast<QWidget*>(chooser.get())})
        ExpectEveryControlNamed(*window);
}

TEST_F(AccessibleWindows, ChoosersFilesAreToldAsNothingToChoose)
{
    auto chooser = OpenChooser();
    // The same checks run over both lists with opposite answers, so a description that greyed
    // everything, or nothing, would fail on one of them. The folder list has three rows for two
    // folders, as \"..\" leads up.
    const struct {
        QListView* list;
        QStringList names;
        bool choosable;
    } lists[] = {
        {chooser->directoryList(), {"..", "alice", "bob"}, true},
        {chooser->fileList(), {"notes.txt", "readme.txt"}, false},
    };
    for (const auto& [list, names, choosable] : lists) {
        QAccessibleInterface* told = Told(list);
        // The rows are asked for by number below, so a wrong count has to stop the test before the
        // loop.
        ASSERT_EQ(told->childCount(), names.size()) << qPrintable(told->text(QAccessible::Name));
        for (int row = 0; row < names.size(); ++row) {
            QAccessibleInterface* item = told->child(row);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), names[row]);
            // From an item a screen reader must find its way back to the list and to its own place
            // in it; row 1 of the folders, alice, has to answer with the same list and with 1.
            EXPECT_EQ(item->parent(), told);
            EXPECT_EQ(told->indexOfChild(item), row);
            const QAccessible::State state = item->state();
            // The state's fields are single bits of a wide integer; as bool they compare and print
            // as true or false.
            EXPECT_EQ(bool(state.selectable), choosable) << qPrintable(names[row]);
            EXPECT_EQ(bool(state.focusable), choosable) << qPrintable(names[row]);
            EXPECT_EQ(bool(state.disabled), !choosable) << qPrintable(names[row]);
        }
    }
    // Another directory's files are the list's items from then on.
    chooser->openDirectory(QString::fromStdString(tree.Path("Inboxes/alice")));
    // Opening only starts the reading. Without the wait the list could still hold the files of the
    // directory before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
    QAccessibleInterface* files = Told(chooser->fileList());
    ASSERT_EQ(files->childCount(), 1);
    EXPECT_EQ(files->child(0)->text(QAccessible::Name), "userinfo.txt");
    // Inboxes had two files and alice has one, so row 1 existed a moment ago. It must now answer
    // null, not the item told earlier.
    EXPECT_EQ(files->child(1), nullptr);
}

// Names shown greyed, as the chooser shows its files.
class GreyedNames : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    // Leaves out the enabled and selectable flags for each row, which is what makes the view paint
    // the names grey and refuse to select them.
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemNeverHasChildren; }
};

TEST_F(AccessibleWindows, ListOfNamesToReadIsToldSoAlsoWhenItWasToldBefore)
{
    // The first pass describes a list nobody has asked about. The second asks first, so that Qt
    // already holds an interface for the list when DescribeAsNamesToRead is called, and the
    // description must take effect all the same.
    for (const bool toldBefore : {false, true}) {
        GreyedNames names({"notes.txt"});
        QListView list;
        list.setModel(&names);
        list.show();
        if (toldBefore) {  // as a screen reader's bridge may ask while a window is built
            // Pins the starting point: the item lacks the enabled flag and yet is not told as
            // disabled. So the check after the call shows the call's own effect.
            EXPECT_FALSE(Told(&list)->child(0)->state().disabled);
        }
        DescribeAsNamesToRead(list);
        // Asked anew after the call, since an interface taken before it need not be the one Qt
        // answers with now.
        QAccessibleInterface* item = Told(&list)->child(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), "notes.txt");
        EXPECT_TRUE(item->state().disabled) << toldBefore;
        EXPECT_FALSE(item->state().selectable) << toldBefore;
    }
}

// A walk that reports `done` entries, then waits at the gate.
BackgroundWalk<int>::Walk ReportingThenBlocked(std::shared_ptr<quorvel::testing::Gate> gate, std::size_t done)
{
    // The walk's thread shares ownership of the gate, so it can still be waiting there after the
    // test has let go of its own pointer. The status returned is the default one, which says that
    // nothing failed.
    return [gate = std::move(gate), done](WalkFeed<int>& feed) {
        feed.Progress(done);
        gate->WaitUntilOpen();
        return quorvel::FileStatus();
    };
}

QProgressDialog* OpenProgressDialog()
{
    // A hidden dialog does not count, and null means none is open yet, so the tests can poll this
    // until the dialog shows.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(window); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST_F(AccessibleWindows, ProgressBarIsNamedAndBusyWhileTheCountIsUnknown)
{
    // A total of 0 leaves the bar's minimum and maximum both at 0, which Qt shows as busy, with no
    // value to read. With a total, 512 of 900 is 56.9 percent, cut and not rounded to \"56%\".
    const struct {
        const char* work;
        const char* label;
        std::size_t total;
        const char* shown;
        bool busy;
        int value;
        int maximum;
        QString valueText;
    } works[] = {
        {"scan", "%1", 0, "512", true, 0, 0, ""},  // a scan knows no total
        {"restore", "%1 / %2", 900, "512 / 900", false, 512, 900, "56%"},
    };
    for (const auto& expected : works) {
        // A new gate for each case: one already opened would let the second walk run through
        // before its dialog could be looked at.
        auto gate = std::make_shared<quorvel::testing::Gate>();
        BackgroundWalk<int> walk(ReportingThenBlocked(gate, 512), [](std::vector<int>&) {}, walks);
        LongWork work(&forms.main, forms.main.windowTitle(), QString::fromUtf8(expected.label), expected.total);
        work.ShowAfter(std::chrono::milliseconds(0));
        // Has to be set before Wait, which does not return until the work is done or cancelled.
        // The timer fires in the event loop that runs meanwhile, and the checks see the dialog
        // with the walk held at the gate.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] {
                QProgressDialog* dialog = OpenProgressDialog();
                return dialog && dialog->labelText() == QString::fromUtf8(expected.shown);
            }, 30'000));
            QProgressDialog* dialog = OpenProgressDialog();
            ASSERT_NE(dialog, nullptr);
            QAccessibleInterface* bar = Told(dialog->findChild<QProgressBar*>());
            EXPECT_EQ(Told(dialog)->role(), QAccessible::Dialog);
            EXPECT_EQ(bar->role(), QAccessible::ProgressBar) << expected.work;
            EXPECT_EQ(bar->text(QAccessible::Name), "進度") << expected.work;
            EXPECT_EQ(bool(bar->state().busy), expected.busy) << expected.work;
            EXPECT_EQ(bar->text(QAccessible::Value), expected.valueText) << expected.work;
            QAccessibleValueInterface* value = bar->valueInterface();
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->currentValue().toInt(), expected.value) << expected.work;
            EXPECT_EQ(value->minimumValue().toInt(), 0) << expected.work;
            EXPECT_EQ(value->maximumValue().toInt(), expected.maximum) << expected.work;
            ExpectEveryControlNamed(*dialog);
            // Lets Wait return although the walk is still blocked; the gate is opened only after
            // that.
            work.Cancel();
        });
        // False tells that the work was cancelled and not finished.
        EXPECT_FALSE(work.Wait(walk));
        // Must come before the wait for the walks, which would otherwise wait for a thread that is
        // itself waiting at the gate.
        gate->Open();
        quorvel::testing::WaitForWalksToEnd(walks);
    }
}

TEST_F(AccessibleWindows, MessageBoxSaysItsKindInItsTitleNotTheWindowsBehindIt)
{
    QtUserDialogs dialogs;
    // Each entry opens one kind of box over the window it is given, and the title is what the box
    // must be called.
    const struct {
        std::function<void(QWidget*)> show;
        QString title;
    } boxes[] = {
        {[&](QWidget* over) { dialogs.ShowWarning(over, QStringLiteral("無法讀取 bob")); }, "警告"},
        {[&](QWidget* over) { dialogs.ShowInformation(over, QStringLiteral("已取消")); }, "訊息"},
        {[&](QWidget* over) { dialogs.ShowException(over, QStringLiteral("錯誤的路徑")); }, "錯誤"},
    };
    for (const auto& [show, title] : boxes) {
        QString told;
        QAccessible::Role role = QAccessible::NoRole;
        // The box is modal, so `show` below does not return while it is open. This is queued
        // first, runs inside the box's own event loop, keeps what was told, and closes the box so
        // that the test can go on.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30'000));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            told = Told(box)->text(QAccessible::Name);
            role = Told(box)->role();
            box->accept();
        });
        // The window behind is titled \"Users config\", which is the name the box must not be told
        // by.
        show(&forms.users);
        EXPECT_EQ(told, title);
        EXPECT_EQ(role, QAccessible::AlertMessage);
    }
}


// What a screen reader's bridge is told of the changes, and what it would
// read of the object changed at that moment. Qt tells some changes only
// while assistive technology listens, as it is made to here.
class ToldChanges {
public:
    struct Change {
        // Kept only to be compared in Of, never followed, so a record may outlast the dialog it
        // tells of.
        QObject* object;
        QAccessible::Event type;
        QString name;
        QString description;
    };

    // The listener is set before the handler is installed, because Record uses it without a check;
    // the destructor undoes the two in the reverse order. There is one listener for the whole
    // process, so at most one of these may be alive at a time.
    ToldChanges()
    {
        platform()->setActive(true);
        listening_ = this;
        QAccessible::installUpdateHandler(&Record);
    }
    ~ToldChanges()
    {
        QAccessible::installUpdateHandler(nullptr);
        listening_ = nullptr;
        platform()->setActive(false);
    }
    ToldChanges(const ToldChanges&) = delete;
    ToldChanges& operator=(const ToldChanges&) = delete;

    // Keeps the order in which the changes came: front() is the first of its kind and back() the
    // latest, and the tests use both.
    std::vector<Change> Of(const QObject* object, QAccessible::Event type) const
    {
        std::vector<Change> found;
        for (const Change& change : changes_)
            if (change.object == object && change.type == type)
                found.push_back(change);
        return found;
    }
    void Forget() { changes_.clear(); }

private:
    static QPlatformAccessibility* platform()
    {
        // Part of Qt's private platform interface, and there only while the application object
        // exists.
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void Record(QAccessibleEvent* event)
    {
        // Qt takes a plain function as its handler, so the records reach the object through
        // `listening_`. The texts are copied now, since the same interface asked later would give
        // the later text. For an event about an item Qt answers with the item's interface, while
        // object() is still the list. An object without an interface is recorded with empty texts.
        QAccessibleInterface* told = event->accessibleInterface();
        listening_->changes_.push_back({event->object(), event->type(), told ? told->text(QAccessible::Name) : "",
                                        told ? told->text(QAccessible::Description) : ""});
    }

    static inline ToldChanges* listening_ = nullptr;
    std::vector<Change> changes_;
};

QString Description(QWidget* widget)
{
    return Told(widget)->text(QAccessible::Description);
}

// A list of five users in some order of the file system's.
class UserList : public AccessibleWindows {
protected:
    void SetUp() override
    {
        // The base's part has to run: it makes alice and bob and shows the forms. The three below
        // bring the users to five, the number the expected texts name.
        AccessibleWindows::SetUp();
        for (const char* user : {"chen", "dana", "erik"})
            tree.MakeDir(std::string("Inboxes/") + user);
    }

    void Scan()
    {
        // The answer is queued before the click, because the click is what asks for the directory.
        // Once the walks have ended, the list holds the users found.
        forms.dialogs.answers.push_back(QString::fromStdString(tree.Path("Inboxes")));
        QTest::mouseClick(forms.main.Button1, Qt::LeftButton);
        quorvel::testing::WaitForWalksToEnd(forms.main.Walks());
    }

    QString OpenInboxes() const { return QString::fromStdString(tree.Path("Inboxes") + TempTree::kSeparator); }
};

TEST_F(UserList, TellsTheOpenInboxesAndTheUsersFoundOnceScanned)
{
    // Only the beginning is compared in this test, as the description goes on to explain how to
    // select.
    EXPECT_TRUE(Description(forms.main.ListBox1).startsWith("尚未開啟 Inboxes 目錄。"))
        << qPrintable(Description(forms.main.ListBox1));
    // Made before the scan, so that a change told during it is recorded too.
    ToldChanges told;
    Scan();
    const QString found = "已開啟 Inboxes 目錄 " + OpenInboxes() + "，找到 5 位使用者。";
    EXPECT_TRUE(Description(forms.main.ListBox1).startsWith(found)) << qPrintable(Description(forms.main.ListBox1));
    EXPECT_FALSE(Description(forms.main.ListBox1).contains("已選取"));
    const auto changes = told.Of(forms.main.ListBox1, QAccessible::DescriptionChanged);
    ASSERT_FALSE(changes.empty());
    // Changes told on the way may differ; what counts is that the last one leaves the screen
    // reader with the final text.
    EXPECT_TRUE(changes.back().description.startsWith(found)) << qPrintable(changes.back().description);
}

TEST_F(UserList, TellsEachNewSelectionAsItHappens)
{
    Scan();
    forms.main.activateWindow();
    // Keys go to the focused widget of the active window, so the ways below need the main window
    // active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&forms.main));
    QListView& list = *forms.main.ListBox1;
    // Worked out at each call, in the viewport's coordinates, which is where the clicks are sent.
    auto row = [&list](int at) { return list.visualRect(list.model()->index(at, 0)).center(); };
    auto ctrlDown = [&list] { QTest::keyClick(&list, Qt::Key_Down, Qt::ControlModifier); };
    auto ctrlSpace = [&list] { QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier); };
    // The counts start from row 0 alone selected. Shift+click on row 2 takes rows 0 to 2, so 3;
    // Ctrl+click on row 0 takes away the one that was selected, so 0. Each entry also ties the way
    // to the words that explain it, so that the description cannot promise a key that does
    // nothing.
    const struct {
        const char* way;
        const char* described;  // how the list's description names the way
        std::function<void()> select;
        int selected;
    } ways[] = {
        {"全選", "按「全選」", [&] { QTest::mouseClick(forms.main.Button3, Qt::LeftButton); }, 5},
        {"arrow", "方向鍵選取一位", [&] { QTest::keyClick(&list, Qt::Key_Down); }, 1},
        {"Shift+arrows", "Shift+方向鍵",
         [&] {
             // Each press stretches the selection by one row from row 0: after two, rows 0 to 2
             // are selected.
             QTest::keyClick(&list, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(&list, Qt::Key_Down, Qt::ShiftModifier);
         },
         3},
        {"Ctrl+arrows, Ctrl+Space", "Ctrl+方向鍵移動而不改變選取，Ctrl+Space",
         [&] {
             // The moves take only the focus, to row 2; Ctrl+Space then adds that row to row 0,
             // which makes two and leaves row 1 out.
             ctrlDown();
             ctrlDown();
             ctrlSpace();
         },
         2},
        {"Ctrl+Space twice", "Ctrl+Space 或 Ctrl 加按一下加選或取消",
         [&] {
             // On row 1 the first Ctrl+Space selects and the second takes it back, so row 0 alone
             // is left.
             ctrlDown();
             ctrlSpace();
             ctrlSpace();
         },
         1},
        {"Ctrl+arrow, Space", "Space 加選目前這位",
         [&] {
             // Row 1 is reached with the selection unchanged, and Space alone adds it to row 0.
             ctrlDown();
             QTest::keyClick(&list, Qt::Key_Space);
         },
         2},
        {"Ctrl+A", "Ctrl+A", [&] { QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier); }, 5},
        {"Shift+click", "Shift 加按一下",
         [&] { QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, row(2)); }, 3},
        {"Ctrl+click", "Ctrl 加按一下",
         [&] { QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, row(0)); }, 0},
    };
    for (const auto& [way, described, select, selected] : ways) {
        // Each way from the first user selected and the focus on the list.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row(0));
        ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1) << way;
        ASSERT_TRUE(list.hasFocus()) << way;
        // Made after the click that resets the selection, so that click's own changes are not
        // taken for those of the way under test.
        ToldChanges told;
        select();
        EXPECT_EQ(list.selectionModel()->selectedRows().size(), selected) << way;
        const QString description = Description(&list);
        EXPECT_TRUE(description.contains(QString::fromUtf8(described))) << way << ": " << qPrintable(description);
        // With none selected the text goes back to the number found, followed at once by the ways
        // to select; otherwise it gives the number selected.
        const QString count = selected == 0 ? "找到 5 位使用者。可選取" : QStringLiteral("已選取 %1 位。").arg(selected);
        EXPECT_TRUE(description.contains(count)) << way << ": " << qPrintable(description);
        // Told as it happens: the selection, by Qt, and the new description.
        EXPECT_FALSE(told.Of(&list, QAccessible::SelectionAdd).empty() &&
                     told.Of(&list, QAccessible::SelectionRemove).empty())
            << way;
        // The description changes with the count, from the one user selected.
        if (selected == 1)
            continue;
        const auto changes = told.Of(&list, QAccessible::DescriptionChanged);
        ASSERT_FALSE(changes.empty()) << way;
        // The last text told must equal the one read now, or the screen reader would have
        // announced an outdated count.
        EXPECT_EQ(changes.back().description, description) << way;
    }
}


// What a progress dialog was told as: now, blocked at `text`, and when it
// showed.
void ExpectToldAs(QProgressDialog& dialog, const ToldChanges& told, const QString& title, const QString& text)
{
    EXPECT_EQ(Told(&dialog)->text(QAccessible::Name), title);
    EXPECT_EQ(Told(&dialog)->text(QAccessible::Description), text);
    // When it showed, it was already told by its title and its text.
    const auto shown = told.Of(&dialog, QAccessible::ObjectShow);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().name, title);
    // The part up to and with the ellipsis and its space, two characters. For \"正在還原使用者設定… 2 / 5\"
    // the ellipsis is at 9, so the first 11 are kept. The count may still have been lower when the
    // dialog showed, so it is left out.
    const QString beforeCount = text.left(text.indexOf(QStringLiteral("… ")) + 2);
    EXPECT_TRUE(shown.front().description.startsWith(beforeCount)) << qPrintable(shown.front().description);
    // And each new count as it came.
    const auto changes = told.Of(&dialog, QAccessible::DescriptionChanged);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().description, text);
}

TEST_F(UserList, ProgressDialogIsTitledByItsWorkAndItsTextIsReadWhenItShows)
{
    Scan();
    // Selects all five users, for the restore to have a total: hence \"2 / 5\". The scan, which
    // knows no total, shows just \"2\".
    QTest::mouseClick(forms.main.Button3, Qt::LeftButton);
    forms.main.ShowProgressAfter(std::chrono::milliseconds(0));
    const struct {
        const char* work;
        QString title;
        QString text;  // once the walk is blocked after two users
        QPushButton* button;
    } works[] = {
        {"restore", "還原使用者設定", "正在還原使用者設定… 2 / 5", forms.main.Button4},
        {"scan", "列出使用者資料夾", "正在列出使用者資料夾… 2", forms.main.Button1},
    };
    for (const auto& [work, title, text, button] : works) {
        SCOPED_TRACE(work);
        auto gate = std::make_shared<quorvel::testing::Gate>();
        forms.main.SetGathering(quorvel::testing::BlockingAfter(2, gate));
        if (button == forms.main.Button1)
            forms.dialogs.answers.push_back(QString::fromStdString(tree.Path("Inboxes")));
        // Made before the click, because the dialog's first showing is one of the changes looked
        // for.
        ToldChanges told;
        // Queued before the click, whose handler stays with the work until it is cancelled or
        // done; this runs in the meantime.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] {
                QProgressDialog* dialog = OpenProgressDialog();
                return dialog && dialog->labelText() == text;
            }, 30'000));
            QProgressDialog* dialog = OpenProgressDialog();
            // Tested with `if` and not ASSERT, as returning early would leave the click waiting on
            // a walk held at a gate that opens only after it.
            if (dialog) {
                ExpectToldAs(*dialog, told, title, text);
                dialog->cancel();
            } else {
                ADD_FAILURE() << "no progress dialog";
                forms.main.close();  // cancels the work
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        gate->Open();
        quorvel::testing::WaitForWalksToEnd(forms.main.Walks());
    }
    EXPECT_EQ(forms.dialogs.informations.size(), 2u);  // both cancelled
}

TEST_F(AccessibleWindows, NoButtonIsToldAsDefaultWhereEnterPressesOnlyTheFocusedOne)
{
    forms.main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&forms.main));
    QPushButton* const buttons[] = {forms.main.Button1, forms.main.Button3, forms.main.Button4};
    // With the focus on the list none of the three buttons has it, so Enter there must press
    // nothing.
    for (QWidget* focus : {static_cast<QWidget*>(forms.main.Button1), static_cast<QWidget*>(forms.main.Button3),
                           static_cast<QWidget*>(forms.main.ListBox1)}) {
        focus->setFocus(Qt::TabFocusReason);
        const char* at = focus->metaObject()->className();
        // Held by pointer because a QSignalSpy can be neither copied nor moved. They are made anew
        // for each focus, so each count starts from zero.
        std::vector<std::unique_ptr<QSignalSpy>> clicks;
        for (QPushButton* button : buttons) {
            QAccessibleInterface* told = Told(button);
            EXPECT_FALSE(told->state().defaultButton) << qPrintable(button->text()) << ", focus on " << at;
            EXPECT_EQ(bool(told->state().focused), button == focus) << qPrintable(button->text());
            EXPECT_TRUE(told->text(QAccessible::Accelerator).isEmpty()) << qPrintable(button->text());
            clicks.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        }
        // Enter presses the button that has the focus, and no other.
        QTest::keyClick(focus, Qt::Key_Return);
        for (std::size_t i = 0; i < std::size(buttons); ++i)
            EXPECT_EQ(clicks[i]->count(), buttons[i] == focus ? 1 : 0)
                << qPrintable(buttons[i]->text()) << ", focus on " << qPrintable(focus->objectName());
    }
    // A screen reader presses a button as a click does.
    QAccessibleInterface* browse = Told(forms.main.Button1);
    ASSERT_NE(browse->actionInterface(), nullptr);
    ASSERT_TRUE(browse->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy clicked(forms.main.Button1, &QPushButton::clicked);
    // The loop above has already pressed this button, so the number is compared with what it was
    // before and not with a fixed one.
    const std::size_t opened = forms.dialogs.startedAt.size();
    browse->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Qt answers the press action with an animated click, whose signal comes after doAction has
    // returned, so the test waits for it.
    EXPECT_TRUE(clicked.wait(5'000));
    EXPECT_EQ(forms.dialogs.startedAt.size(), opened + 1);
}


TEST(SelectedRowCount, CountsEachRowOnceHoweverTheRangesLie)
{
    QStringListModel rows(QStringList(10, QStringLiteral("user")));
    // Appends each range as it is given, without merging, so ranges that overlap stay apart in the
    // selection and the function has to sort them out.
    auto spans = [&rows](std::initializer_list<std::pair<int, int>> ranges) {
        QItemSelection selection;
        for (auto [top, bottom] : ranges)
            selection.select(rows.index(top), rows.index(bottom));
        return selection;
    };
    // Adding up the ranges' lengths is not enough: rows 2 to 6 and 0 to 3 are 5 and 4 rows but
    // share 2 and 3, so 7; rows 3 and 4 lie within 0 to 9, so the count stays 10.
    const struct {
        const char* what;
        QItemSelection selection;
        std::size_t rows;
    } cases[] = {
        {"none", spans({}), 0},
        {"one row", spans({{4, 4}}), 1},
        {"all", spans({{0, 9}}), 10},
        {"apart, out of order", spans({{7, 9}, {0, 1}}), 5},
        {"side by side", spans({{0, 2}, {3, 5}}), 6},
        {"overlapping", spans({{2, 6}, {0, 3}}), 7},
        {"one within another", spans({{0, 9}, {3, 4}}), 10},
    };
    for (const auto& [what, selection, count] : cases)
        EXPECT_EQ(SelectedRowCount(selection), count) << what;
}

// Where the chooser stands, as a screen reader hears it: the open
// directory is the path field's text, and the drive shown is the drive
// box's value and the item selected in the list it drops down, where a
// screen reader looks for it.
TEST_F(AccessibleWindows, ChooserTellsTheOpenDirectoryAndTheDriveShown)
{
    auto chooser = OpenChooser();
    QComboBox* drives = chooser->driveList();
    // The drive shown is waited for separately: the chooser may be done reading its directory
    // while no drive is selected yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drives->currentIndex() >= 0; }, 30'000));
    for (const char* dir : {"Inboxes", "Inboxes/alice"}) {
        SCOPED_TRACE(dir);
        chooser->openDirectory(QString::fromStdString(tree.Path(dir)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
        // The field shows the path with the system's own separators, so the expected one is
        // converted before it is compared.
        const QString open = QDir::toNativeSeparators(QString::fromStdString(tree.Path(dir)));
        QAccessibleInterface* path = Told(chooser->pathField());
        EXPECT_EQ(path->role(), QAccessible::EditableText);
        EXPECT_EQ(path->text(QAccessible::Name), "位置");
        EXPECT_EQ(path->text(QAccessible::Value), open);
        QAccessibleTextInterface* text = path->textInterface();
        ASSERT_NE(text, nullptr);
        // The text interface is the way a screen reader goes through the path by character, and
        // must give the same whole as the value.
        EXPECT_EQ(text->text(0, text->characterCount()), open);

        QAccessibleInterface* box = Told(drives);
        EXPECT_EQ(box->text(QAccessible::Value), drives->currentText());
        QAccessibleInterface* list = Told(drives->view());
        ASSERT_NE(list->tableInterface(), nullptr);
        // Qt tells an item view's selection through the table interface, in a list of one column
        // too. Exactly one item may be selected, the one the closed box shows.
        const QList<QAccessibleInterface*> selected = list->tableInterface()->selectedCells();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0]->text(QAccessible::Name), drives->currentText());
    }
}

}  // namespace

// As the program starts: the descriptions installed right after the application object.
int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform plugin as it is
    // constructed. With this one the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallAccessibleDescriptions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
