#include "long_work.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QProgressDialog>

#include <limits>

namespace {

std::chrono::milliseconds quietPeriod = LongWork::kQuietPeriod;
// The windows look at their events this often, in the quiet period (paint
// only) and after; more often would cost the walk time and show nothing new.
constexpr qint64 kEventsMilliseconds = 40;
// More entries than a walk without a known total is sized for.
constexpr std::size_t kLargestCount = 9'999'999;
// Room in the dialog's title bar for its icon and buttons.
constexpr int kTitleBarButtons = 120;

int ProgressValue(std::size_t count)
{
    return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Keeps the user's input away from every window but the dialog, and the
// dialog in front when another window is activated, as a modal dialog does.
// A modal dialog would also swallow the other windows' close buttons.
class InputOnlyFor : public QObject {
public:
    explicit InputOnlyFor(QWidget& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget || widget->window() == &dialog_)
            return false;
        if (event->type() == QEvent::WindowActivate && widget->isWindow())
            QMetaObject::invokeMethod(&dialog_, [dialog = &dialog_] { BringToFront(*dialog); },
                                      Qt::QueuedConnection);
        return IsUserInput(event->type());
    }

private:
    static void BringToFront(QWidget& window)
    {
        window.raise();
        window.activateWindow();
    }

    QWidget& dialog_;
};

}  // namespace

QString GroupedCount(std::size_t count)
{
    return QLocale(QLocale::Chinese, QLocale::Taiwan).toString(static_cast<qulonglong>(count));
}

LongWork::LongWork(QWidget* parent, QString title, QString label, std::size_t total)
    : parent_(parent), title_(std::move(title)), label_(std::move(label)), total_(total)
{
    clock_.start();
    PaintWindows();
}

LongWork::~LongWork() = default;

void LongWork::SetQuietPeriod(std::chrono::milliseconds period) { quietPeriod = period; }

quorvel::WalkProgress LongWork::Progress()
{
    return [this](std::size_t done) { return Report(done); };
}

bool LongWork::Cancelled() const { return cancelled_ || (dialog_ && dialog_->wasCanceled()); }

// Paint and timer events only: what the user types or clicks waits until
// the dialog can take it, or the work is done.
void LongWork::PaintWindows()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    eventsAt_ = clock_.elapsed();
}

QString LongWork::LabelFor(std::size_t done) const
{
    return total_ != 0 ? label_.arg(GroupedCount(done), GroupedCount(total_)) : label_.arg(GroupedCount(done));
}

bool LongWork::EventsDue() const { return clock_.elapsed() - eventsAt_ >= kEventsMilliseconds; }

void LongWork::ShowDialog()
{
    dialog_ = std::make_unique<QProgressDialog>(
        parent_, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog_->setWindowTitle(title_);
    dialog_->setCancelButtonText(QStringLiteral("取消"));
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setRange(0, ProgressValue(total_));  // 0 to 0: a busy bar
    // Sized once for the longest label it will show and its whole title; a
    // fixed size also leaves window managers no reason to offer maximizing.
    dialog_->setLabelText(LabelFor(total_ != 0 ? total_ : kLargestCount));
    const int titleWidth = dialog_->fontMetrics().horizontalAdvance(title_) + kTitleBarButtons;
    dialog_->setFixedSize(dialog_->sizeHint().expandedTo(QSize(titleWidth, 0)));
    inputGuard_ = std::make_unique<InputOnlyFor>(*dialog_);
    dialog_->show();
}

bool LongWork::Report(std::size_t done)
{
    if (Cancelled())
        return false;
    if (!dialog_ && clock_.elapsed() >= quietPeriod.count())
        ShowDialog();
    else if (!EventsDue())
        return true;
    if (!dialog_) {
        PaintWindows();
        return !Cancelled();
    }
    dialog_->setLabelText(LabelFor(done));
    if (total_ != 0)
        dialog_->setValue(ProgressValue(done));
    QCoreApplication::processEvents();
    eventsAt_ = clock_.elapsed();
    return !Cancelled();
}
