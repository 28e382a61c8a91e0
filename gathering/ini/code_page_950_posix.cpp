#include "code_page_950_posix.h"

#include "utf8.h"

#include <cstdint>

#include <iconv.h>

namespace quorvel {
namespace {

constexpr char32_t kUndecodable = 0;

char32_t Convert(iconv_t cd, std::string in)
{
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::uint32_t code = 0;
    char* outPtr = reinterpret_cast<char*>(&code);
    std::size_t outLeft = sizeof code;
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0
        || outLeft != 0)
        return kUndecodable;
    return static_cast<char32_t>(code);
}

void AppendOrReplace(std::string& out, char32_t code)
{
    AppendUtf8(out, code == kUndecodable ? kReplacementCharacter : code);
}

}  // namespace

const CodePage950& CodePage950::Instance()
{
    static const CodePage950 table;
    return table;
}

// The converter is asked once for every single byte and every lead and
// trail byte pair: converting a long list of names or values through iconv
// itself would cost many times as much.
CodePage950::CodePage950()
{
    iconv_t cd = ::iconv_open("UTF-32LE", "CP950");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return;  // every byte past ASCII then shows as U+FFFD
    for (unsigned byte = 0x80; byte < 0x100; ++byte)
        if (byte < kFirstLead || byte > kLastLead)
            single_[byte - 0x80] = Convert(cd, {static_cast<char>(byte)});
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (unsigned trail = 0; trail < kTrails; ++trail) {
            char32_t code = Convert(cd, {static_cast<char>(lead), static_cast<char>(trail)});
            pairs_[(lead - kFirstLead) * kTrails + trail] = code;
            if (code != kUndecodable && code < doubleByte_.size())
                doubleByte_.set(code);
        }
    }
    ::iconv_close(cd);
}

void CodePage950::Decode(std::string& out, std::string_view bytes) const
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
        out.append(bytes.substr(i, ascii - i));
        if ((i = ascii) == bytes.size())
            break;
        auto byte = static_cast<unsigned char>(bytes[i++]);
        if (byte < kFirstLead || byte > kLastLead) {
            AppendOrReplace(out, single_[byte - 0x80]);
            continue;
        }
        char32_t pair = i < bytes.size() ? pairs_[(byte - kFirstLead) * kTrails + static_cast<unsigned char>(bytes[i])]
                                         : kUndecodable;
        if (pair != kUndecodable)
            ++i;
        // An undecodable pair shows its lead as U+FFFD; the trail is read again.
        AppendOrReplace(out, pair);
    }
}

bool CodePage950::HasDoubleByte(char32_t character) const
{
    return character < doubleByte_.size() && doubleByte_.test(character);
}

}  // namespace quorvel
