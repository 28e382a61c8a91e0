#include "selected_users.h"

#include "jobs.h"
#include "ordered_pool.h"
#include "progress_ticker.h"

namespace quorvel::os {

void ReadSelectedUsers(const std::vector<std::string>& names, const std::vector<bool>& selected, unsigned jobs,
                       const std::function<std::string(const std::string& folder)>& read, const LineSink& sink,
                       const WalkProgress& progress)
{
    std::vector<std::size_t> users;
    for (std::size_t i = 0; i < names.size() && i < selected.size(); ++i)
        if (selected[i])
            users.push_back(i);
    // The progress counts the list's entries, the unselected ones too.
    ProgressTicker ticker(progress);
    RunInOrder<std::string>(
        users.size(), jobs, [&](std::size_t k) { return read(names[users[k]]); },
        [&](std::size_t k, std::string value) {
            if (!value.empty())
                sink(std::move(value));
            return ticker.Reach(users[k] + 1);
        },
        SetUpWorker);
}

}  // namespace quorvel::os
