/*
 * Opens a settings file by path or relative to a directory descriptor, checks that it is a regular
 * file and feeds it chunk by chunk through the decoder into the parser. Reading stops at the first
 * of a known answer, the expected size, the end or an error; Finish then gives the value.
 */
#include "backup_setting_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Large enough that a typical userinfo.txt comes in one read.
constexpr std::size_t kReadChunk = 64 * 1024;

// Owns the descriptor and closes it on every return path; a negative one from a failed open is
// left alone. Copying is barred because two owners would close the same number twice.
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
    char buffer[kReadChunk];
    // The size known from fstat spares the read that would only report the end.
    std::uint64_t remaining = static_cast<std::uint64_t>(info.st_size);
    // Some regular files, such as those under /proc, report size 0 yet have content, so these are
    // read until read() returns 0.
    bool sizeKnown = info.st_size > 0;
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The kind stays Read, and the value found in the bytes so far is still returned beside
        // the error.
        if (got < 0)
            status.error = errno;
        if (got <= 0)
            break;
        if (reader.Feed({buffer, static_cast<std::size_t>(got)}))
            break;
        if (sizeKnown) {
            // For 100000 bytes, a full first read of 65536 leaves 34464; a second read of 34464
            // reaches that and ends the loop without a third.
            if (static_cast<std::uint64_t>(got) >= remaining)
                break;
            remaining -= static_cast<std::uint64_t>(got);
        }
    }
    return reader.Finish();
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, which matters because the file
// type is checked only afterwards.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string BackupSettingReader::Finish()
{
    // The decoder's last output must reach the parser before the parser closes an unfinished line.
    // If the answer was already known, the parser ignores it.
    parser_.Feed(decoder_.Finish());
    return parser_.Finish();
}

std::string ParseBackupSetting(std::string_view fileBytes)
{
    BackupSettingReader reader;
    reader.Feed(fileBytes);
    return reader.Finish();
}

std::string ReadBackupSetting(const std::string& path, SettingFileStatus& status)
{
    FileDescriptor file(::open(path.c_str(), kOpenFlags));
    if (file.get() < 0) {
        status = {SettingFileStatus::Kind::CannotOpen, errno};
        return {};
    }
    return ReadOpenFile(file.get(), status);
}

std::string ReadBackupSetting(const std::string& path)
{
    SettingFileStatus ignored;
    return ReadBackupSetting(path, ignored);
}

std::string ReadBackupSettingAt(int dirFd, const char* relativePath)
{
    FileDescriptor file(::openat(dirFd, relativePath, kOpenFlags));
    if (file.get() < 0)
        return {};
    SettingFileStatus ignored;
    return ReadOpenFile(file.get(), ignored);
}

}  // namespace quorvel
