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

// Hands each entry of the folder at `dir` (absolute; on Windows in its
// separators, of any length, UNC too) to `sink` in the system's order,
// "." and ".." aside: a link as what it points to, a dangling one as a file.
// Returns whether `dir` is a folder at all, however little of it could be
// read; a folder that cannot be read gives what was read before the error,
// often nothing.
bool ReadFolderEntries(const NativeString& dir, const StillWanted& stillWanted, const EntrySink& sink);

}  // namespace quorvel::browse
