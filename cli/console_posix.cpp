/*
 * Passes arguments and stdout through unchanged; only the terminal test asks the system.
 */
#include "console.h"

#include <unistd.h>

namespace cli {

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() {}

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace cli
