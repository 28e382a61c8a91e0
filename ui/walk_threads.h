// A count of walk threads that have not returned yet, which a window and
// the program can look at.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

// The walk threads of one owner (a window, the program) not yet returned,
// cancelled ones included. Copies share the count, and it lives as long as
// the last thread counted in it: a walk let go may return after its window.
class WalkThreads {
public:
    int Running() const { return running_->load(); }

    // Counts one thread for as long as it lives.
    class Counted {
    public:
        explicit Counted(std::shared_ptr<std::atomic<int>> running) : running_(std::move(running)) { ++*running_; }
        Counted(Counted&& other) noexcept = default;
        Counted& operator=(Counted&&) = delete;
        ~Counted()
        {
            if (running_)
                --*running_;
        }

    private:
        std::shared_ptr<std::atomic<int>> running_;
    };
    Counted Count() const { return Counted(running_); }

private:
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};
