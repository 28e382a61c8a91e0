#include "long_work.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <limits>

namespace {

// The dialog shows the count this often; more often would show nothing new.
constexpr int kTickMilliseconds = 40;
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

// Keeps the user's input away from every window but the dialog (all of
// them before it shows), and the dialog in front when another window is
// activated, as a modal dialog does. A modal dialog would also swallow the
// other windows' close buttons.
class InputOnlyFor : public QObject {
public:
    InputOnlyFor() { qApp->installEventFilter(this); }

    void SetDialog(QWidget& dialog) { dialog_ = &dialog; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget || (dialog_ && widget->window() == dialog_))
            return false;
        if (dialog_ && event->type() == QEvent::WindowActivate && widget->isWindow())
            QMetaObject::invokeMethod(dialog_, [dialog = dialog_] { BringToFront(dialog); }, Qt::QueuedConnection);
        return IsUserInput(event->type());
    }

private:
    static void BringToFront(QWidget* window)
    {
        if (!window)
            return;
        window->raise();
        window->activateWindow();
    }

    QPointer<QWidget> dialog_;
};

}  // namespace

QString GroupedCount(std::size_t count)
{
    return QLocale(QLocale::Chinese, QLocale::Taiwan).toString(static_cast<qulonglong>(count));
}

LongWork::LongWork(QWidget* parent, QString title, QString label, std::optional<std::size_t> total)
    : parent_(parent), title_(std::move(title)), label_(std::move(label)), total_(total),
      shown_([](std::size_t done) { return done; })
{
    clock_.start();
}

LongWork::~LongWork() = default;

bool LongWork::Wait(BackgroundWork& work)
{
    if (cancelled_) {
        work.Cancel();
        return false;
    }
    QEventLoop loop;
    work_ = &work;
    loop_ = &loop;
    work.SetOnChange([&work, &loop] {
        if (work.Ended())
            loop.quit();
    });
    auto guard = std::make_unique<InputOnlyFor>();
    InputOnlyFor& input = *guard;
    inputGuard_ = std::move(guard);
    auto tick = [this, &input] {
        Tick();
        if (dialog_)
            input.SetDialog(*dialog_);
    };
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start(kTickMilliseconds);
    tick();
    if (!work.Ended() && !cancelled_)
        loop.exec();
    work.SetOnChange({});
    work_ = nullptr;
    loop_ = nullptr;
    inputGuard_.reset();
    return !cancelled_;
}

void LongWork::Cancel()
{
    cancelled_ = true;
    if (work_)
        work_->Cancel();
    if (loop_)
        loop_->quit();
}

QString LongWork::LabelFor(std::size_t done) const
{
    return total_ ? label_.arg(GroupedCount(done), GroupedCount(*total_)) : label_.arg(GroupedCount(done));
}

void LongWork::ShowDialog()
{
    dialog_ = std::make_unique<QProgressDialog>(
        parent_, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog_->setWindowTitle(title_);
    auto* bar = new QProgressBar;
    bar->setAccessibleName(QStringLiteral("進度"));  // a bar shows no text of its own that names it
    dialog_->setBar(bar);
    dialog_->setCancelButtonText(QStringLiteral("取消"));
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setRange(0, ProgressValue(total_.value_or(0)));  // 0 to 0: a busy bar
    // Sized once for the longest label it will show and its whole title; a
    // fixed size also leaves window managers no reason to offer maximizing.
    dialog_->setLabelText(LabelFor(total_.value_or(kLargestCount)));
    const int titleWidth = dialog_->fontMetrics().horizontalAdvance(title_) + kTitleBarButtons;
    dialog_->setFixedSize(dialog_->sizeHint().expandedTo(QSize(titleWidth, 0)));
    // Cancel, Escape as the dialog's shortcut, and its close button signal
    // canceled; an Escape that the dialog takes itself rejects it.
    QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this] { Cancel(); });
    QObject::connect(dialog_.get(), &QDialog::rejected, [this] { Cancel(); });
    ShowCount();  // told before the dialog shows, so that a screen reader reads it then
    dialog_->show();
}

void LongWork::ShowCount()
{
    const std::size_t done = shown_(work_->Done());
    const QString text = LabelFor(done);
    dialog_->setLabelText(text);
    // What a screen reader reads of the dialog; each change is told to it.
    if (dialog_->accessibleDescription() != text)
        dialog_->setAccessibleDescription(text);
    if (total_)
        dialog_->setValue(ProgressValue(done));
}

void LongWork::Tick()
{
    if (!work_)
        return;
    if (!dialog_ && clock_.elapsed() >= quietPeriod_.count())
        ShowDialog();
    if (!dialog_)
        return;
    if (dialog_->wasCanceled()) {  // by its cancel(), which signals nothing
        Cancel();
        return;
    }
    ShowCount();
}
