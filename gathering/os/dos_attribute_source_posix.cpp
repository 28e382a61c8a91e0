#include "dos_attribute_source_posix.h"

#include "dos_attributes.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

namespace quorvel::os {
namespace {

// The f_type values of statfs(2) that matter here.
constexpr long kSmbClientMagic = 0xFF534D42;   // cifs
constexpr long kSmb2ClientMagic = 0xFE534D42;  // cifs speaking SMB 2 and 3
constexpr long kNtfs3Magic = 0x7366746E;       // the kernel's ntfs3
constexpr long kOldNtfsMagic = 0x5346544E;     // the kernel's read-only ntfs
constexpr long kFuseMagic = 0x65735546;
constexpr long kNfsMagic = 0x6969;

// getxattrat(2) of Linux 6.13: the same number on every architecture.
constexpr long kGetxattratCall = 464;

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// An entry's attribute read relative to its directory's descriptor, its
// link followed; -1 with errno ENOSYS where the kernel cannot. `refused` is
// set once the kernel (or a filter in front of it, as a container's) has
// refused the call, and no call is tried after that.
ssize_t GetAttributeAt(int dirFd, const char* name, const char* attribute, char* value, std::size_t size,
                       std::atomic<bool>& refused)
{
    if (refused.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    auto got = static_cast<ssize_t>(::syscall(kGetxattratCall, dirFd, name, 0, attribute, &args, sizeof args));
    // A filter that does not know the call answers EPERM, which a read of
    // an attribute never does.
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        refused = true;
        errno = ENOSYS;
    }
    return got;
}

// ntfs-3g is one FUSE file system among many; it alone answers with the
// NTFS attributes for the directory itself.
bool HasNtfsAttributes(int fd, const char* path)
{
    char value[4];
    ssize_t got = path ? ::getxattr(path, kNtfsAttribute, value, sizeof value)
                       : ::fgetxattr(fd, kNtfsAttribute, value, sizeof value);
    return got == sizeof value;
}

}  // namespace

DosAttributeSource DosAttributeSource::ForStatfs(long type, int fd, const char* path)
{
    DosAttributeSource source;
    if (type == kSmbClientMagic || type == kSmb2ClientMagic) {
        source.kind_ = Kind::SmbClient;
    } else if (type == kNtfs3Magic || type == kOldNtfsMagic) {
        source.kind_ = Kind::Ntfs;
    } else if (type == kFuseMagic && HasNtfsAttributes(fd, path)) {
        source.kind_ = Kind::Ntfs;
    }
    // A FUSE mount may be a share too (sshfs and the like): count it remote.
    source.remote_ = type == kSmbClientMagic || type == kSmb2ClientMagic || type == kNfsMagic || type == kFuseMagic;
    return source;
}

DosAttributeSource DosAttributeSource::ForFileSystemOf(int fd)
{
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 ? ForStatfs(static_cast<long>(info.f_type), fd, nullptr) : DosAttributeSource();
}

DosAttributeSource DosAttributeSource::ForFileSystemAt(const std::string& path)
{
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 ? ForStatfs(static_cast<long>(info.f_type), -1, path.c_str())
                                              : DosAttributeSource();
}

const char* DosAttributeSource::AttributeName() const
{
    static constexpr const char* kNames[] = {kSambaDosAttribute, kNtfsAttribute, kCifsAttribute};
    return kNames[static_cast<int>(kind_)];
}

std::optional<bool> DosAttributeSource::Judge(const char* value, ssize_t got) const
{
    if (got < 0) {
        // No attribute, none on this file system, or one too long to be ours:
        // nothing marks the entry. Any other failure says nothing either way.
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ERANGE)
            return false;
        return std::nullopt;
    }
    std::string_view bytes(value, static_cast<std::size_t>(got));
    auto attributes = kind_ == Kind::Samba ? DecodeDosAttrib(bytes) : DecodeLittleEndian32(bytes);
    return attributes && IsHiddenOrSystem(*attributes);
}

std::optional<bool> DosAttributeSource::HiddenOrSystem(const std::string& path) const
{
    char value[kMaxAttributeValue];
    // getxattr follows a link, as Windows and Samba judge a link by its target.
    return Judge(value, ::getxattr(path.c_str(), AttributeName(), value, sizeof value));
}

std::optional<bool> DosAttributeSource::HiddenOrSystemAt(int dirFd, const std::string& name,
                                                         const std::string& fallbackPrefix) const
{
    char value[kMaxAttributeValue];
    ssize_t got = GetAttributeAt(dirFd, name.c_str(), AttributeName(), value, sizeof value, *readAtRefused_);
    if (got < 0 && errno == ENOSYS)
        return HiddenOrSystem(fallbackPrefix + name);
    return Judge(value, got);
}

}  // namespace quorvel::os
