// Turning names and values into text for a person to read.
#include "display_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(DisplayText, Utf8StaysAndEverythingElseIsCodePage950)
{
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"caf\xC3\xA9 \xE5\xA4\xA7", "caf\xC3\xA9 \xE5\xA4\xA7"},
        {"\xA4\x6A\xAE\x61", "\xE5\xA4\xA7\xE5\xAE\xB6"},          // 大家
#ifndef _WIN32  // Windows' own converter has answers of its own for these
        {"x\xA4\x6A\xFF", "x\xE5\xA4\xA7\xEF\xBF\xBD"},             // undecodable byte
        {"\xA4\x6A\xA4", "\xE5\xA4\xA7\xEF\xBF\xBD"},               // half a character at the end
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace quorvel
