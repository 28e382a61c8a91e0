// The Inboxes scan on a POSIX file system. A hidden entry is one whose name
// begins with "." or whose DOS attributes, as Samba and Wine record them in
// the extended attribute user.DOSATTRIB, carry the hidden or system bit.
#include "file_system.h"
#include "posix_handles.h"
#include "progress_ticker.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace quorvel::os {
namespace {

constexpr unsigned long kDosHidden = 0x2;
constexpr unsigned long kDosSystem = 0x4;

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

FileStatus ListVisibleSubfolders(const std::string& dirPath, std::vector<std::string>& names,
                                 const WalkProgress& progress)
{
    Descriptor fd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    DirectoryStream dir(fd.valid() ? ::fdopendir(fd.get()) : nullptr);
    if (!dir.valid())
        return {FileStatus::Failure::CannotOpen, errno};
    int dirFd = fd.release();  // the stream owns it now
    DosAttributes dosAttributes(dirPath);
    ProgressTicker ticker(progress);
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // A leading "." hides an entry, "." and ".." among them.
        if (name[0] != '.' && IsDirectoryEntry(dirFd, *entry) && !dosAttributes.HiddenOrSystem(name))
            names.emplace_back(name);
        if (!ticker.Tick())
            break;
    }
    return {};
}

}  // namespace quorvel::os
