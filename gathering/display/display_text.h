// Showing names and values to a person. Bytes that are valid UTF-8 are
// UTF-8; anything else is text in the ANSI code page (on Windows the
// system's own, elsewhere code page 950, the Traditional Chinese code page
// the server's files are written in). Both front ends show text through here.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The bytes as UTF-8 text, undecodable bytes shown as U+FFFD.
std::string DisplayText(std::string_view bytes);
// The same, appended to `out`: for joining many lines into one text.
void AppendDisplayText(std::string& out, std::string_view bytes);

// Whether a backslash is shown as it is: where it is the path separator it
// cannot be mistaken for the start of an escape in a name.
enum class Backslash { Escaped, AsIs };

// UTF-8 text with what could hide or rearrange it made visible, in the
// manner of `ls -b`: C0 and C1 control characters and DEL as C escapes
// ("\n", "\033", "\205"), and the Unicode line and paragraph separators and
// the bidirectional embeddings, overrides and isolates as "\u202E". A
// hostile name then cannot drive a terminal, break a line or read backwards.
std::string VisibleText(std::string_view utf8, Backslash backslash);

}  // namespace quorvel
