#include "console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace cli {
namespace {

std::string Utf8FromWide(const wchar_t* wide)
{
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace

// The arguments as the wide API has them: the 8-bit ones would have lost
// every name outside the ANSI code page.
std::vector<std::string> Arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return args;
}

// Bytes go out exactly, with no CR added before each LF; a console shows
// them as UTF-8.
void PrepareStandardStreams()
{
    ::_setmode(_fileno(stdout), _O_BINARY);
    if (StdoutIsTerminal())
        ::SetConsoleOutputCP(CP_UTF8);
}

bool StdoutIsTerminal() { return ::_isatty(_fileno(stdout)) != 0; }

int WriteWholly(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        int put = ::_write(_fileno(stdout), bytes.data(), piece);
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

}  // namespace cli
