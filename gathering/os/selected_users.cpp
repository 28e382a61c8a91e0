#include "selected_users.h"

#include <algorithm>

#include "jobs.h"
#include "ordered_pool.h"
#include "progress_ticker.h"

namespace quorvel::os {

void ReadSelectedUsers(const std::vector<std::string>& names, const std::vector<bool>& selected, unsigned jobs,
                       const std::function<std::string(const std::string& folder)>& read, const LineSink& sink,
                       const WalkProgress& progress)
{
    // Unselected entries go through the pool too, at no cost: a list of the
    // selected ones would be one more thing held for every user.
    const std::size_t count = std::min(names.size(), selected.size());
    ProgressTicker ticker(progress);
    RunInOrder<std::string>(
        count, jobs, [&](std::size_t i) { return selected[i] ? read(names[i]) : std::string(); },
        [&](std::size_t, std::string value) {
            if (!value.empty())
                sink(std::move(value));
            return ticker.Tick();
        },
        SetUpWorker);
}

}  // namespace quorvel::os
