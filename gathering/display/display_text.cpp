#include "display_text.h"

#include "ansi_text.h"
#include "utf8.h"

#include <cstdint>
#include <cstdio>

namespace quorvel {
namespace {

// The code point of the one-, two- or three-byte UTF-8 sequence at `at`, and
// its length. Any other byte comes alone: it is part of a character that
// needs no escape.
struct Decoded {
    std::uint32_t codePoint;
    std::size_t length;
};

Decoded DecodeAt(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    std::size_t left = text.size() - at;
    if (byte(0) >= 0xC2 && byte(0) <= 0xDF && left >= 2)
        return {(byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
    if (byte(0) >= 0xE0 && byte(0) <= 0xEF && left >= 3)
        return {(byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu), 3};
    return {byte(0), 1};
}

// Characters that change how the text around them is laid out or read.
bool IsLayoutControl(std::uint32_t c)
{
    return c == 0x2028 || c == 0x2029           // line and paragraph separators
           || (c >= 0x202A && c <= 0x202E)      // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);     // isolates
}

bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool NeedsEscape(Decoded d, Backslash backslash)
{
    if (d.length > 1)
        return IsControl(d.codePoint) || IsLayoutControl(d.codePoint);
    if (d.codePoint >= 0x80)
        return false;  // a byte of a longer character
    return IsControl(d.codePoint) || (d.codePoint == '\\' && backslash == Backslash::Escaped);
}

void AppendEscape(std::string& out, std::uint32_t c)
{
    static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r\\";
    static constexpr std::string_view kLetters = "abtnvfr\\";
    if (auto at = kNamed.find(static_cast<char>(c)); c < 0x80 && c != 0 && at != std::string_view::npos) {
        out += '\\';
        out += kLetters[at];
        return;
    }
    char escape[8];
    if (IsControl(c))
        std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(c));
    else
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
}

}  // namespace

void AppendDisplayText(std::string& out, std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        out.append(bytes);
    else
        AppendAnsiText(out, bytes);
}

std::string DisplayText(std::string_view bytes)
{
    std::string out;
    AppendDisplayText(out, bytes);
    return out;
}

std::string VisibleText(std::string_view utf8, Backslash backslash)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        Decoded d = DecodeAt(utf8, i);
        if (NeedsEscape(d, backslash))
            AppendEscape(out, d.codePoint);
        else
            out.append(utf8.substr(i, d.length));
        i += d.length;
    }
    return out;
}

}  // namespace quorvel
