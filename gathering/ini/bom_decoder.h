// Turns the bytes of a file into the bytes the INI parser reads: a file that
// starts with a UTF-8 or UTF-16 byte-order mark becomes valid UTF-8 (the mark
// dropped, undecodable sequences replaced by U+FFFD, a lone last byte of
// UTF-16 read as a character); any other file passes through untouched,
// byte for byte.
#pragma once

#include "utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class BomDecoder {
public:
    // The decoded form of the next piece. The view stays valid until the
    // next call.
    std::string_view Decode(std::string_view piece);
    // What is still held back at the end of the file: a mark's prefix that
    // never completed, or a sequence cut short.
    std::string_view Finish();
    // Whether the text is decoded from a byte-order mark's encoding, once
    // the first bytes have told.
    bool Decodes() const { return mode_ == Mode::Utf8 || mode_ == Mode::Utf16Le || mode_ == Mode::Utf16Be; }

private:
    enum class Mode { Sniffing, Raw, Utf8, Utf16Le, Utf16Be };

    static Mode ModeFor(std::string_view start);
    void DecodeUtf8(std::string_view piece);
    void DecodeUtf16(std::string_view piece);
    void TakeUtf16Unit(std::uint16_t unit);

    Mode mode_ = Mode::Sniffing;
    std::string held_;  // bytes of an undecided mark or an unfinished sequence
    std::string out_;
    Utf8Validator validator_;
    std::uint16_t highSurrogate_ = 0;
};

}  // namespace quorvel
