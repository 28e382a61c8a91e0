// Reading userinfo.txt files on a POSIX file system.
#include "backup_setting_reader.h"
#include "dos_attribute_source_posix.h"
#include "file_system.h"
#include "jobs.h"
#include "posix_handles.h"
#include "selected_users.h"

#include <algorithm>
#include <cerrno>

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

// Reads the file into the reader up to its size at opening. A hole reads as
// NULs, and a run of NULs past its first few changes nothing for the decoder
// or the parser, so only those few are fed: enough for one NUL character even
// in UTF-16, with the run's parity kept.
void ReadInto(BackupSettingReader& reader, int fd, off_t size, FileStatus& status)
{
    char buffer[kReadChunk];
    off_t pos = 0;
    while (pos < size) {
        for (off_t end = DataEnd(fd, pos, size); pos < end;) {
            auto want = static_cast<std::size_t>(std::min<off_t>(end - pos, sizeof buffer));
            ssize_t got = ::pread(fd, buffer, want, pos);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got < 0)
                    status = {FileStatus::Failure::CutShort, errno};
                return;  // cut short: what was read stands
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

std::string ReadOpenFile(int fd, FileStatus& status)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        status = {FileStatus::Failure::CannotOpen, errno};
        return {};
    }
    // A FIFO, socket or device could block or never end.
    if (!S_ISREG(info.st_mode)) {
        status = {FileStatus::Failure::NotRegularFile, 0};
        return {};
    }
    status = {};
    BackupSettingReader reader;
    ReadInto(reader, fd, info.st_size, status);
    return reader.Finish();
}

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Windows finds userinfo.txt in any letter case, and so do we on a file
// system that tells the cases apart: the exact name first, and only where it
// is absent a look through the folder.
Descriptor OpenUserInfo(int inboxesFd, const std::string& folder)
{
    std::string relative = folder + kPathSeparator + kUserInfoFileName;
    Descriptor file(::openat(inboxesFd, relative.c_str(), kOpenFlags));
    if (file.valid() || errno != ENOENT)
        return file;
    Descriptor userFd(::openat(inboxesFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    DirectoryStream userDir(userFd.valid() ? ::fdopendir(userFd.get()) : nullptr);
    if (!userDir.valid())
        return file;
    int userDirFd = userFd.release();  // the stream owns it now
    while (const dirent* entry = ::readdir(userDir.get()))
        if (::strcasecmp(entry->d_name, kUserInfoFileName) == 0)
            return Descriptor(::openat(userDirFd, entry->d_name, kOpenFlags));
    return file;
}

std::string ReadUserSetting(int inboxesFd, const std::string& folder)
{
    Descriptor file = OpenUserInfo(inboxesFd, folder);
    FileStatus ignored;
    return file.valid() ? ReadOpenFile(file.get(), ignored) : std::string();
}

}  // namespace

std::string ReadSettingFile(const std::string& path, FileStatus& status)
{
    Descriptor file(::open(path.c_str(), kOpenFlags));
    if (!file.valid()) {
        status = {FileStatus::Failure::CannotOpen, errno};
        return {};
    }
    return ReadOpenFile(file.get(), status);
}

void WalkUserInfoFiles(const std::string& InboxesDir, const std::vector<std::string>& names,
                       const std::vector<bool>& selected, const LineSink& sink,
                       const WalkProgress& progress)
{
    // Resolved once; each user's file is opened relative to it.
    Descriptor dir(::open(InboxesDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return;  // no folder under a vanished Inboxes can be read either
    unsigned jobs = JobsOr(DefaultJobs(DosAttributeSource::ForFileSystemOf(dir.get()).Remote()));
    ReadSelectedUsers(
        names, selected, jobs, [&](const std::string& folder) { return ReadUserSetting(dir.get(), folder); }, sink,
        progress);
}

}  // namespace quorvel::os
