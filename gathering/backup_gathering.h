// Backup gathering: the user folders of an Inboxes directory and the backup
// settings of a selection of them. Plain C++, no window library: the windows,
// the command line, the tests and the benchmarks all go through here.
//
// Names and values are bytes exactly as the file system and the files hold
// them: on POSIX systems the file system's own bytes, on Windows UTF-8.
// Nothing here converts them; the display library shows them as text.
#pragma once

#include "os/file_system_types.h"

#include <string>
#include <vector>

namespace quorvel {

// Makes InboxesDir end in the path separator, then appends to `names` the
// visible subfolders of that directory, in the order the directory gives
// them. Hidden and system entries, plain files and "." and ".." are left out.
// A directory that cannot be opened lists nothing and says why.
FileStatus ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                           const WalkProgress& progress = {});

// The value of BACKUPSETTING in section USERS.CFG of the file at `path`; the
// empty text when the file, the section or the key is absent or unreadable,
// with `status` saying which.
std::string ReadBackupSetting(const std::string& path);
std::string ReadBackupSetting(const std::string& path, FileStatus& status);

// Appends to `lines`, in list order, the non-empty backup setting of every
// selected user: `selected[i]` says whether `names[i]` is selected.
// InboxesDir is as ListUserFolders left it.
void CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                           const std::vector<bool>& selected, std::vector<std::string>& lines,
                           const WalkProgress& progress = {});

// The same, handing each line to `sink` as soon as it is read, for callers
// that pass the lines on and need not hold them all.
void StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                          const std::vector<bool>& selected, const LineSink& sink,
                          const WalkProgress& progress = {});

// How many files the scan and the collection read at once: 0, the default,
// lets each walk choose from the cores and the file system (more where each
// call waits for the network); 1 reads them one after the other. The results
// and their order are the same whatever the number.
void SetReadJobs(unsigned jobs);

}  // namespace quorvel
