// The main window: the road of a typical use, with a scripted chooser.
#include "Unit1.h"
#include "Unit2.h"
#include "backup_gathering.h"
#include "temp_tree.h"
#include "window_test_support.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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
    EXPECT_EQ(dialogs.startedAt[4], QDir::currentPath());  // the last one has vanished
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
