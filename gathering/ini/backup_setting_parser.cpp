#include "backup_setting_parser.h"

#include "ansi_width.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr std::string_view kSection = "USERS.CFG";
constexpr std::string_view kKey = "BACKUPSETTING";

bool IsLineEnd(unsigned char byte) { return byte == '\n' || byte == '\r'; }

// Blanks that may pad a name or a value inside a line. Ctrl-Z, which ends
// files copied by DOS tools, is one to the profile reader.
bool IsBlank(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f' || byte == 0x1A;
}

bool IsQuote(unsigned char byte) { return byte == '"' || byte == '\''; }

unsigned char AsciiUpper(unsigned char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The end of a value's run: a line end or a NUL. Eight bytes are looked at
// together while none of them can be one.
const char* FindValueEnd(const char* p, const char* end)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto hasZeroByte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    for (std::uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (hasZeroByte(word) | hasZeroByte(word ^ (kOnes * '\r')) | hasZeroByte(word ^ (kOnes * '\n')))
            break;
    }
    while (p < end && !IsLineEnd(static_cast<unsigned char>(*p)) && *p != 0)
        ++p;
    return p;
}

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsCp950LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsCp950TrailByte(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE); }

// The longest prefix of at most kMaxBackupSettingBytes that ends on a
// character boundary of valid UTF-8; `text` holds one byte past the limit.
std::size_t Utf8Cut(std::string_view text)
{
    std::size_t cut = kMaxBackupSettingBytes;
    while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

// The same for code page 950, where a lead byte and a trail byte make one
// character; a lead byte before any other byte stands alone.
std::size_t Cp950Cut(std::string_view text)
{
    std::size_t i = 0;
    while (i < kMaxBackupSettingBytes) {
        bool pair = IsCp950LeadByte(static_cast<unsigned char>(text[i])) &&
                    IsCp950TrailByte(static_cast<unsigned char>(text[i + 1]));
        if (!pair) {
            ++i;
        } else if (i + 2 <= kMaxBackupSettingBytes) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

// The same for decoded text, which the profile reader hands out in the ANSI
// code page: each character counts the bytes it takes there. `text` is
// valid UTF-8 and holds one character past the limit.
std::size_t AnsiCut(std::string_view text)
{
    std::size_t at = 0, width = 0;
    while (at < text.size()) {
        std::size_t next = at;
        width += AnsiWidth(DecodeUtf8At(text, next));
        if (width > kMaxBackupSettingBytes)
            break;
        at = next;
    }
    return at;
}

}  // namespace

void NameMatcher::Reset()
{
    matched_ = 0;
    started_ = mismatch_ = tailNonBlank_ = tailAny_ = cutAtNul_ = matchAtNul_ = false;
}

void NameMatcher::Take(unsigned char byte)
{
    if (cutAtNul_)
        return;
    if (!started_) {
        if (IsBlank(byte))
            return;
        started_ = true;
    }
    if (byte == 0) {
        cutAtNul_ = true;
        matchAtNul_ = !mismatch_ && matched_ == expected_.size() && !tailAny_;
        return;
    }
    if (matched_ < expected_.size()) {
        if (AsciiUpper(byte) != static_cast<unsigned char>(expected_[matched_]))
            mismatch_ = true;
        ++matched_;
    } else {
        tailAny_ = true;
        tailNonBlank_ = tailNonBlank_ || !IsBlank(byte);
    }
}

bool NameMatcher::Matches() const
{
    if (cutAtNul_)
        return matchAtNul_;
    return !mismatch_ && matched_ == expected_.size() && !tailNonBlank_;
}

bool NameMatcher::CanStillMatch() const
{
    return cutAtNul_ ? matchAtNul_ : !mismatch_ && !tailNonBlank_;
}

void ValueCollector::Take(std::string_view bytes)
{
    if (bytes.empty())
        return;
    if (kept_.size() < kKeep)
        kept_.append(bytes.substr(0, kKeep - kept_.size()));
    std::size_t nonBlank = bytes.size();
    while (nonBlank > 0 && IsBlank(static_cast<unsigned char>(bytes[nonBlank - 1])))
        --nonBlank;
    if (nonBlank > 0) {
        lengthToLastNonBlank_ = length_ + nonBlank;
        lastNonBlankByte_ = static_cast<unsigned char>(bytes[nonBlank - 1]);
    }
    length_ += bytes.size();
    lastByte_ = static_cast<unsigned char>(bytes.back());
    validUtf8_ = validUtf8_ && validator_.TakeAll(bytes);
}

std::string ValueCollector::Result(bool endedAtNul, bool decoded)
{
    // Blanks before a NUL belong to the value; blanks at the line's end do not.
    std::uint64_t length = endedAtNul ? length_ : lengthToLastNonBlank_;
    unsigned char last = endedAtNul ? lastByte_ : lastNonBlankByte_;
    std::size_t start = 0;
    if (length >= 2 && IsQuote(kept_[0]) && last == static_cast<unsigned char>(kept_[0])) {
        start = 1;
        length -= 2;
    }
    if (length > kMaxBackupSettingBytes) {
        std::string_view text = std::string_view(kept_).substr(start, length);
        bool utf8 = validUtf8_ && !validator_.InSequence();
        length = decoded ? AnsiCut(text) : utf8 ? Utf8Cut(text) : Cp950Cut(text);
    }
    kept_.resize(start + length);
    kept_.erase(0, start);
    return std::move(kept_);
}

BackupSettingParser::BackupSettingParser() : sectionName_(kSection), keyName_(kKey) {}

bool BackupSettingParser::Feed(std::string_view piece)
{
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end) {
        switch (state_) {
        case State::LineStart:
            p = AtLineStart(p, false);
            break;
        case State::SkipLine:
            p = SkipLine(p, end, State::LineStart);
            break;
        case State::Header:
        case State::HeaderMatched:
            p = InHeader(p);
            break;
        case State::SectionLineStart:
            p = AtLineStart(p, true);
            break;
        case State::SectionSkipLine:
            p = SkipLine(p, end, State::SectionLineStart);
            break;
        case State::SectionHeader:
            p = InSectionHeader(p);
            break;
        case State::Key:
            p = InKey(p);
            break;
        case State::ValueStart:
            p = AtValueStart(p);
            break;
        case State::Value:
            p = InValue(p, end);
            break;
        case State::Done:
            return true;
        }
    }
    return state_ == State::Done;
}

const char* BackupSettingParser::AtLineStart(const char* p, bool inSection)
{
    auto byte = static_cast<unsigned char>(*p);
    if (IsLineEnd(byte) || IsBlank(byte))
        return p + 1;
    if (byte == '[') {
        sectionName_.Reset();
        afterLead_ = false;
        state_ = inSection ? State::SectionHeader : State::Header;
    } else if (inSection) {
        keyName_.Reset();
        keyName_.Take(byte);
        state_ = keyName_.CanStillMatch() ? State::Key : State::SectionSkipLine;
    } else {
        state_ = State::SkipLine;
    }
    return p + 1;
}

const char* BackupSettingParser::SkipLine(const char* p, const char* end, State next)
{
    auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = lf ? lf : end;
    auto* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    if (cr)
        stop = cr;
    if (stop == end)
        return end;
    state_ = next;
    return stop + 1;
}

// The name runs to the last ']' of the line: each ']' says whether the name
// so far is USERS.CFG, and the line's end decides with the last one. A ']'
// that is the trail byte of a code page 950 pair is part of a character.
const char* BackupSettingParser::InHeader(const char* p)
{
    auto byte = static_cast<unsigned char>(*p);
    if (IsLineEnd(byte)) {
        // A '[' line without ']' is no header and leaves things as they were.
        state_ = state_ == State::HeaderMatched ? State::SectionLineStart : State::LineStart;
        return p + 1;
    }
    bool trail = IsTrailOfPair(byte);
    if (byte == ']' && !trail)
        state_ = sectionName_.Matches() ? State::HeaderMatched : State::Header;
    sectionName_.Take(byte);
    if (state_ == State::Header && !sectionName_.CanStillMatch())
        state_ = State::SkipLine;
    return p + 1;
}

const char* BackupSettingParser::InSectionHeader(const char* p)
{
    auto byte = static_cast<unsigned char>(*p);
    bool trail = IsTrailOfPair(byte);
    if (byte == ']' && !trail)
        Conclude({});  // any header ends [USERS.CFG], and the key was not in it
    else if (IsLineEnd(byte))
        state_ = State::SectionLineStart;  // no header after all
    return p + 1;
}

const char* BackupSettingParser::InKey(const char* p)
{
    auto byte = static_cast<unsigned char>(*p);
    if (IsLineEnd(byte)) {
        EndKeyOnly();
    } else if (byte == '=') {
        state_ = keyName_.Matches() ? State::ValueStart : State::SectionSkipLine;
    } else {
        keyName_.Take(byte);
        if (!keyName_.CanStillMatch())
            state_ = State::SectionSkipLine;
    }
    return p + 1;
}

const char* BackupSettingParser::AtValueStart(const char* p)
{
    auto byte = static_cast<unsigned char>(*p);
    if (IsLineEnd(byte) || byte == 0) {
        Conclude({});
        return p + 1;
    }
    if (IsBlank(byte))
        return p + 1;
    state_ = State::Value;
    return p;  // the value's first byte
}

// The hot path of a matching line: taken a run at a time.
const char* BackupSettingParser::InValue(const char* p, const char* end)
{
    const char* runEnd = FindValueEnd(p, end);
    value_.Take({p, static_cast<std::size_t>(runEnd - p)});
    if (runEnd < end)
        Conclude(value_.Result(*runEnd == 0, decoded_));
    return runEnd;
}

bool BackupSettingParser::IsTrailOfPair(unsigned char byte)
{
    bool trail = afterLead_ && IsCp950TrailByte(byte);
    afterLead_ = !decoded_ && !trail && IsCp950LeadByte(byte);
    return trail;
}

void BackupSettingParser::EndKeyOnly()
{
    // The key alone on its line, without '=': it decides, with no value.
    if (keyName_.Matches())
        Conclude({});
    else
        state_ = State::SectionLineStart;
}

void BackupSettingParser::Conclude(std::string value)
{
    answer_ = std::move(value);
    state_ = State::Done;
}

std::string BackupSettingParser::Finish()
{
    if (state_ == State::Value)
        Conclude(value_.Result(false, decoded_));  // the end of the file ends the line
    else if (state_ == State::Key)
        EndKeyOnly();
    state_ = State::Done;
    return answer_;
}

}  // namespace quorvel
