// Bytes in the ANSI code page as UTF-8: the system's own on Windows, code
// page 950 elsewhere. Undecodable bytes show as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

void AppendAnsiText(std::string& out, std::string_view bytes);

}  // namespace quorvel
