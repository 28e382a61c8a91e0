// Work on many independent entries spread over worker threads, with the
// results handed on in entry order on the calling thread. The entries are
// taken in chunks, and only a window of chunks runs ahead of the one handed
// on next, so the results held at any time stay bounded however long the
// list is. One worker means no thread at all: the plain loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::os {

// Entries a worker takes at a time: few enough that a cancel is prompt on a
// slow share, enough that taking them costs nothing.
inline constexpr std::size_t kChunkSize = 32;
// Chunks that may run ahead of the one handed on next, more only where there
// are more workers: what waits to be handed on stays small however many.
inline constexpr std::size_t kWindowChunks = 64;

template <typename Result>
class OrderedPool {
public:
    // `work(i)` gives the result of entry i, on a worker thread; `setUp` runs
    // first on each worker.
    template <typename Work>
    OrderedPool(std::size_t count, unsigned workers, Work work, void (*setUp)())
        : count_(count), chunks_((count + kChunkSize - 1) / kChunkSize),
          window_(std::max<std::size_t>(workers + 1, kWindowChunks)), slots_(window_)
    {
        threads_.reserve(workers);
        for (unsigned w = 0; w < workers; ++w)
            threads_.emplace_back([this, work, setUp] {
                if (setUp)
                    setUp();
                RunWorker(work);
            });
    }

    // Stops the workers and waits for them, also when the caller's loop ends
    // early or an exception passes.
    ~OrderedPool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        slotFree_.notify_all();
        for (auto& thread : threads_)
            thread.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The results of chunk `chunk`, which must be the next one; rethrows what
    // a worker threw.
    std::vector<Result> TakeChunk(std::size_t chunk)
    {
        std::vector<Result> results;
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[chunk % window_];
        chunkReady_.wait(lock, [&] { return slot.ready || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
        results.swap(slot.results);
        slot.ready = false;
        ++handedOn_;
        slotFree_.notify_one();  // room for one more chunk
        return results;
    }

    std::size_t Chunks() const { return chunks_; }
    // Lets the workers stop between entries, before the pool goes.
    void Stop() { stopping_ = true; }

private:
    struct Slot {
        std::vector<Result> results;
        bool ready = false;
    };

    template <typename Work>
    void RunWorker(const Work& work)
    {
        std::vector<Result> results;
        std::size_t chunk;
        while (Claim(chunk)) {
            std::size_t first = chunk * kChunkSize, last = std::min(count_, first + kChunkSize);
            results.clear();
            try {
                for (std::size_t i = first; i < last && !stopping_.load(std::memory_order_relaxed); ++i)
                    results.push_back(work(i));
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            Deliver(chunk, results);
        }
    }

    bool Claim(std::size_t& chunk)
    {
        std::unique_lock lock(mutex_);
        slotFree_.wait(lock, [&] { return stop_ || nextChunk_ >= chunks_ || nextChunk_ < handedOn_ + window_; });
        if (stop_ || nextChunk_ >= chunks_)
            return false;
        chunk = nextChunk_++;
        return true;
    }

    void Deliver(std::size_t chunk, std::vector<Result>& results)
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[chunk % window_];
        slot.results.swap(results);
        slot.ready = true;
        chunkReady_.notify_one();  // only the caller waits for it
    }

    void Fail(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = failure;
        stop_ = true;
        stopping_ = true;
        chunkReady_.notify_all();
        slotFree_.notify_all();
    }

    const std::size_t count_, chunks_, window_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable chunkReady_, slotFree_;
    std::size_t nextChunk_ = 0, handedOn_ = 0;
    bool stop_ = false;
    std::atomic<bool> stopping_ {false};  // looked at between entries, without the lock
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// `work(i)` gives the result of entry i, on any thread; `take(i, result)`
// receives them in order on the calling thread and returns false to stop.
template <typename Result, typename Work, typename Take>
void RunInOrder(std::size_t count, unsigned workers, Work&& work, Take&& take, void (*setUpWorker)() = nullptr)
{
    if (workers <= 1 || count <= kChunkSize) {
        for (std::size_t i = 0; i < count; ++i)
            if (!take(i, work(i)))
                return;
        return;
    }
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, (count + kChunkSize - 1) / kChunkSize));
    OrderedPool<Result> pool(count, workers, work, setUpWorker);
    for (std::size_t chunk = 0; chunk < pool.Chunks(); ++chunk) {
        std::vector<Result> results = pool.TakeChunk(chunk);
        for (std::size_t k = 0; k < results.size(); ++k)
            if (!take(chunk * kChunkSize + k, std::move(results[k]))) {
                pool.Stop();
                return;
            }
    }
}

}  // namespace quorvel::os
