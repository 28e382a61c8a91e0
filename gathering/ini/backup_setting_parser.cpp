#include "backup_setting_parser.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr std::string_view kSection = "USERS.CFG";
constexpr std::string_view kKey = "BACKUPSETTING";

bool IsLineEnd(unsigned char byte) { return byte == '\n' || byte == '\r'; }

// Blanks that may pad a name or a value inside a line.
bool IsBlank(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f';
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

// The longest prefix of at most kMaxBackupSettingBytes that ends on a
// character boundary of valid UTF-8; `text` holds one byte past the limit.
std::size_t Utf8Cut(std::string_view text)
{
    std::size_t cut = kMaxBackupSettingBytes;
    while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

// The same for code page 950, whose lead bytes each take the next byte along.
std::size_t Cp950Cut(std::string_view text)
{
    std::size_t i = 0;
    while (i < kMaxBackupSettingBytes) {
        if (!IsCp950LeadByte(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (i + 2 <= kMaxBackupSettingBytes) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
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

std::string ValueCollector::Result(bool endedAtNul)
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
        std::string_view text = std::string_view(kept_).substr(start);
        bool utf8 = validUtf8_ && !validator_.InSequence();
        length = utf8 ? Utf8Cut(text) : Cp950Cut(text);
    }
    kept_.resize(start + length);
    kept_.erase(0, start);
    return std::move(kept_);
}

BackupSettingParser::BackupSettingParser() : sectionName_(kSection), keyName_(kKey) {}

const char* BackupSettingParser::SkipToLineEnd(const char* p, const char* end)
{
    auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = lf ? lf : end;
    auto* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    return cr ? cr : stop;
}

bool BackupSettingParser::Feed(std::string_view piece)
{
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end && state_ != State::Done) {
        if (state_ == State::SkipLine) {
            p = SkipToLineEnd(p, end);
            if (p < end) {
                ++p;
                state_ = State::LineStart;
            }
            continue;
        }
        if (state_ == State::Value) {
            // The hot path of a matching line: taken a run at a time.
            const char* run = p;
            p = FindValueEnd(p, end);
            value_.Take({run, static_cast<std::size_t>(p - run)});
            if (p < end)
                Conclude(value_.Result(*p == 0));
            continue;
        }
        auto byte = static_cast<unsigned char>(*p++);
        switch (state_) {
        case State::LineStart:
            if (!IsLineEnd(byte) && !IsBlank(byte))
                StartLine(byte);
            break;
        case State::Header:
            if (IsLineEnd(byte)) {
                EndHeader();
                break;
            }
            if (byte == ']') {
                if (inUsersCfg_) {
                    Conclude({});  // any section header ends [USERS.CFG]
                    break;
                }
                headerMatched_ = sectionName_.Matches();
            }
            sectionName_.Take(byte);
            if (!inUsersCfg_ && !headerMatched_ && !sectionName_.CanStillMatch())
                state_ = State::SkipLine;
            break;
        case State::Key:
            if (IsLineEnd(byte)) {
                EndKeyOnly();
            } else if (byte == '=') {
                state_ = keyName_.Matches() ? State::ValueStart : State::SkipLine;
            } else {
                keyName_.Take(byte);
                if (!keyName_.CanStillMatch())
                    state_ = State::SkipLine;
            }
            break;
        case State::ValueStart:
            if (IsLineEnd(byte) || byte == 0) {
                Conclude({});
            } else if (!IsBlank(byte)) {
                --p;  // the value's first byte
                state_ = State::Value;
            }
            break;
        default:
            break;
        }
    }
    return state_ == State::Done;
}

void BackupSettingParser::StartLine(unsigned char byte)
{
    if (byte == '[') {
        sectionName_.Reset();
        headerMatched_ = false;
        state_ = State::Header;
    } else if (inUsersCfg_) {
        keyName_.Reset();
        keyName_.Take(byte);
        state_ = keyName_.CanStillMatch() ? State::Key : State::SkipLine;
    } else {
        state_ = State::SkipLine;  // lines outside [USERS.CFG] matter only as headers
    }
}

void BackupSettingParser::EndHeader()
{
    // A '[' line without ']' is no header and leaves the section as it was;
    // it never matched, for a match is only taken at a ']'.
    if (headerMatched_)
        inUsersCfg_ = true;
    state_ = State::LineStart;
}

void BackupSettingParser::EndKeyOnly()
{
    // The key alone on its line, without '=': it decides, with no value.
    if (keyName_.Matches())
        Conclude({});
    else
        state_ = State::LineStart;
}

void BackupSettingParser::Conclude(std::string value)
{
    answer_ = std::move(value);
    state_ = State::Done;
}

std::string BackupSettingParser::Finish()
{
    if (state_ == State::Value)
        Conclude(value_.Result(false));  // the end of the file ends the line
    else if (state_ == State::Key)
        EndKeyOnly();
    state_ = State::Done;
    return answer_;
}

}  // namespace quorvel
