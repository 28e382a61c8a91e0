/*
 * Serial loops that list one directory with readdir and count or read what its folders hold. All
 * skip non-folders and names starting with a dot, which covers "." and "..", and return 0 if the
 * directory can't be opened. The two userinfo.txt readers share one helper, differing only in its
 * flag.
 */
#include "bench_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel::bench {

std::size_t ReaddirLoop(const std::string& dir)
{
    std::size_t folders = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    while (const dirent* entry = ::readdir(d))
        folders += entry->d_type == DT_DIR && entry->d_name[0] != '.';
    ::closedir(d);
    return folders;
}

std::size_t ReaddirAndAttributesLoop(const std::string& dir)
{
    std::size_t folders = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    std::string path;
    char attributes[64];
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        // assign keeps the string's capacity, so later entries seldom allocate.
        path.assign(dir).append("/").append(entry->d_name);
        // Adds 1 when the read fails: of 10 folders, 3 with a readable attribute, the result is 7.
        folders += ::lgetxattr(path.c_str(), "user.DOSATTRIB", attributes, sizeof attributes) < 0;
    }
    ::closedir(d);
    return folders;
}

namespace {

std::size_t ReadUserInfos(const std::string& dir, bool attributes)
{
    std::size_t bytes = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    // Static, so shared by all calls: they must not overlap.
    static char buffer[64 * 1024];
    std::string path;
    char text[64];
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        path.assign(dir).append("/").append(entry->d_name);
        // Adds 1, not the length: a 200-byte file then makes 201.
        if (attributes)
            bytes += ::lgetxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text) > 0;
        path.append("/userinfo.txt");
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // One read, so a longer file counts as 65536 bytes.
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        bytes += got > 0 ? static_cast<std::size_t>(got) : 0;
        ::close(fd);
    }
    ::closedir(d);
    return bytes;
}

}  // namespace

std::size_t ReadEveryUserInfo(const std::string& dir) { return ReadUserInfos(dir, false); }

std::size_t ReadEveryUserInfoWithAttributes(const std::string& dir) { return ReadUserInfos(dir, true); }

}  // namespace quorvel::bench
