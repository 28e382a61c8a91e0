/*
 * Turns the kernel's mount table into Mount records. The text is cut into lines and each line into
 * fields at single blanks; only then are the mount point and source unescaped, so an escaped blank
 * never splits a path. The records own their strings and outlive the text.
 */
#include "mount_table_posix.h"

#include <fstream>
#include <sstream>

namespace quorvel::os {
namespace {

bool IsOctal(std::string_view text, std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; }

// The kernel writes a blank, a tab, a newline and a backslash of a path as
// three octal digits after a backslash.
std::string Unescaped(std::string_view field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && IsOctal(field, i + 1) && IsOctal(field, i + 2) && IsOctal(field, i + 3)) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    // Empty text gives one empty part, and so does the end after a last separator.
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

}  // namespace

// Each line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
std::vector<Mount> ParseMountInfo(std::string_view table)
{
    std::vector<Mount> mounts;
    for (std::string_view line : Split(table, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ' ');
        // The optional fields vary in number, so the dash is sought from index 6, the first it can
        // have.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // Also drops the empty line after the last newline: one field, separator still 6.
        if (separator + 1 >= fields.size())
            continue;
        mounts.push_back({Unescaped(fields[4]), std::string(fields[separator + 1]),
                          separator + 2 < fields.size() ? Unescaped(fields[separator + 2]) : std::string()});
    }
    return mounts;
}

std::vector<Mount> ReadMountTable()
{
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream table;
    // An unopened file adds nothing, and empty text parses to no mounts.
    table << file.rdbuf();
    return ParseMountInfo(table.str());
}

}  // namespace quorvel::os
