// The reader against Windows' own profile reader, GetPrivateProfileStringA
// with the 2048-byte buffer of the program it stands in for, on a few
// thousand generated files. They must give the same value but where the
// profile reader loses text; each such place is recognised by its rule, the
// value checked against what the platform gives when the fault is out of
// its way:
// - decoded files (a byte-order mark) give UTF-8, which the platform hands
//   out squeezed into the ANSI code page;
// - the platform cuts inside a character, and before it takes the quotes off;
// - raw bytes are kept where the platform round-trips them through the code
//   page (a pair it does not map, or maps to another pair's character);
// - a lead byte before a byte that is no trail byte stands alone, where the
//   platform swallows that byte: the value is the platform's on the same
//   file with such lead bytes put out of its way.
#include "backup_setting_reader.h"
#include "temp_tree.h"
#include "userinfo_generator.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace quorvel {
namespace {

constexpr UINT kCodePage = 950;
constexpr std::size_t kLimit = 2047;
constexpr int kFiles = 3000;

bool IsLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsTrail(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); }
// A lead byte at `at` with a trail byte after it: one character of two bytes.
bool PairAt(std::string_view bytes, std::size_t at)
{
    return IsLead(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() &&
           IsTrail(static_cast<unsigned char>(bytes[at + 1]));
}

std::string Hex(std::string_view bytes)
{
    std::string hex;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// The value as the program reads it: as many characters as the call
// reports copied.
std::string PlatformValue(const std::string& path, std::size_t bufferSize)
{
    std::string buffer(bufferSize, '\0');
    DWORD copied = ::GetPrivateProfileStringA("USERS.CFG", "BACKUPSETTING", "", buffer.data(),
                                              static_cast<DWORD>(bufferSize), path.c_str());
    buffer.resize(copied);
    return buffer;
}

// The same in UTF-16, as the platform holds it before the code page.
std::wstring PlatformWideValue(const std::string& path, std::size_t bufferSize)
{
    std::wstring buffer(bufferSize, L'\0');
    std::wstring widePath(path.begin(), path.end());
    DWORD copied = ::GetPrivateProfileStringW(L"USERS.CFG", L"BACKUPSETTING", L"", buffer.data(),
                                              static_cast<DWORD>(bufferSize), widePath.c_str());
    buffer.resize(copied);
    return buffer;
}

std::wstring Wide(UINT codePage, std::string_view bytes)
{
    int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    return wide;
}

std::string Ansi(std::wstring_view wide)
{
    int size = ::WideCharToMultiByte(kCodePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(kCodePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// Bytes through the code page and back, as the platform hands them out.
std::string RoundTrip(std::string_view bytes) { return Ansi(Wide(kCodePage, bytes)); }

bool IsValidUtf8(std::string_view bytes)
{
    return bytes.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                  static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The longest start of `bytes` of at most kLimit that ends between two
// characters: UTF-8 ones if it is UTF-8, else code page 950 ones (a lead
// byte with a trail byte, any other byte alone).
std::string CutAtLimit(std::string_view bytes, bool utf8)
{
    if (bytes.size() <= kLimit)
        return std::string(bytes);
    std::size_t cut = 0;
    for (std::size_t at = 0; at <= kLimit;) {
        cut = at;
        auto byte = static_cast<unsigned char>(bytes[at]);
        if (utf8)
            at += byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        else
            at += PairAt(bytes, at) ? 2 : 1;
    }
    return std::string(bytes.substr(0, cut));
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The longest start of UTF-16 text whose characters, each as many bytes as
// the code page gives it, take at most kLimit: a surrogate pair is one
// character, which the code page gives as two "?".
std::wstring CutAtWidth(std::wstring_view wide)
{
    std::size_t at = 0, width = 0;
    while (at < wide.size()) {
        std::size_t length = IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1]) ? 2 : 1;
        width += Ansi(wide.substr(at, length)).size();
        if (width > kLimit)
            break;
        at += length;
    }
    return std::wstring(wide.substr(0, at));
}

bool HasMark(std::string_view file)
{
    return file.rfind("\xEF\xBB\xBF", 0) == 0 || file.rfind("\xFF\xFE", 0) == 0 || file.rfind("\xFE\xFF", 0) == 0;
}

// Lead bytes that stand alone, each lead byte value given a control
// character of its own that the file does not hold: a character to the
// platform, which takes it as it is.
class LoneLeads {
public:
    explicit LoneLeads(std::string_view file)
    {
        for (unsigned char byte : file)
            used_[byte] = true;
        ForEachLoneLead(file, [this, file](std::size_t at) {
            auto byte = static_cast<unsigned char>(file[at]);
            if (!stand_in_.count(byte))
                stand_in_[byte] = NextFree();
        });
    }

    bool Any() const { return !stand_in_.empty(); }
    bool Enough() const { return !exhausted_; }

    // The bytes with each lone lead byte replaced by its stand-in.
    std::string Hide(std::string_view bytes) const
    {
        std::string out(bytes);
        ForEachLoneLead(bytes, [this, &out](std::size_t at) {
            auto found = stand_in_.find(static_cast<unsigned char>(out[at]));
            if (found != stand_in_.end())
                out[at] = static_cast<char>(found->second);
        });
        return out;
    }

    // Each stand-in back to its lead byte.
    std::string Restore(std::string_view bytes) const
    {
        std::string out(bytes);
        for (char& c : out)
            for (const auto& [lead, standIn] : stand_in_)
                if (static_cast<unsigned char>(c) == standIn)
                    c = static_cast<char>(lead);
        return out;
    }

private:
    // Calls `lone` with the place of each lead byte that no trail byte follows.
    template <typename Lone>
    static void ForEachLoneLead(std::string_view bytes, Lone lone)
    {
        for (std::size_t at = 0; at < bytes.size(); at += PairAt(bytes, at) ? 2 : 1)
            if (IsLead(static_cast<unsigned char>(bytes[at])) && !PairAt(bytes, at))
                lone(at);
    }

    unsigned char NextFree()
    {
        // Controls that are neither blanks nor line ends to any reader.
        for (unsigned char c = 0x01; c <= 0x19; ++c) {
            if (c >= 0x09 && c <= 0x0D)
                continue;
            if (!used_[c]) {
                used_[c] = true;
                return c;
            }
        }
        exhausted_ = true;
        return 0x01;
    }

    bool used_[256] = {};
    std::map<unsigned char, unsigned char> stand_in_;
    bool exhausted_ = false;
};

struct Verdict {
    bool same;
    std::string kind;  // which rule the difference falls under
};

class Differential {
public:
    explicit Differential(const testing::TempTree& tree) : tree_(tree) {}

    // How our value for the file compares; a failure names what differs.
    ::testing::AssertionResult Check(int index, const std::string& file)
    {
        std::string ours = ParseBackupSetting(file);
        if (HasMark(file))
            return CheckDecoded(index, file, ours);
        return CheckRaw(index, file, ours);
    }

    const std::map<std::string, int>& kinds() const { return kinds_; }

private:
    std::string Write(int index, const std::string& bytes)
    {
        // A name of its own each: the platform keeps what it read of a file.
        std::string path = tree_.Path("f" + std::to_string(index) + "_" + std::to_string(written_++) + ".txt");
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    struct PlatformValues {
        std::string cut;     // with the 2048-byte buffer
        std::string whole;   // with room for all of it
        std::wstring wide;   // all of it, before the code page
    };

    PlatformValues Platform(int index, const std::string& bytes)
    {
        std::string path = Write(index, bytes);
        PlatformValues values{PlatformValue(path, kLimit + 1), PlatformValue(path, 1 << 16),
                              PlatformWideValue(path, 1 << 16)};
        ::DeleteFileA(path.c_str());
        return values;
    }

    // The platform's own cut differs from the rule only at the cut.
    static bool CutOnlyDiffers(const std::string& cut, const std::string& whole, const std::string& expected)
    {
        if (whole.size() + 2 <= kLimit)
            return cut == whole;
        std::size_t same = 0;
        while (same < cut.size() && same < expected.size() && cut[same] == expected[same])
            ++same;
        return cut.size() <= kLimit && same + 4 >= expected.size();
    }

    ::testing::AssertionResult Tally(const std::string& kind)
    {
        ++kinds_[kind];
        return ::testing::AssertionSuccess();
    }

    // Where two values part, with a little of each around it.
    static ::testing::AssertionResult Differs(int index, const std::string& file, const std::string& what,
                                              const std::string& ours, const std::string& expected)
    {
        std::size_t at = 0;
        while (at < ours.size() && at < expected.size() && ours[at] == expected[at])
            ++at;
        std::size_t from = at > 16 ? at - 16 : 0;
        return ::testing::AssertionFailure()
               << "file " << index << " (" << file.size() << " bytes): " << what << ", " << ours.size()
               << " bytes against " << expected.size() << ", apart from byte " << at << ":\n  ours     "
               << Hex(ours.substr(from, 48)) << "\n  expected " << Hex(expected.substr(from, 48))
               << "\n  file starts " << Hex(file.substr(0, 160));
    }

    // The platform takes the lone last byte of UTF-16 of odd length with the
    // byte after its buffer, whatever that holds; the reader takes it as
    // U+0000 to U+00FF (a NUL ending the value). Only that last character
    // may differ.
    static bool OddUtf16LastByte(const std::string& file, const std::string& squeezed, const std::string& expected)
    {
        if (file.rfind("\xEF\xBB\xBF", 0) == 0 || file.size() % 2 == 0)
            return false;
        auto lone = static_cast<wchar_t>(static_cast<unsigned char>(file.back()));
        std::string last = lone == 0 ? "" : Ansi(std::wstring(1, lone));  // a NUL ends the value
        if (squeezed.size() < last.size() || squeezed.compare(squeezed.size() - last.size(), last.size(), last) != 0)
            return false;
        std::string before = squeezed.substr(0, squeezed.size() - last.size());
        return expected.size() > before.size() && expected.size() <= before.size() + 2 &&
               expected.compare(0, before.size(), before) == 0;
    }

    ::testing::AssertionResult CheckDecoded(int index, const std::string& file, const std::string& ours)
    {
        auto [cut, whole, wide] = Platform(index, file);
        std::string expected = Ansi(CutAtWidth(wide));
        if (!IsValidUtf8(ours))
            return Differs(index, file, "decoded value not UTF-8", ours, expected);
        std::string squeezed = Ansi(Wide(CP_UTF8, ours));
        if (squeezed != expected && OddUtf16LastByte(file, squeezed, expected))
            return Tally("decoded, the platform's lone last byte read past its buffer");
        if (squeezed != expected)
            return Differs(index, file, "decoded value, squeezed into the code page", squeezed, expected);
        if (!CutOnlyDiffers(cut, whole, expected) && !OddUtf16LastByte(file, whole, cut) &&
            !OddUtf16LastByte(file, cut, whole))
            return Differs(index, file, "the platform's cut", cut, expected);
        if (ours == cut)
            return Tally("same");
        return Tally(whole.size() + 2 > kLimit ? "decoded: UTF-8, cut between characters" : "decoded: UTF-8");
    }

    ::testing::AssertionResult CheckRaw(int index, const std::string& file, const std::string& ours)
    {
        LoneLeads lone(file);
        if (!lone.Enough())
            return ::testing::AssertionFailure() << "file " << index << ": too many lone lead bytes to put aside";
        auto [cut, whole, wide] = Platform(index, lone.Hide(file));
        // The value's bytes, as far as the code page gives them back.
        std::string bytes = lone.Restore(whole);
        std::string expected = CutAtLimit(bytes, IsValidUtf8(bytes));
        std::string ourTrip = RoundTrip(lone.Hide(ours));
        std::string expectedTrip = RoundTrip(lone.Hide(expected));
        bool keptPairs = RoundTrip(ours).size() != ours.size();
        if (keptPairs && ours.size() + 4 > kLimit) {
            // A pair the code page turns into "?" counts two bytes here and
            // one there: the cuts fall apart, the text must not.
            if (ours.size() > kLimit || whole.rfind(ourTrip, 0) != 0)
                return Differs(index, file, "kept pairs, cut", ourTrip, whole);
            return Tally("raw, pairs the code page makes \"?\", cut where the bytes reach the limit");
        }
        if (ourTrip != expectedTrip)
            return Differs(index, file, "raw value", ours, expected);
        if (!CutOnlyDiffers(lone.Restore(cut), bytes, expected))
            return Differs(index, file, "the platform's cut", cut, expected);
        if (ours == cut)
            return Tally("same");
        std::string kind = "raw";
        if (lone.Any())
            kind += ", lone lead bytes in the file";
        if (RoundTrip(lone.Hide(ours)) != lone.Hide(ours))
            kind += ", bytes the code page changes";
        if (bytes.size() + 2 > kLimit)
            kind += ", cut between characters";
        return Tally(kind);
    }

    const testing::TempTree& tree_;
    int written_ = 0;
    std::map<std::string, int> kinds_;
};

TEST(ProfileReaderDifferential, GivesThePlatformsValueButWhereItLosesText)
{
    ASSERT_EQ(::GetACP(), kCodePage) << "the platform's ANSI code page must be 950, as on the server";
    testing::TempTree tree;
    testing::UserinfoGenerator generator(20270103);
    Differential differential(tree);
    int failures = 0;
    for (int i = 0; i < kFiles && failures < 10; ++i) {
        std::string file = generator.Next();
        auto result = differential.Check(i, file);
        if (!result) {
            ++failures;
            ADD_FAILURE() << result.message();
        }
    }
    for (const auto& [kind, count] : differential.kinds())
        std::printf("%6d %s\n", count, kind.c_str());
}

}  // namespace
}  // namespace quorvel
