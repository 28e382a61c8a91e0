/*
 * Builds the rule strings that the fault_fs daemon parses, and keeps one such daemon mounted for
 * the lifetime of an object. The constructor starts the daemon as a child process and polls until
 * the mount appears, the child exits or the wait runs out; a failure leaves its text, with the
 * daemon's log, in reason_. The destructor unmounts first, then ends and reaps the child, with
 * daemon_ at -1 meaning there is none left to reap.
 */
#include "fault_fs_mount.h"

#include "cli_runner.h"
#include "fuse_tools.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {
namespace {

// Far beyond what a mount takes on a loaded machine: only a hung daemon waits it out.
constexpr auto kMountWait = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(10);

// Fields are split at each colon by the daemon, so a path holding one would be refused as a rule.
std::string Rule(std::string_view call, std::string_view path, std::string_view error)
{
    return std::string(call) + ":" + std::string(path) + ":" + std::string(error);
}

std::string ErrorName(int error)
{
    // An error without a name becomes its number, which the daemon refuses, so the mount fails
    // with that rule in the log.
    const char* name = ::strerrorname_np(error);
    return name ? name : std::to_string(error);
}

bool Run(const std::vector<std::string>& args, const std::string& logPath)
{
    int status = WaitForExit(StartWithOutputIn(args, logPath));
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// ListingFailsAfter("/", 3, EIO) gives "readdir:/:EIO:3"; the daemon requires the count for
// readdir, read and readcalls, and refuses it for the other calls.
std::string ListingFailsAfter(std::string_view dir, int entries, int error)
{
    return Rule("readdir", dir, ErrorName(error)) + ":" + std::to_string(entries);
}

std::string ReadFailsAfter(std::string_view file, off_t bytes, int error)
{
    return Rule("read", file, ErrorName(error)) + ":" + std::to_string(bytes);
}

std::string ReadEndsAfter(std::string_view file, off_t bytes)
{
    // The daemon turns "end" into error 0: with 10 bytes, a read of 4096 at offset 0 gets 10, and
    // the next, at offset 10, gets 0.
    return Rule("read", file, "end") + ":" + std::to_string(bytes);
}

std::string FirstReadsFail(std::string_view file, int reads, int error)
{
    return Rule("readcalls", file, ErrorName(error)) + ":" + std::to_string(reads);
}

std::string LookupFails(std::string_view path, int error) { return Rule("getattr", path, ErrorName(error)); }

std::string AttributeReadFails(std::string_view path, int error) { return Rule("getxattr", path, ErrorName(error)); }

std::string CloseFails(std::string_view file, int error) { return Rule("flush", file, ErrorName(error)); }

FaultFsMount::FaultFsMount(const std::string& source, const std::vector<std::string>& rules)
    : mountPoint_(workspace_.Path("mnt")), log_(workspace_.Path("fault_fs.log"))
{
    struct stat fuse {};
    if (::stat("/dev/fuse", &fuse) != 0 || !S_ISCHR(fuse.st_mode))
        reason_ = "no /dev/fuse: FUSE is not available here";
    else
        mounted_ = Mount(source, rules);
}

bool FaultFsMount::Mount(const std::string& source, const std::vector<std::string>& rules)
{
    workspace_.MakeDir("mnt");
    std::vector<std::string> args = {QUORVEL_FAULT_FS};
    for (const auto& rule : rules)
        args.insert(args.end(), {"--rule", rule});
    // Order matters here: the daemon takes the first plain argument as the source and the second
    // as the mount point.
    args.insert(args.end(), {source, mountPoint_});
    daemon_ = StartWithOutputIn(args, log_);
    for (auto deadline = std::chrono::steady_clock::now() + kMountWait; std::chrono::steady_clock::now() < deadline;) {
        if (IsFuseMount(mountPoint_))
            return true;
        int status = 0;
        if (daemon_ < 0 || ::waitpid(daemon_, &status, WNOHANG) == daemon_) {
            // waitpid has already reaped the child, so its pid must not be signalled by the
            // destructor.
            daemon_ = -1;
            reason_ = "fault_fs could not mount: " + Slurp(log_);
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    // daemon_ stays set, so the destructor still stops this child.
    reason_ = "fault_fs did not mount within 30 s: " + Slurp(log_);
    return false;
}

// Detached lazily if something still holds the mount, so that the
// workspace's removal never reaches into it.
bool FaultFsMount::Unmount() const
{
    if (::geteuid() == 0)
        return ::umount2(mountPoint_.c_str(), 0) == 0 || ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0;
    return Run({"fusermount3", "-u", "-q", mountPoint_}, log_) || Run({"fusermount3", "-u", "-z", "-q", mountPoint_}, log_);
}

// The daemon is told to end once its mount is gone; one that does not is killed.
FaultFsMount::~FaultFsMount()
{
    // Asks about the mount itself rather than mounted_, so one that came up after the wait ran out
    // is removed too.
    if (IsFuseMount(mountPoint_))
        Unmount();
    if (daemon_ < 0)
        return;
    ::kill(daemon_, SIGTERM);
    for (auto deadline = std::chrono::steady_clock::now() + kMountWait; std::chrono::steady_clock::now() < deadline;) {
        if (::waitpid(daemon_, nullptr, WNOHANG) == daemon_)
            return;
        std::this_thread::sleep_for(kPoll);
    }
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
}

}  // namespace quorvel::testing
