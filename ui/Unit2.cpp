#include "Unit2.h"

#include "desktop_font.h"
#include "display_text.h"
#include "screen_fit.h"
#include "selection_text.h"
#include "ui_Unit2.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPlainTextDocumentLayout>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <utility>

TForm2* Form2 = nullptr;

namespace {

constexpr ushort kCtrlA = 1;
// A piece the text area takes in some 5 ms at 100,000 users and under
// 20 ms at a million, where its document is large.
constexpr qsizetype kPieceCharacters = qsizetype(1) << 18;
// How often the lines that came show while they come: each paint of the
// text area lays out the lines in view anew, a millisecond or more.
constexpr int kShowEveryMilliseconds = 100;

// The character a key press types, as the control characters of Ctrl+letter
// included, or a null character for keys that type none.
QChar TypedCharacter(const QKeyEvent& event)
{
    if (!event.text().isEmpty())
        return event.text().front();
    bool ctrlOnly = (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (ctrlOnly && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return QChar(static_cast<ushort>(event.key() - Qt::Key_A + 1));
    return {};
}

// Characters that the text area takes as the end of a line (the line and
// paragraph separators, and the frame marks of Qt's documents): one user's
// value would show and copy as several lines.
bool BreaksTheLine(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 ||
           c.unicode() == 0xFDD1;
}

// Appends `text` with those characters shown as "\u2028" and the like;
// everything else stays as it is.
void AppendShowingLineBreaks(QString& out, QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!BreaksTheLine(text[i]))
            continue;
        out.append(text.mid(start, i - start));
        out.append(QLatin1String("\\u"));
        out.append(QString::number(text[i].unicode(), 16).toUpper());
        start = i + 1;
    }
    out.append(text.mid(start));
}

// Keys that only move the cursor, select, or go to another control: the
// text stays as it is.
bool MovesOrSelectsOnly(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
        return true;
    default:
        return event.matches(QKeySequence::Copy) || event.matches(QKeySequence::SelectAll);
    }
}

// Whether the text area takes the key as text to put in, as Qt's input
// control does (Ctrl with a letter is a command, AltGr's Ctrl+Alt is not).
bool TypesText(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return !event.text().isEmpty() && event.text().front().isPrint();
}

// The events through which the text area's own handling changes its text:
// typing, input methods, drops, its menu (cut, paste, delete, undo) and, on
// X11, the middle button's paste.
bool MayChangeTheText(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
        return !MovesOrSelectsOnly(static_cast<const QKeyEvent&>(event));
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseButtonRelease:
        return static_cast<const QMouseEvent&>(event).button() == Qt::MiddleButton;
    default:
        return false;
    }
}

// Appends `text` to `utf8` as the document holds it once inserted: a
// carriage return, alone or before '\n', ends a line as '\n' does.
void AppendAsInserted(QByteArray& utf8, const QString& text)
{
    QByteArray piece;
    if (!text.contains(QLatin1Char('\r'))) {
        piece = text.toUtf8();
    } else {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        piece = lines.toUtf8();
    }
    // Grown by reserve, which the allocator can do in place; append's own
    // growing copies the whole text, 400 ms at a million lines.
    if (utf8.capacity() - utf8.size() < piece.size())
        utf8.reserve(2 * (utf8.size() + piece.size()));
    utf8.append(piece);
}

}  // namespace

PlainTextMemo::PlainTextMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    KeepWholeTextOf(*document());
}

PlainTextMemo::~PlainTextMemo()
{
    FinishCopies();  // the clipboard may still hand them out, to a clipboard manager at the end
    for (const auto& thread : freeing_)
        thread->wait();
}

void PlainTextMemo::KeepWholeTextOf(QTextDocument& document)
{
    wholeTextKept_ = document.isEmpty();
    connect(&document, &QTextDocument::contentsChange, this, [this] {
        ++change_;
        // Any change but our own appending: the text is no longer what was put in.
        if (!appending_)
            ForgetWholeText();
    });
}

void PlainTextMemo::ForgetWholeText()
{
    wholeTextKept_ = false;
    if (!wholeText_.isEmpty())
        FreeOnAThreadOfItsOwn(nullptr, std::exchange(wholeText_, {}));
}

void PlainTextMemo::AppendText(const QString& text)
{
    FinishCopies();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    appending_ = true;
    const auto appended = qScopeGuard([this] { appending_ = false; });
    end.insertText(text);
    if (wholeTextKept_)
        AppendAsInserted(wholeText_, text);
}

bool PlainTextMemo::ReplacesTheWholeText(const QKeyEvent& event) const
{
    const QTextCursor selection = textCursor();
    if (document()->isEmpty() || selection.selectionStart() != 0 ||
        selection.selectionEnd() != document()->characterCount() - 1)
        return false;
    const bool deletes =
        (event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace) && event.modifiers() == Qt::NoModifier;
    return deletes || TypesText(event) || event.matches(QKeySequence::Cut);
}

bool PlainTextMemo::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && ReplacesTheWholeText(*static_cast<QKeyEvent*>(event))) {
        // As a new restore does: the text area would otherwise keep the
        // whole old text to undo, 70 MB and half a second at a million lines.
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (key.matches(QKeySequence::Cut))
            copy();
        StartNewDocument();
        if (!TypesText(key))
            return true;  // what the key does is done
    } else if (MayChangeTheText(*event)) {
        FinishCopies();
    }
    return QPlainTextEdit::event(event);
}

QMimeData* PlainTextMemo::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const CopyOf of{document(), change_, selection.selectionStart(), selection.selectionEnd()};
    std::shared_ptr<SelectionText> text = lastCopy_.lock();
    if (!text || !(lastCopyOf_ == of)) {
        auto freeAside = [memo = QPointer<const PlainTextMemo>(this)](QByteArray bytes) {
            if (memo)
                memo->FreeOnAThreadOfItsOwn(nullptr, std::move(bytes));
        };
        const bool whole = of.start == 0 && of.end == document()->characterCount() - 1;
        text = whole && wholeTextKept_ ? std::make_shared<SelectionText>(wholeText_, freeAside)
                                       : std::make_shared<SelectionText>(*document(), of.start, of.end, freeAside);
        lastCopy_ = text;
        lastCopyOf_ = of;
        std::erase_if(copiesBeingMade_, [](const auto& copy) { return copy.expired(); });
        if (!text->Ready())
            copiesBeingMade_.push_back(text);
    }
    return new SelectionMimeData(std::move(text));
}

bool PlainTextMemo::CopyBeingMade() const
{
    return std::any_of(copiesBeingMade_.begin(), copiesBeingMade_.end(), [](const auto& copy) {
        const auto text = copy.lock();
        return text && !text->Ready();
    });
}

void PlainTextMemo::FinishCopies()
{
    for (const auto& copy : std::exchange(copiesBeingMade_, {}))
        if (auto text = copy.lock())
            text->Finish();
}

// On X11 a clipboard that no program owns still gives data, of no format;
// Qt 6.4's text control takes the first of its formats unchecked and
// crashes on the empty list.
void PlainTextMemo::insertFromMimeData(const QMimeData* source)
{
    if (source && !source->formats().isEmpty())
        QPlainTextEdit::insertFromMimeData(source);
}

void PlainTextMemo::StartNewDocument()
{
    QTextDocument* old = document();
    auto* fresh = new QTextDocument(this);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());
    disconnect(old, nullptr, this, nullptr);
    old->setParent(nullptr);  // else the text area deletes it here, if it is the one it began with
    setDocument(fresh);
    KeepWholeTextOf(*fresh);
    FreeOnAThreadOfItsOwn(nullptr, std::exchange(wholeText_, {}));
    // Copies still being made of the old text read it until they are done.
    std::shared_ptr<QTextDocument> read(old, [memo = QPointer<const PlainTextMemo>(this)](QTextDocument* document) {
        if (memo)
            memo->FreeOnAThreadOfItsOwn(document, {});
        else
            delete document;
    });
    for (const auto& copy : std::exchange(copiesBeingMade_, {}))
        if (auto text = copy.lock())
            text->KeepUntilReady(read);
}

void PlainTextMemo::FreeOnAThreadOfItsOwn(QTextDocument* document, QByteArray text) const
{
    std::erase_if(freeing_, [](const auto& thread) { return thread->isFinished(); });
    // Nothing on this thread refers to the document any more; the thread
    // it is moved to is the only one that touches it from here on. Giving
    // back the pages of the text is work too: some 170 ms for 480 MiB.
    std::unique_ptr<QThread> thread(QThread::create([document, text = std::move(text)]() mutable {
        delete document;
        text = QByteArray();
    }));
    if (document)
        document->moveToThread(thread.get());
    thread->start(QThread::LowestPriority);
    freeing_.push_back(std::move(thread));
}

MemoLineWriter::MemoLineWriter(PlainTextMemo& memo)
    : memo_(memo), document_(*memo.document()), startedEmpty_(document_.isEmpty()),
      undoWasEnabled_(document_.isUndoRedoEnabled()), startsNewLine_(!startedEmpty_)
{
    // Filling is no edit of the user's to undo, and an undo record would hold the text again.
    document_.setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kShowEveryMilliseconds);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { Flush(); });
    showTimer_.setInterval(kShowEveryMilliseconds);
    QObject::connect(&showTimer_, &QTimer::timeout, [this] { ShowWhatCame(); });
}

MemoLineWriter::~MemoLineWriter()
{
    ShowWhatCame();
    document_.setUndoRedoEnabled(undoWasEnabled_);
}

QString DisplayLine(std::string_view bytes)
{
    std::string utf8;
    quorvel::AppendDisplayText(utf8, bytes);
    QString line;
    AppendShowingLineBreaks(line, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return line;
}

void MemoLineWriter::Add(std::string_view bytes)
{
    Add(DisplayLine(bytes));
}

void MemoLineWriter::Add(const QString& line)
{
    if (startsNewLine_)
        pending_.append(QLatin1Char('\n'));
    startsNewLine_ = true;
    pending_.append(line);
    if (pending_.size() >= kPieceCharacters)
        PutInWaitingLines();
}

void MemoLineWriter::FlushSoon()
{
    if (!pending_.isEmpty() && !flushTimer_.isActive())
        flushTimer_.start();
}

void MemoLineWriter::Flush()
{
    flushTimer_.stop();
    PutInWaitingLines();
    ShowWhatCame();
}

void MemoLineWriter::PutInWaitingLines()
{
    if (pending_.isEmpty())
        return;
    {
        const QSignalBlocker untilShown(document_.documentLayout());
        memo_.AppendText(pending_);
    }
    pending_.clear();
    if (!unshown_) {
        unshown_ = true;
        showTimer_.start();
    }
    // A text area filled from empty shows its start, the cursor there. Put
    // there at once, the cursor no longer moves with each piece put in at
    // the end, which would lay out the last line each time.
    if (startedEmpty_ && !std::exchange(cursorAtStart_, true))
        memo_.moveCursor(QTextCursor::Start);
}

void MemoLineWriter::ShowWhatCame()
{
    showTimer_.stop();
    if (!std::exchange(unshown_, false))
        return;
    // What the layout would have said after each piece, once for them all:
    // the scroll bars measure the last page anew, and the view is painted.
    QAbstractTextDocumentLayout& layout = *document_.documentLayout();
    emit layout.documentSizeChanged(layout.documentSize());
    memo_.viewport()->update();
}

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    ScaleFormToDesktopFont(*this);
    Memo1 = ui->Memo1;
    PlaceInsideScreen(*this, ScaledToDesktopFont(QRect(192, 107, 696, 480)));
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    Memo1->installEventFilter(this);
}

TForm2::~TForm2() = default;

void TForm2::ShowInFront()
{
    KeepInsideScreen(*this);
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm2::AppendLines(const std::vector<std::string>& lines)
{
    MemoLineWriter writer(*Memo1);
    for (const auto& line : lines)
        writer.Add(line);
    writer.Flush();
}

void TForm2::ClearMemo1()
{
    Memo1->StartNewDocument();
}

void TForm2::Memo1KeyPress(QObject*, QChar& Key)
{
    if (Key.unicode() == kCtrlA)
        Memo1->selectAll();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        QChar key = TypedCharacter(*static_cast<QKeyEvent*>(event));
        if (!key.isNull())
            Memo1KeyPress(Memo1, key);
    }
    return QWidget::eventFilter(watched, event);  // the key goes on to Memo1
}
