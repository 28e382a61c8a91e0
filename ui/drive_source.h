// The chooser's drives: the machine's mount points as its mount table gives
// them, which no volume needs to answer, and each volume's details, asked
// on a thread of their own, which a stalled volume may never give.
#pragma once

#include "volumes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

using DriveKind = quorvel::browse::VolumeKind;

// What a volume tells of itself once it answers.
struct VolumeDetails {
    QString label;  // may be empty
    DriveKind kind = DriveKind::Fixed;
    bool ready = false;  // a medium in it that answers
};

class DriveSource {
public:
    virtual ~DriveSource() = default;
    // The mount points a user may pick, in Qt's separators and the order of
    // their paths, from the mount table alone: no call reaches a volume.
    virtual QStringList MountPoints() const = 0;
    // Asks the volume at `root` about itself; a stalled one may never return.
    virtual VolumeDetails Details(const QString& root) const = 0;
};

// The machine's own: its mount table on Linux, the drive letters on Windows.
std::shared_ptr<const DriveSource> MachineDrives();

// The volumes' answers to the choosers: at most one question pending for
// each volume however often a chooser opens, its answer going to every
// chooser that asked meanwhile and is still open. A copy shares the questions.
class VolumeQuestions {
public:
    using Answer = std::function<void(const VolumeDetails&)>;

    explicit VolumeQuestions(std::shared_ptr<const DriveSource> source);
    // Shared by every chooser of the process.
    static VolumeQuestions OfTheMachine();

    std::shared_ptr<const DriveSource> Source() const;
    // `answer` runs on `receiver`'s thread once the volume at `root` answers,
    // unless Forget(receiver) came first.
    void Ask(const QString& root, QObject* receiver, Answer answer);
    // No answer reaches `receiver` after this.
    void Forget(const QObject* receiver);
    // Volumes asked that have not answered yet.
    int Pending() const;

private:
    struct State;
    static void AskOnItsOwn(std::shared_ptr<State> state, QString root);

    std::shared_ptr<State> state_;
};
