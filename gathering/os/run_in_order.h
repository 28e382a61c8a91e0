// Work on many independent entries spread over worker threads, with the
// results handed on in entry order on the calling thread: a list known
// before the work starts, or entries judged while they are still being
// read. The workers take the entries in pieces from an ordered window, so
// that the results held at any time stay bounded however long the list is,
// and are as many as their count says. One worker means no thread at all:
// the plain loop.
#pragma once

#include "ordered_pool.h"
#include "ordered_window.h"
#include "worker_plan.h"
#include "worker_thread.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quorvel::os {

// `work(i)` gives the result of entry i, on any thread, each worker with a
// copy of `work` of its own; `take(i, result)` receives them in order on
// the calling thread. Once a stop is requested
// through `stop`, from any thread, no entry starts and nothing more is
// taken. `plan` says how many workers: a fixed number, or as many as the
// waits call for. `Thread` and `Times` stand in for WorkerThread and
// SystemThreadTimes in tests. Returns the workers that ran: 1 where the
// calling thread did the work alone.
template <typename Result, typename Thread = WorkerThread, typename Times = SystemThreadTimes, typename Work,
          typename Take>
std::size_t RunInOrder(std::size_t count, WorkerPlan plan, Work&& work, Take&& take, void (*setUpWorker)() = nullptr,
                       std::stop_token stop = {})
{
    auto serially = [&] {
        for (std::size_t i = 0; i < count && !stop.stop_requested(); ++i) {
            Result result = work(i);
            if (stop.stop_requested())
                break;  // what came after a stop may be cut short by it
            take(i, std::move(result));
        }
        return std::size_t(1);
    };
    if (plan.Serial() || count <= 1)
        return serially();
    OrderedPool<Result, pool::CountedEntries, Thread, Times> pool(pool::CountedEntries(count), plan, work,
                                                                  setUpWorker, stop);
    if (pool.Workers() == 0)
        return serially();  // the system gave no thread: the calling one does the work
    // One piece at a time: the room each frees wakes a worker, and the
    // workers at work stay as many as the pace of `take` calls for.
    while (pool.HandOn(1, [&](std::size_t i, std::size_t, Result&& result) { take(i, std::move(result)); })) {
    }
    return pool.Workers();
}

// Entries judged while they are still being read. `read(append)` passes
// the next entries to `append(Entry)` and returns false once there are no
// more; it is called again until then, so it should return after a few
// hundred entries (one directory block, say). It runs on a thread of its
// own, or on the calling thread where the system gives none; `append`
// returns false once the walk has stopped, and `read` should then return.
// `append` is of more than one type: `read` takes it as `auto&` or as a
// std::function<bool(Entry)>. `work(entry)` gives an entry's result on any
// thread, each worker with a copy of `work` of its own; `take(i, entry,
// result)` receives each entry with its result in
// order on the calling thread. Once a stop is requested through `stop`,
// from any thread, no read begins, no entry is judged and nothing more is
// taken. Returns the workers that judged the entries: 1 where the calling
// thread did alone.
template <typename Entry, typename Result, typename Thread = WorkerThread, typename Read, typename Work,
          typename Take>
std::size_t RunInOrderWhileReading(Read&& read, Work&& work, Take&& take, WorkerPlan plan,
                                   void (*setUpWorker)() = nullptr, std::stop_token stop = {})
{
    auto serially = [&] {
        std::size_t taken = 0;
        auto judge = [&](Entry entry) {
            if (stop.stop_requested())
                return false;
            Result result = work(std::as_const(entry));
            if (stop.stop_requested())
                return false;  // what came after a stop may be cut short by it
            take(taken++, std::move(entry), std::move(result));
            return true;
        };
        while (!stop.stop_requested() && read(judge)) {
        }
        return std::size_t(1);
    };
    if (plan.Serial())
        return serially();
    using Pool = OrderedPool<Result, pool::AppendedEntries<Entry>, Thread>;
    Pool pool(pool::AppendedEntries<Entry>(), plan, [work](const Entry* entry) mutable { return work(*entry); },
              setUpWorker, stop);
    if (pool.Workers() == 0)
        return serially();
    // What one read brings reaches the workers at once, in one hold of
    // the lock; a reading of its own waits while it is a few windows ahead.
    auto readAll = [&](std::size_t mostAhead) {
        std::vector<Entry> batch;
        auto append = [&](Entry entry) {
            batch.push_back(std::move(entry));
            return !pool.Stopping();
        };
        try {
            for (bool more = true; more && !pool.Stopping();) {
                more = read(append);
                std::size_t size = batch.size();
                pool.Append(batch, mostAhead);
                batch.reserve(size);  // as much as the last read brought
            }
        } catch (...) {
            pool.Fail(std::current_exception());
        }
        pool.EndOfEntries();
    };
    // The reading goes on while the calling thread hands the results on:
    // each takes as long as the other on a fast disk. Without a thread for
    // it, the calling thread reads everything first, the workers judging
    // meanwhile.
    std::optional<Thread> reader;
    try {
        reader.emplace(std::function<void()>([&] { readAll(kReadAheadEntries); }));
    } catch (const std::exception&) {  // no thread, or no memory for one
        readAll(std::numeric_limits<std::size_t>::max());
    }
    struct StopAndJoin {
        Pool& pool;
        std::optional<Thread>& reader;
        ~StopAndJoin()
        {
            if (reader) {
                pool.Stop();  // no read after this one
                reader->join();
            }
        }
    } joinedFirst {pool, reader};
    // Every piece ready at once: the calling thread wakes once for many
    // while the reading goes on.
    auto handOn = [&](std::size_t i, Entry* entry, Result&& result) { take(i, std::move(*entry), std::move(result)); };
    while (pool.HandOn(std::numeric_limits<std::size_t>::max(), handOn)) {
    }
    return pool.Workers();
}

}  // namespace quorvel::os
