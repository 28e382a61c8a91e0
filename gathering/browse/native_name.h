// Names and paths as the system's own calls take them: bytes on POSIX
// systems, UTF-16 on Windows. Decoding them is for the front end.
#pragma once

#include <string>

namespace quorvel::browse {

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeString = std::basic_string<NativeChar>;

}  // namespace quorvel::browse
