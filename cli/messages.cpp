/*
 * Builds the stderr lines and returns the exit status that goes with them, so a caller can report
 * and return in one statement. Messages that carry an errno go through Complain; the others are
 * printed directly.
 */
#include "messages.h"

#include <cstdio>
#include <cstring>

namespace cli {

std::string Quoted(std::string_view name)
{
    // The conversion to text comes first, so the escaping works on the converted text and not on
    // the raw bytes.
    return "'" + quorvel::VisibleText(quorvel::DisplayText(name), kBackslash) + "'";
}

void Complain(const std::string& what, int error)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), std::strerror(error));
}

int ComplainAbout(const quorvel::FileStatus& status, const std::string& path)
{
    using Failure = quorvel::FileStatus::Failure;
    switch (status.failure) {
    case Failure::None:
        return kSuccess;
    case Failure::CannotOpen:
        Complain("cannot open " + Quoted(path), status.error);
        break;
    // There is no errno to explain here, nor for EndedEarly, so the reason is spelled out in the
    // message.
    case Failure::NotRegularFile:
        std::fprintf(stderr, "%s: cannot read %s: not a regular file\n", kProgram, Quoted(path).c_str());
        break;
    case Failure::CutShort:
        Complain("error reading " + Quoted(path), status.error);
        break;
    case Failure::EndedEarly:
        std::fprintf(stderr, "%s: error reading %s: file ended before its size\n", kProgram, Quoted(path).c_str());
        break;
    case Failure::AttributesUnreadable:
        Complain("cannot read the attributes of " + Quoted(path), status.error);
        break;
    }
    return kFailure;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
                 kProgram);
    return kUsage;
}

}  // namespace cli
