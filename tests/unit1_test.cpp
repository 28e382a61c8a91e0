// The main window: the road of a typical use, with a scripted chooser.
#include "Unit1.h"
#include "Unit2.h"
#include "backup_gathering.h"
#include "long_work.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "user_folder_model.h"
#include "window_test_support.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <climits>
#include <filesystem>

namespace {

using quorvel::testing::ScriptedDialogs;
using quorvel::testing::TempTree;

// InboxesDir ends in the system's separator once chosen.
const std::string kSeparator(1, quorvel::kPathSeparator);

// A folder named 大 as the gathering carries it: its code page 950 bytes on
// POSIX systems, UTF-8 on Windows, whose wide API gives the name as text.
#ifdef _WIN32
const std::string kBig5Folder = "\xE5\xA4\xA7";
#else
const std::string kBig5Folder = "\xA4\x6A";
#endif

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.AddUser("ann", "A");
        tree.AddUser("bob", "B");
        tree.AddUser("carl", "C");
        tree.AddUser("dora", "");
        tree.MakeDir("eve");  // no userinfo.txt
        tree.AddUser(kBig5Folder, "big5 user");  // a code page 950 folder name
        form.SetUsersConfig(users);
        form.show();
    }

    void Choose(const std::string& dir)
    {
        dialogs.answers.push_back(QString::fromStdString(dir));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }

    int RowOf(const std::string& name) const
    {
        const auto& names = form.UserFolders();
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    void ClickUser(const std::string& name, Qt::KeyboardModifiers modifiers = {})
    {
        QModelIndex index = form.ListBox1->model()->index(RowOf(name), 0);
        form.ListBox1->scrollTo(index);
        QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, modifiers,
                          form.ListBox1->visualRect(index).center());
    }

    // The lines the user would expect for these users, in list order.
    QString LinesInListOrder(const std::map<std::string, QString>& values) const
    {
        QStringList lines;
        for (const auto& name : form.UserFolders())
            if (auto it = values.find(name); it != values.end())
                lines << it->second;
        return lines.join('\n');
    }

    QString Memo() const { return users.Memo1->toPlainText(); }

    TempTree tree;
    ScriptedDialogs dialogs;
    TForm2 users;
    TForm1 form{dialogs};
};

TEST_F(MainWindow, LooksAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), "Quorvel 使用者設定檔還原程式");
    EXPECT_EQ(form.Label1->text(), "Quorvel 使用者設定檔還原程式");
    EXPECT_TRUE(form.Label1->font().bold());
    EXPECT_EQ(form.Button1->text(), "瀏覽你的 Inboxes 目錄");
    EXPECT_EQ(form.Button3->text(), "全選");
    EXPECT_EQ(form.Button4->text(), "還原");
    EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form.ListBox1->model()->rowCount(), 0);
    std::vector<QWidget*> tabOrder;
    for (QWidget* w = form.Button1; tabOrder.size() < 4; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            tabOrder.push_back(w);
    EXPECT_EQ(tabOrder, (std::vector<QWidget*>{form.Button1, form.Button3, form.Button4, form.ListBox1}));
}

TEST_F(MainWindow, TypicalUseChoosesSelectsAndRestoresInListOrder)
{
    Choose(tree.root());
    EXPECT_EQ(form.InboxesDir, tree.root() + kSeparator);
    ASSERT_EQ(form.UserFolders().size(), 6u);

    ClickUser("carl");
    ClickUser("ann", Qt::ControlModifier);
    ClickUser("eve", Qt::ControlModifier);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_TRUE(users.isVisible());
    EXPECT_EQ(Memo(), LinesInListOrder({{"ann", "A"}, {"carl", "C"}}));

    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QTest::mouseClick(form.Button4, Qt::LeftButton);  // replaces, never appends
    EXPECT_EQ(Memo(), LinesInListOrder({{"ann", "A"}, {"bob", "B"}, {"carl", "C"}, {kBig5Folder, "big5 user"}}));
}

TEST_F(MainWindow, ARestoreWithoutFailuresSaysNothingMore)
{
    Choose(tree.root());
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_TRUE(dialogs.warnings.empty());  // no file, no value: no failure
    EXPECT_TRUE(dialogs.informations.empty());
}

#ifndef _WIN32
// What could not be read is said once the work has ended: the first users
// by name and the count of the rest; the lines of the others stand.
TEST_F(MainWindow, UsersWhoseFilesCannotBeReadAreNamedAfterTheRestore)
{
    using std::filesystem::perms;
    std::filesystem::permissions(tree.root(), perms::owner_all | perms::group_read | perms::group_exec |
                                                  perms::others_read | perms::others_exec);
    for (int i = 1; i <= 7; ++i) {
        tree.AddUser("locked" + std::to_string(i), "never shown");
        std::filesystem::permissions(tree.Path("locked" + std::to_string(i) + "/userinfo.txt"), perms::none);
    }
    quorvel::testing::Unprivileged asNobody;
    Choose(tree.root());
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Memo(), LinesInListOrder({{"ann", "A"}, {"bob", "B"}, {"carl", "C"}, {kBig5Folder, "big5 user"}}));
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    const QStringList lines = dialogs.warnings[0].split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "有 7 位使用者的 userinfo.txt 無法讀取，未還原：");
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(lines[i].startsWith("locked") && lines[i].endsWith("：權限不足")) << lines[i].toStdString();
    EXPECT_EQ(lines[6], "及其他 2 個。");
}

TEST_F(MainWindow, AnInboxesThatCannotBeReadIsSaid)
{
    std::filesystem::permissions(tree.root(), std::filesystem::perms::owner_all);
    quorvel::testing::Unprivileged asNobody;
    Choose(tree.root());
    EXPECT_TRUE(form.UserFolders().empty());
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0], QString("無法開啟 Inboxes 目錄 %1：權限不足。").arg(QString::fromStdString(form.InboxesDir)));
}
#endif

TEST_F(MainWindow, ShiftClickSelectsARange)
{
    Choose(tree.root());
    const auto& names = form.UserFolders();
    ClickUser(names[1]);
    ClickUser(names[3], Qt::ShiftModifier);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // The values planted in SetUp; dora's is empty and eve has none.
    const std::map<std::string, QString> planted = {
        {"ann", "A"}, {"bob", "B"}, {"carl", "C"}, {kBig5Folder, "big5 user"}};
    std::map<std::string, QString> expected;
    for (int row = 1; row <= 3; ++row)
        if (auto it = planted.find(names[row]); it != planted.end())
            expected.insert(*it);
    EXPECT_EQ(Memo(), LinesInListOrder(expected));
}

TEST_F(MainWindow, RestoreBeforeAnyChoiceOrWithABlankDirectoryDoesNothing)
{
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_FALSE(users.isVisible());
    form.InboxesDir = " \t\r\n ";
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_FALSE(users.isVisible());
}

TEST_F(MainWindow, RestoreWithNothingSelectedShowsAnEmptyWindow)
{
    Choose(tree.root());
    users.Memo1->setPlainText("typed by the user");
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_TRUE(users.isVisible());
    EXPECT_EQ(Memo(), "");
}

TEST_F(MainWindow, CancelKeepsTheListAndItsSelection)
{
    Choose(tree.root());
    ClickUser("bob");
    dialogs.answers.push_back(std::nullopt);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.InboxesDir, tree.root() + kSeparator);
    EXPECT_EQ(form.UserFolders().size(), 6u);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Memo(), "B");
}

TEST_F(MainWindow, ChooserStartsWhereItShould)
{
    dialogs.answers.push_back(std::nullopt);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    Choose(tree.root());
    ClickUser("ann");
    Choose(tree.root());  // the same directory again: rebuilt, selection lost
    EXPECT_TRUE(form.ListBox1->selectionModel()->selection().isEmpty());
    tree.MakeDir("later");
    Choose(tree.Path("later"));
    std::filesystem::remove(tree.Path("later"));
    dialogs.answers.push_back(std::nullopt);
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    ASSERT_EQ(dialogs.startedAt.size(), 5u);
    EXPECT_EQ(dialogs.startedAt[0], QDir::currentPath());
    EXPECT_EQ(dialogs.startedAt[1], QDir::currentPath());
    EXPECT_EQ(dialogs.startedAt[2], QString::fromStdString(tree.root() + kSeparator));
    EXPECT_EQ(dialogs.startedAt[3], QString::fromStdString(tree.root() + kSeparator));
    // The last one has vanished: the chooser finds that out off the GUI
    // thread and opens the current directory instead.
    EXPECT_EQ(dialogs.startedAt[4], QString::fromStdString(tree.Path("later") + kSeparator));
}

TEST_F(MainWindow, SelectAllOnEmptyAndFullLists)
{
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_TRUE(form.ListBox1->selectionModel()->selection().isEmpty());
    Choose(tree.root());
    ClickUser("ann");
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_EQ(form.ListBox1->selectionModel()->selectedRows().size(), 6);
}

TEST_F(MainWindow, CodePage950FolderIsShownAsTextAndRestoredByItsBytes)
{
    Choose(tree.root());
    int row = RowOf(kBig5Folder);
    EXPECT_EQ(form.ListBox1->model()->index(row, 0).data().toString(), QString::fromUtf8("\xE5\xA4\xA7"));
    ClickUser(kBig5Folder);
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Memo(), "big5 user");
}

TEST_F(MainWindow, AnExceptionIsShownAndWhatWasDoneStays)
{
    Choose(tree.root());
    dialogs.throwOnChoose = true;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.exceptions.size(), 1u);
    EXPECT_EQ(dialogs.exceptions[0], "the chooser failed: <b>disk</b>");
    EXPECT_EQ(form.UserFolders().size(), 6u);
}

TEST_F(MainWindow, FocusStartsOnTheChooserButton)
{
    QApplication::processEvents();
    EXPECT_EQ(form.focusWidget(), form.Button1);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        std::size_t openings = dialogs.startedAt.size();
        QTest::keyClick(form.focusWidget(), key);
        EXPECT_EQ(dialogs.startedAt.size(), openings + 1) << key;  // answered Cancel: nothing changes
    }
}

TEST_F(MainWindow, EachButtonAnswersEnterReturnAndSpace)
{
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Return, {}}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, {}}};
    for (QPushButton* button : {form.Button1, form.Button3, form.Button4}) {
        QSignalSpy clicks(button, &QPushButton::clicked);
        button->setFocus();
        for (const auto& [key, modifiers] : keys)
            QTest::keyClick(button, key, modifiers);
        EXPECT_EQ(clicks.count(), 3) << button->text().toStdString();
    }
}

TEST_F(MainWindow, NamesShowControlAndBidiCharactersVisiblyOneRowEach)
{
    const std::string longName(255, 'n');
    const std::pair<std::string, QString> cases[] = {
        {"abc\xE2\x80\xAEtxt.exe", "abc\\u202Etxt.exe"},  // a right-to-left override
        {"\xE2\x81\xA6iso\xE2\x81\xA9", "\\u2066iso\\u2069"},  // an isolate
        {longName, QString::fromStdString(longName)},
#ifndef _WIN32  // names that Windows does not allow
        {"new\nline", "new\\nline"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
#endif
    };
    for (const auto& [name, shown] : cases)
        tree.AddUser(name, "of " + shown.toStdString());
    Choose(tree.root());
    for (const auto& [name, shown] : cases) {
        QModelIndex index = form.ListBox1->model()->index(RowOf(name), 0);
        EXPECT_EQ(index.data().toString(), shown);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().remove('\n'), shown);
        EXPECT_EQ(form.ListBox1->visualRect(index).height(), form.ListBox1->visualRect(form.ListBox1->model()->index(0, 0)).height());
    }
    ClickUser(cases[0].first);  // restored by its bytes
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Memo(), "of abc\\u202Etxt.exe");
}

TEST_F(MainWindow, LongNameIsWholeInItsToolTipInLinesThatFit)
{
    tree.AddUser(std::string(255, 'n'), "x");
    Choose(tree.root());
    QString tip = form.ListBox1->model()->index(RowOf(std::string(255, 'n')), 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(tip.count('n'), 255);
    for (const QString& line : tip.split('\n'))
        EXPECT_LE(line.size(), 64);
}

// A scan's names join the rows in pieces that grow with the list: the rows a
// view walks again after each insertion add up to a few times the list's
// length, and the names keep their order. (Were each batch to join at once,
// these would be a hundred times.)
TEST(UserFolderList, AFillMakesTheViewWalkItsRowsAFewTimesOnly)
{
    UserFolderModel model;
    std::size_t walked = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int, int last) { walked += static_cast<std::size_t>(last) + 1; });
    std::vector<std::string> all;
    for (int i = 0; i < 200000; ++i)
        all.push_back(std::to_string(i));
    for (std::size_t at = 0; at < all.size(); at += 1024) {  // as the scan's batches come
        std::vector<std::string> batch(all.begin() + static_cast<std::ptrdiff_t>(at),
                                       all.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1024, all.size())));
        model.AppendNames(batch);
    }
    model.ShowArrived();
    EXPECT_EQ(model.Names(), all);
    EXPECT_LE(walked, 3 * all.size());
}

TEST(UserFolderList, NamesThatComeSlowlyShowWithinAMoment)
{
    UserFolderModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    std::vector<std::string> batch = {"ann", "bob"};
    model.AppendNames(batch);
    ASSERT_TRUE(!inserted.isEmpty() || inserted.wait(5000));  // a safety net, not a timing
    EXPECT_EQ(model.Names(), (std::vector<std::string>{"ann", "bob"}));
}

// Enough users, with values long enough that Users config gets its text in
// several pieces, read by walks that block, as a stalled share does, once
// they have done kBlockedAfter entries.
class LongWalk : public MainWindow {
protected:
    static constexpr int kUsers = 1300;
    static constexpr std::size_t kBlockedAfter = 300;

    void SetUp() override
    {
        MainWindow::SetUp();
        for (int i = 0; i < kUsers; ++i)
            tree.AddUser(Name(i), Value(i));
        form.ShowProgressAfter(std::chrono::milliseconds(0));
        QApplication::instance()->installEventFilter(&watcher);
        form.SetGathering(quorvel::testing::BlockingAfter(kBlockedAfter, gate));
    }
    void TearDown() override
    {
        gate->Open();
        quorvel::testing::WaitForWalksToEnd(form.Walks());
    }

    static std::string Name(int i) { return "user" + std::to_string(10000 + i); }
    static std::string Value(int i) { return std::to_string(i) + std::string(2000, 'v'); }

    // Counts the progress dialogs shown, and acts on the next one once
    // it shows, as a user would.
    class ProgressWatcher : public QObject {
    public:
        std::function<void(QProgressDialog&)> onNextShow;
        int shown = 0;

    protected:
        bool eventFilter(QObject* receiver, QEvent* event) override
        {
            auto* dialog = qobject_cast<QProgressDialog*>(receiver);
            if (!dialog || event->type() != QEvent::Show)
                return false;
            ++shown;
            if (auto act = std::exchange(onNextShow, nullptr))
                QMetaObject::invokeMethod(dialog, [act, dialog] { act(*dialog); }, Qt::QueuedConnection);
            return false;
        }
    };

    // Scans with the walk let through, and selects everyone.
    void ChooseAndSelectAll()
    {
        watcher.onNextShow = [this](QProgressDialog&) { gate->Open(); };
        Choose(tree.root());
        gate = std::make_shared<quorvel::testing::Gate>();
        form.SetGathering(quorvel::testing::BlockingAfter(kBlockedAfter, gate));
        QTest::mouseClick(form.Button3, Qt::LeftButton);
    }

    // Runs `act` once Users config shows the lines of the users before the
    // block: the walk is blocked then.
    void WhenBlocked(std::function<void()> act)
    {
        When([this] { return Memo() == FirstLines(kBlockedAfter); }, std::move(act));
    }

    // Runs `act` once `ready` holds, the events going on meanwhile.
    void When(std::function<bool()> ready, std::function<void()> act)
    {
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
            if (!ready())
                return;
            poll->deleteLater();
            poll->stop();
            act();
        });
        poll->start(10);
    }

    // The values of the first `count` users in list order.
    QString FirstLines(std::size_t count) const
    {
        QStringList lines;
        const auto& names = form.UserFolders();
        for (std::size_t row = 0; row < count; ++row)
            if (names[row].rfind("user", 0) == 0)
                lines << QString::fromStdString(Value(std::stoi(names[row].substr(4)) - 10000));
            else if (auto it = kPlanted.find(names[row]); it != kPlanted.end())
                lines << it->second;
        return lines.join('\n');
    }

    const std::map<std::string, QString> kPlanted = {
        {"ann", "A"}, {"bob", "B"}, {"carl", "C"}, {kBig5Folder, "big5 user"}};
    ProgressWatcher watcher;
    std::shared_ptr<quorvel::testing::Gate> gate = std::make_shared<quorvel::testing::Gate>();
};

TEST_F(LongWalk, UsersConfigIsActiveWithFocusInItsTextAfterARestoreWithProgress)
{
    ChooseAndSelectAll();
    watcher.shown = 0;
    watcher.onNextShow = [this](QProgressDialog&) { gate->Open(); };
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QApplication::processEvents();  // the window system's activation comes as an event
    ASSERT_EQ(watcher.shown, 1);
    EXPECT_EQ(QApplication::activeWindow(), &users);
    ASSERT_EQ(QApplication::focusWidget(), users.Memo1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(users.Memo1->textCursor().selectedText().size(), Memo().size());
    EXPECT_EQ(Memo(), FirstLines(form.UserFolders().size()));
}

TEST_F(LongWalk, UsersConfigFillsWhileTheRestoreRuns)
{
    ChooseAndSelectAll();
    QString whileBlocked;
    watcher.onNextShow = [&](QProgressDialog&) {
        // The first lines come in the meantime, and show within a moment.
        WhenBlocked([&] {
            whileBlocked = Memo();
            gate->Open();
        });
    };
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(whileBlocked, FirstLines(kBlockedAfter));
    EXPECT_EQ(Memo(), FirstLines(form.UserFolders().size()));
}

TEST_F(LongWalk, CancelWhileAReadIsBlockedEndsTheRestoreAtOnceAndKeepsTheLinesInOrder)
{
    ChooseAndSelectAll();
    watcher.onNextShow = [this](QProgressDialog& dialog) {
        WhenBlocked([&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    };
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(form.Walks().Running(), 1);  // the handler did not wait for the blocked walk
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0], "已取消還原：已處理 300 / 1,306 位使用者。");
    EXPECT_EQ(Memo(), FirstLines(kBlockedAfter));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &users);

    gate->Open();  // the share answers again: what comes now is dropped
    quorvel::testing::WaitForWalksToEnd(form.Walks());
    QApplication::processEvents();
    EXPECT_EQ(Memo(), FirstLines(kBlockedAfter));
}

TEST_F(LongWalk, CancelledScanSaysHowManyFoldersItListedAndKeepsThem)
{
    std::string dir = tree.root();
    std::vector<std::string> all;
    ASSERT_TRUE(quorvel::ListUserFolders(dir, all).ok());
    // Cancelled once the first names show: the walk is at most at its block then.
    watcher.onNextShow = [this](QProgressDialog& dialog) {
        When([this] { return !form.UserFolders().empty(); }, [&dialog] { dialog.cancel(); });
    };
    Choose(tree.root());
    EXPECT_EQ(form.Walks().Running(), 1);
    const std::vector<std::string>& listed = form.UserFolders();
    EXPECT_GT(listed.size(), 0u);
    EXPECT_LE(listed.size(), kBlockedAfter);
    EXPECT_EQ(listed, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(listed.size())));
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_EQ(dialogs.informations[0], QString("已取消列出使用者資料夾：已列出 %1 個資料夾。").arg(listed.size()));
}

TEST_F(LongWalk, ClosingTheMainWindowWhileAReadIsBlockedEndsTheProgram)
{
    int blocked = 0;
    struct BlockCounter : QObject {
        int& count;
        explicit BlockCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override { count += e->type() == QEvent::WindowBlocked; return false; }
    } counter(blocked);
    form.installEventFilter(&counter);
    QTimer::singleShot(0, &form, [this] {
        ChooseAndSelectAll();
        // As the title bar's button does.
        watcher.onNextShow = [this](QProgressDialog&) { WhenBlocked([this] { form.windowHandle()->close(); }); };
        QTest::mouseClick(form.Button4, Qt::LeftButton);
    });
    QTimer::singleShot(20000, [] { QApplication::exit(1); });  // a safety net, not a timing
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Memo(), FirstLines(kBlockedAfter));
    EXPECT_TRUE(dialogs.informations.empty());
    EXPECT_EQ(blocked, 0);
}

TEST(Program, ClosingTheMainWindowEndsItWhileUsersConfigIsOpen)
{
    ScriptedDialogs dialogs;
    TForm1 main(dialogs);
    TForm2 users;
    main.show();
    users.ShowInFront();
    QTimer::singleShot(0, &main, [&] { main.close(); });
    QTimer::singleShot(5000, [] { QApplication::exit(1); });  // a safety net, not a timing
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
