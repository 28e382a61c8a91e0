// The entries of one folder, for browsing: every entry as the system lists
// it, hidden ones too, each as a folder or a file.
#pragma once

#include "native_name.h"

#include <functional>

namespace quorvel::browse {

// Asked before each call of the file system; false ends the reading
// before the next.
using StillWanted = std::function<bool()>;
// Receives one entry's name, ended by a zero, and whether it is a folder.
using EntrySink = std::function<void(const NativeChar* name, bool isFolder)>;

// What became of a reading: `dir` proved no folder (or the reading was let
// go before it could tell), a folder whose entries cannot be read at all,
// or a folder read, to its end or until an error cut it short.
enum class FolderRead { NotAFolder, Unreadable, Read };

// Hands each entry of the folder at `dir` (absolute; on Windows in its
// separators, of any length, UNC too) to `sink` in the system's order,
// "." and ".." aside: a link as what it points to, a dangling one as a file.
// A folder whose reading fails midway gives what was read before the error.
FolderRead ReadFolderEntries(const NativeString& dir, const StillWanted& stillWanted, const EntrySink& sink);

}  // namespace quorvel::browse
