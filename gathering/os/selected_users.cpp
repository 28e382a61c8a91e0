#include "selected_users.h"

#include <algorithm>
#include <cerrno>

#include "progress_ticker.h"
#include "run_in_order.h"
#include "worker_plan.h"
#include "worker_system.h"

namespace quorvel::os {
namespace {

bool DescriptorsRanOut(const FileStatus& status)
{
    return status.failure == FileStatus::Failure::CannotOpen && (status.error == EMFILE || status.error == ENFILE);
}

}  // namespace

void HandOnUserRead(const std::string& InboxesDir, const std::string& folder, UserRead result,
                    const std::function<UserRead(const std::string& folder)>& read, const LineSink& sink,
                    const WalkCallbacks& callbacks, const std::stop_token& stop)
{
    if (DescriptorsRanOut(result.status) && !stop.stop_requested())
        result = read(folder);  // once more here, with fewer files open than among the workers
    if (!result.status.ok() && callbacks.failed)
        callbacks.failed({folder, InboxesDir + result.what, result.status});
    if (!result.value.empty())
        sink(std::move(result.value));
}

void ReadSelectedUsers(const std::string& InboxesDir, const std::vector<std::string>& names,
                       const std::vector<bool>& selected, WorkerPlan plan,
                       const std::function<UserRead(const std::string& folder)>& read, const LineSink& sink,
                       const WalkCallbacks& callbacks, const std::stop_token& stop)
{
    // Unselected entries go through the pool too, at no cost: a list of the
    // selected ones would be one more thing held for every user.
    const std::size_t count = std::min(names.size(), selected.size());
    ProgressTicker ticker(callbacks.progress);
    std::size_t workers = RunInOrder<UserRead>(
        count, plan, [&, read](std::size_t i) { return selected[i] ? read(names[i]) : UserRead(); },
        [&](std::size_t i, UserRead result) {
            if (selected[i])
                HandOnUserRead(InboxesDir, names[i], std::move(result), read, sink, callbacks, stop);
            ticker.Tick();
        },
        SetUpWorker, stop);
    if (callbacks.workersRan)
        callbacks.workersRan(workers);
}

}  // namespace quorvel::os
