#include "dos_attributes.h"

#include <charconv>

namespace quorvel::os {
namespace {

std::size_t AlignUp(std::size_t offset, std::size_t alignment)
{
    return (offset + alignment - 1) / alignment * alignment;
}

// The caller has checked that the bytes are there.
std::uint32_t LittleEndianAt(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Hex as Samba and Wine write it ("0x22"); the prefix is optional, as for
// scanf's %x, and nothing may follow the digits.
std::optional<std::uint32_t> DecodeHexText(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Where the attributes lie in the record of each version Samba or ksmbd writes.
std::optional<std::size_t> AttributesOffsetInRecord(std::uint32_t version)
{
    switch (version) {
    case 1:
        return 0;
    case 3:
    case 4:
    case 5:
        return 4;  // after the word saying which fields are valid
    default:
        return std::nullopt;
    }
}

// Samba's binary form after its text (which ends at `textEnd`): the version
// as 16 bits aligned to 2, the same version as 32 bits aligned to 4, then
// the record.
std::optional<std::uint32_t> DecodeSambaRecord(std::string_view value, std::size_t textEnd)
{
    const std::size_t versionAt = AlignUp(textEnd + 1, 2);
    const std::size_t repeatAt = AlignUp(versionAt + 2, 4);
    const std::size_t recordAt = repeatAt + 4;
    if (value.size() < recordAt)
        return std::nullopt;
    const std::uint32_t version = LittleEndianAt(value, versionAt, 2);
    if (LittleEndianAt(value, repeatAt, 4) != version)
        return std::nullopt;
    const auto offset = AttributesOffsetInRecord(version);
    if (!offset || value.size() - recordAt < *offset + 4)
        return std::nullopt;
    return LittleEndianAt(value, recordAt + *offset, 4);
}

}  // namespace

std::optional<std::uint32_t> DecodeDosAttrib(std::string_view value)
{
    if (value.size() > kMaxAttributeValue)
        return std::nullopt;  // no writer makes one so long; the caller could not have read it whole
    const std::size_t textEnd = value.find('\0');
    if (textEnd == std::string_view::npos)
        return DecodeHexText(value);
    if (auto attributes = DecodeSambaRecord(value, textEnd))
        return attributes;
    return DecodeHexText(value.substr(0, textEnd));
}

std::optional<std::uint32_t> DecodeLittleEndian32(std::string_view value)
{
    if (value.size() != 4)
        return std::nullopt;
    return LittleEndianAt(value, 0, 4);
}

bool IsHiddenOrSystem(std::uint32_t attributes)
{
    return (attributes & (kDosHidden | kDosSystem)) != 0;
}

}  // namespace quorvel::os
