#include "backup_gathering.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Resolves InboxesDir once for the whole walk; each user's file is then
// opened relative to it.
class InboxesHandle {
public:
    explicit InboxesHandle(const std::string& InboxesDir)
        : fd_(::open(InboxesDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~InboxesHandle() { if (fd_ >= 0) ::close(fd_); }
    InboxesHandle(const InboxesHandle&) = delete;
    InboxesHandle& operator=(const InboxesHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string UserInfoPath(const std::string& InboxesDir, const std::string& name)
{
    return InboxesDir + name + kPathSeparator + kUserInfoFileName;
}

void StreamBackupSettings(const std::string& InboxesDir, const std::vector<std::string>& names,
                          const std::vector<bool>& selected, const LineSink& sink,
                          const WalkProgress& progress)
{
    InboxesHandle inboxes(InboxesDir);
    if (inboxes.get() < 0)
        return;  // no folder under it can be read either
    std::string relative;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (progress && i % kProgressInterval == 0 && i != 0 && !progress(i))
            return;
        if (i >= selected.size() || !selected[i])
            continue;
        relative.assign(names[i]).append(1, kPathSeparator).append(kUserInfoFileName);
        std::string value = ReadBackupSettingAt(inboxes.get(), relative.c_str());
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
