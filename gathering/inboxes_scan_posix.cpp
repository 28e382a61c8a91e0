// The Inboxes scan on a POSIX file system. A hidden entry is one whose name
// begins with "." or whose DOS attributes, as Samba and Wine record them in
// the extended attribute user.DOSATTRIB, carry the hidden or system bit.
#include "setting_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel {
namespace {

constexpr unsigned long kDosHidden = 0x2;
constexpr unsigned long kDosSystem = 0x4;

class DirectoryStream {
public:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    ~DirectoryStream() { if (dir_) ::closedir(dir_); }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Windows lists a link to a directory as a directory, and so do we.
bool IsDirectoryEntry(int dirFd, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat info {};
    return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Reads the attributes Samba and Wine keep for a DOS client: text such as
// "0x22", which Samba's binary form also begins with.
class DosAttributes {
public:
    explicit DosAttributes(const std::string& dirPath) : path_(dirPath) {}

    bool HiddenOrSystem(const char* name)
    {
        if (!supported_)
            return false;
        path_.resize(dirLength_);
        path_ += name;
        char text[64];
        ssize_t got = ::lgetxattr(path_.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
        if (got < 0) {
            // A file system without user attributes has no DOS attributes at all.
            if (errno == ENOTSUP)
                supported_ = false;
            return false;
        }
        text[got] = '\0';
        unsigned long bits = std::strtoul(text, nullptr, 16);
        return (bits & (kDosHidden | kDosSystem)) != 0;
    }

private:
    std::string path_;
    std::size_t dirLength_ = path_.size();
    bool supported_ = true;
};

}  // namespace

bool ListVisibleSubfolders(const std::string& dirPath, std::vector<std::string>& names,
                           const WalkProgress& progress, int* openError)
{
    int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    DirectoryStream dir(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!dir.get()) {
        if (openError)
            *openError = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    DosAttributes dosAttributes(dirPath);
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (progress && ++seen % kProgressInterval == 0 && !progress(seen))
            break;
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;  // hidden, and so are "." and ".."
        if (!IsDirectoryEntry(fd, *entry) || dosAttributes.HiddenOrSystem(name))
            continue;
        names.emplace_back(name);
    }
    return true;
}

}  // namespace quorvel
