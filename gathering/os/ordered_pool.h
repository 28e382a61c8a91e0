// The workers of a walk over the window of its entries: they claim pieces
// of the entries, work them and deliver the results, which the calling
// thread takes in entry order; as many workers as their count says, and
// fewer where the system refuses a thread or memory runs out.
//
// Who waits for what, under the one mutex (every wait also ends at a stop):
//
//   who      state          waits on        until                                 woken by
//   caller   taking         ready_          the next piece delivered, or every    a delivery it waits for,
//                                           entry handed on                       the end of the entries
//   worker   idle           room_           a piece to claim                      a take, new entries, a
//                                                                                 worker passing a wake on
//   worker   held back      countChanged_   parked: running below the target;     the target weighed up,
//            by the count                   short of memory: the others out of    a worker leaving work,
//                                           work, and no retry under way          a retry's end
//   reader   ahead          readRoom_       fewer than `mostAhead` entries        a take
//                                           known and not handed on
//
// A worker at work holds no lock while it works its piece; an ended one
// waits for nothing. A stop through the token wakes no one: the caller
// looks for it now and then, and the workers between entries.
#pragma once

#include "ordered_window.h"
#include "worker_count.h"
#include "worker_plan.h"
#include "worker_system.h"
#include "worker_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <stop_token>
#include <utility>
#include <vector>

namespace quorvel::os {

// The workers over the window of the entries of `Source`
// (pool::CountedEntries or pool::AppendedEntries), as many as their count
// says. `Thread` starts one worker; the system may refuse it (a limit on
// processes or on memory), and then the pool goes on with the workers it
// has. `Times` tells each worker's times and the walk's clock
// (SystemThreadTimes).
template <typename Result, typename Source, typename Thread = WorkerThread, typename Times = SystemThreadTimes>
class OrderedPool {
public:
    using Window = OrderedWindow<Result, Source>;

    // `work(cursor)` gives the result of the entry at `cursor`, on a worker
    // thread; each worker works with a copy of `work` of its own, so that
    // what `work` keeps from one entry to the next is that worker's.
    // `setUp` runs first on each worker. A stop requested through
    // `stop`, from any thread, is a Stop(): the workers begin no entry
    // after it, and HandOn() hands nothing more on.
    template <typename Work>
    OrderedPool(Source source, WorkerPlan plan, Work work, void (*setUp)(), std::stop_token stop = {})
        : count_(plan, WorkersWithinAddressLimit(), Times::Now()),
          window_(std::move(source), 2 * static_cast<std::size_t>(count_.Highest())),
          runWorker_([this, work, setUp] {
              if (setUp)
                  setUp();
              Work own = work;
              RunWorker(own);
          }),
          stopToken_(stop)
    {
        threads_.reserve(count_.Highest());
        {
            std::lock_guard lock(mutex_);
            StartWorkers();
        }
    }

    // Waits for the workers, which start no piece after this; a piece in
    // hand is ended first unless Stop() came before.
    ~OrderedPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        WakeEveryone();
        for (auto& thread : threads_)
            thread.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // None when the system refused every thread.
    std::size_t Workers() const
    {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

    // Waits for the next piece and hands on the results of up to `most`
    // pieces ready, in entry order: `handOn(i, cursor, result)` for entry i
    // at `cursor`, on the calling thread. False once every entry was handed
    // on, and at a stop: nothing is handed on after it, as what came after
    // it may be cut short by it. Rethrows what a worker or the reading
    // threw. The entries handed on stay there until this is called again.
    template <typename HandOnEntry>
    bool HandOn(std::size_t most, HandOnEntry&& handOn)
    {
        if (!TakeReady(most))
            return false;
        for (Piece& piece : taken_)
            for (std::size_t k = 0; k < piece.results.size(); ++k) {
                if (!GoOn())
                    return false;
                handOn(piece.first + k, piece.at + k, std::move(piece.results[k]));
            }
        return GoOn();
    }

    // More entries for the workers (with pool::AppendedEntries). Waits
    // while `mostAhead` entries or more are known but not yet handed on, so
    // that a reading faster than the walk holds no more than that; returns
    // at once on a stop, the batch dropped.
    template <typename Batch>
    void Append(Batch& batch, std::size_t mostAhead)
    {
        if (batch.empty())
            return;
        std::unique_lock lock(mutex_);
        readRoom_.wait(lock, [&] { return window_.NotHandedOn() < mostAhead || stop_; });
        if (stop_)
            return;
        window_.Append(batch);
        // A worker at work takes these as it ends its piece, and wakes
        // others while pieces are left: waking one costs the reader more
        // than reading hundreds of entries, so it does so only when none is
        // at work, or now and then.
        auto now = std::chrono::steady_clock::now();
        if (Busy() > 0 && now - wokeForEntries_ < kWakeForEntriesEvery)
            return;
        wokeForEntries_ = now;
        WakeIdleWorkers(lock, 1);
    }
    void EndOfEntries()
    {
        std::lock_guard lock(mutex_);
        window_.End();
        ready_.notify_all();  // a caller waiting for more entries may be done
    }

    // Whether a stop came, by Stop() or through the stop token: looked at
    // between entries, without the lock. The token is asked too, for the
    // moment before its request reaches Stop().
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed) || stopToken_.stop_requested(); }

    // Ends the walk with `failure`, which HandOn() rethrows.
    void Fail(std::exception_ptr failure)
    {
        {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = failure;
            stop_ = true;
            stopping_ = true;
        }
        WakeEveryone();
    }

    // The workers start no entry after this; each ends the one in hand.
    // HandOn() hands nothing more on.
    void Stop()
    {
        stopping_ = true;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        WakeEveryone();
    }

private:
    using Claim = typename Window::Claim;
    using Piece = typename Window::Piece;
    using Spent = WorkerCount::Spent;

    // How often one worker looks at its thread's times.
    static constexpr std::chrono::milliseconds kSampleEvery {2};
    // How often new entries wake a worker while others are at work.
    static constexpr std::chrono::milliseconds kWakeForEntriesEvery {1};
    // How often a caller waiting for results looks at the stop token.
    static constexpr std::chrono::milliseconds kLookForStopEvery {10};

    // A piece worked, delivered as the next one is claimed.
    struct Worked {
        Claim claim;
        std::chrono::nanoseconds entryTime {0};
        Spent spent;
    };

    template <typename Work>
    void RunWorker(Work& work)
    {
        std::vector<Result> results;
        Claim claim;
        Worked worked;
        auto sampled = std::chrono::steady_clock::time_point();
        while (DeliverAndClaim(worked, results, claim)) {
            results.clear();
            // The thread's times are looked at now and then only: locally a
            // piece takes less than reading them twice would be worth.
            auto start = std::chrono::steady_clock::now();
            bool sample = count_.FollowsTheWaits() && start - sampled >= kSampleEvery;
            ThreadTimes before = sample ? Times::OfThisThread() : ThreadTimes {};
            try {
                WhileMemoryLasts([&] { results.reserve(claim.size); });
                for (std::size_t k = 0; k < claim.size && !Stopping(); ++k)
                    WhileMemoryLasts([&] { results.push_back(work(claim.at + k)); });
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            auto end = std::chrono::steady_clock::now();
            worked = {claim, (end - start) / claim.size, {}};
            if (sample) {
                sampled = end;
                ThreadTimes after = Times::OfThisThread();
                worked.spent = {end - start, after.onCore - before.onCore + after.queued - before.queued};
            }
        }
    }

    // Whether the entries go on being handed on: not after a stop, and a
    // failure that stopped the walk is rethrown.
    bool GoOn()
    {
        if (!Stopping())
            return true;
        std::lock_guard lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
        return false;
    }

    // Waits for the next piece, and takes up to `most` pieces ready into
    // `taken_`; false once every entry was handed on, or at a stop.
    bool TakeReady(std::size_t most)
    {
        taken_.clear();
        std::unique_lock lock(mutex_);
        callerWaits_ = true;
        // A stop through the token is looked for now and then: no one tells
        // of it, as a callback of the token can deadlock with MinGW's
        // runtime, which may lose the wake of its end.
        while (!ready_.wait_for(lock, kLookForStopEvery, [&] {
            return window_.NextReady() || window_.AllHandedOn() || stop_ || stopToken_.stop_requested();
        })) {
        }
        callerWaits_ = false;
        if (failure_)
            std::rethrow_exception(failure_);
        if (!window_.Take(taken_, most))
            return false;
        room_.notify_one();      // an idle worker: room for more pieces ahead
        readRoom_.notify_one();  // the reader: room for more entries read
        return true;
    }

    // Runs `step`; where memory runs out, the workers are made fewer, as
    // when the system refuses a thread, and `step` is tried again once the
    // others have ended their pieces. A worker alone at work tries once
    // more, as the others may have let go of theirs since; out of memory
    // when that fails too.
    template <typename Step>
    void WhileMemoryLasts(const Step& step)
    {
        for (bool retrying = false, triedAlone = false;;) {
            try {
                step();
                if (retrying)
                    EndRetryForMemory();
                return;
            } catch (const std::bad_alloc&) {
                if (retrying)
                    EndRetryForMemory();
                retrying = WaitForFewerWorkers();
                if (!retrying && (triedAlone || Stopping()))
                    throw;
                triedAlone = !retrying;
            }
        }
    }

    // Held back, short of memory, until the others are out of work; false
    // when no other worker was at work, so that fewer cannot help, and once
    // the walk has stopped. Of the workers short of memory, one tries again
    // at a time.
    bool WaitForFewerWorkers()
    {
        std::unique_lock lock(mutex_);
        if (stop_ || (AtWork() == shortOfMemory_ + 1 && !retryingForMemory_))
            return false;
        count_.ShortOfMemory(AtWork());
        ++shortOfMemory_;
        countChanged_.wait(lock, [&] { return (AtWork() == shortOfMemory_ && !retryingForMemory_) || stop_; });
        --shortOfMemory_;
        if (stop_)
            return false;
        retryingForMemory_ = true;
        return true;
    }

    void EndRetryForMemory()
    {
        std::lock_guard lock(mutex_);
        retryingForMemory_ = false;
        countChanged_.notify_all();
    }

    // Workers at work or about to be: neither idle, held back nor ended.
    unsigned AtWork() const { return Busy() - ended_; }

    // A worker stopped being at work: one short of memory may try again.
    void LeftWork()
    {
        if (shortOfMemory_ > 0)
            countChanged_.notify_all();
    }

    // The results of the piece worked (if any) handed in, the next one
    // claimed.
    bool DeliverAndClaim(const Worked& worked, std::vector<Result>& results, Claim& claim)
    {
        std::unique_lock lock(mutex_);
        if (worked.claim.size > 0) {
            bool callerWaits = Deliver(worked, results);
            // The lock is let go in between: the caller, woken for this
            // piece, does not wait for it as well, and the others waiting
            // for it get their turn.
            lock.unlock();
            if (callerWaits)
                ready_.notify_one();
            lock.lock();
        }
        bool woken = false;
        if (!ClaimPiece(lock, claim, woken)) {
            ++ended_;
            LeftWork();
            return false;
        }
        // Where the entries are appended, each worker woken wakes the next
        // while pieces are left: the reader wakes one at most.
        if (woken && Source::kAppended)
            WakeIdleWorkers(lock, 1);
        return true;
    }

    // `woken` tells whether the worker waited for the piece, idle.
    bool ClaimPiece(std::unique_lock<std::mutex>& lock, Claim& claim, bool& woken)
    {
        for (;;) {
            if (stop_)
                return false;
            if (Running() > count_.Target()) {
                if (idle_ > 0 && window_.Claimable())
                    room_.notify_one();  // a wake meant for work goes on to a worker that will do it
                ++parked_;
                LeftWork();
                countChanged_.wait(lock, [&] { return Running() < count_.Target() || stop_; });
                --parked_;
                continue;
            }
            if (window_.Claimable())
                break;
            if (window_.AllClaimed())
                return false;
            ++idle_;
            LeftWork();
            room_.wait(lock);
            --idle_;
            woken = true;
        }
        claim = window_.ClaimPiece(count_.Target(), entryTime_);
        return true;
    }

    // True when the caller waits for this piece.
    bool Deliver(const Worked& worked, std::vector<Result>& results)
    {
        bool next = window_.Deliver(worked.claim, results);
        entryTime_ = worked.entryTime;
        if (count_.FollowsTheWaits() && count_.Weigh(worked.spent, worked.claim.size, Times::Now())) {
            if (parked_ > 0 && Running() < count_.Target())
                countChanged_.notify_all();
            StartWorkers();
        }
        return callerWaits_ && next;
    }

    // Workers neither held back nor ended: at work or idle.
    unsigned Running() const { return static_cast<unsigned>(threads_.size()) - parked_; }
    unsigned Busy() const { return Running() - idle_; }

    // Workers up to the target, no more than there are entries left for;
    // a thread the system refuses sets the ceiling at those running.
    void StartWorkers()
    {
        std::size_t left = window_.EntriesEnded() ? window_.Unclaimed() : count_.Most();
        std::size_t wanted = std::min<std::size_t>(count_.Target(), threads_.size() + left);
        while (!stop_ && threads_.size() < wanted) {
            try {
                threads_.emplace_back(runWorker_);
            } catch (const std::exception&) {  // no thread, or no memory for one
                count_.Refused(static_cast<unsigned>(threads_.size()));
                return;
            }
        }
    }

    // Up to `most` idle workers, woken once the lock is let go, when there
    // are pieces for them.
    void WakeIdleWorkers(std::unique_lock<std::mutex>& lock, std::size_t most)
    {
        if (idle_ == 0 || !window_.Claimable())
            return;
        std::size_t wakes = std::min<std::size_t>(idle_, most);
        lock.unlock();
        for (; wakes > 0; --wakes)
            room_.notify_one();
    }

    // At a stop, every wait of the table ends.
    void WakeEveryone()
    {
        ready_.notify_all();
        room_.notify_all();
        countChanged_.notify_all();
        readRoom_.notify_all();
    }

    WorkerCount count_;
    Window window_;
    const std::function<void()> runWorker_;
    mutable std::mutex mutex_;
    std::condition_variable ready_, room_, countChanged_, readRoom_;  // as in the table above
    unsigned parked_ = 0, idle_ = 0, ended_ = 0, shortOfMemory_ = 0;
    bool stop_ = false, callerWaits_ = false, retryingForMemory_ = false;
    std::atomic<bool> stopping_ {false};
    std::exception_ptr failure_;
    std::chrono::nanoseconds entryTime_ {0};  // what the last piece took an entry
    std::chrono::steady_clock::time_point wokeForEntries_;
    std::vector<Thread> threads_;
    std::vector<Piece> taken_;  // the caller's: the pieces it hands on
    const std::stop_token stopToken_;
};

}  // namespace quorvel::os
