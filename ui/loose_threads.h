// The threads that no one waits for: a walk let go, a volume that may never
// answer, a list freed away from the GUI thread. Each is held here until it
// has returned, then joined by the next thread that starts one or counts
// them, never by itself; none is detached once it may have returned. Under
// winpthreads (the MinGW builds) a detach that comes after the thread has
// returned, while it is still ending, gives its record to the next thread
// created as well: two threads then share one identity, and a join of one
// from the other fails with EDEADLK, or a thread starts with nothing to run.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class LooseThreads {
public:
    // The process's, never destroyed. At the program's end those returned
    // are joined and the others detached: a thread blocked for ever in a
    // call of a stalled share must not hold the end up.
    static LooseThreads& OfTheProcess();

    LooseThreads() = default;
    // Waits for every thread still running, and joins it.
    ~LooseThreads();
    LooseThreads(const LooseThreads&) = delete;
    LooseThreads& operator=(const LooseThreads&) = delete;

    // Runs `run` on a thread of its own, where what `run` owns is let go
    // too. Throws std::system_error where the system refuses the thread.
    template <typename Run>
    void Start(Run run)
    {
        JoinReturned();
        std::lock_guard lock(mutex_);
        const auto held = held_.emplace(held_.end());
        try {
            // The thread waits for the lock until it is held here.
            held->thread = std::thread([this, held, owned = std::optional<Run>(std::move(run))]() mutable {
                (*owned)();
                // While it still counts as running: a destructor that starts
                // a thread finds this one not returned, and leaves it be.
                owned.reset();
                MarkReturned(held);
            });
        } catch (...) {
            held_.erase(held);
            throw;
        }
    }
    // The threads started and not joined yet, once those that have
    // returned are joined.
    std::size_t Unjoined();

private:
    struct Held {
        std::thread thread;
        bool returned = false;
    };

    void MarkReturned(std::list<Held>::iterator held);
    void JoinReturned();
    void LetGoAtTheEnd();

    std::mutex mutex_;
    std::list<Held> held_;  // a thread marks its own as returned, so it stays where it is
    std::list<Held> letGo_;  // detached at the program's end
};
