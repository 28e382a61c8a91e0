#include "ansi_width.h"

#include <windows.h>

namespace quorvel {
namespace {

constexpr UINT kCodePage950 = 950;

}  // namespace

// Windows' own converter, best-fit letters and all, as the profile reader
// uses it.
std::size_t AnsiWidth(std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    wchar_t units[2];
    int count = 1;
    if (codePoint > 0xFFFF) {
        codePoint -= 0x10000;
        units[0] = static_cast<wchar_t>(0xD800 + (codePoint >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(codePoint);
    }
    int width = ::WideCharToMultiByte(kCodePage950, 0, units, count, nullptr, 0, nullptr, nullptr);
    return width > 0 ? static_cast<std::size_t>(width) : 1;
}

}  // namespace quorvel
