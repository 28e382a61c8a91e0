#include "dos_attributes.h"

#include <limits>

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

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text as sscanf's %x reads it on a 64-bit server: blanks skipped, a
// sign, an optional 0x, digits up to the first that is not hex, worked out
// as an unsigned long (every bit set when too wide, negated after a minus)
// and cut to 32 bits. nullopt when no digit is read.
std::optional<std::uint32_t> ScanHex(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // "0x" not followed by a digit is the digit 0 and a stop.
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        HexDigit(text[at + 2]) >= 0)
        at += 2;
    const std::size_t digitsAt = at;
    std::uint64_t value = 0;
    bool tooWide = false;
    for (; at < text.size() && HexDigit(text[at]) >= 0; ++at) {
        tooWide = tooWide || value >> 60 != 0;
        value = value << 4 | static_cast<std::uint64_t>(HexDigit(text[at]));
    }
    if (at == digitsAt)
        return std::nullopt;
    if (tooWide)
        value = std::numeric_limits<std::uint64_t>::max();
    else if (negative)
        value = 0 - value;
    return static_cast<std::uint32_t>(value);
}

// The length of the UTF-8 sequence a byte leads, 0 for a byte that leads none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF),
// as smbd requires of the name that ends a version 2 record.
bool IsUtf8(std::string_view text)
{
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = SequenceLength(lead);
        if (length == 0 || text.size() - at < length)
            return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = codePoint << 6 | (next & 0x3Fu);
        }
        if (codePoint < kLeast[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

struct RecordLayout {
    std::size_t attributesAt;
    std::size_t size;    // of the fixed fields
    bool endsWithName;   // a NUL-terminated UTF-8 name of at least one byte follows
};

// The records of xattr_DOSATTRIB, by version: 1 puts the attributes first,
// the later ones after a word saying which fields are valid.
std::optional<RecordLayout> LayoutOf(std::uint32_t version)
{
    switch (version) {
    case 1:
        return RecordLayout{0, 40, false};  // attrib, EA size, size, allocation, 2 times
    case 2:
        return RecordLayout{4, 52, true};  // flags, attrib, EA size, size, allocation, 3 times, name
    case 3:
        return RecordLayout{4, 44, false};  // valid, attrib, EA size, size, allocation, 2 times
    case 4:
        return RecordLayout{4, 24, false};  // valid, attrib, 2 times
    case 5:
        return RecordLayout{4, 16, false};  // valid, attrib, creation time
    default:
        return std::nullopt;
    }
}

bool HasValidName(std::string_view rest)
{
    return !rest.empty() && IsUtf8(rest.substr(0, rest.find('\0')));
}

// The NDR form after the text's NUL (at `recordFrom`): a 16-bit version
// aligned to 2, the 16-bit union level right after it (the same number),
// then the record aligned to 4. Padding is not looked at; bytes after the
// record are ignored. nullopt where smbd rejects the whole attribute.
std::optional<std::uint32_t> DecodeRecord(std::string_view value, std::size_t recordFrom)
{
    const std::size_t versionAt = AlignUp(recordFrom, 2);
    if (value.size() < versionAt + 4)
        return std::nullopt;
    const std::uint32_t version = LittleEndianAt(value, versionAt, 2);
    if (LittleEndianAt(value, versionAt + 2, 2) != version)
        return std::nullopt;
    const auto layout = LayoutOf(version);
    const std::size_t recordAt = AlignUp(versionAt + 4, 4);
    if (!layout || value.size() < recordAt + layout->size)
        return std::nullopt;
    if (layout->endsWithName && !HasValidName(value.substr(recordAt + layout->size)))
        return std::nullopt;
    return LittleEndianAt(value, recordAt + layout->attributesAt, 4);
}

}  // namespace

std::optional<std::uint32_t> DecodeDosAttrib(std::string_view value)
{
    if (value.empty() || value.size() > kMaxAttributeValue)
        return std::nullopt;  // smbd ignores an empty value, and reads no more of a longer one
    const std::size_t textEnd = value.find('\0');
    // Where %x reads no digit, smbd's variable is left unset: every folder
    // seen so was shown as system, often hidden too, never as a plain one.
    if (textEnd == std::string_view::npos || textEnd + 1 == value.size())
        return ScanHex(value.substr(0, textEnd)).value_or(kDosSystem);
    return DecodeRecord(value, textEnd + 1);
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
