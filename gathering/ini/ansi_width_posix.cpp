#include "ansi_width.h"

#include "code_page_950_posix.h"

namespace quorvel {

std::size_t AnsiWidth(std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint > 0xFFFF)
        return 2;
    return CodePage950::Instance().HasDoubleByte(codePoint) ? 2 : 1;
}

}  // namespace quorvel
