#include "userinfo_generator.h"

#include "utf8.h"

#include <array>
#include <string_view>

namespace quorvel::testing {
namespace {

constexpr std::uint32_t kCtrlZ = 0x1A;

struct Weighted {
    std::uint32_t weight;
    int kind;
};

// Appends a code point as UTF-8, lone surrogates too (as the three bytes a
// careless writer gives them, which no decoder accepts).
void AppendUtf8Loosely(std::string& out, std::uint32_t cp)
{
    if (cp < 0xD800 || cp > 0xDFFF) {
        AppendUtf8(out, cp);
        return;
    }
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

void AppendUtf16Unit(std::string& out, std::uint32_t unit, bool bigEndian)
{
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

}  // namespace

std::uint32_t UserinfoGenerator::Below(std::uint32_t bound)
{
    // splitmix64: the same numbers from the same seed everywhere.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::uint32_t>((z >> 11) % bound);
}

// Bytes of a file without a mark: ASCII with the syntax's own characters
// dense, code page 950 pairs (some with a trail byte '[' or ']', some the
// code page maps to another pair's character or not at all), lone lead
// bytes, the single bytes 0x80 and 0xFF, and UTF-8 as bytes.
void UserinfoGenerator::AddRawCharacter(Items& items)
{
    auto raw = [&](std::string_view bytes) {
        for (unsigned char byte : bytes)
            items.push_back(byte < 0x80 ? byte : kRawByte + byte);
    };
    auto byte = [&](std::uint32_t b) { items.push_back(b < 0x80 ? b : kRawByte + b); };
    switch (Below(20)) {
    case 0:
    case 1: {  // a pair of the common hanzi: lead 0xA4 to 0xC5, a trail byte
        // below 0x7F, or one of a few that could lead a pair themselves
        static constexpr std::array<std::uint32_t, 3> kHighTrails = {0xA1, 0xCC, 0xFE};
        byte(0xA4 + Below(0xC6 - 0xA4));
        byte(OneIn(4) ? kHighTrails[Below(kHighTrails.size())] : 0x40 + Below(0x7F - 0x40));
        break;
    }
    case 2:  // a pair whose trail byte is syntax elsewhere
        byte(0xA4 + Below(0xC6 - 0xA4));
        byte(OneIn(2) ? ']' : '[');
        break;
    case 3: {  // a lead byte alone, before whatever comes next
        static constexpr std::array<std::uint32_t, 4> kLeads = {0x81, 0xA4, 0xC6, 0xFE};
        byte(kLeads[Below(kLeads.size())]);
        break;
    }
    case 4:
        switch (Below(5)) {
        case 0: raw("\xA2\xCC"); break;  // mapped to the character of A451
        case 1: raw("\xA3\xC0"); break;  // not mapped
        case 2: byte(OneIn(2) ? 0x80 : 0xFF); break;
        case 3: raw("\xA1\x40"); break;  // the ideographic space
        default: raw("\xA4\x6A"); break;
        }
        break;
    case 5: {  // UTF-8 as bytes
        static constexpr std::array<std::string_view, 3> kUtf8 = {"\xE5\xA4\xA7", "\xC3\xA9", "\xF0\x9F\x98\x80"};
        raw(kUtf8[Below(kUtf8.size())]);
        break;
    }
    default:
        AddCharacter(items);
        break;
    }
}

// Characters of a decoded file: ASCII with the syntax's own characters
// dense, characters code page 950 has in two bytes and ones it lacks,
// beyond U+FFFF, Unicode's own blanks; broken sequences in UTF-8 and lone
// surrogates in UTF-16.
void UserinfoGenerator::AddUnicodeCharacter(Items& items)
{
    switch (Below(20)) {
    case 0:
    case 1:
        items.push_back(0x5927);  // 大
        break;
    case 2:
        items.push_back(0x4E00 + Below(0x9FA5 - 0x4E00));
        break;
    case 3:
        items.push_back(OneIn(2) ? 0xE9 : 0xAC00 + Below(100));  // é, Hangul: not in the code page
        break;
    case 4:
        items.push_back(OneIn(2) ? 0x1F600 : (OneIn(2) ? 0x3000 : 0xA0));
        break;
    case 5:
        if (encoding_ == Encoding::Utf8) {
            static constexpr std::array<std::string_view, 8> kBroken = {
                "\xED", "\xE0", "\xF0", "\xF4", "\xC0\x80", "\x80", "\xFF", "\xE5\xA4"};
            for (unsigned char b : kBroken[Below(kBroken.size())])
                items.push_back(kRawByte + b);
        } else {
            items.push_back(OneIn(2) ? 0xD83D : 0xDE00);
        }
        break;
    default:
        AddCharacter(items);
        break;
    }
}

// What every encoding shares: ASCII, blanks, quotes, '=', brackets, NUL.
void UserinfoGenerator::AddCharacter(Items& items)
{
    static constexpr std::string_view kSyntax = " \t\v\f\"'=[]";
    std::uint32_t pick = Below(40);
    if (pick < 24)
        items.push_back(pick < 12 ? 'a' + Below(26) : '0' + Below(10));
    else if (pick < 37)
        items.push_back(static_cast<unsigned char>(kSyntax[Below(kSyntax.size())]));
    else if (pick < 39)
        items.push_back(kCtrlZ);
    else
        items.push_back(OneIn(4) ? 0 : 'x');
}

void UserinfoGenerator::AddText(Items& items, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (encoding_ == Encoding::Raw)
            AddRawCharacter(items);
        else
            AddUnicodeCharacter(items);
    }
}

void UserinfoGenerator::AddPad(Items& items)
{
    static constexpr std::array<std::uint32_t, 6> kBlanks = {' ', '\t', kCtrlZ, ' ', '\v', '\f'};
    for (std::uint32_t n = OneIn(2) ? 0 : 1 + Below(3); n > 0; --n)
        items.push_back(kBlanks[Below(kBlanks.size())]);
    if (OneIn(20))
        AddText(items, 1);  // anything at all, a lead byte or a pair most of all
}

void UserinfoGenerator::AddLineEnd(Items& items)
{
    switch (Below(10)) {
    case 0: items.push_back('\r'); break;
    case 1:
    case 2: items.push_back('\n'); break;
    default: items.push_back('\r'); items.push_back('\n'); break;
    }
}

void UserinfoGenerator::AddHeader(Items& items, bool usersCfg)
{
    AddPad(items);
    items.push_back('[');
    AddPad(items);
    if (usersCfg) {
        static constexpr std::array<std::string_view, 3> kNames = {"USERS.CFG", "users.cfg", "Users.Cfg"};
        for (char c : kNames[Below(kNames.size())])
            items.push_back(static_cast<unsigned char>(c));
    } else {
        AddText(items, 1 + Below(8));
    }
    if (OneIn(8))
        AddText(items, 1);  // a character after the name, which may hold a ']'
    AddPad(items);
    if (!OneIn(12))
        items.push_back(']');
    if (OneIn(6))
        AddText(items, 1 + Below(4));
    AddPad(items);
    AddLineEnd(items);
}

std::size_t UserinfoGenerator::ValueLength()
{
    switch (Below(20)) {
    case 0:
    case 1:
        return 2030 + Below(30);  // about the limit
    case 2:
        return 1015 + Below(20);  // about the limit, in pairs
    case 3:
        return 2100 + Below(1000);
    case 4:
    case 5:
        return 20 + Below(200);
    default:
        return Below(12);
    }
}

void UserinfoGenerator::AddKeyLine(Items& items, bool ourKey)
{
    AddPad(items);
    if (ourKey) {
        static constexpr std::array<std::string_view, 2> kKeys = {"BACKUPSETTING", "BackupSetting"};
        for (char c : kKeys[Below(kKeys.size())])
            items.push_back(static_cast<unsigned char>(c));
    } else {
        AddText(items, 1 + Below(6));
    }
    AddPad(items);
    if (OneIn(30)) {  // the key alone
        AddLineEnd(items);
        return;
    }
    items.push_back('=');
    AddPad(items);
    std::uint32_t quote = 0;
    if (OneIn(4))
        quote = OneIn(2) ? '"' : '\'';
    if (quote)
        items.push_back(quote);
    std::size_t length = ValueLength();
    std::size_t longRun = OneIn(3) ? length : 0;  // mostly one character, as real values are
    if (OneIn(6)) {
        // ASCII up to a few bytes short of the limit, then characters that
        // the cut may fall inside: UTF-8 as bytes, a lone lead byte, a pair.
        items.insert(items.end(), 2040 + Below(8), 'x');
        if (encoding_ == Encoding::Raw && OneIn(2)) {
            static constexpr std::array<std::string_view, 4> kTails = {"\xE5\xA4\xA7", "\xC3\xA9",
                                                                         "\xF0\x9F\x98\x80", "\xA4" "0"};
            for (unsigned char b : kTails[Below(kTails.size())])
                items.push_back(b < 0x80 ? b : kRawByte + b);
        }
        AddText(items, Below(4));
    } else if (longRun) {
        Items one;
        AddText(one, 1);
        for (std::size_t i = 0; i < length; ++i)
            items.insert(items.end(), one.begin(), one.end());
    } else {
        AddText(items, length);
    }
    if (quote && !OneIn(10))
        items.push_back(quote);
    AddPad(items);
    AddLineEnd(items);
}

void UserinfoGenerator::AddFiller(Items& items)
{
    switch (Below(10)) {
    case 0:
        AddLineEnd(items);
        break;
    case 1:
        AddKeyLine(items, false);
        break;
    default:
        AddPad(items);
        items.push_back('k');  // no '[' first
        AddText(items, OneIn(20) ? 5000 + Below(20000) : Below(40));
        AddLineEnd(items);
        break;
    }
}

std::string UserinfoGenerator::Next()
{
    switch (Below(20)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: encoding_ = Encoding::Raw; break;
    case 8: case 9: case 10: case 11: case 12: encoding_ = Encoding::Utf8; break;
    case 13: case 14: case 15: case 16: encoding_ = Encoding::Utf16Le; break;
    default: encoding_ = Encoding::Utf16Be; break;
    }
    Items items;
    const bool big = OneIn(25);
    for (std::uint32_t n = big ? 300 + Below(3000) : Below(3); n > 0; --n)
        AddFiller(items);
    for (std::uint32_t sections = 1 + (OneIn(5) ? Below(3) : 0); sections > 0; --sections) {
        AddHeader(items, !OneIn(10));
        for (std::uint32_t n = Below(3); n > 0; --n)
            AddFiller(items);
        if (!OneIn(10))
            AddKeyLine(items, true);
        for (std::uint32_t n = Below(2); n > 0; --n)
            AddFiller(items);
    }
    if (OneIn(3) && !items.empty() && items.back() == '\n')
        items.pop_back();  // no line end at the end of the file
    if (OneIn(20))
        items.push_back(kCtrlZ);  // as copy /a leaves it
    return Encode(items);
}

std::string UserinfoGenerator::Encode(const Items& items)
{
    std::string out;
    const bool bigEndian = encoding_ == Encoding::Utf16Be;
    switch (encoding_) {
    case Encoding::Raw:
        for (std::uint32_t item : items)
            out += static_cast<char>(item >= kRawByte ? item - kRawByte : item);
        break;
    case Encoding::Utf8:
        out = "\xEF\xBB\xBF";
        for (std::uint32_t item : items) {
            if (item >= kRawByte)
                out += static_cast<char>(item - kRawByte);
            else
                AppendUtf8Loosely(out, item);
        }
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (std::uint32_t item : items) {
            if (item > 0xFFFF) {
                AppendUtf16Unit(out, 0xD800 + ((item - 0x10000) >> 10), bigEndian);
                AppendUtf16Unit(out, 0xDC00 + ((item - 0x10000) & 0x3FF), bigEndian);
            } else {
                AppendUtf16Unit(out, item, bigEndian);
            }
        }
        if (OneIn(4)) {  // odd length: one byte more
            static constexpr std::array<char, 4> kLast = {'A', '\0', '\xE9', 'z'};
            out += kLast[Below(kLast.size())];
        }
        break;
    }
    return out;
}

}  // namespace quorvel::testing
