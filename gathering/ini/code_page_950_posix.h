// Code page 950, the Traditional Chinese ANSI code page the server's files
// are written in, as glibc's converter reads it: for systems that have no
// ANSI code page of their own.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>

namespace quorvel {

class CodePage950 {
public:
    static const CodePage950& Instance();

    // The bytes as UTF-8, undecodable ones as U+FFFD.
    void Decode(std::string& out, std::string_view bytes) const;
    // Whether the code page writes the character (of the Basic Multilingual
    // Plane) as a lead and a trail byte.
    bool HasDoubleByte(char32_t character) const;

private:
    static constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
    static constexpr unsigned kTrails = 256;

    CodePage950();

    std::array<char32_t, 0x80> single_ {};
    std::array<char32_t, (kLastLead - kFirstLead + 1) * kTrails> pairs_ {};
    std::bitset<0x10000> doubleByte_;
};

}  // namespace quorvel
