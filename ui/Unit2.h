// The Users config window: the backup lines of the last restore as plain,
// editable text to select and copy.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QTextDocument;
namespace Ui { class TForm2; }

// Puts lines into a text area after what it holds, one line each, a large
// piece at a time: a restore of many users fills the window as it goes and
// never holds it up for long, and the lines are never all held twice.
class MemoLineWriter {
public:
    explicit MemoLineWriter(QPlainTextEdit& memo);
    ~MemoLineWriter();  // a text area filled from empty shows its start, the cursor there
    MemoLineWriter(const MemoLineWriter&) = delete;
    MemoLineWriter& operator=(const MemoLineWriter&) = delete;

    // One value as read from a file, shown as text.
    void Add(std::string_view bytes);
    // Puts in the lines still waiting.
    void Flush();
    // The same within a moment: a restore's lines show as they come, a
    // piece at a time, at no cost for each.
    void FlushSoon();

private:
    QPlainTextEdit& memo_;
    QTextDocument& document_;
    bool startedEmpty_;
    bool undoWasEnabled_;
    bool startsNewLine_;
    std::string utf8_;
    QString pending_;
    QTimer flushTimer_;
};

// The text area of Users config. What it copies or drags is its selection
// as plain UTF-8 text only, the lines as they stand, converted once at the
// copy: a paste elsewhere asks for nothing more, and a million lines are
// never held in other forms (HTML, Markdown, ODF) beside the text.
class PlainTextMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override;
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

    QPlainTextEdit* Memo1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2* Form2;
