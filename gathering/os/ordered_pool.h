// Work on many independent entries spread over worker threads, with the
// results handed on in entry order on the calling thread. The workers take
// the entries in pieces sized for the list and the workers, so that a short
// list keeps every worker busy and a long one costs nothing to hand out;
// only a window of entries runs ahead of the one handed on next, so the
// results held at any time stay bounded however long the list is. One
// worker means no thread at all: the plain loop.
#pragma once

#include "jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::os {

// Entries a worker takes at most at a time, where few workers share the
// window: taking them then costs nothing. A stop is looked at between any
// two entries whatever the size.
inline constexpr std::size_t kMostPerPiece = 256;
// Entries that may be begun ahead of the one handed on next: what waits to
// be handed on stays this small however many workers run.
inline constexpr std::size_t kWindowEntries = 2048;

namespace pool {

// The entries 0..count of a list known before the work starts, each reached
// by its index.
class CountedEntries {
public:
    using Cursor = std::size_t;

    explicit CountedEntries(std::size_t count) : count_(count) {}
    std::size_t Known() const { return count_; }
    bool Ended() const { return true; }
    // The entries from `first` on that one cursor reaches.
    std::size_t Reach(std::size_t first) const { return count_ - first; }
    Cursor At(std::size_t first) const { return first; }
    void Release(std::size_t) {}

private:
    std::size_t count_;
};

// Entries appended while the workers run, kept in blocks that never move:
// a worker reads its entries while more are appended, and the blocks handed
// on are let go.
template <typename Entry>
class AppendedEntries {
public:
    using Cursor = Entry*;

    std::size_t Known() const { return known_; }
    bool Ended() const { return ended_; }
    std::size_t Reach(std::size_t first) const { return kBlock - (first - firstKept_) % kBlock; }
    Cursor At(std::size_t first)
    {
        std::size_t offset = first - firstKept_;
        return blocks_[offset / kBlock].data() + offset % kBlock;
    }
    // Entries before `first` are no longer needed.
    void Release(std::size_t first)
    {
        for (; !blocks_.empty() && firstKept_ + kBlock <= first; firstKept_ += kBlock)
            blocks_.pop_front();
    }

    void Append(std::vector<Entry>& batch)
    {
        for (Entry& entry : batch) {
            if (blocks_.empty() || blocks_.back().size() == kBlock)
                blocks_.emplace_back().reserve(kBlock);  // filled up to its capacity, so never moved
            blocks_.back().push_back(std::move(entry));
        }
        known_ += batch.size();
        batch.clear();
    }
    void End() { ended_ = true; }

private:
    static constexpr std::size_t kBlock = 256;

    std::deque<std::vector<Entry>> blocks_;
    std::size_t firstKept_ = 0, known_ = 0;
    bool ended_ = false;
};

}  // namespace pool

// The workers over the entries of `Source` (pool::CountedEntries or
// pool::AppendedEntries). `Thread` starts one worker; the system may refuse
// it (a limit on processes or on memory), and then the pool goes on with
// the workers it has.
template <typename Result, typename Source, typename Thread = std::thread>
class OrderedPool {
public:
    using Cursor = typename Source::Cursor;

    // The results of a piece as handed on, with where its entries are.
    struct Piece {
        std::size_t first = 0;
        Cursor at {};
        std::vector<Result> results;
    };
    enum class Taken { Piece, NotYet, Done };

    // `work(cursor)` gives the result of the entry at `cursor`, on a worker
    // thread; `setUp` runs first on each worker.
    template <typename Work>
    OrderedPool(Source source, WorkerPlan plan, Work work, void (*setUp)())
        : source_(std::move(source)), followsTheWaits_(plan.FollowsTheWaits()), least_(plan.Least()),
          most_(plan.Most()), target_(plan.First()),
          slots_(std::max<std::size_t>(kWindowPieces, 2 * static_cast<std::size_t>(most_))),
          runWorker_([this, work, setUp] {
              if (setUp)
                  setUp();
              RunWorker(work);
          })
    {
        threads_.reserve(most_);
        std::lock_guard lock(mutex_);
        StartWorkers();
    }

    // Waits for the workers, which start no piece after this; a piece in
    // hand is ended first unless Stop() came before.
    ~OrderedPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        WakeEveryWorker();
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

    // Hands on the next piece's results, waiting for them or not; Done when
    // every entry was handed on. Rethrows what a worker threw.
    Taken Take(Piece& piece, bool wait)
    {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[takenPieces_ % slots_.size()];
        auto done = [&] { return source_.Ended() && handedOn_ >= source_.Known(); };
        if (wait)
            ready_.wait(lock, [&] { return slot.ready || failure_ || done(); });
        if (failure_)
            std::rethrow_exception(failure_);
        if (!slot.ready)
            return done() ? Taken::Done : Taken::NotYet;
        source_.Release(handedOn_);  // the caller is done with the pieces before
        piece.first = handedOn_;
        piece.at = slot.at;
        piece.results = std::exchange(slot.results, {});  // no slot keeps room for results it no longer has
        slot.ready = false;
        ++takenPieces_;
        handedOn_ += slot.size;
        room_.notify_one();
        return Taken::Piece;
    }

    // More entries for the workers (with pool::AppendedEntries).
    template <typename Batch>
    void Append(Batch& batch)
    {
        if (batch.empty())
            return;
        std::lock_guard lock(mutex_);
        source_.Append(batch);
        WakeIdleWorkers();
    }
    void EndOfEntries()
    {
        std::lock_guard lock(mutex_);
        source_.End();
    }

    // The workers start no entry after this; each ends the one in hand.
    void Stop()
    {
        stopping_ = true;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        WakeEveryWorker();
    }

private:
    // Pieces that may run ahead at least, however small they are.
    static constexpr std::size_t kWindowPieces = 64;
    // How often the workers' waits are weighed, and how often one worker
    // looks at its thread's times.
    static constexpr std::chrono::milliseconds kWeighEvery {10}, kSampleEvery {2};

    struct Slot {
        Cursor at {};
        std::size_t size = 0;
        std::vector<Result> results;
        bool ready = false;
    };
    struct Claim {
        std::size_t piece = 0, size = 0;
        Cursor at {};
    };
    // What one worker's piece took: time passed, and the part of it that
    // the thread was on a core or in the queue for one.
    struct Spent {
        std::chrono::nanoseconds passed {0}, wantedCore {0};
    };

    template <typename Work>
    void RunWorker(const Work& work)
    {
        std::vector<Result> results;
        Claim claim;
        auto sampled = std::chrono::steady_clock::time_point();
        while (ClaimPiece(claim)) {
            results.clear();
            results.reserve(claim.size);
            // The thread's times are looked at now and then only: locally a
            // piece takes less than reading them twice would be worth.
            auto start = std::chrono::steady_clock::now();
            bool sample = followsTheWaits_ && start - sampled >= kSampleEvery;
            ThreadTimes before = sample ? ThisThreadTimes() : ThreadTimes {};
            try {
                for (std::size_t k = 0; k < claim.size && !stopping_.load(std::memory_order_relaxed); ++k)
                    results.push_back(work(claim.at + k));
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            Spent spent;
            if (sample) {
                sampled = std::chrono::steady_clock::now();
                ThreadTimes after = ThisThreadTimes();
                spent = {sampled - start, after.onCore - before.onCore + after.queued - before.queued};
            }
            Deliver(claim, results, spent);
        }
    }

    bool ClaimPiece(Claim& claim)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_)
                return false;
            if (Running() > target_) {
                ++parked_;
                wake_.wait(lock, [&] { return stop_ || Running() < target_; });
                --parked_;
                continue;
            }
            if (RoomAhead() > 0 && nextEntry_ < source_.Known())
                break;
            if (source_.Ended() && nextEntry_ >= source_.Known())
                return false;
            ++idle_;
            room_.wait(lock);
            --idle_;
        }
        std::size_t size = PieceSize();
        claim = {nextPiece_++, size, source_.At(nextEntry_)};
        Slot& slot = slots_[claim.piece % slots_.size()];
        slot.at = claim.at;
        slot.size = claim.size;
        nextEntry_ += claim.size;
        return true;
    }

    std::size_t RoomAhead() const
    {
        if (nextPiece_ - takenPieces_ >= slots_.size())
            return 0;
        std::size_t ahead = nextEntry_ - handedOn_;
        return ahead < kWindowEntries ? kWindowEntries - ahead : 0;
    }

    // A share of what is left for each worker, so that all of them keep
    // busy to the end, within the window.
    std::size_t PieceSize() const
    {
        std::size_t known = source_.Known() - nextEntry_;
        std::size_t workers = std::max(1u, target_);
        std::size_t most = std::clamp<std::size_t>(kWindowEntries / (2 * workers), 1, kMostPerPiece);
        std::size_t size = std::clamp<std::size_t>(known / (2 * workers), 1, most);
        return std::min({size, known, source_.Reach(nextEntry_), RoomAhead()});
    }

    void Deliver(const Claim& claim, std::vector<Result>& results, const Spent& spent)
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[claim.piece % slots_.size()];
        slot.results.swap(results);
        slot.ready = true;
        if (claim.piece == takenPieces_)
            ready_.notify_one();  // only the caller waits, and only for the next piece
        if (spent.passed.count() > 0)
            Weigh(spent);
    }

    // More workers while most of their time goes in waiting, enough that
    // as many as the cores stay on them, at most twice as many at a time;
    // back to the cores as fast when the waits end.
    void Weigh(const Spent& spent)
    {
        passed_ += spent.passed;
        wantedCore_ += spent.wantedCore;
        auto now = std::chrono::steady_clock::now();
        if (now - weighed_ < kWeighEvery)
            return;
        weighed_ = now;
        double share = std::max(0.01, static_cast<double>(wantedCore_.count()) / passed_.count());
        passed_ = wantedCore_ = {};
        if (share < 0.5) {
            auto enough = static_cast<unsigned>(std::min<double>(most_, least_ / share));
            target_ = std::max(target_, std::min(enough, 2 * target_));
        } else if (share > 0.75) {
            target_ = std::max(least_, target_ / 2);
        }
        if (parked_ > 0 && Running() < target_)
            wake_.notify_all();
        StartWorkers();
    }

    unsigned Running() const { return static_cast<unsigned>(threads_.size()) - parked_; }

    // Workers up to the target, no more than there are entries left for;
    // a thread the system refuses sets the ceiling at those running.
    void StartWorkers()
    {
        std::size_t left = source_.Ended() ? source_.Known() - nextEntry_ : most_;
        std::size_t wanted = std::min<std::size_t>(target_, threads_.size() + left);
        while (!stop_ && threads_.size() < wanted) {
            try {
                threads_.emplace_back(runWorker_);
            } catch (const std::system_error&) {
                most_ = std::max(1u, static_cast<unsigned>(threads_.size()));
                target_ = std::min(target_, most_);
                return;
            }
        }
    }

    // As many idle workers as there are pieces for: one more would only
    // wait again.
    void WakeIdleWorkers()
    {
        if (idle_ == 0 || RoomAhead() == 0)
            return;
        std::size_t pieces = (source_.Known() - nextEntry_ + PieceSize() - 1) / PieceSize();
        for (std::size_t k = std::min<std::size_t>(idle_, pieces); k > 0; --k)
            room_.notify_one();
    }

    void WakeEveryWorker()
    {
        room_.notify_all();
        wake_.notify_all();
    }

    void Fail(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = failure;
        stop_ = true;
        stopping_ = true;
        ready_.notify_all();
        WakeEveryWorker();
    }

    Source source_;
    const bool followsTheWaits_;
    const unsigned least_;
    unsigned most_, target_;
    std::vector<Slot> slots_;
    const std::function<void()> runWorker_;
    mutable std::mutex mutex_;
    std::condition_variable ready_, room_, wake_;
    std::size_t nextPiece_ = 0, takenPieces_ = 0, nextEntry_ = 0, handedOn_ = 0;
    unsigned parked_ = 0, idle_ = 0;
    bool stop_ = false;
    std::atomic<bool> stopping_ {false};  // looked at between entries, without the lock
    std::exception_ptr failure_;
    std::chrono::nanoseconds passed_ {0}, wantedCore_ {0};
    std::chrono::steady_clock::time_point weighed_ = std::chrono::steady_clock::now();
    std::vector<Thread> threads_;
};

// `work(i)` gives the result of entry i, on any thread; `take(i, result)`
// receives them in order on the calling thread and returns false to stop
// (no entry is started after it). `plan` says how many workers: a fixed
// number, or as many as the waits call for. `Thread` stands in for
// std::thread in tests.
template <typename Result, typename Thread = std::thread, typename Work, typename Take>
void RunInOrder(std::size_t count, WorkerPlan plan, Work&& work, Take&& take, void (*setUpWorker)() = nullptr)
{
    auto serially = [&] {
        for (std::size_t i = 0; i < count; ++i)
            if (!take(i, work(i)))
                return;
    };
    if ((!plan.FollowsTheWaits() && plan.Least() <= 1) || count <= 1)
        return serially();
    OrderedPool<Result, pool::CountedEntries, Thread> pool(pool::CountedEntries(count), plan, work, setUpWorker);
    if (pool.Workers() == 0)
        return serially();  // the system gave no thread: the calling one does the work
    typename decltype(pool)::Piece piece;
    while (pool.Take(piece, true) == decltype(pool)::Taken::Piece)
        for (std::size_t k = 0; k < piece.results.size(); ++k)
            if (!take(piece.first + k, std::move(piece.results[k]))) {
                pool.Stop();
                return;
            }
}

// Entries judged while they are still being read. `read(append)` runs on
// the calling thread and passes the next entries to `append(Entry)`,
// returning false once there are no more; it is called again whenever the
// results ready so far were handed on, so it should return after a few
// hundred entries (one directory block, say). `append` is of more than one
// type: `read` takes it as `auto&` or as a std::function<void(Entry)>. `work(entry)` gives an entry's result
// on any thread; `take(i, entry, result)` receives each entry with its
// result in order on the calling thread, and returns false to stop (no
// entry is read or judged after it).
template <typename Entry, typename Result, typename Thread = std::thread, typename Read, typename Work,
          typename Take>
void RunInOrderWhileReading(Read&& read, Work&& work, Take&& take, WorkerPlan plan, void (*setUpWorker)() = nullptr)
{
    std::size_t taken = 0;
    bool stopped = false;
    auto serially = [&] {
        auto judge = [&](Entry entry) {
            if (!stopped) {
                Result result = work(std::as_const(entry));
                stopped = !take(taken++, std::move(entry), std::move(result));
            }
        };
        while (!stopped && read(judge)) {
        }
    };
    if (!plan.FollowsTheWaits() && plan.Least() <= 1)
        return serially();
    using Pool = OrderedPool<Result, pool::AppendedEntries<Entry>, Thread>;
    Pool pool(pool::AppendedEntries<Entry>(), plan, [&](const Entry* entry) { return work(*entry); }, setUpWorker);
    if (pool.Workers() == 0)
        return serially();
    // Entries reach the workers a few at a time, also while one read goes on.
    constexpr std::size_t kBatch = 32;
    std::vector<Entry> batch;
    auto append = [&](Entry entry) {
        batch.push_back(std::move(entry));
        if (batch.size() >= kBatch)
            pool.Append(batch);
    };
    bool reading = true;
    typename Pool::Piece piece;
    for (;;) {
        if (reading) {
            reading = read(append);
            pool.Append(batch);
            if (!reading)
                pool.EndOfEntries();
        }
        typename Pool::Taken got;
        while ((got = pool.Take(piece, !reading)) == Pool::Taken::Piece)
            for (std::size_t k = 0; k < piece.results.size(); ++k)
                if (!take(piece.first + k, std::move(piece.at[k]), std::move(piece.results[k]))) {
                    pool.Stop();
                    return;
                }
        if (got == Pool::Taken::Done)
            return;
    }
}

}  // namespace quorvel::os
