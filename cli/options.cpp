#include "options.h"

#include <charconv>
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
    "  -j, --jobs=N    read N files at once, N from 1 to 256; 1 reads one after the\n"
    "                    other (default: as many as the waits call for, from the\n"
    "                    usable cores up to 128, and up to 512 while the reads get\n"
    "                    faster for more; 128 to 256 on a network share)\n"
    "  -h, --help      display this help and exit\n"
    "  -V, --version   output version information and exit\n"
    "\n"
    "Names and values are written as the files hold them. On a terminal they are\n"
    "shown as text, code page 950 turned into UTF-8, with control characters\n"
    "escaped as ls -b does.\n"
    "\n"
    "A folder or file that exists but cannot be read (refused, locked, an I/O\n"
    "error, a listing cut short) is named on stderr, and the others still come.\n"
    "\n"
    "Exit status: 0 if OK, 1 if anything could not be read or the output cannot\n"
    "be written, 2 for a usage error or a USER that is not a user folder of DIR.\n";

namespace {

// More never made a share or a cold disk faster, and each costs a thread.
constexpr unsigned kMaxJobs = 256;

bool TakeJobs(std::string_view text, Options& options, std::string& error)
{
    unsigned jobs = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    // from_chars takes no sign or leading space and reports overflow as a failure. For 8x it stops
    // at the x, which the comparison of end catches. Zero is refused; in Options it is the default
    // that stays when no number is given.
    if (failure != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > kMaxJobs) {
        error = "invalid number of jobs: '" + std::string(text) + "' (1 to " + std::to_string(kMaxJobs) + ")";
        return false;
    }
    options.jobs = jobs;
    return true;
}

// The value of an option that takes one: what follows it in the same
// argument, or the next argument.
bool TakeValue(std::string_view attached, const std::vector<std::string>& args, std::size_t& i,
               std::string_view option, std::string_view& value, std::string& error)
{
    if (!attached.empty()) {
        value = attached;
        return true;
    }
    if (i + 1 >= args.size()) {
        error = option.size() == 1 ? "option requires an argument -- '" + std::string(option) + "'"
                                   : "option '--" + std::string(option) + "' requires an argument";
        return false;
    }
    // Advancing the caller's index keeps the value from being parsed again as an argument of its
    // own. It is taken even when it begins with a dash: -j --all fails as an invalid number.
    value = args[++i];
    return true;
}

bool TakeShortFlags(const std::vector<std::string>& args, std::size_t& i, Options& options, std::string& error)
{
    std::string_view flags = std::string_view(args[i]).substr(1);
    for (std::size_t at = 0; at < flags.size(); ++at) {
        char flag = flags[at];
        if (flag == '0') {
            options.null = true;
        } else if (flag == 'h') {
            options.help = true;
        } else if (flag == 'V') {
            options.version = true;
        } else if (flag == 'j') {
            std::string_view value;
            // Whatever follows j belongs to its value, so the cluster ends here: -0j4 sets null
            // and 4 jobs, while -j04 gives 4 jobs and leaves null alone.
            return TakeValue(flags.substr(at + 1), args, i, "j", value, error) && TakeJobs(value, options, error);
        } else {
            error = std::string("invalid option -- '") + flag + "'";
            return false;
        }
    }
    return true;
}

bool TakeLongOption(const std::vector<std::string>& args, std::size_t& i, Options& options, std::string& error)
{
    std::string_view arg = args[i];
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
    // Names must match whole: --nul and --null=1 both fall through to the error at the end.
    for (const auto& option : kLongOptions)
        if (arg == option.name) {
            options.*option.flag = true;
            return true;
        }
    // An empty --jobs= is refused by TakeJobs; it does not reach for the next argument.
    if (arg.starts_with("--jobs="))
        return TakeJobs(arg.substr(7), options, error);
    if (arg == "--jobs") {
        std::string_view value;
        return TakeValue({}, args, i, "jobs", value, error) && TakeJobs(value, options, error);
    }
    error = "unrecognized option '" + std::string(arg) + "'";
    return false;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool onlyOperands = false;
    // Starts at 1 to pass over the program name; an empty list gives no operands and no error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A lone dash or an empty argument is an operand, and so is everything after the first --,
        // a second one included.
        if (onlyOperands || arg.size() < 2 || arg[0] != '-')
            options.operands.emplace_back(arg);
        else if (arg == "--")
            onlyOperands = true;
        else if (arg.substr(0, 2) == "--" ? !TakeLongOption(args, i, options, error)
                                          : !TakeShortFlags(args, i, options, error))
            return false;
    }
    return true;
}

}  // namespace cli
