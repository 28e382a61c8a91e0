// The Inboxes scan on a POSIX file system. A hidden entry is one whose name
// begins with "." or that the file system's DOS attributes mark hidden or
// system. The directory is read in its own order; the entries are then
// judged by a pool of workers, each with one attribute read, and listed in
// that same order.
#include "descriptor_retry_posix.h"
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
#include <unistd.h>

namespace quorvel::os {
namespace {

// The entries that may be user folders, appended to `names` in the
// directory's order, with their types: neither plain files nor hidden by a
// leading "." ("." and ".." among them). A read that fails midway keeps what
// came before it, and says why.
FileStatus ReadCandidates(DIR* dir, std::vector<std::string>& names, std::vector<unsigned char>& types)
{
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            return errno == 0 ? FileStatus() : FileStatus{FileStatus::Failure::CutShort, errno};
        bool couldBeDirectory = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_name[0] != '.' && couldBeDirectory) {
            names.emplace_back(entry->d_name);
            types.push_back(entry->d_type);
        }
    }
}

// Where an entry of the directory open as `dirFd` is reached by path for
// what only a path can ask (its extended attributes, its file system): by
// the descriptor's own name under /proc, so that neither the length of the
// directory's path nor its renaming meanwhile changes what is asked; by the
// directory's path where /proc is not there.
std::string EntryPathPrefix(int dirFd, const std::string& dirPath)
{
    std::string byDescriptor = "/proc/thread-self/fd/" + std::to_string(dirFd);
    return ::access(byDescriptor.c_str(), F_OK) == 0 ? byDescriptor + '/' : dirPath;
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

// What the scan makes of one candidate.
struct Verdict {
    bool visible = false;
    int attributeError = 0;  // the attributes could not be read: left out, and told
};

class EntryJudge {
public:
    EntryJudge(int dirFd, const std::string& dirPath)
        : dirFd_(dirFd), entryPrefix_(EntryPathPrefix(dirFd, dirPath)),
          source_(DosAttributeSource::ForFileSystemOf(dirFd)), mounted_(MountedEntries(entryPrefix_))
    {
        struct stat info {};
        dirDevice_ = ::fstat(dirFd, &info) == 0 ? info.st_dev : 0;
    }

    bool Remote() const { return source_.Remote(); }

    // Whether the entry is a folder that Windows would list. One whose
    // attributes cannot be read may be hidden, and is never shown.
    Verdict Judge(const std::string& name, unsigned char type) const
    {
        bool elsewhere = mounted_.count(name) != 0;
        if (type != DT_DIR) {
            // Windows lists a link to a directory as a directory, and so do we.
            struct stat info {};
            if (::fstatat(dirFd_, name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
                return {};
            elsewhere = elsewhere || info.st_dev != dirDevice_;
        }
        std::optional<bool> hidden;
        if (elsewhere) {
            std::string path = entryPrefix_ + name;
            hidden = DosAttributeSource::ForFileSystemAt(path).HiddenOrSystem(path);
        } else {
            hidden = source_.HiddenOrSystemAt(dirFd_, name, entryPrefix_);
        }
        if (!hidden)
            return {false, errno};
        return {!*hidden, 0};
    }

private:
    int dirFd_;
    std::string entryPrefix_;
    DosAttributeSource source_;
    std::unordered_set<std::string> mounted_;
    dev_t dirDevice_ = 0;
};

}  // namespace

FileStatus ListVisibleSubfolders(const std::string& dirPath, std::vector<std::string>& names,
                                 const WalkCallbacks& callbacks)
{
    Descriptor fd(OpenWhenDescriptorFree(
        [&] { return ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); }));
    DirectoryStream dir(fd.valid() ? ::fdopendir(fd.get()) : nullptr);
    if (!dir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    int dirFd = fd.release();  // the stream owns it now
    // The candidates go straight into `names`, and each visible one moves up
    // to its place in the list as soon as it is judged: the list is never
    // held twice, and what is listed so far stands at every moment.
    const std::size_t first = names.size();
    std::vector<unsigned char> types;
    FileStatus status = ReadCandidates(dir.get(), names, types);
    EntryJudge judge(dirFd, dirPath);
    std::size_t kept = first;
    ProgressTicker ticker(callbacks.progress);
    RunInOrder<Verdict>(
        types.size(), JobsOr(DefaultJobs(judge.Remote())),
        [&](std::size_t i) { return judge.Judge(names[first + i], types[i]); },
        [&](std::size_t i, Verdict verdict) {
            std::string& name = names[first + i];
            if (verdict.attributeError != 0 && callbacks.failed)
                callbacks.failed({name, dirPath + name, {FileStatus::Failure::AttributesUnreadable, verdict.attributeError}});
            if (verdict.visible) {
                if (kept != first + i)
                    names[kept] = std::move(name);  // judged already: no worker reads it again
                if (callbacks.listed)
                    callbacks.listed(names[kept]);
                ++kept;
            }
            return ticker.Tick();
        },
        SetUpWorker);
    names.resize(kept);
    return status;
}

}  // namespace quorvel::os
