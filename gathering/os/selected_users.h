// The walk over the selected users that both systems' sources share: which
// users, on how many workers, and the lines handed on in list order.
#pragma once

#include "file_system_types.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::os {

// Reads the backup setting of each selected user with `read(folder)` on
// `jobs` workers, and hands the non-empty ones to `sink` in list order.
void ReadSelectedUsers(const std::vector<std::string>& names, const std::vector<bool>& selected, unsigned jobs,
                       const std::function<std::string(const std::string& folder)>& read, const LineSink& sink,
                       const WalkProgress& progress);

}  // namespace quorvel::os
