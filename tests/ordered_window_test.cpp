// The ordered window: what runs ahead of the caller and what a reading
// holds stay bounded however long the list.
#include "pool_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <vector>
#include <type_traits>

namespace quorvel::os {
namespace {

using Window = OrderedWindow<std::size_t, pool::CountedEntries>;

// Claims pieces for one worker until the window is full; their claims.
std::vector<Window::Claim> ClaimUntilFull(Window& window)
{
    std::vector<Window::Claim> claims;
    while (window.Claimable())
        claims.push_back(window.ClaimPiece(1, 0ns));
    return claims;
}

// Results delivered last to first are handed on first to last, none before
// the first piece came, and no more than the window's entries are claimed
// ahead of the one handed on next.
TEST(OrderedWindow, HandsOnInEntryOrderWhateverOrderTheyCameIn)
{
    Window window(pool::CountedEntries(10000), 4);
    std::vector<Window::Claim> claims = ClaimUntilFull(window);
    std::size_t claimed = 0;
    for (const auto& claim : claims)
        claimed += claim.size;
    EXPECT_EQ(claimed, kWindowEntries);
    std::vector<Window::Piece> pieces;
    for (auto claim = claims.rbegin(); claim != claims.rend(); ++claim) {
        EXPECT_FALSE(window.NextReady());
        EXPECT_FALSE(window.Take(pieces, claims.size()));
        std::vector<std::size_t> results(claim->size);
        std::iota(results.begin(), results.end(), claim->at);
        EXPECT_EQ(window.Deliver(*claim, results), claim + 1 == claims.rend());
    }
    ASSERT_TRUE(window.Take(pieces, claims.size()));
    std::size_t next = 0;
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece.first, next);
        for (std::size_t result : piece.results)
            EXPECT_EQ(result, next++);
    }
    EXPECT_EQ(next, kWindowEntries);
    EXPECT_TRUE(window.Claimable());  // room again for as many
    EXPECT_FALSE(window.AllHandedOn());
}

// Appended entries: claimed in order, a piece never spanning two batches;
// the end is known only once told, and every entry handed on ends the walk.
TEST(OrderedWindow, AppendedEntriesAreClaimedBatchByBatchUntilTheEnd)
{
    OrderedWindow<int, pool::AppendedEntries<int>> window(pool::AppendedEntries<int>(), 4);
    for (std::vector<int> batch : {std::vector {0, 1, 2}, std::vector {3, 4}}) {
        window.Append(batch);
        EXPECT_TRUE(batch.empty());  // taken over, not copied
    }
    std::size_t claimed = 0;
    while (window.Claimable()) {
        auto claim = window.ClaimPiece(1, 0ns);
        EXPECT_EQ(*claim.at, int(claimed));
        EXPECT_TRUE(claimed >= 3 || claimed + claim.size <= 3) << "a piece from " << claimed;
        claimed += claim.size;
        std::vector<int> results(claim.size);
        window.Deliver(claim, results);
    }
    EXPECT_EQ(claimed, 5u);
    EXPECT_FALSE(window.AllClaimed());
    window.End();
    EXPECT_TRUE(window.AllClaimed());
    std::vector<decltype(window)::Piece> pieces;
    EXPECT_TRUE(window.Take(pieces, 1));
    EXPECT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(window.AllHandedOn());
    EXPECT_TRUE(window.Take(pieces, 100));
    EXPECT_TRUE(window.AllHandedOn());
}

TEST(OrderedWindow, TheWindowBoundsTheEntriesBegunAheadOfTheCaller)
{
    for (WorkerPlan plan : {WorkerPlan::Fixed(16), WorkerPlan::FollowingTheWaits(false)}) {
        Race race = RaceTheCaller(plan, 6000, 0us, 10us);
        // A few thousand results held, where a serial walk holds one.
        EXPECT_LE(race.mostAhead, 4096u) << "plan " << plan;
        EXPECT_GE(race.mostAhead, 1024u) << "plan " << plan;  // the window did fill
    }
}

// A reading faster than the walk waits a few windows ahead of it, so that
// what was read and not yet handed on stays bounded however long the
// directory; without a thread of its own it reads on to the end.
TEST(OrderedWindowWhileReading, AFastReadingWaitsAFewWindowsAheadOfTheWalk)
{
    constexpr std::size_t kCount = 100000, kPerRead = 512;
    auto walk = [&](auto threadType, WorkerPlan plan) {
        using Thread = typename decltype(threadType)::type;
        std::atomic<std::size_t> read {0};
        std::size_t mostAhead = 0;
        RunInOrderWhileReading<std::size_t, int, Thread>(
            [&](const std::function<bool(std::size_t)>& append) {
                for (std::size_t k = 0; k < kPerRead && read < kCount; ++k)
                    append(read++);
                return read < kCount;
            },
            [](const std::size_t&) { return 0; },
            [&](std::size_t i, std::size_t, int) {
                mostAhead = std::max(mostAhead, read - i);
                if (i % 64 == 0)
                    std::this_thread::sleep_for(10us);  // slower than the reading
            },
            plan);
        return mostAhead;
    };
    // Ahead of the entry being taken: a window handed on at once, the
    // read-ahead, the read that reached it and the one under way.
    constexpr std::size_t kMostAhead = kWindowEntries + kReadAheadEntries + 2 * kPerRead;
    for (WorkerPlan plan : {WorkerPlan::Fixed(8), WorkerPlan::FollowingTheWaits(false)})
        EXPECT_LE(walk(std::type_identity<std::thread>(), plan), kMostAhead) << plan;
    LimitedThread::allowed = 8;  // the workers, and none for the reading
    EXPECT_EQ(walk(std::type_identity<LimitedThread>(), WorkerPlan::Fixed(8)), kCount);
}

}  // namespace
}  // namespace quorvel::os
