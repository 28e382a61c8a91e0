// The Users config window: plain text, Ctrl+A, copying, clearing, closing.
#include "Unit2.h"
#include "paint_count.h"
#include "window_test_support.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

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

TEST_F(UsersConfigWindow, LineAndParagraphSeparatorsShowAsEscapesOneLinePerUser)
{
    const std::pair<std::string, QString> cases[] = {
        {"a\xE2\x80\xA8" "b", "a\\u2028b"},        // line separator
        {"c\xE2\x80\xA9" "d", "c\\u2029d"},        // paragraph separator
        {"e\xEF\xB7\x90" "f\xEF\xB7\x91", "e\\uFDD0f\\uFDD1"},  // Qt's frame marks, which end a line too
        {"tab\tNEL\xC2\x85" "bidi\xE2\x80\xAE" "end\\u2028", "tab\tNEL\u0085bidi\u202Eend\\u2028"},  // as read
    };
    std::vector<std::string> lines;
    QStringList shown;
    for (const auto& [value, text] : cases) {
        lines.push_back(value);
        shown << text;
    }
    form.AppendLines(lines);
    EXPECT_EQ(form.Memo1->document()->blockCount(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(form.Memo1->toPlainText(), shown.join('\n'));
}

TEST_F(UsersConfigWindow, ManyLinesGoInWholeAndInOrder)
{
    std::vector<std::string> lines;
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {  // several pieces' worth of text
        lines.push_back(std::to_string(i) + std::string(700, static_cast<char>('a' + i % 26)) + "\xA4\x6A");
        expected << QString::number(i) + QString(700, QChar('a' + i % 26)) + QString::fromUtf8("\xE5\xA4\xA7");
    }
    form.Memo1->setPlainText("kept");
    form.AppendLines(lines);
    EXPECT_EQ(form.Memo1->document()->blockCount(), 3001);
    EXPECT_EQ(form.Memo1->toPlainText(), "kept\n" + expected.join('\n'));
}

TEST_F(UsersConfigWindow, FillingLeavesTheCursorAtTheStartAndNothingToUndo)
{
    form.AppendLines({"one", "two"});
    EXPECT_EQ(form.Memo1->textCursor().position(), 0);
    EXPECT_FALSE(form.Memo1->document()->isUndoAvailable());
    EXPECT_TRUE(form.Memo1->document()->isUndoRedoEnabled());  // the user's own edits still undo
}

// The lines go in unshown, piece by piece; once in, the text area shows
// them and scrolls as far as their last line.
TEST_F(UsersConfigWindow, FilledTextShowsAndScrollsToItsEnd)
{
    form.ShowInFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const std::size_t lines : {std::size_t(1), std::size_t(3000)}) {  // one line, and many pieces
        SCOPED_TRACE(lines);
        form.ClearMemo1();
        form.AppendLines({"first"});
        QApplication::processEvents();
        PaintCount painted(*form.Memo1->viewport());
        form.AppendLines(std::vector<std::string>(lines, std::string(300, 'w')));
        QApplication::processEvents();
        EXPECT_GT(painted.Paints(), 0);
        QScrollBar& bar = *form.Memo1->verticalScrollBar();
        EXPECT_EQ(bar.maximum() > 0, lines > 1);
        bar.setValue(bar.maximum());
        QApplication::processEvents();
        const QRect last = form.Memo1->cursorRect(QTextCursor(form.Memo1->document()->lastBlock()));
        EXPECT_TRUE(form.Memo1->viewport()->rect().contains(last))
            << "last line at " << last.y() << " of " << form.Memo1->viewport()->height();
    }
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

// Character 1 reaches Memo1KeyPress however it is typed: here without the
// key and modifier that the text area's own select-all would answer to, so
// only the key press handler can select.
TEST_F(UsersConfigWindow, TypedCharacterOneSelectsThroughTheKeyPressHandler)
{
    form.ShowInFront();
    form.Memo1->setPlainText(QString("long\n").repeated(500));
    QKeyEvent characterOne(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(1)));
    QApplication::sendEvent(form.Memo1, &characterOne);
    EXPECT_TRUE(WholeTextSelected(*form.Memo1));
    EXPECT_EQ(form.Memo1->toPlainText(), QString("long\n").repeated(500));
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

// A copy offers the selected lines as they stand, as UTF-8 and in no other
// form; a line separator typed with Shift+Enter ends a line there too.
TEST_F(UsersConfigWindow, CopyGivesTheSelectedLinesAsPlainUtf8Only)
{
    form.ShowInFront();
    form.AppendLines({"first \xE5\xA4\xA7", "second\xC2\xA0x"});
    QTextCursor end(form.Memo1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString("\nthird") + QChar::LineSeparator + "line");
    struct Case {
        int start, end;
        QByteArray copied;
    };
    const Case cases[] = {
        {0, 27, "first \xE5\xA4\xA7\nsecond\xC2\xA0x\nthird\nline"},  // all
        {1, 5, "irst"},                                                  // within a line
        {6, 16, "\xE5\xA4\xA7\nsecond\xC2\xA0x"},                        // across lines
        {0, 8, "first \xE5\xA4\xA7\n"},                                 // up to a line's start
        {20, 27, "rd\nline"},                                            // to the end
    };
    for (const Case& c : cases) {
        QTextCursor selection(form.Memo1->document());
        selection.setPosition(c.start);
        selection.setPosition(c.end, QTextCursor::KeepAnchor);
        form.Memo1->setTextCursor(selection);
        QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->formats(), QStringList{"text/plain"}) << c.start << "-" << c.end;
        EXPECT_EQ(copied->data("text/plain"), c.copied) << c.start << "-" << c.end;
        EXPECT_EQ(copied->text(), QString::fromUtf8(c.copied));
    }
}

// A paste from a clipboard that offers no data leaves the text as it was,
// however it is asked for; real text goes in at the cursor, a large text
// too. With no program owning the clipboard, X11 hands out data of no
// format at all (offscreen, no data); the menu's Paste is the menu opened
// while there was text, the clipboard's owner gone before the click.
TEST_F(UsersConfigWindow, PasteTakesTextAndSurvivesAClipboardWithoutData)
{
    form.ShowInFront();
    const QString large = QString("pasted line of a user's settings\n").repeated(40000);
    struct Offer {
        const char* what;
        std::function<QMimeData*()> make;  // null: no data at all
        QString inserted;
    };
    const Offer offers[] = {
        {"data of no format", [] { return new QMimeData; }, {}},
        {"no data", [] { return nullptr; }, {}},
        {"text", [] { auto* data = new QMimeData; data->setText("pasted"); return data; }, "pasted"},
        {"a large text", [&] { auto* data = new QMimeData; data->setText(large); return data; }, large},
    };
    struct Paste {
        const char* what;
        std::function<void(const std::function<void()>& offer)> paste;
    };
    const Paste pastes[] = {
        {"Ctrl+V", [this](const auto& offer) { offer(); QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [this](const auto& offer) { offer(); QTest::keyClick(form.Memo1, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the menu's Paste",
         [this](const auto& offer) {
             QApplication::clipboard()->setText("on the clipboard as the menu opened");
             std::unique_ptr<QMenu> menu(form.Memo1->createStandardContextMenu());
             QAction* paste = menu->findChild<QAction*>("edit-paste");
             ASSERT_NE(paste, nullptr);
             ASSERT_TRUE(paste->isEnabled());
             offer();
             paste->trigger();
         }},
    };
    for (const Paste& p : pastes) {
        for (const Offer& o : offers) {
            form.ClearMemo1();
            form.AppendLines({"before", "after"});
            form.Memo1->moveCursor(QTextCursor::Down);
            p.paste([&o] {
                if (QMimeData* data = o.make())
                    QApplication::clipboard()->setMimeData(data);
                else
                    QApplication::clipboard()->clear();
            });
            EXPECT_EQ(form.Memo1->toPlainText(), "before\n" + o.inserted + "after") << p.what << ", " << o.what;
        }
    }
}

// A new restore empties the text area without deleting the old text
// character by character: the old document goes whole, and the text area,
// which tells assistive technology of each change, sees no change of it.
TEST_F(UsersConfigWindow, ClearingPutsANewDocumentInPlaceOfTheOld)
{
    form.ShowInFront();
    form.AppendLines({"old", "lines"});
    QPointer<QTextDocument> old = form.Memo1->document();
    QSignalSpy changes(old.data(), &QTextDocument::contentsChange);
    const QFont font = old->defaultFont();
    for (int round = 0; round < 2; ++round) {  // the text area's own document, then one of ours
        form.ClearMemo1();
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
        EXPECT_EQ(form.Memo1->document()->defaultFont(), font);
        EXPECT_EQ(form.Memo1->document()->defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        form.AppendLines({"new"});
    }
    for (QDeadlineTimer deadline(10000); !old.isNull() && !deadline.hasExpired();)
        QThread::msleep(1);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(form.Memo1->document()->parent(), form.Memo1);
    EXPECT_EQ(form.Memo1->findChildren<QTextDocument*>().size(), 1);  // none left behind
    QTest::keyClicks(form.Memo1, "typed ");
    EXPECT_EQ(form.Memo1->toPlainText(), "typed new");
    EXPECT_TRUE(form.Memo1->document()->isUndoAvailable());
}

// What Ctrl+C copies after Ctrl+A, however the text came to be: the
// restore's lines as they went in, or the text after the user changed it.
TEST_F(UsersConfigWindow, CopyOfTheWholeTextIsTheTextAsItStands)
{
    form.ShowInFront();
    const std::vector<std::string> lines = {"first \xE5\xA4\xA7", "", "\xF0\xA0\x80\x80 two units", "nb\xC2\xA0sp"};
    const QByteArray restored = "first \xE5\xA4\xA7\n\n\xF0\xA0\x80\x80 two units\nnb\xC2\xA0sp";
    auto typeAtEnd = [this](const QString& keys) {
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, keys);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        QByteArray copied;
    };
    const Case cases[] = {
        {"as restored", [&] { form.AppendLines(lines); }, restored},
        {"typed into", [&] { form.AppendLines(lines); typeAtEnd("!"); }, restored + "!"},
        {"typed into and undone",
         [&] {
             form.AppendLines(lines);
             typeAtEnd("x");
             QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
         },
         restored},
        {"a line typed with Shift+Enter",
         [&] {
             form.AppendLines(lines);
             form.Memo1->moveCursor(QTextCursor::End);
             QTest::keyClick(form.Memo1, Qt::Key_Return, Qt::ShiftModifier);
         },
         restored + "\n"},
        {"restored in two parts", [&] { form.AppendLines({"one"}); form.AppendLines({"two"}); }, "one\ntwo"},
        {"carriage returns, which end a line", [&] { form.AppendLines({"a\rb", "c\r\nd"}); }, "a\nb\nc\nd"},
        {"restored after text of the user's",
         [&] {
             form.Memo1->setPlainText("typed");
             form.AppendLines(lines);
         },
         "typed\n" + restored},
        {"the user's text cut out", [&] {
             form.AppendLines(lines);
             form.Memo1->selectAll();
             form.Memo1->cut();
             typeAtEnd("new");
         },
         "new"},
    };
    for (const Case& c : cases) {
        form.ClearMemo1();
        c.make();
        QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr) << c.what;
        EXPECT_EQ(copied->formats(), QStringList{"text/plain"}) << c.what;
        EXPECT_EQ(copied->data("text/plain"), c.copied) << c.what;
    }
}

// A copy of a large edited text is made between the window's events, and
// is the text as it stood at the copy whatever comes after it: an edit (the
// copy is finished first), a new restore (the old document is read to the
// end), or another copy of the same selection (Ctrl+A, then Ctrl+C on X11),
// which shares it instead of making a second one.
TEST_F(UsersConfigWindow, ALargeCopyIsMadeBetweenTheEventsAsTheTextStoodAtTheCopy)
{
    form.ShowInFront();
    const std::vector<std::string> lines(60000, std::string(60, 'x'));
    const QByteArray asCopied = QByteArray(60, 'x').append('\n').repeated(60000).chopped(1) + "!";
    struct Case {
        const char* what;
        std::function<void()> after;  // what comes between the copy and its paste
        QString textAfter;
    };
    const Case cases[] = {
        {"nothing", [] {}, QString::fromLatin1(asCopied)},
        {"typing", [this] { QTest::keyClicks(form.Memo1, "typed"); }, "typed"},
        {"an undo", [this] { QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier); },
         QString::fromLatin1(asCopied.chopped(1))},
        {"a new restore", [this] { form.ClearMemo1(); form.AppendLines({"new"}); }, "new"},
    };
    for (const Case& c : cases) {
        form.ClearMemo1();
        form.AppendLines(lines);
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "!");
        form.Memo1->selectAll();
        QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(form.Memo1->CopyBeingMade()) << c.what;
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        c.after();
        EXPECT_EQ(form.Memo1->toPlainText(), c.textAfter) << c.what;
        for (int event = 0; event < 1000 && form.Memo1->CopyBeingMade(); ++event)
            QApplication::processEvents();
        EXPECT_FALSE(form.Memo1->CopyBeingMade()) << c.what;
        ASSERT_EQ(QApplication::clipboard()->mimeData(), copied) << c.what;
        EXPECT_EQ(copied->data("text/plain"), asCopied) << c.what;
    }
    QTest::keyClicks(form.Memo1, "!");  // no longer as restored
    form.Memo1->selectAll();
    QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
    const QByteArray first = QApplication::clipboard()->mimeData()->data("text/plain");
    QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain").constData(), first.constData());
}

// Deleting the whole text, cutting it or typing over it puts a new document
// in place of the old, as a new restore does: nothing is kept to undo.
TEST_F(UsersConfigWindow, DeletingTheWholeTextStartsANewDocument)
{
    form.ShowInFront();
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString left;
        QByteArray copied;  // empty: the clipboard as it was
    };
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "", ""},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "", ""},
        {"typing", Qt::Key_T, Qt::NoModifier, "t", ""},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "", "old\nlines!"},
    };
    for (const Case& c : cases) {
        QApplication::clipboard()->setText("as it was");
        form.ClearMemo1();
        form.AppendLines({"old", "lines"});
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "!");
        QPointer<QTextDocument> old = form.Memo1->document();
        QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.Memo1, c.key, c.modifiers);
        EXPECT_EQ(form.Memo1->toPlainText(), c.left) << c.what;
        EXPECT_NE(form.Memo1->document(), old.data()) << c.what;
        EXPECT_EQ(form.Memo1->document()->isUndoAvailable(), !c.left.isEmpty()) << c.what;
        EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain"),
                  c.copied.isEmpty() ? QByteArray("as it was") : c.copied) << c.what;
    }
    // A part of the text is deleted as the text area does, to undo.
    form.ClearMemo1();
    form.AppendLines({"old", "lines"});
    QPointer<QTextDocument> old = form.Memo1->document();
    form.Memo1->moveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
    QTest::keyClick(form.Memo1, Qt::Key_Delete);
    EXPECT_EQ(form.Memo1->toPlainText(), "lines");
    EXPECT_EQ(form.Memo1->document(), old.data());
    QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.Memo1->toPlainText(), "old\nlines");
}

// A second restore: the old text gone whole and the new one complete, the
// old document freed on another thread (half a second at a million lines).
// That the old text is not deleted, which assistive technology would be
// told of, the test of clearing shows.
TEST_F(UsersConfigWindow, ReplacedTextGoesWholeOffThisThread)
{
    form.ShowInFront();
    form.AppendLines(std::vector<std::string>(2000, std::string(100, 'o')));
    QPointer<QTextDocument> old = form.Memo1->document();
    std::atomic<QThread*> freedOn = nullptr;
    QObject::connect(old.data(), &QObject::destroyed, old.data(), [&freedOn] { freedOn = QThread::currentThread(); },
                     Qt::DirectConnection);
    form.ClearMemo1();
    form.AppendLines({"new", "lines"});
    EXPECT_EQ(form.Memo1->toPlainText(), "new\nlines");
    form.Memo1->selectAll();
    form.Memo1->copy();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain"), "new\nlines");
    for (QDeadlineTimer deadline(10000); !freedOn && !deadline.hasExpired();)
        QThread::msleep(1);
    EXPECT_TRUE(old.isNull());
    EXPECT_NE(freedOn, nullptr);
    EXPECT_NE(freedOn, QThread::currentThread());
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
