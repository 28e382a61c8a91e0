// Progress for a scan or restore that runs long (a slow share, a cold disk):
// after half a second, Qt's modal progress dialog with the count done, the
// windows kept painted, and Cancel to stop the walk with what it has found.
#pragma once

#include "backup_gathering.h"

#include <QElapsedTimer>
#include <QString>

#include <cstddef>
#include <memory>

class QProgressDialog;
class QWidget;

class LongWork {
public:
    // `label` holds %1 for the count done, and %2 for `total` when known.
    LongWork(QWidget* parent, QString label, std::size_t total = 0);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    quorvel::WalkProgress Progress();

private:
    bool Report(std::size_t done);

    QWidget* parent_;
    QString label_;
    std::size_t total_;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
};
