// The threads no one waits for: each is joined once it has returned, by a
// thread other than itself, however it returns and whatever it lets go.
#include "loose_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine, or Wine; a thread that returns at once
// is joined long before.
constexpr auto kJoinTimeout = 30s;

bool JoinedDownTo(LooseThreads& threads, std::size_t left)
{
    const auto deadline = std::chrono::steady_clock::now() + kJoinTimeout;
    while (threads.Unjoined() != left) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(LooseThreads, EachIsJoinedOnceItHasReturned)
{
    LooseThreads threads;
    for (int started = 0; started < 20; ++started)
        threads.Start([] {});
    EXPECT_TRUE(JoinedDownTo(threads, 0)) << threads.Unjoined() << " threads not joined";
}

// A thread blocked for ever, as in a call of a stalled share, holds no
// other back, and is joined once it returns.
TEST(LooseThreads, OneThatHangsHoldsNoOtherBack)
{
    LooseThreads threads;
    std::promise<void> gate;
    threads.Start([opened = gate.get_future()] { opened.wait(); });
    for (int started = 0; started < 5; ++started)
        threads.Start([] {});
    EXPECT_TRUE(JoinedDownTo(threads, 1));
    gate.set_value();
    EXPECT_TRUE(JoinedDownTo(threads, 0));
}

// A thread's last owner of something that starts a thread once let go: a
// walk's, say, whose window has gone.
class StartsAThreadWhenLetGo {
public:
    StartsAThreadWhenLetGo(LooseThreads& threads, std::atomic<int>& started) : threads_(threads), started_(started) {}
    StartsAThreadWhenLetGo(const StartsAThreadWhenLetGo&) = delete;
    StartsAThreadWhenLetGo& operator=(const StartsAThreadWhenLetGo&) = delete;
    ~StartsAThreadWhenLetGo()
    {
        threads_.Start([] {});
        ++started_;
    }

private:
    LooseThreads& threads_;
    std::atomic<int>& started_;
};

// What a thread owns is let go on it, and a destructor there that starts a
// thread must not meet that very thread as returned and join it from
// itself (EDEADLK, std::terminate).
TEST(LooseThreads, WhatAThreadLetsGoOnItsWayOutMayStartAnother)
{
    constexpr int kThreads = 20;
    std::atomic<int> startedOnTheWayOut{0};
    LooseThreads threads;
    for (int started = 0; started < kThreads; ++started) {
        auto lastOwner = std::make_shared<StartsAThreadWhenLetGo>(threads, startedOnTheWayOut);
        threads.Start([lastOwner = std::move(lastOwner)] {});
    }
    EXPECT_TRUE(JoinedDownTo(threads, 0));
    EXPECT_EQ(startedOnTheWayOut, kThreads);
}

}  // namespace
