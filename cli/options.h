// The command line's options and operands.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Options {
    bool null = false;
    bool all = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0;  // 0: as many as suit the disk
    std::vector<std::string> operands;
};

// Options may stand anywhere; "--" ends them. False, with `error` set, for an
// unknown option.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

extern const char* const kHelpText;

}  // namespace cli
