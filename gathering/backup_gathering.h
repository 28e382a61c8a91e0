// Backup gathering: the user folders of an Inboxes directory and the backup
// settings of a selection of them. Plain C++, no window library: the windows,
// the command line, the tests and the benchmarks all go through here.
//
// Names and values are bytes exactly as the file system and the files hold
// them: on POSIX systems the file system's own bytes, on Windows UTF-8.
// Nothing here converts them; the display library shows them as text.
#pragma once

#include "walk_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Readies the process for walks on many workers: each program calls it
// once at its start, before any thread of its own.
void PrepareProcessForWalks(WalksOfTheProcess walks);

// Makes InboxesDir end in the path separator, as the restore and the next
// opening of the chooser expect it; a root keeps its one separator.
void EndWithSeparator(std::string& InboxesDir);

// Makes InboxesDir end in the path separator, then appends to `names` the
// visible subfolders of that directory, in the order the directory gives
// them. Hidden and system entries, plain files and "." and ".." are left out.
// A directory that cannot be opened lists nothing, and one whose reading
// fails midway keeps what it listed; the result says why. An entry whose
// attributes cannot be read is left out (it may be hidden) and told to
// `callbacks.failed`.
FileStatus ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                           const WalkCallbacks& callbacks = {}, const WalkOptions& options = {});
// The same, but each name goes to `callbacks.listed` only, as soon as its
// place in the order is known, and no list of the names is held.
FileStatus StreamUserFolders(std::string& InboxesDir, const WalkCallbacks& callbacks,
                             const WalkOptions& options = {});

// The value of BACKUPSETTING in section USERS.CFG of the file at `path`; the
// empty text when the file, the section or the key is absent or unreadable,
// with `status` saying which.
std::string ReadBackupSetting(const std::string& path);
std::string ReadBackupSetting(const std::string& path, FileStatus& status);

// Appends to `lines`, in list order, the non-empty backup setting of every
// selected user: `selected[i]` says whether `names[i]` is selected.
// InboxesDir is as ListUserFolders left it. A missing userinfo.txt, one
// that is no regular file, and an absent section, key or value give no line
// and no word; a file that exists but cannot be read, or is cut short, is
// told to `callbacks.failed`. The result says whether InboxesDir itself
// could be opened.
FileStatus CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                                 const std::vector<bool>& selected, std::vector<std::string>& lines,
                                 const WalkCallbacks& callbacks = {}, const WalkOptions& options = {});

// The same, handing each line to `sink` as soon as it is read, for callers
// that pass the lines on and need not hold them all. An exception thrown by
// `sink` stops the walk and passes to the caller.
FileStatus StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                                const std::vector<bool>& selected, const LineSink& sink,
                                const WalkCallbacks& callbacks = {}, const WalkOptions& options = {});

// The backup setting of every user of InboxesDir, handed to `sink` as
// ListUserFolders and StreamBackupSettings would give them one after the
// other, with the failures of both told to `callbacks.failed` in list order;
// but each user's file is read as soon as the scan finds the folder, while
// the directory is still being read, and no list of the users is held. The
// result is the scan's. Makes InboxesDir end in the path separator.
FileStatus StreamAllBackupSettings(std::string& InboxesDir, const LineSink& sink,
                                   const WalkCallbacks& callbacks = {}, const WalkOptions& options = {});

#ifdef _WIN32
// The form of a path for the wide Windows API that reaches past MAX_PATH and
// takes names as they are (\\?\C:\..., \\?\UNC\server\share\...), as the
// scan and the read use it: relative paths made absolute, "." and ".."
// resolved, no trailing dot or blank of a name lost.
std::wstring ExtendedLengthPath(std::wstring_view path);
#endif

}  // namespace quorvel
