// How many bytes of the profile reader's 2048-byte buffer a character takes:
// the reader hands out its text in the ANSI code page, taken here to be
// code page 950, the server's, on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// 2 for a character the code page writes as a lead and a trail byte and for
// one beyond U+FFFF (two UTF-16 units, each given as a "?"); 1 for any other,
// as the one byte or "?" the code page gives it.
std::size_t AnsiWidth(std::uint32_t codePoint);

}  // namespace quorvel
