/*
 * Turns the platform's mount points and volume answers into Qt values, and hands each volume's
 * answer to those who asked for it. The first question for a root starts a loose thread; later
 * ones join its waiters until that thread answers. Copies share one State, whose mutex guards the
 * pending map. Waiters hold bare pointers, so a receiver must be withdrawn with Forget before it
 * is destroyed.
 */
#include "drive_source.h"

#include "directory_listing.h"
#include "loose_threads.h"
#include "native_names.h"
#include "volumes.h"

#include <QObject>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Where case counts, "/B" sorts before "/a"; where it does not, after it.
void SortPaths(QStringList& paths)
{
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b, PathCase()) < 0; });
}

QStringList DecodedSorted(const std::vector<quorvel::browse::NativeString>& paths)
{
    QStringList decoded;
    for (const quorvel::browse::NativeString& path : paths)
        decoded << DecodedPath(path);
    SortPaths(decoded);
    return decoded;
}

class Machine : public DriveSource {
public:
    QStringList MountPoints() const override { return DecodedSorted(quorvel::browse::PickableMountPoints()); }

    VolumeDetails Details(const QString& root) const override
    {
        const quorvel::browse::VolumeAnswer answer = quorvel::browse::AskVolume(NativePath(root));
        return {DecodedName(answer.label.c_str()), answer.kind, answer.ready};
    }
};

}  // namespace

std::shared_ptr<const DriveSource> MachineDrives()
{
    static const auto machine = std::make_shared<const Machine>();
    return machine;
}

struct VolumeQuestions::State {
    struct Waiter {
        QObject* receiver;
        Answer answer;
    };

    explicit State(std::shared_ptr<const DriveSource> source) : source(std::move(source)) {}

    const std::shared_ptr<const DriveSource> source;
    mutable std::mutex mutex;
    // An entry marks a running question, even once its waiters are all forgotten.
    std::map<QString, std::vector<Waiter>> pending;  // by the volume's root
};

VolumeQuestions::VolumeQuestions(std::shared_ptr<const DriveSource> source)
    : state_(std::make_shared<State>(std::move(source)))
{
}

VolumeQuestions VolumeQuestions::OfTheMachine()
{
    static const VolumeQuestions machine(MachineDrives());
    return machine;
}

std::shared_ptr<const DriveSource> VolumeQuestions::Source() const { return state_->source; }

void VolumeQuestions::Ask(const QString& root, QObject* receiver, Answer answer)
{
    {
        std::lock_guard lock(state_->mutex);
        auto [question, isNew] = state_->pending.try_emplace(root);
        question->second.push_back({receiver, std::move(answer)});
        if (!isNew)
            return;  // its answer comes to this one too
    }
    try {
        // The thread shares ownership of the state, so a stalled volume may outlive every
        // VolumeQuestions.
        LooseThreads::OfTheProcess().Start([state = state_, root] { AskOnItsOwn(state, root); });
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->mutex);  // no thread to spare: the drive stays by its mount point
        // Drops all waiters unanswered, including any that joined since the lock was released; the
        // next Ask tries again.
        state_->pending.erase(root);
    }
}

// A thread a volume: one that stalls keeps only its own.
void VolumeQuestions::AskOnItsOwn(std::shared_ptr<State> state, QString root)
{
    // Asked without the lock, or a stalled volume would block Ask, Forget and Pending for all.
    const VolumeDetails details = state->source->Details(root);
    std::lock_guard lock(state->mutex);
    const auto question = state->pending.find(root);
    // Posted under the lock, so that Forget cannot return, and its receiver go, between the lookup
    // and the post.
    for (State::Waiter& waiter : question->second)
        QMetaObject::invokeMethod(
            waiter.receiver, [answer = std::move(waiter.answer), details] { answer(details); },
            Qt::QueuedConnection);
    state->pending.erase(question);
}

void VolumeQuestions::Forget(const QObject* receiver)
{
    std::lock_guard lock(state_->mutex);
    // Emptied entries stay: asking again about a stalled volume joins its thread instead of
    // starting another.
    for (auto& [root, waiters] : state_->pending)
        std::erase_if(waiters, [receiver](const State::Waiter& waiter) { return waiter.receiver == receiver; });
}

int VolumeQuestions::Pending() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->pending.size());
}
