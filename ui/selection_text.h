// What a text area copies: part of its document as plain UTF-8, made in
// slices of bounded time between the window's events, so that a copy of a
// million lines holds the window no longer than a copy of one, and handed
// out when a paste asks for it.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QObject>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <vector>

// The characters from `start` to `end` of a document as UTF-8, a line at a
// time, each line ended by '\n' but the last: a line separator typed with
// Shift+Enter ends a line too, and everything else stays as it stands. The
// document must stay, unchanged, until the text is ready.
class SelectionText : public QObject {
    Q_OBJECT

public:
    // Where text no longer needed goes: a large one takes long to free.
    using FreeAside = std::function<void(QByteArray)>;

    SelectionText(const QTextDocument& document, int start, int end, FreeAside freeAside);
    // A text already at hand.
    SelectionText(QByteArray text, FreeAside freeAside);
    ~SelectionText() override;

    bool Ready() const { return ready_; }
    // The whole text: what is still to convert is converted now.
    QByteArray Text();
    void Finish();
    // Kept until the text is ready, then let go: the document it reads,
    // once the text area has put another in its place.
    void KeepUntilReady(std::shared_ptr<void> keep);

private:
    void ConvertForAWhile();
    // Converts lines until the deadline or the end.
    void Convert(QDeadlineTimer deadline);
    void Finished();

    const QTextDocument* document_ = nullptr;
    int start_ = 0, end_ = 0;
    QTextBlock block_;
    int position_ = 0;  // of block_: a block's position is a walk of the document's tree
    QStringEncoder encoder_{QStringEncoder::Utf8};
    QByteArray text_;
    char* out_ = nullptr;
    bool ready_ = false;
    FreeAside freeAside_;
    std::vector<std::shared_ptr<void>> kept_;
};

// The clipboard's or the selection's data: plain UTF-8 text only, the lines
// as they stand, converted once; a paste elsewhere asks for nothing more,
// and no other forms (HTML, Markdown, ODF) are ever held beside the text.
class SelectionMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit SelectionMimeData(std::shared_ptr<SelectionText> text) : text_(std::move(text)) {}

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<SelectionText> text_;
};
