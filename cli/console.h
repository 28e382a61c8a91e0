// What the command line needs of the console it runs in, with one source for
// POSIX systems and one for Windows.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The arguments, in the form names are carried in (UTF-8 on Windows).
std::vector<std::string> Arguments(int argc, char** argv);
// Makes stdout take bytes exactly as written.
void PrepareStandardStreams();
bool StdoutIsTerminal();

}  // namespace cli
