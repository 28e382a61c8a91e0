// Reading userinfo.txt files on a POSIX file system.
#include "setting_files.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Large enough that a typical userinfo.txt comes in one read.
constexpr std::size_t kReadChunk = 64 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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
void ReadInto(BackupSettingReader& reader, int fd, off_t size, SettingFileStatus& status)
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
                status.error = got < 0 ? errno : 0;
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

std::string ReadOpenFile(int fd, SettingFileStatus& status)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        status = {SettingFileStatus::Kind::CannotOpen, errno};
        return {};
    }
    // A FIFO, socket or device could block or never end.
    if (!S_ISREG(info.st_mode)) {
        status = {SettingFileStatus::Kind::NotRegularFile, 0};
        return {};
    }
    status = {};
    BackupSettingReader reader;
    ReadInto(reader, fd, info.st_size, status);
    return reader.Finish();
}

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string ReadBackupSetting(const std::string& path, SettingFileStatus& status)
{
    FileDescriptor file(::open(path.c_str(), kOpenFlags));
    if (file.get() < 0) {
        status = {SettingFileStatus::Kind::CannotOpen, errno};
        return {};
    }
    return ReadOpenFile(file.get(), status);
}

UserInfoFiles::UserInfoFiles(const std::string& InboxesDir)
    : dirFd_(::open(InboxesDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

UserInfoFiles::~UserInfoFiles()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

std::string UserInfoFiles::ReadBackupSetting(const std::string& folder)
{
    if (dirFd_ < 0)
        return {};  // no folder under a vanished Inboxes can be read either
    relative_.assign(folder).append(1, kPathSeparator).append(kUserInfoFileName);
    FileDescriptor file(::openat(dirFd_, relative_.c_str(), kOpenFlags));
    if (file.get() < 0)
        return {};
    SettingFileStatus ignored;
    return ReadOpenFile(file.get(), ignored);
}

}  // namespace quorvel
