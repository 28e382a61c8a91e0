// The read of one user's userinfo.txt on a POSIX file system, for the walks
// that find the users as they go.
#pragma once

#include "descriptor_retry_posix.h"
#include "selected_users.h"

#include <stop_token>
#include <string>

namespace quorvel::os {

// The backup setting in `folder` of the Inboxes open as `inboxesFd`, its
// userinfo.txt found in any letter case; `remote` where every lookup is a
// round trip to a share. Once `stop` is requested no further call is made,
// and what the read gave is to be dropped. Its opens go through `retry`,
// the calling thread's.
UserRead ReadUserSetting(int inboxesFd, const std::string& folder, bool remote, const std::stop_token& stop,
                         DescriptorRetry& retry);

}  // namespace quorvel::os
