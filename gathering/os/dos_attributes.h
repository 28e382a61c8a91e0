// The DOS attributes of a file as Linux file systems and network clients
// expose them in extended attributes, decoded from the attribute's bytes.
// Pure functions: the caller reads the attribute, these only interpret it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::os {

// Where Samba and ksmbd keep the attributes of their Windows clients.
inline constexpr char kSambaDosAttribute[] = "user.DOSATTRIB";
// What ntfs-3g and the kernel's ntfs3 driver show of an NTFS file.
inline constexpr char kNtfsAttribute[] = "system.ntfs_attrib";
// What the kernel's SMB client shows of a file on a Windows share.
inline constexpr char kCifsAttribute[] = "user.cifs.dosattrib";

inline constexpr std::uint32_t kDosHidden = 0x2;
inline constexpr std::uint32_t kDosSystem = 0x4;
inline constexpr std::uint32_t kDosDirectory = 0x10;

// The buffer callers read an attribute into; smbd ignores a longer user.DOSATTRIB,
// and no other value the decoders accept is longer.
inline constexpr std::size_t kMaxAttributeValue = 256;

// user.DOSATTRIB as smbd reads it: hex text alone ("0x22", read as %x
// reads it), or that text, its NUL and Samba's binary record (versions 1 to
// 5), which alone counts. nullopt where smbd rejects the value (empty, a
// record cut short, of another version, or bytes after the text that make
// none). Text with no hex digit leaves smbd's answer undefined; it counts as
// system, as smbd has shown every such folder.
std::optional<std::uint32_t> DecodeDosAttrib(std::string_view value);

// system.ntfs_attrib and user.cifs.dosattrib: exactly four bytes, least
// significant first.
std::optional<std::uint32_t> DecodeLittleEndian32(std::string_view value);

// Windows leaves entries with either bit out of a folder listing.
bool IsHiddenOrSystem(std::uint32_t attributes);

}  // namespace quorvel::os
