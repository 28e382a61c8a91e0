// Reports a walk's progress after every entry, so that a long walk can be
// shown and stopped, and what it has handed on matched to its count.
#pragma once

#include "walk_types.h"

#include <cstddef>

namespace quorvel::os {

class ProgressTicker {
public:
    explicit ProgressTicker(const WalkProgress& progress) : progress_(progress) {}

    // Counts one more entry done; false when the walk must stop.
    bool Tick() { return !progress_ || progress_(++done_); }
    // An entry passed over without counting it (the scan counts the folders
    // it lists), told all the same so that a stop is seen between them.
    bool Pass() { return !progress_ || progress_(done_); }

private:
    const WalkProgress& progress_;
    std::size_t done_ = 0;
};

}  // namespace quorvel::os
