// What the command line needs of the console it runs in, with one source for
// POSIX systems and one for Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The arguments, in the form names are carried in (UTF-8 on Windows).
std::vector<std::string> Arguments(int argc, char** argv);
// Makes stdout take bytes exactly as written; on POSIX systems a request to
// end (SIGTERM, SIGINT, SIGHUP) then ends the program only between two
// writes of WriteWholly(), a second one at once.
void PrepareStandardStreams();
bool StdoutIsTerminal();
// Writes all of `bytes` to stdout, past the system's partial writes; 0, or
// the error that stopped it.
int WriteWholly(std::string_view bytes);

}  // namespace cli
