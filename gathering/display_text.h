// Showing names and values to a person: bytes that are valid UTF-8 are
// UTF-8; anything else is text in code page 950, the Traditional Chinese
// ANSI code page the server's files are written in (on Windows, in the
// system's own ANSI code page).
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The bytes as UTF-8 text, undecodable bytes shown as U+FFFD.
std::string DisplayText(std::string_view bytes);
// The same, appended to `out`: for joining many lines into one text.
void AppendDisplayText(std::string& out, std::string_view bytes);

}  // namespace quorvel
