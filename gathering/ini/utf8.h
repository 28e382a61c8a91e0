// UTF-8 validation one byte at a time, so that text read in pieces can be
// checked without holding it whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class Utf8Validator {
public:
    enum class Step { Complete, Pending, Invalid };

    // Takes the next byte. Invalid means the byte cannot continue the
    // sequence under way (or start one); the validator is then reset and the
    // caller may offer the same byte again as the start of a new sequence.
    Step Take(unsigned char byte);

    // Takes a run of bytes; false once one of them is invalid.
    bool TakeAll(std::string_view bytes);

    // True between the lead byte of a sequence and its last byte.
    bool InSequence() const { return remaining_ != 0; }
    void Reset()
    {
        remaining_ = 0;
        low_ = 0x80;
        high_ = 0xBF;
    }

private:
    int remaining_ = 0;
    unsigned char low_ = 0x80;   // bounds of the next continuation byte, which
    unsigned char high_ = 0xBF;  // rule out overlong forms and surrogates
};

bool IsValidUtf8(std::string_view bytes);

// The code point of the valid UTF-8 sequence at `at`; `at` moves past it.
std::uint32_t DecodeUtf8At(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a code point (U+FFFD for one that has none).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

}  // namespace quorvel
