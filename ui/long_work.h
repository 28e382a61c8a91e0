// Progress for a scan or restore that runs long (a slow share, a cold disk):
// the windows kept painted from the start, after half a second a progress
// dialog with the count done, and Cancel to stop the walk with what it has
// found. The dialog keeps input from the other windows as a modal one would,
// but not their close buttons: closing the main window cancels the work.
#pragma once

#include "backup_gathering.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

class QObject;
class QProgressDialog;
class QWidget;

// A count as the windows show it: digits grouped in thousands ("12,345").
QString GroupedCount(std::size_t count);

class LongWork {
public:
    // The dialog stands over `parent`, titled `title`. `label` holds %1 for
    // the count done, and %2 for `total` when known. The windows are painted
    // once at once, so that none shows what was under a closed dialog.
    LongWork(QWidget* parent, QString title, QString label, std::size_t total = 0);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // Tells how far the work has come; false once it must stop.
    bool Report(std::size_t done);
    quorvel::WalkProgress Progress();

    // Stops the work at its next report, as Cancel does.
    void Cancel() { cancelled_ = true; }
    // Whether Cancel was pressed or Cancel() called.
    bool Cancelled() const;

    // How long the work runs before the dialog shows; tests shorten it.
    static constexpr std::chrono::milliseconds kQuietPeriod{500};
    static void SetQuietPeriod(std::chrono::milliseconds period);

private:
    void ShowDialog();
    void PaintWindows();
    bool EventsDue() const;
    QString LabelFor(std::size_t done) const;

    QWidget* parent_;
    QString title_;
    QString label_;
    std::size_t total_;
    bool cancelled_ = false;
    QElapsedTimer clock_;
    qint64 eventsAt_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<QObject> inputGuard_;
};
