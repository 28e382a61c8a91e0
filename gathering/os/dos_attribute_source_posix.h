// Where a POSIX file system keeps the attributes Windows gives an entry, so
// that a folder Windows hides stays hidden however its disk reached us.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace quorvel::os {

class DosAttributeSource {
public:
    // The source of the file system `fd` lies on: the kernel's SMB client's
    // own attribute, NTFS's (through the kernel or ntfs-3g), or else the
    // attribute Samba and ksmbd keep for their Windows clients.
    static DosAttributeSource ForFileSystemOf(int fd);
    // The same for the entry at `path`, for an entry on another file system
    // than its directory.
    static DosAttributeSource ForFileSystemAt(const std::string& path);

    // Whether the entry at `path`, or the directory a link there leads to,
    // is marked hidden or system: no attribute, or none on this file system,
    // marks nothing. nullopt, with errno set, when the attribute could not
    // be read.
    std::optional<bool> HiddenOrSystem(const std::string& path) const;
    // The same for the entry `name` of the directory open as `dirFd`, read
    // relative to it where the kernel can (Linux 6.13 on), else by
    // `fallbackPrefix` + `name`.
    std::optional<bool> HiddenOrSystemAt(int dirFd, const std::string& name, const std::string& fallbackPrefix) const;
    // Whether calls to this file system wait for the network.
    bool Remote() const { return remote_; }

private:
    enum class Kind { Samba, Ntfs, SmbClient };
    static DosAttributeSource ForStatfs(long type, int fd, const char* path);
    const char* AttributeName() const;
    std::optional<bool> Judge(const char* value, ssize_t got) const;

    Kind kind_ = Kind::Samba;
    bool remote_ = false;
    // Shared by the copies a scan's workers use: once the kernel refused to
    // read relative to a directory, the scan reads by path.
    std::shared_ptr<std::atomic<bool>> readAtRefused_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvel::os
