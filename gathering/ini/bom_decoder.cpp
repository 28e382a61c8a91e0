#include "bom_decoder.h"

namespace quorvel {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// True while `held` could still grow into `mark`.
bool MayBecome(std::string_view held, std::string_view mark)
{
    return held.size() < mark.size() && StartsWith(mark, held);
}

bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string_view BomDecoder::Decode(std::string_view piece)
{
    if (mode_ == Mode::Raw)
        return piece;
    out_.clear();
    std::string start;  // the start of the file, held back while it may be a mark
    if (mode_ == Mode::Sniffing) {
        if (!held_.empty()) {
            start.swap(held_);
            start.append(piece);
            piece = start;
        }
        // With EF held and BB 41 arriving, the joined EF BB 41 fits no mark, so all three bytes
        // come out raw.
        mode_ = ModeFor(piece);
        if (mode_ == Mode::Sniffing) {
            held_.assign(piece);
            return {};
        }
        if (mode_ == Mode::Raw) {
            if (start.empty())
                return piece;
            // The joined bytes sit in a local string, so they move to out_ to outlive the call.
            out_.swap(start);
            return out_;
        }
        piece.remove_prefix(mode_ == Mode::Utf8 ? kUtf8Mark.size() : kUtf16LeMark.size());
    }
    if (mode_ == Mode::Utf8)
        DecodeUtf8(piece);
    else
        DecodeUtf16(piece);
    return out_;
}

std::string_view BomDecoder::Finish()
{
    out_.clear();
    if (mode_ == Mode::Sniffing) {
        mode_ = Mode::Raw;  // too short for a mark: the bytes are the text
        out_.swap(held_);
    } else if (mode_ == Mode::Utf8) {
        if (!held_.empty())
            AppendUtf8(out_, kReplacementCharacter);
    } else {
        if (highSurrogate_ != 0)
            AppendUtf8(out_, kReplacementCharacter);
        // The profile reader takes a lone last byte of UTF-16 as a character
        // of its own, U+0000 to U+00FF, whichever the byte order.
        if (!held_.empty())
            AppendUtf8(out_, static_cast<unsigned char>(held_[0]));
    }
    held_.clear();
    highSurrogate_ = 0;
    validator_.Reset();
    return out_;
}

BomDecoder::Mode BomDecoder::ModeFor(std::string_view start)
{
    if (StartsWith(start, kUtf8Mark))
        return Mode::Utf8;
    if (StartsWith(start, kUtf16LeMark))
        return Mode::Utf16Le;
    if (StartsWith(start, kUtf16BeMark))
        return Mode::Utf16Be;
    // An empty start is a prefix of each mark, so an empty first piece decides nothing.
    if (MayBecome(start, kUtf8Mark) || MayBecome(start, kUtf16LeMark) || MayBecome(start, kUtf16BeMark))
        return Mode::Sniffing;
    return Mode::Raw;
}

void BomDecoder::DecodeUtf8(std::string_view piece)
{
    for (char c : piece) {
        auto byte = static_cast<unsigned char>(c);
        auto step = validator_.Take(byte);
        if (step == Utf8Validator::Step::Invalid && !held_.empty()) {
            // The sequence under way is broken; the byte may start a new one.
            AppendUtf8(out_, kReplacementCharacter);
            // A continuation byte that the lead's range forbids (E0 80, ED A0,
            // F0 80, F4 90) the profile reader takes into the same U+FFFD.
            bool takenAlong = held_.size() == 1 && (byte & 0xC0) == 0x80;
            held_.clear();
            if (takenAlong)
                continue;
            step = validator_.Take(byte);
        }
        if (step == Utf8Validator::Step::Invalid) {
            AppendUtf8(out_, kReplacementCharacter);
            continue;
        }
        held_ += c;
        if (step == Utf8Validator::Step::Complete) {
            out_.append(held_);
            held_.clear();
        }
    }
}

void BomDecoder::DecodeUtf16(std::string_view piece)
{
    for (char c : piece) {
        held_ += c;
        if (held_.size() < 2)
            continue;
        auto first = static_cast<unsigned char>(held_[0]);
        auto second = static_cast<unsigned char>(held_[1]);
        held_.clear();
        // Only whole units get here; an odd byte waits in held_ for the next piece.
        TakeUtf16Unit(mode_ == Mode::Utf16Le ? std::uint16_t(first | second << 8)
                                             : std::uint16_t(first << 8 | second));
    }
}

void BomDecoder::TakeUtf16Unit(std::uint16_t unit)
{
    if (highSurrogate_ != 0) {
        if (IsLowSurrogate(unit)) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(out_, 0x10000 + ((highSurrogate_ - 0xD800u) << 10) + (unit - 0xDC00u));
            highSurrogate_ = 0;
            return;
        }
        // The waiting high surrogate found no partner; the current unit is still handled below and
        // may itself open a pair.
        AppendUtf8(out_, kReplacementCharacter);
        highSurrogate_ = 0;
    }
    if (IsHighSurrogate(unit))
        highSurrogate_ = unit;
    else
        AppendUtf8(out_, unit);  // a lone low surrogate becomes U+FFFD there
}

}  // namespace quorvel
