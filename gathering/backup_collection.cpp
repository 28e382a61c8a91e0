/*
 * Walks the names in list order, reads the setting of each selected one through a single
 * UserInfoFiles object and hands non-empty values to a sink. Collecting is the same walk with a
 * sink that appends to a vector.
 */
#include "backup_gathering.h"
#include "setting_files.h"

namespace quorvel {

std::string UserInfoPath(const std::string& InboxesDir, const std::string& name)
{
    // No separator is put before `name`, so InboxesDir must already end in one.
    return InboxesDir + name + kPathSeparator + kUserInfoFileName;
}

void StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                          const std::vector<bool>& selected, const LineSink& sink,
                          const WalkProgress& progress)
{
    UserInfoFiles files(InboxesDir);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Unselected names count towards the interval too; a false answer ends the walk, and lines
        // already handed over stand.
        if (progress && i % kProgressInterval == 0 && i != 0 && !progress(i))
            return;
        // Names past the end of `selected` count as not selected.
        if (i >= selected.size() || !selected[i])
            continue;
        std::string value = files.ReadBackupSetting(names[i]);
        if (!value.empty())
            sink(std::move(value));
    }
}

void CollectBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                           const std::vector<bool>& selected, std::vector<std::string>& lines,
                           const WalkProgress& progress)
{
    StreamBackupSettings(InboxesDir, names, selected,
                         [&lines](std::string line) { lines.push_back(std::move(line)); }, progress);
}

}  // namespace quorvel
