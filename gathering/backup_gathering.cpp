#include "backup_gathering.h"

#include "file_system.h"

namespace quorvel {

FileStatus ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                           const WalkProgress& progress)
{
    // The restore and the next opening of the chooser build on this form.
    if (InboxesDir.empty() || InboxesDir.back() != kPathSeparator)
        InboxesDir += kPathSeparator;
    return os::ListVisibleSubfolders(InboxesDir, names, progress);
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

void StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                          const std::vector<bool>& selected, const LineSink& sink,
                          const WalkProgress& progress)
{
    os::WalkUserInfoFiles(InboxesDir, names, selected, sink, progress);
}

void CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                           const std::vector<bool>& selected, std::vector<std::string>& lines,
                           const WalkProgress& progress)
{
    StreamBackupSettings(InboxesDir, names, selected,
                         [&lines](std::string line) { lines.push_back(std::move(line)); }, progress);
}

void SetReadJobs(unsigned jobs) { os::SetJobs(jobs); }

}  // namespace quorvel
