// A walk of the file system (a scan, a restore, a folder listing) on a
// thread of its own, so that the windows go on answering however long one
// call of it takes. What the walk finds reaches the GUI thread in batches,
// in its order, through queued calls. A cancel ends the wait at once; a walk
// still blocked in a call is left to return on its own: it owns everything
// it reads, and what it finds after the cancel is dropped.
#pragma once

#include "backup_gathering.h"
#include "loose_threads.h"
#include "walk_threads.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

// What the windows keep of the things a walk could not read: the first few
// to name, and how many in all.
struct WalkFailures {
    static constexpr std::size_t kNamed = 5;
    std::vector<quorvel::WalkFailure> first;
    std::size_t count = 0;

    void Add(quorvel::WalkFailure failure)
    {
        if (first.size() < kNamed)
            first.push_back(std::move(failure));
        ++count;
    }
};

namespace background_detail {

// What the walk's thread and the GUI thread share; it lives as long as the
// longer of the two needs it.
struct SharedState {
    std::mutex mutex;
    QObject* receiver = nullptr;  // while the GUI side waits; its queued calls go there
    std::function<void()> onArrival;  // run by those queued calls, on the GUI thread
    bool arrivalPosted = false;
    bool ended = false;
    std::exception_ptr exception;
    quorvel::FileStatus status;
    WalkFailures failures;
    std::stop_source stop;  // the cancel: it reaches the walk's every worker
    std::atomic<std::size_t> done{0};
    std::condition_variable taken;  // the GUI side took what was waiting, or let the walk go

    // Called with `mutex` held: one queued call at a time is enough, as each
    // takes all that has arrived.
    void PostArrival()
    {
        if (!receiver || arrivalPosted)
            return;
        arrivalPosted = true;
        QMetaObject::invokeMethod(receiver, [this] { onArrival(); }, Qt::QueuedConnection);
    }
};

// Results that may wait for the GUI thread before the walk waits for it in
// turn: what is held stays bounded however far the walk runs ahead.
inline constexpr std::size_t kMostWaiting = 2048;
// Results the GUI thread takes in one go, so that it answers between them.
inline constexpr std::size_t kTakenAtOnce = 1024;

}  // namespace background_detail

// What the walk is handed on its thread: where its results and failures go,
// and whether it was cancelled. Results are handed on with the count of
// entries done that they belong to, so that what the windows hold and the
// count they show always match.
template <typename Item>
class WalkFeed {
public:
    WalkFeed(std::shared_ptr<background_detail::SharedState> shared, std::shared_ptr<std::vector<Item>> pending)
        : shared_(std::move(shared)), pending_(std::move(pending))
    {
    }

    // One result, handed on with the next count of entries done.
    void Add(Item item) { staged_.push_back(std::move(item)); }
    void Fail(quorvel::WalkFailure failure)
    {
        std::lock_guard lock(shared_->mutex);
        shared_->failures.Add(std::move(failure));
    }
    // Hands on the results so far with how far the walk has come; waits
    // while many wait for the GUI thread, unless the walk is cancelled.
    void Progress(std::size_t done)
    {
        std::unique_lock lock(shared_->mutex);
        Publish();
        shared_->done.store(done, std::memory_order_relaxed);
        shared_->taken.wait(lock, [this] { return pending_->size() < background_detail::kMostWaiting || Cancelled(); });
    }
    bool Cancelled() const { return shared_->stop.stop_requested(); }
    // For the walk's options: the cancel, which stops it before its next
    // call of the file system.
    std::stop_token StopToken() const { return shared_->stop.get_token(); }

    quorvel::WalkProgress ProgressCallback()
    {
        return [this](std::size_t done) { Progress(done); };
    }
    quorvel::FailureSink FailureCallback()
    {
        return [this](quorvel::WalkFailure failure) { Fail(std::move(failure)); };
    }

    std::shared_ptr<background_detail::SharedState> Shared() const { return shared_; }

    // With the shared mutex held.
    void Publish()
    {
        if (staged_.empty())
            return;
        if (pending_->empty())
            pending_->swap(staged_);
        else
            pending_->insert(pending_->end(), std::make_move_iterator(staged_.begin()),
                             std::make_move_iterator(staged_.end()));
        staged_.clear();
        shared_->PostArrival();
    }

private:
    std::shared_ptr<background_detail::SharedState> shared_;
    std::shared_ptr<std::vector<Item>> pending_;
    std::vector<Item> staged_;
};

// The walk as the waiting side sees it, whatever it finds.
class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;

    // Entries done so far, as the walk last said.
    virtual std::size_t Done() const = 0;
    // Whether the walk has returned and all it found has been taken.
    virtual bool Ended() const = 0;
    // Takes what has arrived, then lets the walk go: nothing more is taken.
    virtual void Cancel() = 0;
    virtual bool Cancelled() const = 0;
    // Runs on the GUI thread after each batch taken and at the end.
    virtual void SetOnChange(std::function<void()> onChange) = 0;
};

template <typename Item>
class BackgroundWalk : public BackgroundWork {
public:
    // The walk's result: how the directory it starts from could be read.
    using Walk = std::function<quorvel::FileStatus(WalkFeed<Item>&)>;
    // Takes a batch of results, in the walk's order, on the GUI thread.
    using Take = std::function<void(std::vector<Item>& batch)>;

    // Starts `walk` on a thread of the process's loose ones, counted in
    // `threads` until it returns. `walk` must own all it reads.
    BackgroundWalk(Walk walk, Take take, const WalkThreads& threads)
        : shared_(std::make_shared<background_detail::SharedState>()),
          pending_(std::make_shared<std::vector<Item>>()), take_(std::move(take))
    {
        shared_->receiver = &receiver_;
        shared_->onArrival = [this] { TakeArrived(); };
        // Counted until it has let go of all it held: the walk and its feed
        // go with RunWalk's call, the count with the thread's job.
        LooseThreads::OfTheProcess().Start(
            [walk = std::move(walk), feed = WalkFeed<Item>(shared_, pending_), counted = threads.Count()]() mutable {
                RunWalk(std::move(walk), std::move(feed));
            });
    }

    // A walk still running goes on alone; its queued calls die with `receiver_`.
    ~BackgroundWalk() override { LetGo(); }
    BackgroundWalk(const BackgroundWalk&) = delete;
    BackgroundWalk& operator=(const BackgroundWalk&) = delete;

    std::size_t Done() const override { return shared_->done.load(std::memory_order_relaxed); }
    bool Ended() const override { return ended_; }
    bool Cancelled() const override { return cancelled_; }

    void Cancel() override
    {
        if (ended_ || cancelled_)
            return;
        Collect();
        if (!arrived_.empty())
            TakeSome(arrived_.size());
        cancelled_ = true;
        LetGo();
    }

    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    // After the end: how the starting directory could be read, what could
    // not be read, and rethrown, an exception that ended the walk.
    quorvel::FileStatus Status() const { return status_; }
    const WalkFailures& Failures() const { return failures_; }
    void RethrowException() const
    {
        if (exception_)
            std::rethrow_exception(exception_);
    }

private:
    static void RunWalk(Walk walk, WalkFeed<Item> feed)
    {
        std::shared_ptr<background_detail::SharedState> shared = feed.Shared();
        quorvel::FileStatus status;
        std::exception_ptr exception;
        try {
            status = walk(feed);
        } catch (...) {
            exception = std::current_exception();
        }
        {
            std::lock_guard lock(shared->mutex);
            feed.Publish();
            shared->status = status;
            shared->exception = exception;
            shared->ended = true;
            shared->PostArrival();
        }
    }

    // What arrived moves to the GUI side; the walk may go on.
    void Collect()
    {
        std::lock_guard lock(shared_->mutex);
        shared_->arrivalPosted = false;
        std::move(pending_->begin(), pending_->end(), std::back_inserter(arrived_));
        pending_->clear();
        shared_->taken.notify_all();
        if (shared_->ended) {
            walkEnded_ = true;
            status_ = shared_->status;
            failures_ = std::move(shared_->failures);
            exception_ = shared_->exception;
        }
    }

    void TakeArrived()
    {
        if (cancelled_)
            return;
        Collect();
        TakeSome(background_detail::kTakenAtOnce);
    }

    // A batch of what arrived; the rest in a later call, the events between.
    void TakeSome(std::size_t most)
    {
        if (cancelled_)
            return;
        std::vector<Item> batch;
        const auto count = static_cast<std::ptrdiff_t>(std::min(most, arrived_.size()));
        std::move(arrived_.begin(), arrived_.begin() + count, std::back_inserter(batch));
        arrived_.erase(arrived_.begin(), arrived_.begin() + count);
        if (!batch.empty())
            take_(batch);
        if (!arrived_.empty()) {
            QMetaObject::invokeMethod(&receiver_, [this] { TakeSome(background_detail::kTakenAtOnce); },
                                      Qt::QueuedConnection);
            return;
        }
        ended_ = walkEnded_;
        if (onChange_)
            onChange_();
    }

    // Nothing more is taken, and the walk, if still running, stops as soon
    // as its calls in flight return.
    void LetGo()
    {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver = nullptr;
        }
        // Outside the lock: the stop runs the walk's own stop at once.
        shared_->stop.request_stop();
        std::lock_guard lock(shared_->mutex);
        shared_->taken.notify_all();
    }

    QObject receiver_;
    std::shared_ptr<background_detail::SharedState> shared_;
    std::shared_ptr<std::vector<Item>> pending_;
    Take take_;
    std::function<void()> onChange_;
    std::deque<Item> arrived_;  // taken from the walk, not yet handed on
    bool walkEnded_ = false;
    bool ended_ = false;
    bool cancelled_ = false;
    quorvel::FileStatus status_;
    WalkFailures failures_;
    std::exception_ptr exception_;
};
