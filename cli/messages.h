// How the command line ends and what it says on stderr: `prog: what: why`,
// as the GNU tools do.
#pragma once

#include "backup_gathering.h"
#include "display_text.h"

#include <string>
#include <string_view>

namespace cli {

inline constexpr const char* kProgram = "quorvel-restore-cli";

enum ExitStatus {
    kSuccess = 0,
    kFailure = 1,  // DIR or FILE cannot be read, or the output cannot be written
    kUsage = 2,    // a usage error, or a USER that is not a user folder of DIR
};

// Where the backslash is the path separator it is shown as it is.
inline constexpr quorvel::Backslash kBackslash =
    quorvel::kPathSeparator == '\\' ? quorvel::Backslash::AsIs : quorvel::Backslash::Escaped;

// A name or path as a message shows it: quoted, as text, controls escaped.
std::string Quoted(std::string_view name);

// "prog: what: why", why being the errno's text.
void Complain(const std::string& what, int error);
// Tells why reading `path` failed; kFailure, or kSuccess when it did not.
int ComplainAbout(const quorvel::FileStatus& status, const std::string& path);
// "prog: message" and where to find help; kUsage.
int UsageError(const std::string& message);

}  // namespace cli
