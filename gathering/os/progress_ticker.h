// Reports a walk's progress after every entry it counts, so that a long
// walk can be shown, and what it has handed on matched to its count.
#pragma once

#include "walk_types.h"

#include <cstddef>

namespace quorvel::os {

class ProgressTicker {
public:
    explicit ProgressTicker(const WalkProgress& progress) : progress_(progress) {}

    // Counts one more entry done.
    void Tick()
    {
        ++done_;
        if (progress_)
            progress_(done_);
    }

private:
    const WalkProgress& progress_;
    std::size_t done_ = 0;
};

}  // namespace quorvel::os
