#include "long_work.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <limits>

namespace {

constexpr qint64 kQuietMilliseconds = 500;

int ProgressValue(std::size_t count)
{
    return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

}  // namespace

LongWork::LongWork(QWidget* parent, QString label, std::size_t total)
    : parent_(parent), label_(std::move(label)), total_(total)
{
    clock_.start();
}

LongWork::~LongWork() = default;

quorvel::WalkProgress LongWork::Progress()
{
    return [this](std::size_t done) { return Report(done); };
}

bool LongWork::Report(std::size_t done)
{
    if (!dialog_) {
        if (clock_.elapsed() < kQuietMilliseconds)
            return true;
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setCancelButtonText(QStringLiteral("取消"));
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setRange(0, ProgressValue(total_));  // 0 to 0: a busy bar
        dialog_->show();
    }
    QString text = label_.arg(done);
    if (total_ != 0)
        text = text.arg(total_);
    dialog_->setLabelText(text);
    if (total_ != 0)
        dialog_->setValue(ProgressValue(done));
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}
