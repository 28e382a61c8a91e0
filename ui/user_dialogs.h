// The dialogs the main window opens, behind an interface so that tests can
// answer them.
#pragma once

#include "drive_source.h"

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
    // The chooser's drives are those of `drives`.
    explicit QtUserDialogs(VolumeQuestions drives = VolumeQuestions::OfTheMachine()) : drives_(std::move(drives)) {}

    std::optional<QString> ChooseDirectory(QWidget* parent, const QString& start) override;
    void ShowException(QWidget* parent, const QString& message) override;
    void ShowInformation(QWidget* parent, const QString& message) override;
    void ShowWarning(QWidget* parent, const QString& message) override;

private:
    VolumeQuestions drives_;
};
