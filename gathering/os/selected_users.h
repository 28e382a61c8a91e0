// The walk over the selected users that both systems' sources share: which
// users, on how many workers, and the lines and failures handed on in list
// order.
#pragma once

#include "walk_types.h"
#include "worker_plan.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvel::os {

// What reading one user's userinfo.txt gave.
struct UserRead {
    std::string value;
    // Not ok only for a file that exists but could not be read, or a folder
    // that could not be searched for it: never for one that is simply absent.
    FileStatus status;
    std::string what;  // then: what could not be read, relative to InboxesDir
};

// Hands one user's read on, on the calling thread, as the walks over the
// users do: a read that found no descriptor free among the workers is tried
// once more with `read`, a failure goes to `callbacks.failed`, a non-empty
// value to `sink`.
void HandOnUserRead(const std::string& InboxesDir, const std::string& folder, UserRead result,
                    const std::function<UserRead(const std::string& folder)>& read, const LineSink& sink,
                    const WalkCallbacks& callbacks, const std::stop_token& stop);

// Reads the backup setting of each selected user with `read(folder)` on
// the workers of `plan`, each with a copy of `read` of its own, and hands the non-empty ones to `sink` and the
// failures to `callbacks.failed`, all in list order, until `stop`.
void ReadSelectedUsers(const std::string& InboxesDir, const std::vector<std::string>& names,
                       const std::vector<bool>& selected, WorkerPlan plan,
                       const std::function<UserRead(const std::string& folder)>& read, const LineSink& sink,
                       const WalkCallbacks& callbacks, const std::stop_token& stop);

}  // namespace quorvel::os
