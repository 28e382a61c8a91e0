#include "options.h"

#include <string_view>

namespace cli {

const char* const kHelpText =
    "Usage: quorvel-restore-cli [OPTION]... users DIR\n"
    "  or:  quorvel-restore-cli [OPTION]... restore DIR --all\n"
    "  or:  quorvel-restore-cli [OPTION]... restore DIR USER...\n"
    "  or:  quorvel-restore-cli [OPTION]... read FILE\n"
    "List the user folders of a Quorvel Inboxes directory, and print the backup\n"
    "settings (key BACKUPSETTING of section USERS.CFG) of their userinfo.txt files.\n"
    "\n"
    "  users DIR               user folders of DIR, one a line, in scan order\n"
    "  restore DIR --all       backup lines of every user\n"
    "  restore DIR USER...     backup lines of the named users, in list order\n"
    "  read FILE               the backup setting of one userinfo.txt\n"
    "\n"
    "  -0, --null      end each output record with NUL instead of newline\n"
    "  -h, --help      display this help and exit\n"
    "  -V, --version   output version information and exit\n"
    "\n"
    "Names and values are written as the files hold them. On a terminal they are\n"
    "shown as text, code page 950 turned into UTF-8, with control characters\n"
    "escaped as ls -b does.\n"
    "\n"
    "Exit status: 0 if OK, 1 if DIR or FILE cannot be read or the output cannot\n"
    "be written, 2 for a usage error or a USER that is not a user folder of DIR.\n";

namespace {

bool TakeShortFlags(std::string_view flags, Options& options, std::string& error)
{
    for (char flag : flags) {
        if (flag == '0') {
            options.null = true;
        } else if (flag == 'h') {
            options.help = true;
        } else if (flag == 'V') {
            options.version = true;
        } else {
            error = std::string("invalid option -- '") + flag + "'";
            return false;
        }
    }
    return true;
}

bool TakeLongOption(std::string_view arg, Options& options, std::string& error)
{
    struct LongOption {
        std::string_view name;
        bool Options::*flag;
    };
    static constexpr LongOption kLongOptions[] = {
        {"--null", &Options::null},
        {"--all", &Options::all},
        {"--help", &Options::help},
        {"--version", &Options::version},
    };
    for (const auto& option : kLongOptions)
        if (arg == option.name) {
            options.*option.flag = true;
            return true;
        }
    error = "unrecognized option '" + std::string(arg) + "'";
    return false;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool onlyOperands = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (onlyOperands || arg.size() < 2 || arg[0] != '-')
            options.operands.emplace_back(arg);
        else if (arg == "--")
            onlyOperands = true;
        else if (arg.substr(0, 2) == "--" ? !TakeLongOption(arg, options, error)
                                          : !TakeShortFlags(arg.substr(1), options, error))
            return false;
    }
    return true;
}

}  // namespace cli
