// What the gathering asks of the file system: the scan of one directory, the
// read of one userinfo.txt, and the walk over the users' files. One source
// for POSIX systems and one for Windows implement it.
#pragma once

#include "walk_types.h"

#include <string>
#include <vector>

namespace quorvel::os {

// Appends the visible subfolders of `dir` (which ends in the separator), in
// the order the directory gives them; an entry whose attributes cannot be
// read is left out and told to `callbacks.failed`.
FileStatus ListVisibleSubfolders(const std::string& dir, std::vector<std::string>& names,
                                 const WalkCallbacks& callbacks, const WalkOptions& options);
// The same, each name handed to `callbacks.listed` only.
FileStatus StreamVisibleSubfolders(const std::string& dir, const WalkCallbacks& callbacks, const WalkOptions& options);

// The value of BACKUPSETTING in section USERS.CFG of the file at `path`.
// Only a regular file is read, and opening never blocks.
std::string ReadSettingFile(const std::string& path, FileStatus& status);

// Hands to `sink`, in list order, the non-empty backup setting of every
// selected user folder of InboxesDir (which ends in the separator), and to
// `callbacks.failed` each userinfo.txt that exists but cannot be read.
FileStatus WalkUserInfoFiles(const std::string& InboxesDir, const std::vector<std::string>& names,
                             const std::vector<bool>& selected, const LineSink& sink,
                             const WalkCallbacks& callbacks, const WalkOptions& options);

// The same for every visible subfolder of InboxesDir, as ListVisibleSubfolders
// lists them, with the failures of both told in the directory's order; the
// result is the scan's. Where the scan judges its entries on workers, each
// folder's file is read by the worker that found it visible, while the
// directory is still being read, and no list of the folders is held.
FileStatus WalkEveryUserInfoFile(const std::string& InboxesDir, const LineSink& sink,
                                 const WalkCallbacks& callbacks, const WalkOptions& options);

}  // namespace quorvel::os
