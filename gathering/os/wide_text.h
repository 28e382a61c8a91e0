// Between the UTF-8 that names are carried in and the UTF-16 of the wide
// Windows API, which alone reaches names outside the ANSI code page.
#pragma once

#include "walk_types.h"

#include <string>
#include <string_view>

namespace quorvel::os {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
// The form of `path` for the wide API that reaches past MAX_PATH and takes
// names as they are: \\?\C:\..., \\?\UNC\server\share\.... A relative path
// is made absolute; "." and ".." are resolved; no name loses a trailing dot
// or blank, as Windows' own rules would have it.
std::wstring ExtendedLengthPath(std::wstring_view path);

// A failure with a Windows error code: an errno value, so that messages
// read alike on every system, and the code itself where that value does
// not say it exactly.
FileStatus WindowsFailure(FileStatus::Failure failure, unsigned long error);

}  // namespace quorvel::os
