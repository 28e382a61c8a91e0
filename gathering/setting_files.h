// What the gathering asks of the file system, with one implementation for
// POSIX systems and one for Windows.
#pragma once

#include "backup_gathering.h"

#include <string>
#include <vector>

namespace quorvel {

// Appends the visible subfolders of `dir` (which ends in the separator).
bool ListVisibleSubfolders(const std::string& dir, std::vector<std::string>& names,
                           const WalkProgress& progress, int* openError);

// The userinfo.txt files under one Inboxes directory, read one after the
// other.
class UserInfoFiles {
public:
    explicit UserInfoFiles(const std::string& InboxesDir);
    ~UserInfoFiles();
    UserInfoFiles(const UserInfoFiles&) = delete;
    UserInfoFiles& operator=(const UserInfoFiles&) = delete;

    // The backup setting of the user folder `folder`.
    std::string ReadBackupSetting(const std::string& folder);

private:
#ifdef _WIN32
    std::string inboxesDir_;
#else
    int dirFd_;  // resolved once; each user's file is opened relative to it
    std::string relative_;
#endif
};

}  // namespace quorvel
