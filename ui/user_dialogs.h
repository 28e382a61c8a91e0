// The dialogs the main window opens, behind an interface so that tests can
// answer them.
#pragma once

#include "drive_source.h"
#include "walk_threads.h"

#include <QString>

#include <optional>
#include <utility>

class QWidget;

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // The directory the user opened in a modal chooser that starts at
    // `start`, or nothing when the user cancelled.
    virtual std::optional<QString> ChooseDirectory(QWidget* parent, const QString& start) = 0;
    // Tells of an exception that ended a handler.
    virtual void ShowException(QWidget* parent, const QString& message) = 0;
    // Tells how far a scan or restore had come when it was cancelled.
    virtual void ShowInformation(QWidget* parent, const QString& message) = 0;
    // Tells what a scan or restore could not read.
    virtual void ShowWarning(QWidget* parent, const QString& message) = 0;
};

// Our directory chooser and Qt's message boxes.
class QtUserDialogs : public UserDialogs {
public:
    // The chooser's drives are those of `drives`; its listings' threads
    // are counted in `walks`.
    explicit QtUserDialogs(VolumeQuestions drives = VolumeQuestions::OfTheMachine(), WalkThreads walks = {})
        : drives_(std::move(drives)), walks_(std::move(walks))
    {
    }

    std::optional<QString> ChooseDirectory(QWidget* parent, const QString& start) override;
    void ShowException(QWidget* parent, const QString& message) override;
    void ShowInformation(QWidget* parent, const QString& message) override;
    void ShowWarning(QWidget* parent, const QString& message) override;

    const WalkThreads& Walks() const { return walks_; }

private:
    VolumeQuestions drives_;
    WalkThreads walks_;
};
