#include "dos_attribute_source_posix.h"

#include "dos_attributes.h"

#include <cerrno>

#include <fcntl.h>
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

std::optional<bool> DosAttributeSource::HiddenOrSystem(const std::string& path) const
{
    static constexpr const char* kNames[] = {kSambaDosAttribute, kNtfsAttribute, kCifsAttribute};
    char value[kMaxAttributeValue];
    // getxattr follows a link, as Windows and Samba judge a link by its target.
    ssize_t got = ::getxattr(path.c_str(), kNames[static_cast<int>(kind_)], value, sizeof value);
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

}  // namespace quorvel::os
