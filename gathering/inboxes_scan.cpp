#include "backup_gathering.h"
#include "setting_files.h"

namespace quorvel {

bool ListUserFolders(std::string& InboxesDir, std::vector<std::string>& names,
                     const WalkProgress& progress, int* openError)
{
    // The restore and the next opening of the chooser build on this form.
    if (InboxesDir.empty() || InboxesDir.back() != kPathSeparator)
        InboxesDir += kPathSeparator;
    return ListVisibleSubfolders(InboxesDir, names, progress, openError);
}

}  // namespace quorvel
