// The Inboxes scan on a POSIX file system. A hidden entry is one whose name
// begins with "." or that the file system's DOS attributes mark hidden or
// system. The directory is read in its own order; the entries are then
// judged by a pool of workers, each with one attribute read, and listed in
// that same order.
#include "dos_attribute_source_posix.h"
#include "file_system.h"
#include "jobs.h"
#include "ordered_pool.h"
#include "posix_handles.h"
#include "progress_ticker.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel::os {
namespace {

// The entries that may be user folders, appended to `names` in the
// directory's order, with their types: neither plain files nor hidden by a
// leading "." ("." and ".." among them).
void ReadCandidates(DIR* dir, std::vector<std::string>& names, std::vector<unsigned char>& types)
{
    while (const dirent* entry = ::readdir(dir)) {
        bool couldBeDirectory = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_name[0] != '.' && couldBeDirectory) {
            names.emplace_back(entry->d_name);
            types.push_back(entry->d_type);
        }
    }
}

// The mount table writes blanks and backslashes in a path as octal escapes.
std::string UnescapeMountPath(const std::string& text)
{
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            path += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            path += text[i];
        }
    }
    return path;
}

// The names of the directory's entries on which another file system is
// mounted: these are judged by their own file system's attributes.
std::unordered_set<std::string> MountedEntries(const std::string& dirPath)
{
    std::unordered_set<std::string> names;
    char resolved[PATH_MAX];
    if (!::realpath(dirPath.c_str(), resolved))
        return names;
    std::string parent = resolved;
    if (parent.back() != '/')
        parent += '/';
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parentId, device, root, mountPoint;
        fields >> id >> parentId >> device >> root >> mountPoint;
        std::string path = UnescapeMountPath(mountPoint);
        if (path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0
            && path.find('/', parent.size()) == std::string::npos)
            names.insert(path.substr(parent.size()));
    }
    return names;
}

class EntryJudge {
public:
    EntryJudge(int dirFd, const std::string& dirPath)
        : dirFd_(dirFd), dirPath_(dirPath), source_(DosAttributeSource::ForFileSystemOf(dirFd)),
          mounted_(MountedEntries(dirPath))
    {
        struct stat info {};
        dirDevice_ = ::fstat(dirFd, &info) == 0 ? info.st_dev : 0;
    }

    bool Remote() const { return source_.Remote(); }

    // Whether the entry is a folder that Windows would list.
    bool IsVisibleFolder(const std::string& name, unsigned char type) const
    {
        bool elsewhere = mounted_.count(name) != 0;
        if (type != DT_DIR) {
            // Windows lists a link to a directory as a directory, and so do we.
            struct stat info {};
            if (::fstatat(dirFd_, name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
                return false;
            elsewhere = elsewhere || info.st_dev != dirDevice_;
        }
        std::string path = dirPath_ + name;
        if (elsewhere)
            return !DosAttributeSource::ForFileSystemAt(path).HiddenOrSystem(path);
        return !source_.HiddenOrSystem(path);
    }

private:
    int dirFd_;
    const std::string& dirPath_;
    DosAttributeSource source_;
    std::unordered_set<std::string> mounted_;
    dev_t dirDevice_ = 0;
};

}  // namespace

FileStatus ListVisibleSubfolders(const std::string& dirPath, std::vector<std::string>& names,
                                 const WalkProgress& progress)
{
    Descriptor fd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    DirectoryStream dir(fd.valid() ? ::fdopendir(fd.get()) : nullptr);
    if (!dir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    int dirFd = fd.release();  // the stream owns it now
    // The candidates go straight into `names`, and the hidden ones then out
    // again: the list is never held twice.
    const std::size_t first = names.size();
    std::vector<unsigned char> types;
    ReadCandidates(dir.get(), names, types);
    EntryJudge judge(dirFd, dirPath);
    std::vector<char> visible(types.size(), false);
    std::size_t judged = 0;
    ProgressTicker ticker(progress);
    RunInOrder<char>(
        types.size(), JobsOr(DefaultJobs(judge.Remote())),
        [&](std::size_t i) -> char { return judge.IsVisibleFolder(names[first + i], types[i]); },
        [&](std::size_t i, char isVisible) {
            visible[i] = isVisible;
            judged = i + 1;
            return ticker.Tick();
        },
        SetUpWorker);
    std::size_t kept = first;
    for (std::size_t i = 0; i < judged; ++i) {
        if (!visible[i])
            continue;
        if (kept != first + i)
            names[kept] = std::move(names[first + i]);
        ++kept;
    }
    names.resize(kept);
    return {};
}

}  // namespace quorvel::os
