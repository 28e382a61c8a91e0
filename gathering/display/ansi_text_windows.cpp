// The system's ANSI code page, whichever it is, through Windows' converter.
#include "ansi_text.h"

#include <windows.h>

namespace quorvel {

void AppendAnsiText(std::string& out, std::string_view bytes)
{
    // MultiByteToWideChar fails on a length of zero, so empty input must leave here.
    if (bytes.empty())
        return;
    int length = static_cast<int>(bytes.size());
    // Each conversion is called twice: without a buffer it only returns the size needed, then it
    // fills a buffer of that size.
    int wideSize = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), wideSize);
    int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    // Text already in `out` is kept; the converted bytes go in after it.
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, out.data() + at, size, nullptr, nullptr);
}

}  // namespace quorvel
