// Seeded userinfo.txt files of the kinds on which INI readers part ways:
// byte-order marks and UTF-16 of odd length, code page 950 pairs and lone
// lead bytes, broken UTF-8, Ctrl-Z, blanks and quotes anywhere, long lines,
// repeated sections and values at and past the 2047-byte limit, the key at
// the end of a big file. The same seed gives the same files on every system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::testing {

class UserinfoGenerator {
public:
    explicit UserinfoGenerator(std::uint64_t seed) : state_(seed) {}

    // The bytes of the next file.
    std::string Next();

    enum class Encoding { Raw, Utf8, Utf16Le, Utf16Be };

private:
    // A file is built of items: a code point below 0x110000, or, at
    // kRawByte and up, one byte written as it is.
    static constexpr std::uint32_t kRawByte = 0x110000;
    using Items = std::vector<std::uint32_t>;

    std::uint32_t Below(std::uint32_t bound);
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

    void AddCharacter(Items& items);
    void AddRawCharacter(Items& items);
    void AddUnicodeCharacter(Items& items);
    void AddText(Items& items, std::size_t length);
    void AddPad(Items& items);
    void AddLineEnd(Items& items);
    void AddHeader(Items& items, bool usersCfg);
    void AddKeyLine(Items& items, bool ourKey);
    void AddFiller(Items& items);
    std::size_t ValueLength();
    std::string Encode(const Items& items);

    std::uint64_t state_;
    Encoding encoding_ = Encoding::Raw;
};

}  // namespace quorvel::testing
