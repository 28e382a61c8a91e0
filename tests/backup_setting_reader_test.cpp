// The backup setting reader against the reference table of tricky
// userinfo.txt files, and against rules the table does not reach.
#include "backup_gathering.h"
#include "backup_setting_reader.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <sstream>
#include <vector>

namespace quorvel {
namespace {

// Checks the backup setting reader on files from disk and on bytes built in memory. Rows of the
// reference table pair a file's name with the expected value, whose escapes Unescape turns into
// bytes; those files are read by path and again in pieces through ParseInPieces. The RuleCase
// tables hold file contents directly and share one test body, which parses them whole and byte by
// byte. Values are compared as hex, so that a failure shows unprintable bytes too. The last tests
// cover early stopping, very long lines, files with holes and paths that name no regular file.
struct ReferenceCase {
    std::string name;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failure would show the struct's raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// The table's values are text with escapes: "\\xNN" for a byte, "\\\\" and
// "\\{" for those two characters, and "c{N}" for a character c written N
// times in all.
std::string Unescape(const std::string& text)
{
    // Expects well-formed text: a character after each backslash, two hex digits after "\x", and
    // for "{N}" a character before it, a closing brace and an N of at least 1.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (text[i + 1] == 'x') {
                // For "\xa4" the digits "a4" give 164, stored as the byte 0xA4. The step of 3 and
                // the loop's own step together pass the four characters.
                bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                // Moves to the escaped character and copies it here, so an escaped "{" doesn't
                // reach the branch for repeats.
                bytes += text[++i];
            }
        } else if (text[i] == '{') {
            std::size_t close = text.find('}', i);
            // The character was appended once before its brace was met, so N - 1 copies are
            // missing: "x{3}" adds two. What repeats is the last byte of the result, which may
            // itself come from an escape.
            bytes.append(std::stoul(text.substr(i + 1, close - i - 1)) - 1, bytes.back());
            // Leaves the index on the closing brace, which the loop's step then passes.
            i = close;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Gives two lowercase digits for each byte, so that values in any encoding can be told apart in a
// failure message.
std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xA4 gives the indexes 10 and
    // 4, so "a4". A signed char would give a negative index for the high digit.
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Gives the empty string both for an empty file and for one that can't be opened.
std::string ReadWhole(const std::string& path)
{
    // Binary mode keeps CR LF and Ctrl-Z as they are on Windows, where text mode would change what
    // the parser is given.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs while GoogleTest registers the parameterized tests, before their bodies, and again in the
// test that compares rows with files. A table that can't be opened gives no cases rather than an
// error.
std::vector<ReferenceCase> LoadReferenceCases()
{
    std::vector<ReferenceCase> cases;
    std::ifstream table(std::string(QUORVEL_TEST_DATA) + "/ini/expected.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        ReferenceCase c;
        std::string expected;
        std::getline(fields, c.name, '\t');
        // Just the first two columns count; anything after a second tab is left unread, and a row
        // without a second column expects the empty value.
        std::getline(fields, expected, '\t');
        cases.push_back({c.name, Unescape(expected)});
    }
    return cases;
}

// Drives the reader as a caller with a stream would: pieces in order until Feed reports that it
// needs no more, then Finish. The piece size must not be 0, or the loop would not advance. Empty
// input goes straight to Finish.
std::string ParseInPieces(std::string_view bytes, std::size_t pieceSize)
{
    BackupSettingReader reader;
    // The last piece may be shorter, since substr stops at the end: 10 bytes in pieces of 7 are
    // fed as 7 and 3.
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        if (reader.Feed(bytes.substr(at, pieceSize)))
            break;
    return reader.Finish();
}

// The instantiation prefix makes this suite Cases/ReferenceTable, so the plain tests named
// ReferenceTable further down form a suite of their own without this fixture.
class ReferenceTable : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceTable, FileGivesExpectedValueHoweverItIsCut)
{
    const auto& c = GetParam();
    std::string path = std::string(QUORVEL_TEST_DATA) + "/ini/" + c.name + ".txt";
    EXPECT_EQ(ToHex(ReadBackupSetting(path)), ToHex(c.expected));
    std::string bytes = ReadWhole(path);
    // The small sizes cut line ends, byte-order marks and multibyte characters at different
    // places, so whatever the reader holds over from one piece to the next must not change the
    // value.
    for (std::size_t pieceSize : {1, 2, 3, 7, 64, 4096})
        EXPECT_EQ(ToHex(ParseInPieces(bytes, pieceSize)), ToHex(c.expected)) << "pieces of " << pieceSize;
}

// The table's names become test names, so they must be unique and made of letters, digits and
// underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceTable, ::testing::ValuesIn(LoadReferenceCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ReferenceTable, HasARowForEveryFileAndAFileForEveryRow)
{
    // Comparing sets in both directions finds a file without a row, which would otherwise go
    // untested without a word.
    std::set<std::string> files, rows;
    // The table lies in the same folder as the files; the check of the extension keeps it out of
    // the set.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QUORVEL_TEST_DATA) + "/ini"))
        if (entry.path().extension() == ".txt")
            files.insert(entry.path().stem().string());
    for (const auto& c : LoadReferenceCases())
        rows.insert(c.name);
    EXPECT_EQ(files, rows);
    // Two empty sets are equal, so this catches a table that gave no rows in a folder without text
    // files.
    EXPECT_FALSE(rows.empty());
}

TEST(ReferenceTable, EscapesReadAsBytes)
{
    EXPECT_EQ(Unescape("a\\xa4j\\\\\\{x{3}"), "a\xa4j\\{xxx");
}

// `file` is the content to parse, not a path.
struct RuleCase {
    const char* what;
    std::string file;
    std::string expected;
};

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, hence N - 1. Building the string from the pointer alone
    // would stop at the first NUL inside the text.
    return std::string(text, N - 1);
}

// Puts the body under a section header ending in CR LF, whichever line ends the body itself uses.
// Cases about the header write out their own.
std::string Section(std::string_view body) { return "[USERS.CFG]\r\n" + std::string(body); }

// Repeats pieces longer than one byte, such as a double-byte character, which the string's fill
// constructor can't do.
std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A file in UTF-16 with its byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian)
{
    // The mark is U+FEFF in the byte order of the text that follows.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        // U+5927 splits into 0x59 and 0x27, written as 59 27 in big-endian order and 27 59 in
        // little-endian.
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// One byte short of the 2047-byte limit, so the character appended next decides how the cut falls.
const std::string kX2046 = Repeat("x", 2046);

// These tests are named by index alone, so this brings the rule's own words into the output.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

// One fixture for several tables: each instantiation below adds its cases under its own prefix and
// runs the same test body.
class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, GiveTheValue)
{
    const auto& c = GetParam();
    EXPECT_EQ(ToHex(ParseBackupSetting(c.file)), ToHex(c.expected)) << c.what;
    // One byte at a time puts a cut at each possible place, so a rule must hold even when its
    // characters arrive in separate calls.
    EXPECT_EQ(ToHex(ParseInPieces(c.file, 1)), ToHex(c.expected)) << c.what << ", byte by byte";
}

// In the limit cases a three-byte character after 2,046 bytes would end at 2,049 and is dropped
// whole; after 2,045 it would end at 2,048, so two bytes that fit go with it; after 2,044 it ends
// at 2,047 and stays. With double-byte text, 1,023 pairs are 2,046 bytes and a leading "x" makes
// 2,047, so both keep 1,023 pairs. The UTF-16 NUL case passes its length, 29 units, because the
// literal would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(Beyond, Rules, ::testing::Values(
    RuleCase{"tabs, vertical tabs and form feeds are blanks", Section("\t\vBACKUPSETTING\f=\t v \v\f\r\n"), "v"},
    RuleCase{"other control characters are not", Section("BACKUPSETTING=\x01v\x01\r\n"), "\x01v\x01"},
    RuleCase{"header after leading blanks", "  \t[USERS.CFG]\nBACKUPSETTING=v\n", "v"},
    RuleCase{"mixed case everywhere", "[Users.Cfg]\nBackupSetting=v\n", "v"},
    RuleCase{"section name cut at NUL", Bytes("[USERS.CFG\0junk]\nBACKUPSETTING=v\n"), "v"},
    RuleCase{"key name cut at NUL", Section(Bytes("BACKUPSETTING\0x=v\n")), "v"},
    RuleCase{"value of a NUL alone", Section(Bytes("BACKUPSETTING=\0abc\n")), ""},
    RuleCase{"later header ends the section", Section("A=1\r\n[NEXT]\r\nBACKUPSETTING=v\r\n"), ""},
    RuleCase{"'[' line without ']' keeps the section", Section("[broken\r\nBACKUPSETTING=v\r\n"), "v"},
    RuleCase{"empty header ends the section", Section("[]\r\nBACKUPSETTING=v\r\n"), ""},
    RuleCase{"blank lines between", "\r\n\r\n[USERS.CFG]\r\n\r\n\r\nBACKUPSETTING=v", "v"},
    RuleCase{"mismatched quotes stay", Section("BACKUPSETTING=\"v'\r\n"), "\"v'"},
    RuleCase{"a lone quote stays", Section("BACKUPSETTING=\"\r\n"), "\""},
    RuleCase{"two quotes give the empty value", Section("BACKUPSETTING=''\r\n"), ""},
    RuleCase{"key with blanks inside is another key", Section("BACKUP SETTING=v\r\n"), ""},
    RuleCase{"UTF-8 cut never splits a character",
             Section("BACKUPSETTING=" + kX2046 + "\xE5\xA4\xA7" + "\r\n"), kX2046},
    RuleCase{"UTF-8 cut steps back over every continuation byte",
             Section("BACKUPSETTING=" + Repeat("x", 2045) + "\xE5\xA4\xA7" + "\r\n"), Repeat("x", 2045)},
    RuleCase{"UTF-8 cut keeps a character that ends at the limit",
             Section("BACKUPSETTING=" + Repeat("x", 2044) + "\xE5\xA4\xA7yy\r\n"),
             Repeat("x", 2044) + "\xE5\xA4\xA7"},
    RuleCase{"code page 950 cut drops a half character",
             Section("BACKUPSETTING=" + Repeat("\xA4\x6A", 1024) + "\r\n"), Repeat("\xA4\x6A", 1023)},
    RuleCase{"code page 950 cut after an odd ASCII prefix",
             Section("BACKUPSETTING=x" + Repeat("\xA4\x6A", 1024) + "\r\n"), "x" + Repeat("\xA4\x6A", 1023)},
    RuleCase{"UTF-16BE mark", Utf16(u"[USERS.CFG]\nBACKUPSETTING=\u5927", true), "\xE5\xA4\xA7"},
    RuleCase{"UTF-16 surrogate pair", Utf16(u"[USERS.CFG]\nBACKUPSETTING=\U0001F600", false), "\xF0\x9F\x98\x80"},
    RuleCase{"UTF-16 lone surrogate replaced", Utf16(u"[USERS.CFG]\nBACKUPSETTING=\xD83D", false), "\xEF\xBF\xBD"},
    RuleCase{"UTF-16 NUL ends the value", Utf16(std::u16string(u"[USERS.CFG]\nBACKUPSETTING=a\0b", 29), false), "a"},
    RuleCase{"UTF-8 mark with invalid bytes replaced", "\xEF\xBB\xBF" + Section("BACKUPSETTING=a\xFF\xE5\xA4z\r\n"),
             "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
    RuleCase{"a mark's prefix alone is text", "\xEF\xBB", ""},
    RuleCase{"bytes are kept, not re-encoded", Section("BACKUPSETTING=\x80\xFF\xA4\r\n"), "\x80\xFF\xA4"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The mark makes the reader decode the text as UTF-8, replacing invalid bytes with U+FFFD; without
// a mark such bytes come out unchanged.
std::string Utf8Bom(std::string_view text) { return "\xEF\xBB\xBF" + std::string(text); }

// Ctrl-Z is a blank to the profile reader, in every encoding.
INSTANTIATE_TEST_SUITE_P(CtrlZ, Rules, ::testing::Values(
    RuleCase{"after the value", Section("BACKUPSETTING=x\x1A\r\n"), "x"},
    RuleCase{"before the header", "\x1A[USERS.CFG]\r\nBACKUPSETTING=x\r\n", "x"},
    RuleCase{"after the key", Section("BACKUPSETTING\x1A=x\r\n"), "x"},
    RuleCase{"before the value", Section("BACKUPSETTING=\x1A" "x\r\n"), "x"},
    RuleCase{"after the quotes", Section("BACKUPSETTING=\"x\"\x1A\r\n"), "x"},
    RuleCase{"around the section name", "[\x1AUSERS.CFG\x1A]\r\nBACKUPSETTING=x\r\n", "x"},
    RuleCase{"inside the value it stays", Section("BACKUPSETTING=a\x1A" "b\r\n"), "a\x1A" "b"},
    RuleCase{"at the end of a UTF-16 value", Utf16(u"[USERS.CFG]\nBACKUPSETTING=x\x1A\n", false), "x"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// In a file without a byte-order mark a lead byte (0x81 to 0xFE) and a trail
// byte (0x40 to 0x7E, 0xA1 to 0xFE) are one character of code page 950, so a
// trail byte ']' or '[' is no syntax.
INSTANTIATE_TEST_SUITE_P(Cp950Pairs, Rules, ::testing::Values(
    RuleCase{"a pair ending in ']' makes no header", Section("[\xA4]\r\nBACKUPSETTING=x\r\n"), "x"},
    RuleCase{"nor does it close one", "[USERS.CFG\xA4]\r\nBACKUPSETTING=x\r\n", ""},
    RuleCase{"the last ']' outside a pair closes the name", "[USERS.CFG]\xA4]\r\nBACKUPSETTING=x\r\n", "x"},
    RuleCase{"a ']' after a whole pair closes", Section("[\xA4\xA4]\r\nBACKUPSETTING=x\r\n"), ""},
    RuleCase{"a lead byte after a pair leads anew", Section("[\xA4\xA4\xA4]\r\nBACKUPSETTING=x\r\n"), "x"},
    RuleCase{"decoded text has no pairs", Utf8Bom("[USERS.CFG]\n[\xFF]\nBACKUPSETTING=x\n"), ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Where the profile reader loses text, the bytes are kept: a lead byte before
// a byte that is no trail byte stands alone (the reader would swallow that
// byte, and with a line end the next line), and pairs the code page does
// not map, or maps to the character of another pair, stay as they are.
INSTANTIATE_TEST_SUITE_P(KeptBytes, Rules, ::testing::Values(
    RuleCase{"before a line end", Section("FOO=\xA4\nBACKUPSETTING=x\r\n"), "x"},
    RuleCase{"before a CR", Section("BACKUPSETTING=x\xA4\r\n"), "x\xA4"},
    RuleCase{"before a blank", Section("BACKUPSETTING=x\xA4 \r\n"), "x\xA4"},
    RuleCase{"before a quote", Section("BACKUPSETTING=\"x\xA4\"\r\n"), "x\xA4"},
    RuleCase{"before a NUL", Section(Bytes("BACKUPSETTING=x\xA4\0y\r\n")), "x\xA4"},
    RuleCase{"before '='", Section("BACKUPSETTING\xA4=x\r\n"), ""},
    RuleCase{"at the end of the file", Section("BACKUPSETTING=x\xA4"), "x\xA4"},
    RuleCase{"an unmapped pair", Section("BACKUPSETTING=\xA3\xC0\r\n"), "\xA3\xC0"},
    RuleCase{"a pair mapped as another", Section("BACKUPSETTING=\xA2\xCC\r\n"), "\xA2\xCC"},
    RuleCase{"a lone lead byte at the limit is a whole character",
             Section("BACKUPSETTING=" + kX2046 + "\xA4" "0\r\n"), kX2046 + "\xA4"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A broken UTF-8 sequence gives one U+FFFD and leaves the text after it be.
INSTANTIATE_TEST_SUITE_P(BrokenUtf8, Rules, ::testing::Values(
    RuleCase{"after ED", Utf8Bom("\xED\n[USERS.CFG]\nBACKUPSETTING=\xE5\xA4\xA7\xE5\xA4\xA7\n"),
             "\xE5\xA4\xA7\xE5\xA4\xA7"},
    RuleCase{"after E0", Utf8Bom("\xE0\n[USERS.CFG]\nBACKUPSETTING=\xE5\xA4\xA7\n"), "\xE5\xA4\xA7"},
    RuleCase{"after F0", Utf8Bom("\xF0\n[USERS.CFG]\nBACKUPSETTING=\xF0\x9F\x98\x80\n"), "\xF0\x9F\x98\x80"},
    RuleCase{"after F4", Utf8Bom("\xF4\n[USERS.CFG]\nBACKUPSETTING=\xF4\x80\x80\x80\n"), "\xF4\x80\x80\x80"},
    RuleCase{"in the value", Utf8Bom("[USERS.CFG]\nBACKUPSETTING=\xED\xE5\xA4\xA7\n"), "\xEF\xBF\xBD\xE5\xA4\xA7"},
    RuleCase{"a continuation byte out of the lead's range goes with it",
             Utf8Bom("[USERS.CFG]\nBACKUPSETTING=\xE0\x80z\xED\xA0\x80z\xF0\x80z\xF4\x90\x80z\n"),
             Repeat("\xEF\xBF\xBD", 1) + "z" + Repeat("\xEF\xBF\xBD", 2) + "z\xEF\xBF\xBDz" + Repeat("\xEF\xBF\xBD", 2) + "z"},
    RuleCase{"a lead byte no sequence starts with stands alone",
             Utf8Bom("[USERS.CFG]\nBACKUPSETTING=\xC0\x80z\xF5\x80z\n"), Repeat("\xEF\xBF\xBD", 2) + "z" + Repeat("\xEF\xBF\xBD", 2) + "z"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// UTF-16 of odd length: the lone last byte is a character of its own.
INSTANTIATE_TEST_SUITE_P(OddUtf16, Rules, ::testing::Values(
    RuleCase{"little-endian", Utf16(u"[USERS.CFG]\nBACKUPSETTING=ab", false) + "A", "abA"},
    RuleCase{"big-endian", Utf16(u"[USERS.CFG]\nBACKUPSETTING=ab", true) + "A", "abA"},
    RuleCase{"a byte past ASCII", Utf16(u"[USERS.CFG]\nBACKUPSETTING=ab", false) + "\xE9", "ab\xC3\xA9"},
    RuleCase{"a NUL ends the value", Utf16(u"[USERS.CFG]\nBACKUPSETTING=ab", false) + std::string(1, '\0'), "ab"},
    RuleCase{"after a lone high surrogate", Utf16(u"[USERS.CFG]\nBACKUPSETTING=\xD83D", false) + "A",
             "\xEF\xBF\xBD" "A"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Three bytes in UTF-8, yet counted by its other width: 1,023 of them are 3,069 bytes of result
// but 2,046 toward the limit, which leaves one place for an "x" and none for another of these.
const std::string kBig = "\xE5\xA4\xA7";  // 大, two bytes in code page 950

// Decoded text counts each character's width in code page 950 toward the
// 2047-byte limit, one for a character the code page lacks.
INSTANTIATE_TEST_SUITE_P(AnsiWidthLimit, Rules, ::testing::Values(
    RuleCase{"1,000 double-byte characters fit", Utf16(u"[USERS.CFG]\nBACKUPSETTING=", false) +
             Utf16(std::u16string(1000, u'\u5927'), false).substr(2), Repeat(kBig, 1000)},
    RuleCase{"1,024 are cut to 1,023", Utf8Bom(Section("BACKUPSETTING=" + Repeat(kBig, 1024))), Repeat(kBig, 1023)},
    RuleCase{"a single byte fills the last place",
             Utf8Bom(Section("BACKUPSETTING=" + Repeat(kBig, 1023) + "x" + kBig)), Repeat(kBig, 1023) + "x"},
    RuleCase{"1,500 characters the code page lacks fit", Utf8Bom(Section("BACKUPSETTING=" + Repeat("\xC3\xA9", 1500))),
             Repeat("\xC3\xA9", 1500)},
    RuleCase{"2,048 of them are cut to 2,047", Utf8Bom(Section("BACKUPSETTING=" + Repeat("\xC3\xA9", 2048))),
             Repeat("\xC3\xA9", 2047)},
    RuleCase{"beyond U+FFFF counts two", Utf8Bom(Section("BACKUPSETTING=x" + Repeat("\xF0\x9F\x98\x80", 1024))),
             "x" + Repeat("\xF0\x9F\x98\x80", 1023)},
    RuleCase{"quotes come off first", Utf8Bom(Section("BACKUPSETTING=\"" + Repeat(kBig, 1023) + "x\"")),
             Repeat(kBig, 1023) + "x"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StreamingReader, StopsOnceTheValueIsKnown)
{
    BackupSettingReader reader;
    // Without a line end the value might still go on, so the reader can't call it known yet.
    EXPECT_FALSE(reader.Feed("[USERS.CFG]\r\nBACKUPSETTING=v"));
    EXPECT_TRUE(reader.Feed("\r\n"));
    // Once Feed has returned true it keeps doing so, and a second section with the same key
    // doesn't replace the first value.
    EXPECT_TRUE(reader.Feed("[USERS.CFG]\r\nBACKUPSETTING=later\r\n"));
    EXPECT_EQ(reader.Finish(), "v");
}

TEST(StreamingReader, LongLinesAroundTheValueAreReadThrough)
{
    // 8 MiB for each long line, so in pieces of 65,536 bytes a line spans at least 128 of them.
    std::string longLine(8 << 20, 'y');
    std::string file = "[A]\r\n" + longLine + "\r\n[USERS.CFG]\r\nOTHER=" + longLine + "\r\n" +
                       "BACKUPSETTING=\"" + longLine + "\"\r\n";
    // The result starts with "y" and not with a quote: the quotes come off before the cut, though
    // the closing one arrives 8 MiB after the opening one.
    EXPECT_EQ(ParseInPieces(file, 65536), std::string(kMaxBackupSettingBytes, 'y'));
}

#ifndef _WIN32

// A file with holes between its pieces of text, as a crash or a planted
// sparse file leaves it.
std::string MakeSparseFile(const testing::TempTree& tree, const std::vector<std::string>& pieces, off_t gap)
{
    // The caller's tree owns the file, so the path is good for as long as that tree lives.
    std::string path = tree.Path("sparse.txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t at = 0;
    for (const auto& piece : pieces) {
        // Writing at an offset past the end leaves the range between unwritten; it reads back as
        // NULs without being stored, where the file system supports holes.
        EXPECT_EQ(::pwrite(fd, piece.data(), piece.size(), at), static_cast<ssize_t>(piece.size()));
        // With a first piece of 13 bytes and a gap of 8 MiB, the second starts at 8,388,621. An
        // empty first piece makes the file begin with a hole.
        at += static_cast<off_t>(piece.size()) + gap;
    }
    // The offset already includes the gap after the last piece, so this extends the file and
    // leaves a hole at its end too.
    EXPECT_EQ(::ftruncate(fd, at), 0);
    ::close(fd);
    return path;
}

TEST(ReadingFiles, SparseFilesGiveWhatTheirBytesGive)
{
    // No expected values are listed: parsing the file's full bytes, NULs included, sets the result
    // that reading by path must match. The cuts fall between lines, inside the value, the header
    // and the key, and in UTF-16 text.
    const std::vector<std::vector<std::string>> files = {
        {"[USERS.CFG]\r\n", "\r\nBACKUPSETTING=after the hole\r\n"},
        {"[USERS.CFG]\r\nBACKUPSETTING=cut by ", "the hole\r\n"},
        {"[USERS", ".CFG]\r\nBACKUPSETTING=v\r\n"},
        {"[USERS.CFG]\r\nBACKUPSETTING", "=v\r\n"},
        {"", "[USERS.CFG]\r\nBACKUPSETTING=v"},
        {Utf16(u"[USERS.CFG]\nBACKUPSETTING=a", false), Utf16(u"b\n", false)},
        {Utf16(u"[USERS.CFG]\n", false), Utf16(u"\nBACKUPSETTING=v\n", false)},
    };
    // After the odd gap the second UTF-16 piece starts at an odd offset, so its units straddle
    // those counted from the file's start.
    for (off_t gap : {off_t(8) << 20, (off_t(8) << 20) + 4097}) {  // block-aligned holes, odd or even runs of NULs
        for (const auto& pieces : files) {
            testing::TempTree tree;
            std::string path = MakeSparseFile(tree, pieces, gap);
            // ReadWhole goes through the holes byte by byte, which makes it the plain reference
            // for whatever way ReadBackupSetting takes.
            EXPECT_EQ(ToHex(ReadBackupSetting(path)), ToHex(ParseBackupSetting(ReadWhole(path))))
                << pieces[0] << " / gap " << gap;
        }
    }
}

#endif

TEST(ReadingFiles, GivesNothingForWhatIsNoRegularFile)
{
    testing::TempTree tree;
    tree.MakeDir("dir");
    FileStatus status;
    EXPECT_EQ(ReadBackupSetting(tree.Path("missing"), status), "");
    // The value is empty in each of these cases, so the status alone tells a path that can't be
    // opened from one that opens but is no regular file.
    EXPECT_EQ(status.failure, FileStatus::Failure::CannotOpen);
    EXPECT_EQ(ReadBackupSetting(tree.Path("dir"), status), "");
    EXPECT_EQ(status.failure, FileStatus::Failure::NotRegularFile);
#ifdef _WIN32
    const std::vector<std::string> devices = {"NUL"};
#else
    tree.MakeFifo("fifo");  // opening must not wait for a writer
    // /dev/zero has no end and no line end, so reading it like a file would not finish.
    const std::vector<std::string> devices = {tree.Path("fifo"), "/dev/zero"};
#endif
    for (const auto& device : devices) {
        EXPECT_EQ(ReadBackupSetting(device, status), "") << device;
        EXPECT_EQ(status.failure, FileStatus::Failure::NotRegularFile) << device;
    }
}

}  // namespace
}  // namespace quorvel
