#include "selection_text.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Each slice's share of the window's thread: its events are looked at
// between two, however long the text.
constexpr int kSliceMilliseconds = 10;
// A text this long is freed off the window's thread: giving back its pages
// is work too, some 170 ms for 480 MiB.
constexpr qsizetype kFreedAsideBytes = qsizetype(1) << 20;

const QString kPlainText = QStringLiteral("text/plain");

}  // namespace

SelectionText::SelectionText(const QTextDocument& document, int start, int end, FreeAside freeAside)
    : document_(&document), start_(start), end_(end), block_(document.findBlock(start)),
      position_(block_.position()), freeAside_(std::move(freeAside))
{
    // Room for the most the text can take, so that it is never moved while
    // it grows; the pages never written are never taken, and the rest is
    // given back at the end.
    text_ = QByteArray(encoder_.requiredSpace(end - start), Qt::Uninitialized);
    out_ = text_.data();
    // Not here: the copy itself holds the window for none of it.
    QTimer::singleShot(0, this, &SelectionText::ConvertForAWhile);
}

SelectionText::SelectionText(QByteArray text, FreeAside freeAside)
    : text_(std::move(text)), ready_(true), freeAside_(std::move(freeAside))
{
}

SelectionText::~SelectionText()
{
    if (freeAside_ && text_.size() >= kFreedAsideBytes)
        freeAside_(std::exchange(text_, {}));
}

QByteArray SelectionText::Text()
{
    Finish();
    return text_;
}

void SelectionText::Finish()
{
    if (!ready_)
        Convert(QDeadlineTimer(QDeadlineTimer::Forever));
}

void SelectionText::KeepUntilReady(std::shared_ptr<void> keep)
{
    if (!ready_)
        kept_.push_back(std::move(keep));
}

void SelectionText::ConvertForAWhile()
{
    Convert(QDeadlineTimer(kSliceMilliseconds));
    if (!ready_)
        QTimer::singleShot(0, this, &SelectionText::ConvertForAWhile);
}

void SelectionText::Convert(QDeadlineTimer deadline)
{
    for (; block_.isValid() && position_ <= end_; block_ = block_.next()) {
        if (deadline.hasExpired())
            return;
        const int from = std::max(start_, position_) - position_;
        const int to = std::min(end_, position_ + block_.length() - 1) - position_;
        if (position_ > start_)
            *out_++ = '\n';
        position_ += block_.length();
        QString line = block_.text().mid(from, to - from);
        line.replace(QChar::LineSeparator, QLatin1Char('\n'));
        out_ = encoder_.appendToBuffer(out_, line);
    }
    Finished();
}

void SelectionText::Finished()
{
    text_.truncate(out_ - text_.data());
    text_.squeeze();
    ready_ = true;
    block_ = {};
    document_ = nullptr;
    kept_.clear();
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kPlainText;
}

QStringList SelectionMimeData::formats() const
{
    return {kPlainText};
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType != kPlainText)
        return {};
    return text_->Text();
}
