// Finds the value of BACKUPSETTING in the first [USERS.CFG] section of INI
// text that arrives in pieces of any size. The state between pieces is a few
// counters and at most one value's worth of bytes, so a file of any size or a
// line of any length is read through in bounded memory.
#pragma once

#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The reader's buffer holds 2048 bytes with the terminating zero.
inline constexpr std::size_t kMaxBackupSettingBytes = 2047;

// Compares a section or key name, as it streams past, with one expected name:
// ASCII letter case ignored, blanks at both ends ignored, nothing after a NUL.
class NameMatcher {
public:
    explicit NameMatcher(std::string_view upperCaseName) : expected_(upperCaseName) {}

    void Reset();
    void Take(unsigned char byte);
    // Whether the name read so far, if it ended here, is the expected one.
    bool Matches() const;
    // False once no continuation of the name can make it match.
    bool CanStillMatch() const;

private:
    std::string_view expected_;
    std::size_t matched_ = 0;
    bool started_ = false;
    bool mismatch_ = false;
    bool tailNonBlank_ = false;  // a non-blank byte after the expected length
    bool tailAny_ = false;       // any byte after the expected length
    bool cutAtNul_ = false;
    bool matchAtNul_ = false;
};

// Collects a value as it streams past and applies the value rules at its end:
// trailing blanks dropped, cut at a NUL, one pair of matching quotes removed,
// at most kMaxBackupSettingBytes without splitting a character. Raw bytes
// count one each; decoded text counts each character's width in the ANSI
// code page, as the profile reader's buffer holds it.
class ValueCollector {
public:
    // Takes the next bytes of the value: no NUL, no line end among them.
    void Take(std::string_view bytes);
    // The value, taken out of the collector; `decoded` when it is UTF-8
    // decoded from a byte-order mark's encoding.
    std::string Result(bool endedAtNul, bool decoded);

private:
    // The opening quote, the longest value (of up to four bytes a character
    // when decoded), and one character more to see where the cut falls.
    static constexpr std::size_t kKeep = 1 + 4 * (kMaxBackupSettingBytes + 1);

    std::string kept_;
    std::uint64_t length_ = 0;
    std::uint64_t lengthToLastNonBlank_ = 0;
    unsigned char lastByte_ = 0;
    unsigned char lastNonBlankByte_ = 0;
    Utf8Validator validator_;
    bool validUtf8_ = true;
};

class BackupSettingParser {
public:
    BackupSettingParser();

    // Takes the next piece of the text; returns true once the answer is
    // known, after which nothing more need be read.
    bool Feed(std::string_view piece);
    // Whether the text is UTF-8 decoded from a byte-order mark's encoding;
    // otherwise it is the file's bytes, read as code page 950 characters.
    void SetDecoded(bool decoded) { decoded_ = decoded; }
    // The answer; call once the text has ended or Feed returned true.
    std::string Finish();

private:
    // Where the text stands. Lines before [USERS.CFG] matter only as
    // headers; inside it, only as the key or as the header that ends it.
    enum class State {
        LineStart,         // before a line's first non-blank byte
        SkipLine,          // in a line that cannot matter
        Header,            // in a header's name, not USERS.CFG so far
        HeaderMatched,     // in a header whose name up to its last ']' is USERS.CFG
        SectionLineStart,  // the same three inside [USERS.CFG]
        SectionSkipLine,
        SectionHeader,     // a '[' line, which ends the section at its ']'
        Key,               // in a key name that may be BACKUPSETTING
        ValueStart,        // after its '=', before the value's first non-blank byte
        Value,             // in the value
        Done,              // the answer is known
    };

    // One step in each state: takes one byte or more from [p, end) and
    // returns where it stopped.
    const char* AtLineStart(const char* p, bool inSection);
    const char* SkipLine(const char* p, const char* end, State next);
    const char* InHeader(const char* p);
    const char* InSectionHeader(const char* p);
    const char* InKey(const char* p);
    const char* AtValueStart(const char* p);
    const char* InValue(const char* p, const char* end);
    // Whether the byte is the trail byte of a code page 950 pair, whose
    // lead came just before: then it is part of a character and no syntax.
    bool IsTrailOfPair(unsigned char byte);

    void EndKeyOnly();
    void Conclude(std::string value);

    State state_ = State::LineStart;
    NameMatcher sectionName_;
    NameMatcher keyName_;
    ValueCollector value_;
    std::string answer_;
    bool decoded_ = false;
    bool afterLead_ = false;  // the byte before was a lead byte, in raw text
};

}  // namespace quorvel
