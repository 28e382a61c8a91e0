// Waiting for a scan or restore that runs long (a slow share, a cold disk)
// while it runs on a thread of its own: the windows answer all along, after
// half a second a progress dialog shows the count done, and Cancel, Escape
// or Cancel() end the wait at once, keeping what had arrived. The windows
// take no input meanwhile but the dialog's, as under a modal dialog, but
// their close buttons still work: Qt would drop a close of a window that a
// modal dialog blocks, and closing the main window cancels the work.
#pragma once

#include "background_walk.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QObject;
class QProgressDialog;
class QWidget;

// A count as the windows show it: digits grouped in thousands ("12,345").
QString GroupedCount(std::size_t count);

class LongWork {
public:
    // The dialog stands over `parent`, titled `title`, which names the
    // work. `label` holds %1 for the count done, and %2 for `total` when
    // known, none included.
    LongWork(QWidget* parent, QString title, QString label, std::optional<std::size_t> total = std::nullopt);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // The count the dialog shows for the entries the walk has done; the
    // entries themselves unless said otherwise.
    void CountShownAs(std::function<std::size_t(std::size_t done)> shown) { shown_ = std::move(shown); }

    // Waits, the windows answering, until `work` ends or the wait is
    // cancelled; true when it ended.
    bool Wait(BackgroundWork& work);

    // Ends the wait at once, as Cancel does; the walk is let go.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

    // How long the work runs before the dialog shows: a short one shows
    // none; tests shorten it.
    static constexpr std::chrono::milliseconds kQuietPeriod{500};
    void ShowAfter(std::chrono::milliseconds quietPeriod) { quietPeriod_ = quietPeriod; }

private:
    void Tick();
    void ShowDialog();
    // The count done, in the dialog's text and its bar.
    void ShowCount();
    QString LabelFor(std::size_t done) const;

    QWidget* parent_;
    QString title_;
    QString label_;
    std::optional<std::size_t> total_;
    std::function<std::size_t(std::size_t)> shown_;
    std::chrono::milliseconds quietPeriod_ = kQuietPeriod;
    bool cancelled_ = false;
    BackgroundWork* work_ = nullptr;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<QObject> inputGuard_;
};
