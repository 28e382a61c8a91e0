/*
 * Puts a thin set of free functions in front of the platform layer in os::, which does the walking
 * and reading. The functions that take InboxesDir by non-const reference complete it with a
 * separator before the walk; those that take it const pass it on as it stands. A caller that lists
 * folders and then reads a selection of them must therefore keep the path as the listing left it.
 */
#include "backup_gathering.h"

#include "file_system.h"
#include "worker_system.h"
#ifdef _WIN32
#include "wide_text.h"
#endif

namespace quorvel {

void PrepareProcessForWalks(WalksOfTheProcess walks) { os::PrepareProcessForWalks(walks); }

void EndWithSeparator(std::string& InboxesDir)
{
    // The test for an empty text comes first because back() on an empty string is undefined. With
    // '/' as the separator, "/srv/in" becomes "/srv/in/", while "/" stays as it is.
    if (InboxesDir.empty() || InboxesDir.back() != kPathSeparator)
        InboxesDir += kPathSeparator;
}

FileStatus ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                           const WalkCallbacks& callbacks, const WalkOptions& options)
{
    // Done before the walk, so the caller's path is changed even when the walk then fails.
    EndWithSeparator(InboxesDir);
    return os::ListVisibleSubfolders(InboxesDir, names, callbacks, options);
}

FileStatus StreamUserFolders(std::string& InboxesDir, const WalkCallbacks& callbacks, const WalkOptions& options)
{
    EndWithSeparator(InboxesDir);
    return os::StreamVisibleSubfolders(InboxesDir, callbacks, options);
}

std::string ReadBackupSetting(const std::string& path)
{
    FileStatus ignored;
    return ReadBackupSetting(path, ignored);
}

std::string ReadBackupSetting(const std::string& path, FileStatus& status)
{
    return os::ReadSettingFile(path, status);
}

FileStatus StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                                const std::vector<bool>& selected, const LineSink& sink,
                                const WalkCallbacks& callbacks, const WalkOptions& options)
{
    return os::WalkUserInfoFiles(InboxesDir, names, selected, sink, callbacks, options);
}

FileStatus CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                                 const std::vector<bool>& selected, std::vector<std::string>& lines,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    // Each line is taken by value so that it can be moved into the list; what the list held before
    // stays in front.
    return StreamBackupSettings(InboxesDir, names, selected,
                                [&lines](std::string line) { lines.push_back(std::move(line)); }, callbacks, options);
}

FileStatus StreamAllBackupSettings(std::string& InboxesDir, const LineSink& sink, const WalkCallbacks& callbacks,
                                   const WalkOptions& options)
{
    EndWithSeparator(InboxesDir);
    return os::WalkEveryUserInfoFile(InboxesDir, sink, callbacks, options);
}

#ifdef _WIN32
std::wstring ExtendedLengthPath(std::wstring_view path) { return os::ExtendedLengthPath(path); }
#endif

}  // namespace quorvel
