// Where the system has no ANSI code page: code page 950, the server's.
#include "ansi_text.h"

#include "code_page_950_posix.h"

namespace quorvel {

void AppendAnsiText(std::string& out, std::string_view bytes)
{
    CodePage950::Instance().Decode(out, bytes);
}

}  // namespace quorvel
