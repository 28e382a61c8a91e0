/*
 * Checks, reads and writes UTF-8. The validator keeps only the number of continuation bytes still
 * due and the bounds of the next one, so a sequence may be split between calls. A run that passes
 * TakeAll can therefore end inside a sequence, which is why IsValidUtf8 also asks InSequence.
 * DecodeUtf8At checks nothing and needs text already found valid.
 */
#include "utf8.h"

#include <cstring>

namespace quorvel {

Utf8Validator::Step Utf8Validator::Take(unsigned char byte)
{
    if (remaining_ != 0) {
        if (byte < low_ || byte > high_) {
            Reset();  // the bounds too: the next sequence starts afresh
            return Step::Invalid;
        }
        // Only the second byte of a sequence has narrowed bounds: after E0 it must be A0..BF, but
        // the third may be any of 80..BF.
        low_ = 0x80;
        high_ = 0xBF;
        return --remaining_ == 0 ? Step::Complete : Step::Pending;
    }
    if (byte < 0x80)
        return Step::Complete;
    if (byte >= 0xC2 && byte <= 0xDF) {
        remaining_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        remaining_ = 2;
        if (byte == 0xE0)
            low_ = 0xA0;   // overlong below U+0800
        else if (byte == 0xED)
            high_ = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        remaining_ = 3;
        if (byte == 0xF0)
            low_ = 0x90;   // overlong below U+10000
        else if (byte == 0xF4)
            high_ = 0x8F;  // beyond U+10FFFF
    } else {
        return Step::Invalid;
    }
    return Step::Pending;
}

bool Utf8Validator::TakeAll(std::string_view bytes)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Most text is ASCII: step over it eight bytes at a time.
        if (remaining_ == 0) {
            // Skipping is right only between sequences: inside one, an ASCII byte is an error that
            // Take must see. The last few bytes, fewer than eight, go through Take.
            std::uint64_t word = 0;
            while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0))
                p += 8;
            if (p == end)
                break;
        }
        if (Take(static_cast<unsigned char>(*p++)) == Step::Invalid)
            return false;
    }
    return true;
}

bool IsValidUtf8(std::string_view bytes)
{
    Utf8Validator validator;
    return validator.TakeAll(bytes) && !validator.InSequence();
}

std::uint32_t DecodeUtf8At(std::string_view text, std::size_t& at)
{
    auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    std::size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // The mask keeps the lead's payload bits: for E2 82 AC, `more` is 2, the mask 0x0F, and the
    // value grows from 0x2 to 0x82 to 0x20AC.
    std::uint32_t cp = lead & (0x3Fu >> more);
    for (; more > 0 && at < text.size(); --more)
        cp = cp << 6 | (static_cast<unsigned char>(text[at++]) & 0x3Fu);
    return cp;
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    // Replaced before the length is chosen, so the branches below meet only code points that have
    // a UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementCharacter;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace quorvel
