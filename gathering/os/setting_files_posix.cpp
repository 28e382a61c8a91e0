// Reading userinfo.txt files on a POSIX file system.
#include "backup_setting_reader.h"
#include "descriptor_retry_posix.h"
#include "dos_attribute_source_posix.h"
#include "file_system.h"
#include "posix_handles.h"
#include "selected_users.h"
#include "setting_files_posix.h"
#include "worker_plan.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

namespace quorvel::os {
namespace {

// Large enough that a typical userinfo.txt comes in one read.
constexpr std::size_t kReadChunk = 64 * 1024;

// Files larger than this are asked where their holes are.
constexpr off_t kHoleCheckSize = 1 << 20;

// Where the data that starts at `pos` ends: the next hole, or the end.
off_t DataEnd(int fd, off_t pos, off_t size)
{
    if (size < kHoleCheckSize)
        return size;
    off_t hole = ::lseek(fd, pos, SEEK_HOLE);
    return hole < 0 || hole > size ? size : hole;
}

// A read interrupted this many times in a row is given up, not tried for ever.
constexpr int kInterruptedReads = 8;

// pread(2), tried again when a signal interrupts it, a few times at most.
ssize_t ReadAt(int fd, char* buffer, std::size_t want, off_t pos)
{
    ssize_t got = -1;
    for (int attempt = 0; attempt < kInterruptedReads; ++attempt) {
        got = ::pread(fd, buffer, want, pos);
        if (got >= 0 || errno != EINTR)
            break;
    }
    return got;
}

// Reads the file into the reader up to its size at opening. A hole reads as
// NULs, and a run of NULs past its first few changes nothing for the decoder
// or the parser, so only those few are fed: enough for one NUL character even
// in UTF-16, with the run's parity kept. A file that ends before that size,
// or whose read fails, is cut short: what was read stands.
void ReadInto(BackupSettingReader& reader, int fd, off_t size, FileStatus& status, const std::stop_token& stop)
{
    char buffer[kReadChunk];
    off_t pos = 0;
    while (pos < size) {
        for (off_t end = DataEnd(fd, pos, size); pos < end;) {
            if (stop.stop_requested())
                return;
            auto want = static_cast<std::size_t>(std::min<off_t>(end - pos, sizeof buffer));
            ssize_t got = ReadAt(fd, buffer, want, pos);
            if (got <= 0) {
                status = got < 0 ? FileStatus{FileStatus::Failure::CutShort, errno}
                                 : FileStatus{FileStatus::Failure::EndedEarly, 0};
                return;
            }
            if (reader.Feed({buffer, static_cast<std::size_t>(got)}))
                return;
            pos += got;
        }
        if (pos >= size)
            return;
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0 || data > size)
            data = size;  // a hole up to the end
        static constexpr char kNuls[5] = {};
        off_t run = data - pos;
        if (reader.Feed({kNuls, static_cast<std::size_t>(std::min<off_t>(run, 4 + run % 2))}))
            return;
        pos = data;
    }
}

// Reads a regular file of `size` bytes when it was opened.
std::string ReadOpenFile(int fd, off_t size, FileStatus& status, const std::stop_token& stop = {})
{
    status = {};
    BackupSettingReader reader;
    ReadInto(reader, fd, size, status, stop);
    return reader.Finish();
}

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A file or folder that is not there: a user without backup, quietly.
bool IsAbsent(const FileStatus& status)
{
    return status.failure == FileStatus::Failure::CannotOpen && (status.error == ENOENT || status.error == ENOTDIR);
}

struct OpenedFile {
    Descriptor fd;
    off_t size = 0;
    FileStatus status;
};

// The file behind `handle` (an O_PATH descriptor) opened for reading, by its
// name under /proc: no new lookup, which on a share is a round trip. Where
// /proc is not there, or no second descriptor is free, the handle goes and
// the path is opened again.
Descriptor ReopenForReading(Descriptor& handle, int dirFd, const std::string& path, DescriptorRetry& retry)
{
    std::string byDescriptor = "/proc/thread-self/fd/" + std::to_string(handle.get());
    Descriptor file(::open(byDescriptor.c_str(), kOpenFlags));
    if (file.valid())
        return file;
    handle.reset();
    return Descriptor(retry.Open([&] { return ::openat(dirFd, path.c_str(), kOpenFlags); }));
}

// Where each lookup is a round trip: the path is looked up once, as an
// O_PATH handle whose type and size come with the lookup.
bool LookUpOnce(int dirFd, const std::string& path, OpenedFile& file, const std::stop_token& stop,
                DescriptorRetry& retry)
{
    Descriptor handle(retry.Open([&] { return ::openat(dirFd, path.c_str(), O_PATH | O_CLOEXEC); }));
    if (handle.valid() && stop.stop_requested())
        return false;
    struct statx info {};
    if (!handle.valid() ||
        ::statx(handle.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE, &info) != 0) {
        file.status = {FileStatus::Failure::CannotOpen, errno};
        return false;
    }
    if (stop.stop_requested())
        return false;
    if (!S_ISREG(info.stx_mode)) {
        file.status = {FileStatus::Failure::NotRegularFile, 0};
        return false;
    }
    file.size = static_cast<off_t>(info.stx_size);
    file.fd = ReopenForReading(handle, dirFd, path, retry);
    return true;
}

// Where lookups cost next to nothing: the path's type, then the file; the
// cheapest pair of calls on a local disk.
bool StatThenOpen(int dirFd, const std::string& path, OpenedFile& file, const std::stop_token& stop,
                  DescriptorRetry& retry)
{
    struct stat info {};
    if (::fstatat(dirFd, path.c_str(), &info, 0) != 0) {
        file.status = {FileStatus::Failure::CannotOpen, errno};
        return false;
    }
    if (stop.stop_requested())
        return false;
    if (!S_ISREG(info.st_mode)) {
        file.status = {FileStatus::Failure::NotRegularFile, 0};
        return false;
    }
    file.size = info.st_size;
    file.fd = Descriptor(retry.Open([&] { return ::openat(dirFd, path.c_str(), kOpenFlags); }));
    return true;
}

// Opens `path` (relative to `dirFd`) only when it is a regular file: opening
// a device can have effects (a tape rewinds), and a FIFO can block. Nothing
// more is asked once the walk has stopped: the file then stays unopened.
OpenedFile OpenRegularFile(int dirFd, const std::string& path, bool remote, const std::stop_token& stop,
                           DescriptorRetry& retry)
{
    OpenedFile file;
    bool opened = remote ? LookUpOnce(dirFd, path, file, stop, retry) : StatThenOpen(dirFd, path, file, stop, retry);
    if (opened && !file.fd.valid())
        file.status = {FileStatus::Failure::CannotOpen, errno};
    return file;
}

// The name userinfo.txt has in `folder` in another letter case, or empty
// when it has none there. The folder is closed before the file is opened, so
// that one free descriptor is enough.
FileStatus FindUserInfoName(int inboxesFd, const std::string& folder, std::string& name, const std::stop_token& stop,
                            DescriptorRetry& retry)
{
    Descriptor userFd(retry.Open(
        [&] { return ::openat(inboxesFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); }));
    DirectoryStream userDir(userFd.valid() ? ::fdopendir(userFd.get()) : nullptr);
    if (!userDir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    userFd.release();  // the stream owns it now
    while (!stop.stop_requested()) {
        errno = 0;
        const dirent* entry = ::readdir(userDir.get());
        if (!entry)
            return errno == 0 ? FileStatus() : FileStatus{FileStatus::Failure::CutShort, errno};
        if (::strcasecmp(entry->d_name, kUserInfoFileName) == 0) {
            name = entry->d_name;
            return {};
        }
    }
    return {};
}

}  // namespace

// Windows finds userinfo.txt in any letter case, and so do we on a file
// system that tells the cases apart: the exact name first, and only where it
// is absent a look through the folder.
UserRead ReadUserSetting(int inboxesFd, const std::string& folder, bool remote, const std::stop_token& stop,
                         DescriptorRetry& retry)
{
    UserRead read;
    read.what = folder + kPathSeparator + kUserInfoFileName;
    OpenedFile file = OpenRegularFile(inboxesFd, read.what, remote, stop, retry);
    if (file.status.failure == FileStatus::Failure::CannotOpen && file.status.error == ENOENT &&
        !stop.stop_requested()) {
        std::string name;
        FileStatus search = FindUserInfoName(inboxesFd, folder, name, stop, retry);
        if (!search.ok() && !IsAbsent(search)) {
            read.what = folder;
            read.status = search;
            return read;
        }
        if (name.empty())
            return read;
        read.what = folder + kPathSeparator + name;
        file = OpenRegularFile(inboxesFd, read.what, remote, stop, retry);
    }
    if (file.fd.valid())
        read.value = ReadOpenFile(file.fd.get(), file.size, file.status, stop);
    // A missing file and one that is no regular file give no line, quietly.
    if (!IsAbsent(file.status) && file.status.failure != FileStatus::Failure::NotRegularFile)
        read.status = file.status;
    return read;
}

std::string ReadSettingFile(const std::string& path, FileStatus& status)
{
    DescriptorRetry retry;
    OpenedFile file = OpenRegularFile(AT_FDCWD, path, false, {}, retry);
    status = file.status;
    return file.fd.valid() ? ReadOpenFile(file.fd.get(), file.size, status) : std::string();
}

FileStatus WalkUserInfoFiles(const std::string& InboxesDir, const std::vector<std::string>& names,
                             const std::vector<bool>& selected, const LineSink& sink,
                             const WalkCallbacks& callbacks, const WalkOptions& options)
{
    // Resolved once; each user's file is opened relative to it, so that the
    // length of InboxesDir, or its renaming meanwhile, changes nothing.
    Descriptor dir(DescriptorRetry().Open(
        [&] { return ::open(InboxesDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    const bool remote = DosAttributeSource::ForFileSystemOf(dir.get()).Remote();
    // Each thread of the walk reads with a copy of its own, and so with a
    // retry of its own.
    auto read = [&, retry = DescriptorRetry()](const std::string& folder) mutable {
        return ReadUserSetting(dir.get(), folder, remote, options.stop, retry);
    };
    ReadSelectedUsers(InboxesDir, names, selected, WorkerPlan::ForJobs(options.jobs, remote), read, sink, callbacks,
                      options.stop);
    return {};
}

}  // namespace quorvel::os
