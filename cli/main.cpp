// quorvel-restore-cli: the backup gathering from the command line, for
// administrators who script, work over SSH or want the lines in a file.
#include "backup_gathering.h"
#include "display_text.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#ifdef _WIN32
#include "windows_text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* kProgram = "quorvel-restore-cli";

enum ExitStatus { kSuccess = 0, kCannotRead = 1, kUsage = 2 };

constexpr const char* kUsageText =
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
    "Exit status: 0 if OK, 1 if DIR or FILE cannot be read, 2 for a usage error\n"
    "or a USER that is not a user folder of DIR.\n";

struct Options {
    bool null = false;
    bool all = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> operands;
};

#ifdef _WIN32
constexpr bool kEscapeBackslash = false;  // the path separator, shown as it is
#else
constexpr bool kEscapeBackslash = true;
#endif

// Control characters (and backslashes, but on Windows) as C escapes, so that
// a hostile name or value cannot drive the terminal.
std::string EscapeControls(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
        bool c1 = byte == 0xC2 && i + 1 < text.size()
                  && static_cast<unsigned char>(text[i + 1]) <= 0x9F
                  && static_cast<unsigned char>(text[i + 1]) >= 0x80;
        if (byte >= 0x20 && byte != 0x7F && (byte != '\\' || !kEscapeBackslash) && !c1) {
            out += static_cast<char>(byte);
            continue;
        }
        static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r\\";
        static constexpr std::string_view kLetters = "abtnvfr\\";
        if (auto at = kNamed.find(static_cast<char>(byte)); at != std::string_view::npos && byte != 0) {
            out += '\\';
            out += kLetters[at];
            continue;
        }
        if (c1)
            byte = static_cast<unsigned char>(text[++i]);  // show the code point
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        out += octal;
    }
    return out;
}

std::string Quoted(std::string_view name) { return "'" + EscapeControls(quorvel::DisplayText(name)) + "'"; }

void Complain(const std::string& what, int error)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), std::strerror(error));
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 message.c_str(), kProgram);
    return kUsage;
}

#ifdef _WIN32

bool StdoutIsTerminal() { return ::_isatty(_fileno(stdout)) != 0; }

// The arguments as the wide API has them, in UTF-8 as names are carried.
std::vector<std::string> Arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(quorvel::Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return args;
}

// Bytes go out exactly, with no CR added before each LF; a console shows
// them as UTF-8.
void PrepareStandardStreams()
{
    ::_setmode(_fileno(stdout), _O_BINARY);
    if (StdoutIsTerminal())
        ::SetConsoleOutputCP(CP_UTF8);
}

#else

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() {}

#endif

class RecordWriter {
public:
    explicit RecordWriter(bool null) : end_(null ? '\0' : '\n'), terminal_(StdoutIsTerminal()) {}

    void Write(std::string_view record)
    {
        if (terminal_) {
            std::string shown = EscapeControls(quorvel::DisplayText(record));
            std::fwrite(shown.data(), 1, shown.size(), stdout);
        } else {
            std::fwrite(record.data(), 1, record.size(), stdout);
        }
        std::fputc(end_, stdout);
    }

    int Close()
    {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Complain("write error", errno);
            return kCannotRead;
        }
        return kSuccess;
    }

private:
    char end_;
    bool terminal_;
};

bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    bool onlyOperands = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
            options.operands.emplace_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--null") {
            options.null = true;
        } else if (arg == "--all") {
            options.all = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg.substr(0, 2) == "--") {
            error = "unrecognized option '" + std::string(arg) + "'";
            return false;
        } else {
            for (char flag : arg.substr(1)) {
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
        }
    }
    return true;
}

// Scans DIR as the windows do; false, with the message given, when it cannot.
bool ScanInboxes(std::string& dir, std::vector<std::string>& names)
{
    std::string shown = Quoted(dir);
    int error = ENOENT;  // an empty DIR names nothing
    if (!dir.empty() && quorvel::ListUserFolders(dir, names, {}, &error))
        return true;
    Complain("cannot open " + shown, error);
    return false;
}

int ListUsers(std::string dir, RecordWriter& out)
{
    std::vector<std::string> names;
    if (!ScanInboxes(dir, names))
        return kCannotRead;
    for (const auto& name : names)
        out.Write(name);
    return out.Close();
}

int Restore(std::string dir, const Options& options, RecordWriter& out)
{
    std::vector<std::string> users(options.operands.begin() + 2, options.operands.end());
    if (options.all == !users.empty())
        return UsageError(options.all ? "--all and USER names exclude each other"
                                      : "restore needs --all or at least one USER");
    std::string shownDir = Quoted(dir);
    std::vector<std::string> names;
    if (!ScanInboxes(dir, names))
        return kCannotRead;
    std::vector<bool> selected(names.size(), options.all);
    if (!options.all) {
        std::unordered_set<std::string> wanted(users.begin(), users.end());
        for (std::size_t i = 0; i < names.size(); ++i)
            if (wanted.erase(names[i]) != 0)
                selected[i] = true;
        for (const auto& user : users)
            if (wanted.count(user) != 0) {
                std::fprintf(stderr, "%s: %s is not a user folder of %s\n", kProgram,
                             Quoted(user).c_str(), shownDir.c_str());
                return kUsage;
            }
    }
    quorvel::StreamBackupSettings(dir, names, selected, [&out](std::string line) { out.Write(line); });
    return out.Close();
}

int ReadOne(const std::string& file, RecordWriter& out)
{
    quorvel::SettingFileStatus status;
    std::string value = quorvel::ReadBackupSetting(file, status);
    using Kind = quorvel::SettingFileStatus::Kind;
    if (status.kind == Kind::CannotOpen) {
        Complain("cannot open " + Quoted(file), status.error);
        return kCannotRead;
    }
    if (status.kind == Kind::NotRegularFile) {
        std::fprintf(stderr, "%s: cannot read %s: not a regular file\n", kProgram, Quoted(file).c_str());
        return kCannotRead;
    }
    if (status.error != 0) {
        Complain("error reading " + Quoted(file), status.error);
        return kCannotRead;
    }
    if (!value.empty())
        out.Write(value);
    return out.Close();
}

int Run(const Options& options)
{
    const auto& operands = options.operands;
    if (operands.empty())
        return UsageError("missing command");
    const std::string& command = operands[0];
    bool known = command == "users" || command == "restore" || command == "read";
    if (!known)
        return UsageError("unknown command " + Quoted(command));
    if (operands.size() < 2)
        return UsageError("missing " + std::string(command == "read" ? "FILE" : "DIR") + " after '" + command + "'");
    if (options.all && command != "restore")
        return UsageError("--all goes with 'restore' only");
    if (command != "restore" && operands.size() > 2)
        return UsageError("extra operand " + Quoted(operands[2]));
    RecordWriter out(options.null);
    if (command == "users")
        return ListUsers(operands[1], out);
    if (command == "restore")
        return Restore(operands[1], options, out);
    return ReadOne(operands[1], out);
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareStandardStreams();
    Options options;
    std::string error;
    if (!ParseArguments(Arguments(argc, argv), options, error))
        return UsageError(error);
    if (options.help) {
        std::fputs(kUsageText, stdout);
        return RecordWriter(false).Close();
    }
    if (options.version) {
        std::printf("%s %s\n", kProgram, QUORVEL_VERSION);
        return RecordWriter(false).Close();
    }
    return Run(options);
}
