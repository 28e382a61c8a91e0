// The Inboxes scan on a POSIX file system. A hidden entry is one whose name
// begins with "." or that the file system's DOS attributes mark hidden or
// system. The directory is read in its own order, a piece at a time; the
// entries read are judged by a pool of workers, each with one attribute
// read, while the reading goes on, and listed in that same order. The
// restore of every user rides on the same walk: the worker that finds a
// folder visible reads its userinfo.txt at once.
#include "descriptor_retry_posix.h"
#include "dos_attribute_source_posix.h"
#include "file_system.h"
#include "mount_table_posix.h"
#include "posix_handles.h"
#include "progress_ticker.h"
#include "run_in_order.h"
#include "selected_users.h"
#include "setting_files_posix.h"
#include "worker_plan.h"
#include "worker_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stop_token>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorvel::os {
namespace {

// An entry that may be a user folder: neither a plain file nor hidden by a
// leading "." ("." and ".." among them).
struct Candidate {
    std::string name;
    unsigned char type;
};

// Entries read a piece at a time, so that the workers judge the first while
// the rest is still being read: about what one answer of a share brings.
constexpr std::size_t kCandidatesPerRead = 128;

// Hands the next candidates of `dir` to `append`, in the directory's order;
// false at its end, once its reading fails midway (`status` says why: what
// came before stands), or once the walk has stopped.
template <typename Append>
bool ReadCandidates(DIR* dir, Append& append, FileStatus& status, const std::stop_token& stop)
{
    for (std::size_t read = 0; read < kCandidatesPerRead; ++read) {
        if (stop.stop_requested())
            return false;
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                status = {FileStatus::Failure::CutShort, errno};
            return false;
        }
        bool couldBeDirectory = entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_name[0] != '.' && couldBeDirectory && !append(Candidate{entry->d_name, entry->d_type}))
            return false;
    }
    return true;
}

// Where an entry of the directory open as `dirFd` is reached by path for
// what only a path can ask (its extended attributes, its file system): by
// the descriptor's own name under /proc, so that neither the length of the
// directory's path nor its renaming meanwhile changes what is asked; by the
// directory's path where /proc is not there.
std::string EntryPathPrefix(int dirFd, const std::string& dirPath)
{
    // The link is read, not followed: on a share, following it is a round trip.
    std::string byDescriptor = "/proc/thread-self/fd/" + std::to_string(dirFd);
    char target[1];
    return ::readlink(byDescriptor.c_str(), target, sizeof target) >= 0 ? byDescriptor + '/' : dirPath;
}

// The names of the directory's entries on which another file system is
// mounted: these are judged by their own file system's attributes.
std::unordered_set<std::string> MountedEntries(const std::string& dirPath)
{
    std::unordered_set<std::string> names;
    char resolved[PATH_MAX];
    // Without its trailing separator, which realpath would check with one
    // more call of the file system.
    std::string path = dirPath.size() > 1 && dirPath.back() == '/' ? dirPath.substr(0, dirPath.size() - 1) : dirPath;
    if (!::realpath(path.c_str(), resolved))
        return names;
    std::string parent = resolved;
    if (parent.back() != '/')
        parent += '/';
    for (const Mount& mount : ReadMountTable()) {
        const std::string& path = mount.point;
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
        // The device is known with the descriptor: no need to ask a share again.
        struct statx info {};
        if (::statx(dirFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &info) == 0)
            dirDevice_ = makedev(info.stx_dev_major, info.stx_dev_minor);
    }

    bool Remote() const { return source_.Remote(); }
    int DirFd() const { return dirFd_; }

    // Whether the entry is a folder that Windows would list. One whose
    // attributes cannot be read may be hidden, and is never shown; one gone
    // since the listing is not there to show.
    Verdict Judge(const std::string& name, unsigned char type, const std::stop_token& stop) const
    {
        bool elsewhere = mounted_.count(name) != 0;
        if (type != DT_DIR) {
            // Windows lists a link to a directory as a directory, and so do we.
            struct stat info {};
            if (::fstatat(dirFd_, name.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
                return {};
            elsewhere = elsewhere || info.st_dev != dirDevice_;
        }
        if (stop.stop_requested())
            return {};
        std::optional<bool> hidden;
        if (elsewhere) {
            std::string path = entryPrefix_ + name;
            hidden = DosAttributeSource::ForFileSystemAt(path).HiddenOrSystem(path);
        } else {
            hidden = source_.HiddenOrSystemAt(dirFd_, name, entryPrefix_);
        }
        if (!hidden)
            return {false, errno == ENOENT || errno == ENOTDIR ? 0 : errno};
        return {!*hidden, 0};
    }

private:
    int dirFd_;
    std::string entryPrefix_;
    DosAttributeSource source_;
    std::unordered_set<std::string> mounted_;
    dev_t dirDevice_ = 0;
};

// The scan of `dirPath`. `visit(judge, name, retry)` runs on the worker that
// found the folder `name` visible, unless the walk was stopped meanwhile,
// with that worker's retry of its opens; `take(judge, name, visited)`
// receives each visible folder with what its
// visit gave, in the directory's order on the calling thread.
template <typename Visited, typename Visit, typename Take>
FileStatus ScanVisibleSubfolders(const std::string& dirPath, const WalkCallbacks& callbacks,
                                 const WalkOptions& options, Visit&& visit, Take&& take)
{
    Descriptor fd(DescriptorRetry().Open(
        [&] { return ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); }));
    DirectoryStream dir(fd.valid() ? ::fdopendir(fd.get()) : nullptr);
    if (!dir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    int dirFd = fd.release();  // the stream owns it now
    EntryJudge judge(dirFd, dirPath);
    struct Found {
        Verdict verdict;
        Visited visited;
    };
    FileStatus status;
    ProgressTicker ticker(callbacks.progress);
    const std::stop_token& stop = options.stop;
    std::size_t workers = RunInOrderWhileReading<Candidate, Found>(
        [&](auto& append) { return ReadCandidates(dir.get(), append, status, stop); },
        // Each worker judges with a copy of its own, and so with a retry of
        // its own.
        [&, retry = DescriptorRetry()](const Candidate& candidate) mutable {
            Found found{judge.Judge(candidate.name, candidate.type, stop), {}};
            if (found.verdict.visible && !stop.stop_requested())
                found.visited = visit(judge, candidate.name, retry);
            return found;
        },
        [&](std::size_t, Candidate candidate, Found found) {
            if (found.verdict.attributeError != 0 && callbacks.failed)
                callbacks.failed({candidate.name, dirPath + candidate.name,
                                  {FileStatus::Failure::AttributesUnreadable, found.verdict.attributeError}});
            if (!found.verdict.visible)
                return;
            if (callbacks.listed)
                callbacks.listed(candidate.name);
            take(std::as_const(judge), std::move(candidate.name), std::move(found.visited));
            ticker.Tick();
        },
        WorkerPlan::ForJobs(options.jobs, judge.Remote()), SetUpWorker, stop);
    if (callbacks.workersRan)
        callbacks.workersRan(workers);
    return status;
}

// What a scan that only lists gives of a visit.
struct NothingMore {};
NothingMore NoVisit(const EntryJudge&, const std::string&, DescriptorRetry&) { return {}; }

}  // namespace

FileStatus ListVisibleSubfolders(const std::string& dirPath, std::vector<std::string>& names,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    return ScanVisibleSubfolders<NothingMore>(
        dirPath, callbacks, options, NoVisit, [&](const EntryJudge&, std::string name, NothingMore) {
            names.push_back(std::move(name));
        });
}

FileStatus StreamVisibleSubfolders(const std::string& dirPath, const WalkCallbacks& callbacks,
                                   const WalkOptions& options)
{
    // The scan itself hands each name to `callbacks.listed`.
    return ScanVisibleSubfolders<NothingMore>(
        dirPath, callbacks, options, NoVisit, [](const EntryJudge&, std::string, NothingMore) {});
}

FileStatus WalkEveryUserInfoFile(const std::string& InboxesDir, const LineSink& sink,
                                 const WalkCallbacks& callbacks, const WalkOptions& options)
{
    // Each folder is reached through the scan's own descriptor: InboxesDir
    // is resolved once, as in the walk over a list.
    auto read = [&](const EntryJudge& judge, const std::string& folder, DescriptorRetry& retry) {
        return ReadUserSetting(judge.DirFd(), folder, judge.Remote(), options.stop, retry);
    };
    DescriptorRetry retry;  // the calling thread's, for the reads again
    return ScanVisibleSubfolders<UserRead>(
        InboxesDir, callbacks, options, read, [&](const EntryJudge& judge, std::string folder, UserRead result) {
            HandOnUserRead(
                InboxesDir, folder, std::move(result),
                [&](const std::string& again) { return read(judge, again, retry); }, sink, callbacks, options.stop);
        });
}

}  // namespace quorvel::os
