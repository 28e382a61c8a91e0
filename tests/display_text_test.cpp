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

TEST(VisibleText, ShowsWhatCouldHideOrRearrangeText)
{
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain \xE5\xA4\xA7 \xF0\x9F\x98\x80", "plain \xE5\xA4\xA7 \xF0\x9F\x98\x80"},
        {"new\nline\ttab\r", "new\\nline\\ttab\\r"},
        {std::string("nul\0esc\x1b del\x7f", 13), "nul\\000esc\\033 del\\177"},
        {"c1 \xC2\x85 nbsp \xC2\xA0", "c1 \\205 nbsp \xC2\xA0"},
        {"abc\xE2\x80\xAEtxt.exe", "abc\\u202Etxt.exe"},                        // right-to-left override
        {"\xE2\x81\xA6iso\xE2\x81\xA9", "\\u2066iso\\u2069"},                  // isolates
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},        // separators
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleText(c.text, Backslash::Escaped), c.shown) << c.text;
    EXPECT_EQ(VisibleText("C:\\Inboxes\\", Backslash::AsIs), "C:\\Inboxes\\");
}

}  // namespace
}  // namespace quorvel
