// Reports a walk's progress every so many entries, so that a long walk can be
// shown and stopped without a call for every entry.
#pragma once

#include "file_system_types.h"

#include <cstddef>

namespace quorvel::os {

class ProgressTicker {
public:
    explicit ProgressTicker(const WalkProgress& progress) : progress_(progress) {}

    // Counts one more entry done; false when the walk must stop.
    bool Tick() { return !progress_ || ++done_ % kInterval != 0 || progress_(done_); }

private:
    // Often enough to keep a window painted, rarely enough to cost nothing.
    static constexpr std::size_t kInterval = 256;

    const WalkProgress& progress_;
    std::size_t done_ = 0;
};

}  // namespace quorvel::os
