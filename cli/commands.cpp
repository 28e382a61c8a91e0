#include "commands.h"

#include "backup_gathering.h"
#include "messages.h"
#include "record_writer.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_set>

namespace cli {
namespace {

// Names on stderr each entry or file that could not be read, and remembers
// that the command must end in failure, as `cat` does with its inputs.
class FailureReport {
public:
    quorvel::FailureSink Sink()
    {
        return [this](quorvel::WalkFailure failure) {
            Add(failure.status, failure.path);
            unjudged_.insert(std::move(failure.folder));
        };
    }
    void Add(const quorvel::FileStatus& status, const std::string& path)
    {
        if (ComplainAbout(status, path) != kSuccess)
            failed_ = true;
    }
    // The command's status once its output is written.
    int Status(int written) const { return written != kSuccess ? written : failed_ ? kFailure : kSuccess; }
    // Whether a failure already named may be why `folder` was not listed.
    bool MayExplain(const std::string& folder) const { return unjudged_.count(folder) != 0; }

private:
    bool failed_ = false;
    std::unordered_set<std::string> unjudged_;  // the folders named in a failure
};

// Runs `scan` over DIR as the windows scan it; false, with the message
// given, when DIR cannot be opened at all. Entries that could not be judged
// and a listing cut short are told to `report`, and what was listed stands;
// `complete` says whether the listing was read to its end. `jobs` as -j gave it.
template <typename Scan>
bool ScanInboxes(std::string& dir, unsigned jobs, FailureReport& report, Scan&& scan, bool* complete = nullptr)
{
    std::string given = dir;
    // An empty DIR names nothing; normalised, it would become the root.
    quorvel::FileStatus status{quorvel::FileStatus::Failure::CannotOpen, ENOENT};
    if (!dir.empty())
        status = scan(dir, quorvel::WalkCallbacks{.failed = report.Sink()}, quorvel::WalkOptions{.jobs = jobs});
    if (complete)
        *complete = status.ok();
    if (status.failure == quorvel::FileStatus::Failure::CannotOpen)
        return ComplainAbout(status, given) == kSuccess;
    report.Add(status, given);
    return true;
}

bool ScanInboxes(std::string& dir, unsigned jobs, std::vector<std::string>& names, FailureReport& report,
                 bool* complete = nullptr)
{
    return ScanInboxes(
        dir, jobs, report,
        [&](std::string& scanned, const quorvel::WalkCallbacks& callbacks, const quorvel::WalkOptions& options) {
            return quorvel::ListUserFolders(scanned, names, callbacks, options);
        },
        complete);
}

int ListUsers(const Options& options, RecordWriter& out)
{
    std::string dir = options.operands[1];
    FailureReport report;
    // Each name written as the scan lists it: no list of the users is held.
    bool scanned = ScanInboxes(
        dir, options.jobs, report,
        [&out](std::string& scanning, quorvel::WalkCallbacks callbacks, const quorvel::WalkOptions& walk) {
            callbacks.listed = [&out](const std::string& name) { out.Write(name); };
            return quorvel::StreamUserFolders(scanning, callbacks, walk);
        });
    return scanned ? report.Status(out.Close()) : kFailure;
}

// Selects the named users; false, with the message given, for a name that is
// plainly not a user folder: absent from a listing read to its end, and
// named in no failure. One that a failure may explain (a listing cut short,
// a folder that could not be judged) is only left out: the failure was
// named already.
bool SelectUsers(const std::vector<std::string>& users, const std::vector<std::string>& names,
                 const std::string& dir, bool complete, const FailureReport& report, std::vector<bool>& selected)
{
    std::unordered_set<std::string> wanted(users.begin(), users.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (wanted.erase(names[i]) != 0)
            selected[i] = true;
    for (const auto& user : users)
        if (wanted.count(user) != 0 && complete && !report.MayExplain(user)) {
            std::fprintf(stderr, "%s: %s is not a user folder of %s\n", kProgram, Quoted(user).c_str(),
                         Quoted(dir).c_str());
            return false;
        }
    return true;
}

int Restore(const Options& options, RecordWriter& out)
{
    std::vector<std::string> users(options.operands.begin() + 2, options.operands.end());
    if (options.all == !users.empty())
        return UsageError(options.all ? "--all and USER names exclude each other"
                                      : "restore needs --all or at least one USER");
    std::string given = options.operands[1], dir = given;
    FailureReport report;
    auto write = [&out](std::string line) { out.Write(line); };
    if (options.all) {
        // Every user read as the scan finds them: no list is needed.
        bool scanned = ScanInboxes(
            dir, options.jobs, report,
            [&](std::string& scanning, const quorvel::WalkCallbacks& callbacks, const quorvel::WalkOptions& walk) {
                return quorvel::StreamAllBackupSettings(scanning, write, callbacks, walk);
            });
        return scanned ? report.Status(out.Close()) : kFailure;
    }
    std::vector<std::string> names;
    bool complete = false;
    if (!ScanInboxes(dir, options.jobs, names, report, &complete))
        return kFailure;
    std::vector<bool> selected(names.size(), false);
    if (!SelectUsers(users, names, given, complete, report, selected))
        return kUsage;
    quorvel::FileStatus status = quorvel::StreamBackupSettings(dir, names, selected, write, {.failed = report.Sink()},
                                                               {.jobs = options.jobs});
    report.Add(status, given);  // an Inboxes gone since the scan
    return report.Status(out.Close());
}

int ReadOne(const Options& options, RecordWriter& out)
{
    const std::string& file = options.operands[1];
    quorvel::FileStatus status;
    std::string value = quorvel::ReadBackupSetting(file, status);
    if (!status.ok())
        return ComplainAbout(status, file);
    if (!value.empty())
        out.Write(value);
    return out.Close();
}

struct Command {
    std::string_view name;
    std::string_view operand;  // what the first operand names
    bool takesUsers;           // further operands, and --all
    int (*run)(const Options&, RecordWriter&);
};

constexpr Command kCommands[] = {
    {"users", "DIR", false, ListUsers},
    {"restore", "DIR", true, Restore},
    {"read", "FILE", false, ReadOne},
};

const Command* FindCommand(std::string_view name)
{
    for (const auto& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

}  // namespace

int RunCommand(const Options& options)
{
    const auto& operands = options.operands;
    if (operands.empty())
        return UsageError("missing command");
    const Command* command = FindCommand(operands[0]);
    if (!command)
        return UsageError("unknown command " + Quoted(operands[0]));
    std::string name(command->name);
    if (operands.size() < 2)
        return UsageError("missing " + std::string(command->operand) + " after '" + name + "'");
    if (options.all && !command->takesUsers)
        return UsageError("--all goes with 'restore' only");
    if (!command->takesUsers && operands.size() > 2)
        return UsageError("extra operand " + Quoted(operands[2]));
    RecordWriter out(options.null);
    try {
        return command->run(options, out);
    } catch (const OutputFailed& failure) {
        // The walk stopped at the first line that could not be written.
        Complain("write error", failure.error);
        return kFailure;
    }
}

}  // namespace cli
