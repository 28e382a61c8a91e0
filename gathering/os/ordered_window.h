// The window of a walk spread over workers: the entries, and the pieces of
// them that run ahead of the one handed on next, each with a slot for its
// results, so that results delivered in any order are handed on in entry
// order and what is held at any time stays bounded however long the list.
// It keeps no lock: the pool that drives it holds one around every call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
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
// Entries that a reading of its own may have read ahead of the one handed
// on next: a directory read faster than its entries are judged is not held
// whole.
inline constexpr std::size_t kReadAheadEntries = 4 * kWindowEntries;

namespace pool {

// The entries 0..count of a list known before the work starts, each reached
// by its index.
class CountedEntries {
public:
    using Cursor = std::size_t;
    static constexpr bool kAppended = false;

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

// Entries appended while the workers run, each batch kept as a block of
// its own that never moves: a worker reads its entries while more are
// appended, a batch joins without a copy, and the blocks handed on are let
// go.
template <typename Entry>
class AppendedEntries {
public:
    using Cursor = Entry*;
    static constexpr bool kAppended = true;

    std::size_t Known() const { return known_; }
    bool Ended() const { return ended_; }
    // The entries from `first` on that one cursor reaches: the rest of its block.
    std::size_t Reach(std::size_t first) const
    {
        const Block& block = BlockOf(first);
        return block.first + block.entries.size() - first;
    }
    Cursor At(std::size_t first)
    {
        Block& block = BlockOf(first);
        return block.entries.data() + (first - block.first);
    }
    // Entries before `first` are no longer needed.
    void Release(std::size_t first)
    {
        while (!blocks_.empty() && blocks_.front().first + blocks_.front().entries.size() <= first)
            blocks_.pop_front();
    }

    void Append(std::vector<Entry>& batch)
    {
        std::size_t size = batch.size();
        blocks_.push_back({known_, std::exchange(batch, {})});
        known_ += size;
    }
    void End() { ended_ = true; }

private:
    struct Block {
        std::size_t first;
        std::vector<Entry> entries;
    };

    // The block that holds entry `first`.
    const Block& BlockOf(std::size_t first) const
    {
        auto after = std::upper_bound(blocks_.begin(), blocks_.end(), first,
                                      [](std::size_t entry, const Block& block) { return entry < block.first; });
        return *(after - 1);
    }
    Block& BlockOf(std::size_t first) { return const_cast<Block&>(std::as_const(*this).BlockOf(first)); }

    std::deque<Block> blocks_;
    std::size_t known_ = 0;
    bool ended_ = false;
};

}  // namespace pool

// The pieces of the entries of `Source` (pool::CountedEntries or
// pool::AppendedEntries) claimed by workers, delivered and handed on.
template <typename Result, typename Source>
class OrderedWindow {
public:
    using Cursor = typename Source::Cursor;

    // The entries of a piece claimed by a worker.
    struct Claim {
        std::size_t piece = 0, size = 0;
        Cursor at {};
    };
    // The results of a piece as handed on, with where its entries are.
    struct Piece {
        std::size_t first = 0;
        Cursor at {};
        std::vector<Result> results;
    };

    // Room for `pieces` pieces ahead at least: as many as the workers may
    // hold at once, and some more.
    OrderedWindow(Source source, std::size_t pieces)
        : source_(std::move(source)), slots_(std::max(kLeastPieces, pieces))
    {
    }

    // A piece can be claimed now.
    bool Claimable() const { return RoomAhead() > 0 && nextEntry_ < source_.Known(); }
    // No more entries will come.
    bool EntriesEnded() const { return source_.Ended(); }
    // Every entry was claimed and no more will come.
    bool AllClaimed() const { return source_.Ended() && nextEntry_ >= source_.Known(); }
    // Every entry was handed on.
    bool AllHandedOn() const { return source_.Ended() && handedOn_ >= source_.Known(); }
    // The piece handed on next was delivered.
    bool NextReady() const { return NextSlot().ready; }
    // Entries not yet claimed, as far as they are known.
    std::size_t Unclaimed() const { return source_.Known() - nextEntry_; }
    // Entries known and not yet handed on.
    std::size_t NotHandedOn() const { return source_.Known() - handedOn_; }

    // The next piece, of a share of what is left for each of `workers`
    // workers, so that all of them keep busy to the end, within the window;
    // but never so few cheap entries that handing them out costs more than
    // their work (`entryTime` each), which matters most while entries are
    // still being read and few are known. Only when Claimable().
    Claim ClaimPiece(unsigned workers, std::chrono::nanoseconds entryTime)
    {
        std::size_t size = PieceSize(std::max(1u, workers), entryTime);
        Claim claim {nextPiece_++, size, source_.At(nextEntry_)};
        Slot& slot = slots_[claim.piece % slots_.size()];
        slot.at = claim.at;
        slot.size = claim.size;
        nextEntry_ += claim.size;
        return claim;
    }

    // The results of a claimed piece; true when it is the one handed on
    // next. `results` gets the slot's room back.
    bool Deliver(const Claim& claim, std::vector<Result>& results)
    {
        Slot& slot = slots_[claim.piece % slots_.size()];
        slot.results.swap(results);
        slot.ready = true;
        return claim.piece == takenPieces_;
    }

    // The results of up to `most` pieces delivered, in entry order; false
    // when none was. The entries of the pieces handed on before are let go.
    bool Take(std::vector<Piece>& pieces, std::size_t most)
    {
        pieces.clear();
        source_.Release(handedOn_);  // the caller is done with the pieces before
        for (Slot* slot = &NextSlot(); slot->ready && pieces.size() < most; slot = &NextSlot()) {
            Piece& piece = pieces.emplace_back();
            piece.first = handedOn_;
            piece.at = slot->at;
            piece.results = std::exchange(slot->results, {});  // no slot keeps room for results it no longer has
            slot->ready = false;
            ++takenPieces_;
            handedOn_ += slot->size;
        }
        return !pieces.empty();
    }

    // More entries (with pool::AppendedEntries), and their end.
    template <typename Batch>
    void Append(Batch& batch)
    {
        source_.Append(batch);
    }
    void End() { source_.End(); }

private:
    // Pieces that may run ahead at least, however small they are.
    static constexpr std::size_t kLeastPieces = 64;
    // The least work a piece of cheap entries holds: taking a piece and
    // waking a worker for it cost a few microseconds.
    static constexpr std::chrono::microseconds kShortestPiece {250};

    struct Slot {
        Cursor at {};
        std::size_t size = 0;
        std::vector<Result> results;
        bool ready = false;
    };

    Slot& NextSlot() { return slots_[takenPieces_ % slots_.size()]; }
    const Slot& NextSlot() const { return slots_[takenPieces_ % slots_.size()]; }

    std::size_t RoomAhead() const
    {
        if (nextPiece_ - takenPieces_ >= slots_.size())
            return 0;
        std::size_t ahead = nextEntry_ - handedOn_;
        return ahead < kWindowEntries ? kWindowEntries - ahead : 0;
    }

    std::size_t PieceSize(std::size_t workers, std::chrono::nanoseconds entryTime) const
    {
        std::size_t known = Unclaimed();
        std::size_t most = std::clamp<std::size_t>(kWindowEntries / (2 * workers), 1, kMostPerPiece);
        std::size_t least = entryTime.count() > 0 ? std::clamp<std::size_t>(kShortestPiece / entryTime, 1, kMostPerPiece)
                                                  : 1;
        std::size_t size = std::clamp(known / (2 * workers), std::min(least, most), std::max(least, most));
        return std::min({size, known, source_.Reach(nextEntry_), RoomAhead()});
    }

    Source source_;
    std::vector<Slot> slots_;
    std::size_t nextPiece_ = 0, takenPieces_ = 0, nextEntry_ = 0, handedOn_ = 0;
};

}  // namespace quorvel::os
