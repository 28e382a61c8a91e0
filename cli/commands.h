// The command line's commands: users, restore and read.
#pragma once

#include "options.h"

namespace cli {

// Runs the command the operands name; the exit status.
int RunCommand(const Options& options);

}  // namespace cli
