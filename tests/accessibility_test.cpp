// What assistive technology is told of the windows, through Qt's own
// accessibility interface as a screen reader's bridge reads it: the main
// window and Users config as windows named by their titles, a role and a
// name on every control, the chooser's greyed files as nothing to choose,
// the busy bar of a scan, and message boxes that say their kind.
#include "accessible_windows.h"
#include "background_walk.h"
#include "directory_chooser.h"
#include "long_work.h"
#include "temp_tree.h"
#include "user_dialogs.h"
#include "window_test_support.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using quorvel::testing::Forms;
using quorvel::testing::TempTree;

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
    int reached = 0;
    for (QAccessibleInterface* control : controls) {
        if (!control->state().focusable && control->role() != QAccessible::ProgressBar)
            continue;
        ++reached;
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty())
            << qPrintable(window.windowTitle()) << ": a " << control->object()->metaObject()->className()
            << " of role " << control->role() << " has no name";
    }
    EXPECT_GT(reached, 0) << qPrintable(window.windowTitle());
}

struct Control {
    const char* what;
    QAccessible::Role role;
    QString name;
    QString described;  // a part of its description; empty where it needs none
};

void ExpectTold(QWidget* widget, const Control& expected)
{
    QAccessibleInterface* told = Told(widget);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->role(), expected.role) << expected.what;
    EXPECT_EQ(told->text(QAccessible::Name), expected.name) << expected.what;
    EXPECT_TRUE(told->text(QAccessible::Description).contains(expected.described)) << expected.what;
    EXPECT_FALSE(told->state().invisible) << expected.what;
}

class AccessibleWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.MakeDir("Inboxes/alice");
        tree.WriteFile("Inboxes/alice/userinfo.txt", "");
        tree.MakeDir("Inboxes/bob");
        tree.WriteFile("Inboxes/readme.txt", "");
        tree.WriteFile("Inboxes/notes.txt", "");
        forms.main.show();
        forms.users.show();
    }
    void TearDown() override
    {
        quorvel::testing::WaitForWalksToEnd(forms.main.Walks());
        quorvel::testing::WaitForWalksToEnd(walks);
    }

    std::unique_ptr<DirectoryChooser> OpenChooser()
    {
        auto chooser = std::make_unique<DirectoryChooser>(QString::fromStdString(tree.Path("Inboxes")), nullptr,
                                                          ListDirectory,
                                                          quorvel::testing::OneVolumeOf(tree.root()), walks);
        chooser->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
        return chooser;
    }

    TempTree tree;
    Forms forms;
    WalkThreads walks;  // those the tests start themselves
};

TEST_F(AccessibleWindows, MainWindowAndUsersConfigAreWindowsNamedByTheirTitles)
{
    auto chooser = OpenChooser();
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
    for (QWidget* window : {static_cast<QWidget*>(&forms.main), static_cast<QWidget*>(&forms.users),
                            static_cast<QWidget*>(chooser.get())})
        ExpectEveryControlNamed(*window);
}

TEST_F(AccessibleWindows, ChoosersFilesAreToldAsNothingToChoose)
{
    auto chooser = OpenChooser();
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
        ASSERT_EQ(told->childCount(), names.size()) << qPrintable(told->text(QAccessible::Name));
        for (int row = 0; row < names.size(); ++row) {
            QAccessibleInterface* item = told->child(row);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), names[row]);
            EXPECT_EQ(item->parent(), told);
            EXPECT_EQ(told->indexOfChild(item), row);
            const QAccessible::State state = item->state();
            EXPECT_EQ(bool(state.selectable), choosable) << qPrintable(names[row]);
            EXPECT_EQ(bool(state.focusable), choosable) << qPrintable(names[row]);
            EXPECT_EQ(bool(state.disabled), !choosable) << qPrintable(names[row]);
        }
    }
    // Another directory's files are the list's items from then on.
    chooser->openDirectory(QString::fromStdString(tree.Path("Inboxes/alice")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
    QAccessibleInterface* files = Told(chooser->fileList());
    ASSERT_EQ(files->childCount(), 1);
    EXPECT_EQ(files->child(0)->text(QAccessible::Name), "userinfo.txt");
    EXPECT_EQ(files->child(1), nullptr);
}

// Names shown greyed, as the chooser shows its files.
class GreyedNames : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemNeverHasChildren; }
};

TEST_F(AccessibleWindows, ListOfNamesToReadIsToldSoAlsoWhenItWasToldBefore)
{
    for (const bool toldBefore : {false, true}) {
        GreyedNames names({"notes.txt"});
        QListView list;
        list.setModel(&names);
        list.show();
        if (toldBefore) {  // as a screen reader's bridge may ask while a window is built
            EXPECT_FALSE(Told(&list)->child(0)->state().disabled);
        }
        DescribeAsNamesToRead(list);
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
    return [gate = std::move(gate), done](WalkFeed<int>& feed) {
        feed.Progress(done);
        gate->WaitUntilOpen();
        return quorvel::FileStatus();
    };
}

QProgressDialog* OpenProgressDialog()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(window); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST_F(AccessibleWindows, ProgressBarIsNamedAndBusyWhileTheCountIsUnknown)
{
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
        auto gate = std::make_shared<quorvel::testing::Gate>();
        BackgroundWalk<int> walk(ReportingThenBlocked(gate, 512), [](std::vector<int>&) {}, walks);
        LongWork work(&forms.main, forms.main.windowTitle(), QString::fromUtf8(expected.label), expected.total);
        work.ShowAfter(std::chrono::milliseconds(0));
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
            work.Cancel();
        });
        EXPECT_FALSE(work.Wait(walk));
        gate->Open();
        quorvel::testing::WaitForWalksToEnd(walks);
    }
}

TEST_F(AccessibleWindows, MessageBoxSaysItsKindInItsTitleNotTheWindowsBehindIt)
{
    QtUserDialogs dialogs;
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
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30'000));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            told = Told(box)->text(QAccessible::Name);
            role = Told(box)->role();
            box->accept();
        });
        show(&forms.users);
        EXPECT_EQ(told, title);
        EXPECT_EQ(role, QAccessible::AlertMessage);
    }
}

// Where the chooser stands, as a screen reader hears it: the open
// directory is the path field's text, and the drive shown is the drive
// box's value and the item selected in the list it drops down, where a
// screen reader looks for it.
TEST_F(AccessibleWindows, ChooserTellsTheOpenDirectoryAndTheDriveShown)
{
    auto chooser = OpenChooser();
    QComboBox* drives = chooser->driveList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drives->currentIndex() >= 0; }, 30'000));
    for (const char* dir : {"Inboxes", "Inboxes/alice"}) {
        SCOPED_TRACE(dir);
        chooser->openDirectory(QString::fromStdString(tree.Path(dir)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isReading(); }, 30'000));
        const QString open = QDir::toNativeSeparators(QString::fromStdString(tree.Path(dir)));
        QAccessibleInterface* path = Told(chooser->pathField());
        EXPECT_EQ(path->role(), QAccessible::EditableText);
        EXPECT_EQ(path->text(QAccessible::Name), "位置");
        EXPECT_EQ(path->text(QAccessible::Value), open);
        QAccessibleTextInterface* text = path->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, text->characterCount()), open);

        QAccessibleInterface* box = Told(drives);
        EXPECT_EQ(box->text(QAccessible::Value), drives->currentText());
        QAccessibleInterface* list = Told(drives->view());
        ASSERT_NE(list->tableInterface(), nullptr);
        const QList<QAccessibleInterface*> selected = list->tableInterface()->selectedCells();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0]->text(QAccessible::Name), drives->currentText());
    }
}

}  // namespace

// As the program starts: the descriptions installed right after the application object.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallAccessibleDescriptions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
