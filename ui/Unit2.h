// The Users config window: the backup lines of the last restore as plain,
// editable text to select and copy.
#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PlainTextMemo;
class QKeyEvent;
class QMimeData;
class SelectionText;
class QTextDocument;
class QThread;
namespace Ui { class TForm2; }

// One value as read from a file, as the text area shows it: the line and
// paragraph separators in it as escapes, so that it stays one line. Safe
// on any thread: a restore makes its lines on the walk's.
QString DisplayLine(std::string_view bytes);

// Puts lines into a text area after what it holds, one line each, a large
// piece at a time: a restore of many users fills the window as it goes and
// never holds it up for long, and the lines are never all held twice.
class MemoLineWriter {
public:
    explicit MemoLineWriter(PlainTextMemo& memo);
    ~MemoLineWriter();
    MemoLineWriter(const MemoLineWriter&) = delete;
    MemoLineWriter& operator=(const MemoLineWriter&) = delete;

    // One value as read from a file, shown as text.
    void Add(std::string_view bytes);
    // One line as DisplayLine made it.
    void Add(const QString& line);
    // Puts in the lines still waiting and shows them.
    void Flush();
    // The same within a moment: a restore's lines show as they come, a
    // piece at a time, at no cost for each.
    void FlushSoon();

private:
    // Puts the waiting lines in at the end, unshown: the text area is not
    // told of them until ShowWhatCame, a few times a second. Each time it
    // measures its last page for the scroll bars and paints the lines in
    // view, laying them out and shaping them anew, which after every piece
    // was a good part of the GUI thread's time in a restore.
    void PutInWaitingLines();
    void ShowWhatCame();

    PlainTextMemo& memo_;
    QTextDocument& document_;
    bool startedEmpty_;
    bool undoWasEnabled_;
    bool startsNewLine_;
    bool cursorAtStart_ = false;
    bool unshown_ = false;
    QString pending_;
    QTimer flushTimer_;
    QTimer showTimer_;
};

// The text area of Users config. What it copies or drags is its selection
// as plain UTF-8 text only (selection_text.h), made between its events
// after the copy; a copy of the same selection of the same text, as Ctrl+A
// and then Ctrl+C make on X11, shares it.
// While its text is still all as it was put in, it keeps that text as
// UTF-8 too, so that a copy of the whole hands out those bytes and reads
// nothing of the document.
class PlainTextMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PlainTextMemo(QWidget* parent = nullptr);
    ~PlainTextMemo() override;  // waits for the old documents to be freed

    // Puts `text` after the last character, each '\n' in it ending a line.
    void AppendText(const QString& text);
    // Puts an empty document in the old one's place, which is freed on a
    // thread of its own: a million lines take half a second to free, and
    // assistive technology is told of no deletion.
    void StartNewDocument();
    // Whether a copy is still being made of the text, between the events.
    bool CopyBeingMade() const;

protected:
    bool event(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    // Pastes and drops; data of no format at all is nothing to insert.
    void insertFromMimeData(const QMimeData* source) override;

private:
    // What a copy is of: a selection of the text as it stood.
    struct CopyOf {
        const QTextDocument* document = nullptr;
        quint64 change = 0;
        int start = 0, end = 0;
        bool operator==(const CopyOf&) const = default;
    };

    void KeepWholeTextOf(QTextDocument& document);
    void ForgetWholeText();
    // Copies still being made are made now, before the text changes.
    void FinishCopies();
    // Deleting the whole text, or typing over it, as a new document.
    bool ReplacesTheWholeText(const QKeyEvent& event) const;
    // Frees either or both (a null document, an empty text) off this thread.
    void FreeOnAThreadOfItsOwn(QTextDocument* document, QByteArray text) const;

    QByteArray wholeText_;  // the whole text as UTF-8 while wholeTextKept_
    bool wholeTextKept_ = false;
    bool appending_ = false;
    quint64 change_ = 0;  // counts the changes of the text
    mutable CopyOf lastCopyOf_;
    mutable std::weak_ptr<SelectionText> lastCopy_;
    mutable std::vector<std::weak_ptr<SelectionText>> copiesBeingMade_;
    mutable std::vector<std::unique_ptr<QThread>> freeing_;
};

class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Makes the window visible and brings it to the front, also when it is
    // visible already.
    void ShowInFront();
    // Puts the lines into Memo1 after what it holds, one line each.
    void AppendLines(const std::vector<std::string>& lines);
    // Empties Memo1 for new lines: a new document takes the old one's
    // place, so that a large text goes at once and assistive technology is
    // not sent the whole of it as deleted.
    void ClearMemo1();

    // Called for every character typed into Memo1; Ctrl+A (character 1)
    // selects the whole text, then Memo1's own handling goes on.
    void Memo1KeyPress(QObject* Sender, QChar& Key);

    PlainTextMemo* Memo1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2* Form2;
