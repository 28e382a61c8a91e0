// The Users config window: plain text, Ctrl+A, closing.
#include "Unit2.h"
#include "window_test_support.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

namespace {

bool WholeTextSelected(const QPlainTextEdit& memo)
{
    QTextCursor cursor = memo.textCursor();
    return cursor.selectionStart() == 0 && cursor.selectionEnd() == memo.toPlainText().size();
}

class UsersConfigWindow : public ::testing::Test {
protected:
    TForm2 form;
};

TEST_F(UsersConfigWindow, StartsHiddenAndEmptyWithItsTitle)
{
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Users config");
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(UsersConfigWindow, ShowsMarkupAsTheCharactersItIs)
{
    form.AppendLines({"<b>x</b>", "<img src=\"file:///etc/passwd\">", "&amp;"});
    EXPECT_EQ(form.Memo1->toPlainText(), "<b>x</b>\n<img src=\"file:///etc/passwd\">\n&amp;");
    form.AppendLines({"more"});
    EXPECT_EQ(form.Memo1->document()->blockCount(), 4);
}

TEST_F(UsersConfigWindow, CtrlASelectsTheWholeTextAndTypingGoesOn)
{
    form.ShowInFront();
    for (const QString& text : {QString(), QString("one line"), QString("long\n").repeated(500)}) {
        form.Memo1->setPlainText(text);
        QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(WholeTextSelected(*form.Memo1)) << text.size();
    }
    QTest::keyClicks(form.Memo1, "typed");  // replaces the selection, as a text area does
    EXPECT_EQ(form.Memo1->toPlainText(), "typed");
}

TEST_F(UsersConfigWindow, KeyPressSeesCtrlAAsCharacterOne)
{
    form.Memo1->setPlainText("abc");
    QChar other('a');
    form.Memo1KeyPress(form.Memo1, other);
    EXPECT_FALSE(form.Memo1->textCursor().hasSelection());
    QChar ctrlA(1);
    form.Memo1KeyPress(form.Memo1, ctrlA);
    EXPECT_TRUE(WholeTextSelected(*form.Memo1));
    EXPECT_EQ(ctrlA, QChar(1));  // neither changed nor swallowed
}

TEST_F(UsersConfigWindow, ClosingOnlyHidesAndKeepsTheText)
{
    form.ShowInFront();
    form.AppendLines({"kept"});
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Memo1->toPlainText(), "kept");
    form.ShowInFront();
    EXPECT_TRUE(form.isVisible());
}

TEST_F(UsersConfigWindow, MemoFillsTheWindowAndFollowsItsSize)
{
    form.ShowInFront();
    form.resize(500, 300);
    QApplication::processEvents();
    EXPECT_EQ(form.Memo1->geometry(), form.rect());
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
