// Backup gathering: the user folders of an Inboxes directory and the backup
// settings of a selection of them. Plain C++, no window library: the windows,
// the command line, the tests and the benchmarks all go through here.
//
// Names and values are bytes exactly as the file system and the files hold
// them; nothing here converts them (see display_text.h for showing them).
#pragma once

#include "backup_setting_reader.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The path separator InboxesDir ends in, and that joins a user's path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline constexpr const char* kUserInfoFileName = "userinfo.txt";

// Called now and then during a long walk with the number of entries done so
// far; returning false stops the walk, keeping what it had found.
using WalkProgress = std::function<bool(std::size_t done)>;

// Makes InboxesDir end in the path separator, then appends to `names` the
// visible subfolders of that directory, in the order the directory gives
// them. Hidden and system entries, plain files and "." and ".." are left out.
// Returns false (and lists nothing) when the directory cannot be opened;
// `openError` then holds the errno when given.
bool ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                     const WalkProgress& progress = {}, int* openError = nullptr);

// Appends to `lines`, in list order, the non-empty backup setting of every
// selected user: `selected[i]` says whether `names[i]` is selected.
// InboxesDir is as ListUserFolders left it.
void CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                           const std::vector<bool>& selected, std::vector<std::string>& lines,
                           const WalkProgress& progress = {});

// The same, handing each line to `sink` as soon as it is read, for callers
// that pass the lines on and need not hold them all.
using LineSink = std::function<void(std::string line)>;
void StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                          const std::vector<bool>& selected, const LineSink& sink,
                          const WalkProgress& progress = {});

// The path of a user's userinfo.txt.
std::string UserInfoPath(const std::string& InboxesDir, const std::string& name);

// How many entries pass between two calls of a WalkProgress.
inline constexpr std::size_t kProgressInterval = 256;

}  // namespace quorvel
