// quorvel-restore-cli end to end: output, exit status and messages.
#include "cli_runner.h"
#include "temp_tree.h"
#include "worker_thread.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvel {
namespace {

using testing::CliResult;
using testing::RunCli;
using testing::TempTree;

#ifndef _WIN32
// In the child of a fork: runs the command line, its stdout `out` unless
// that is -1.
[[noreturn]] void ExecCli(const std::vector<std::string>& args, int out = -1)
{
    std::vector<char*> argv = {const_cast<char*>(QUORVEL_CLI)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (out >= 0)
        ::dup2(out, 1);
    ::execv(QUORVEL_CLI, argv.data());
    ::_exit(127);
}

// Starts it with stdout on a terminal, as a person at a shell would; the
// terminal's other end in `master`.
pid_t StartCliOnTerminal(const std::vector<std::string>& args, int& master)
{
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        ExecCli(args);
    return pid;
}

// Appends what `from` gives to `to` until it ends or `to` holds `most`
// bytes.
void ReadInto(int from, std::string& to, std::size_t most = std::string::npos)
{
    char buffer[4096];
    for (ssize_t got; to.size() < most && (got = ::read(from, buffer, sizeof buffer)) > 0;)
        to.append(buffer, static_cast<std::size_t>(got));
}

std::string RunCliOnTerminal(const std::vector<std::string>& args)
{
    int master = -1;
    pid_t pid = StartCliOnTerminal(args, master);
    std::string screen;
    ReadInto(master, screen);
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return screen;
}

#endif

const std::string kExamples = std::string(QUORVEL_EXAMPLES) + TempTree::kSeparator + "Inboxes";

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.AddUser("ann", "A");
        tree.AddUser("bob", "B");
        tree.AddUser("carl", "C");
        tree.MakeDir("no-file");
        tree.WriteFile("plain", "x");
    }
    TempTree tree;
};

TEST_F(Cli, ListsUsersAndRestoresInListOrder)
{
    CliResult users = RunCli({"users", tree.root()});
    EXPECT_EQ(users.status, 0);
    EXPECT_EQ(users.err, "");
    std::istringstream listed(users.out);
    std::vector<std::string> names;
    for (std::string name; std::getline(listed, name);)
        names.push_back(name);
    ASSERT_EQ(names.size(), 4u);

    // Named users come out in the directory's order, not the arguments'.
    std::string expected;
    for (const auto& name : names)
        if (name == "ann" || name == "carl")
            expected += std::string(name == "ann" ? "A" : "C") + "\n";
    CliResult some = RunCli({"restore", tree.root(), "carl", "ann", "no-file"});
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(some.out, expected);

    CliResult all = RunCli({"-0", "restore", tree.root(), "--all"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out.size(), 6u);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\0'), 3);
    for (const char* jobs : {"-j1", "--jobs=7"})
        EXPECT_EQ(RunCli({jobs, "-0", "restore", tree.root(), "--all"}).out, all.out) << jobs;
}

TEST_F(Cli, ReadsOneFileExactly)
{
    tree.WriteFile("raw.txt", "[USERS.CFG]\r\nBACKUPSETTING=\xA4\x6A\x1B[31m\r\n");
    CliResult read = RunCli({"read", tree.Path("raw.txt")});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out, "\xA4\x6A\x1B[31m\n");  // into a file the bytes are exact
    EXPECT_EQ(RunCli({"read", tree.Path("plain")}).out, "");  // an empty value prints nothing
}

#ifndef _WIN32
TEST_F(Cli, EscapesControlCharactersOnATerminal)
{
    tree.WriteFile("cp950.txt", "[USERS.CFG]\r\nBACKUPSETTING=\xA4\x6A\x1B[31m\\x\x7F\r\n");
    EXPECT_EQ(RunCliOnTerminal({"read", tree.Path("cp950.txt")}), "\xE5\xA4\xA7\\033[31m\\\\x\\177\r\n");
    tree.WriteFile("utf8.txt", "[USERS.CFG]\r\nBACKUPSETTING=a\xC2\x9B""b\r\n");  // a C1 control
    EXPECT_EQ(RunCliOnTerminal({"read", tree.Path("utf8.txt")}), "a\\233b\r\n");
}

#endif

TEST_F(Cli, FailuresSayWhatAndWhyWithTheirExitStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    };
    const std::string prog = "quorvel-restore-cli: ";
    const Case cases[] = {
        {{}, 2, prog + "missing command"},
        {{"list", "x"}, 2, prog + "unknown command 'list'"},
        {{"users"}, 2, prog + "missing DIR"},
        {{"users", "a", "b"}, 2, prog + "extra operand 'b'"},
        {{"--frobnicate"}, 2, prog + "unrecognized option '--frobnicate'"},
        {{"-x"}, 2, prog + "invalid option -- 'x'"},
        {{"-j", "0", "users", tree.root()}, 2, prog + "invalid number of jobs: '0' (1 to 256)"},
        {{"-j", "257", "users", tree.root()}, 2, prog + "invalid number of jobs: '257' (1 to 256)"},
        {{"--jobs=many", "users", tree.root()}, 2, prog + "invalid number of jobs: 'many' (1 to 256)"},
        {{"users", tree.root(), "-j"}, 2, prog + "option requires an argument -- 'j'"},
        {{"users", tree.root(), "--jobs"}, 2, prog + "option '--jobs' requires an argument"},
        {{"restore", tree.root()}, 2, prog + "restore needs --all or at least one USER"},
        {{"restore", tree.root(), "--all", "ann"}, 2, prog + "--all and USER names exclude each other"},
        {{"users", tree.root(), "--all"}, 2, prog + "--all goes with 'restore' only"},
        {{"restore", tree.root(), "ann", "zed"}, 2, prog + "'zed' is not a user folder of '" + tree.root() + "'"},
        {{"restore", tree.root(), "../" + tree.root()}, 2, prog + "'../"},
        {{"users", tree.Path("missing")}, 1, prog + "cannot open '" + tree.Path("missing") + "': No such file"},
        {{"users", tree.Path("plain")}, 1, prog + "cannot open '" + tree.Path("plain") + "': Not a directory"},
        {{"users", ""}, 1, prog + "cannot open '': No such file"},
        {{"restore", tree.Path("missing"), "--all"}, 1, prog + "cannot open"},
        {{"read", tree.Path("missing")}, 1, prog + "cannot open '" + tree.Path("missing") + "'"},
        {{"read", tree.root()}, 1, prog + "cannot read '" + tree.root() + "': not a regular file"},
    };
    for (const auto& c : cases) {
        CliResult r = RunCli(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << shown << "\n" << r.err;
        EXPECT_EQ(r.err.back(), '\n') << shown;
    }
}

#ifndef _WIN32
bool HoldsOpen(pid_t pid, const std::string& path)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error) == path)
            return true;
    return false;
}

// `users` writes each name as the scan lists it, holding no list of them: with
// its output a full pipe that nobody reads, the scan is still under way, its
// directory open, and once the pipe is read every name comes.
TEST(CliUsers, WritesNamesWhileTheScanGoesOn)
{
    TempTree tree;
    constexpr int kUsers = 1400;  // 310 KB of names, past stdout's buffer of 256 KiB and the pipe's page
    for (int i = 0; i < kUsers; ++i)
        tree.MakeDir(std::string(216, 'u') + std::to_string(1000 + i));
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    pid_t pid = ::fork();
    if (pid == 0)
        ExecCli({"users", tree.root()}, out[1]);
    ::close(out[1]);
    siginfo_t ended {};
    for (int waiting = 0; waiting < 4096 && ended.si_pid == 0; ::usleep(1000)) {
        ASSERT_EQ(::ioctl(out[0], FIONREAD, &waiting), 0);
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    }
    EXPECT_TRUE(HoldsOpen(pid, std::filesystem::canonical(tree.root()).string()));
    std::string listed;
    ReadInto(out[0], listed);
    ::close(out[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), kUsers);
}

#ifdef __linux__
// Waits, for a few seconds at most, until the main thread of `pid` waits
// inside a write: on a full pipe or terminal that is not read.
void WaitUntilInsideAWrite(pid_t pid)
{
    const std::string inWrite = std::to_string(SYS_write) + " ";
    const std::string calls = "/proc/" + std::to_string(pid) + "/syscall";
    for (int tries = 0; tries < 5000; ++tries, ::usleep(1000)) {
        std::string call;
        std::getline(std::ifstream(calls), call);
        if (call.starts_with(inWrite))
            return;
    }
}
#endif

// A request to end mid-restore (SIGTERM from `timeout` or a service
// manager, Ctrl+C, a hang-up) ends it between two writes, by the signal:
// the output is the whole output cut at a record's end, into a pipe, with
// NULs and on a terminal. Each comes while the command waits on a full pipe
// or terminal in the middle of a write, values of the longest length among
// them, and on the terminal four times as long with their controls escaped.
class CliEnded : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4000; ++i) {
            std::string value = std::to_string(i) + ":" + std::string(i % 7 == 0 ? 2040 : 400, 'a' + i % 26);
            if (i % 3 == 0)
                std::replace(value.begin(), value.end(), static_cast<char>('a' + i % 26), '\x01');
            tree.AddUser("user" + std::to_string(i), value);
        }
    }
    TempTree tree;
    const std::vector<std::string> restore = {"restore", tree.root(), "--all"};
};

TEST_F(CliEnded, ARequestToEndLeavesOnlyWholeRecords)
{
    struct Sink {
        const char* name;
        bool terminal;
        std::vector<std::string> flags;
        int signal;
        std::string recordEnd;
    };
    const Sink sinks[] = {
        {"pipe", false, {}, SIGTERM, "\n"},
        {"pipe, NUL-ended", false, {"-0"}, SIGINT, std::string(1, '\0')},
        {"terminal", true, {}, SIGHUP, "\r\n"},
    };
    for (const Sink& sink : sinks) {
        std::vector<std::string> args = sink.flags;
        args.insert(args.end(), restore.begin(), restore.end());
        const std::string whole = sink.terminal ? RunCliOnTerminal(args) : RunCli(args).out;
        ASSERT_GT(whole.size(), 2u << 20) << sink.name;
        for (std::size_t readFirst : {std::size_t{1}, std::size_t{300} << 10, std::size_t{900} << 10}) {
            SCOPED_TRACE(std::string(sink.name) + ", killed after " + std::to_string(readFirst) + " bytes read");
            int out[2] = {-1, -1};
            pid_t pid = -1;
            if (sink.terminal) {
                pid = StartCliOnTerminal(args, out[0]);
            } else {
                ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
                pid = ::fork();
                if (pid == 0)
                    ExecCli(args, out[1]);
                ::close(out[1]);
            }
            ASSERT_GT(pid, 0);
            std::string got;
            ReadInto(out[0], got, readFirst);
#ifdef __linux__
            WaitUntilInsideAWrite(pid);
#endif
            ::kill(pid, sink.signal);
            ReadInto(out[0], got);
            ::close(out[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sink.signal) << status;
            ASSERT_LT(got.size(), whole.size());
            EXPECT_TRUE(got.ends_with(sink.recordEnd));
            EXPECT_TRUE(whole.starts_with(got)) << got.size() << " bytes written";
        }
    }
}

// A second request ends it at once, though the write under way cannot end:
// a reader that stopped reading holds up no one.
TEST_F(CliEnded, ASecondRequestEndsItAtOnce)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer hands a signal on only once the write it came in returns";
#endif
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0)
        ExecCli(restore, out[1]);
    ::close(out[1]);
    std::string first;
    ReadInto(out[0], first, 1);
    ::kill(pid, SIGTERM);
    ::usleep(50 * 1000);
    siginfo_t ended {};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(ended.si_pid, 0) << "ended inside its write at the first request";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // the pipe still unread
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ::close(out[0]);
}

// A full disk, and a stdout closed before the start, as coreutils take it:
// no failure where nothing was to be written.
TEST(CliManners, AnOutputThatCannotBeWrittenIsAWriteError)
{
    TempTree tree;
    tree.MakeDir("empty");
    struct Case {
        std::string args, redirect;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"restore '" + kExamples + "' --all", ">/dev/full", 1, "write error: No space left on device\n"},
        {"--version", ">/dev/full", 1, "write error: No space left on device\n"},
        {"restore '" + kExamples + "' --all", ">&-", 1, "write error: Bad file descriptor\n"},
        {"--help", ">&-", 1, "write error: Bad file descriptor\n"},
        {"users '" + tree.Path("empty") + "'", ">&-", 0, ""},
    };
    for (const auto& c : cases) {
        std::string command = std::string(QUORVEL_CLI) + " " + c.args + " " + c.redirect + " 2>'" + tree.Path("err") + "'";
        int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
        std::string err = testing::Slurp(tree.Path("err"));
        EXPECT_EQ(err, c.err.empty() ? "" : "quorvel-restore-cli: " + c.err) << command;
    }
}
#endif

#ifndef _WIN32
// However few descriptors the process may hold, no line is lost unsaid:
// with one free beside the standard streams and Inboxes every line comes,
// files found in another letter case too; with none, each user is named.
TEST(CliLimits, ADescriptorLimitLosesNoLineUnsaid)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
        std::string user = "user" + std::to_string(i);
        tree.MakeDir(user);
        tree.WriteFile(user + (i % 2 ? "/userinfo.txt" : "/USERINFO.TXT"), "[USERS.CFG]\r\nBACKUPSETTING=" + user + "\r\n");
    }
    CliResult all = RunCli({"restore", tree.root(), "--all"});
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 40);

    CliResult oneFree = RunCli({"restore", tree.root(), "--all"}, false, 5);
#if defined(__SANITIZE_THREAD__)
    // One descriptor table for all the workers, as ThreadSanitizer models
    // it: they fight for the one free descriptor, and a user may lose; but
    // each user missing from the output is named.
    const auto lines = std::count(oneFree.out.begin(), oneFree.out.end(), '\n');
    const auto named = std::count(oneFree.err.begin(), oneFree.err.end(), '\n');
    EXPECT_EQ(lines + named, 40) << oneFree.err;
    EXPECT_EQ(oneFree.status, named == 0 ? 0 : 1);
#else
    EXPECT_EQ(oneFree.status, 0) << oneFree.err;
    EXPECT_EQ(oneFree.out, all.out);
    EXPECT_EQ(oneFree.err, "");
#endif

    CliResult noneFree = RunCli({"restore", tree.root(), "--all"}, false, 4);
    EXPECT_EQ(noneFree.status, 1);
    EXPECT_EQ(noneFree.out, "");
    EXPECT_EQ(std::count(noneFree.err.begin(), noneFree.err.end(), '\n'), 40) << noneFree.err;
    EXPECT_NE(noneFree.err.find("/user7/userinfo.txt': Too many open files\n"), std::string::npos) << noneFree.err;
}
#endif

#ifndef _WIN32
// A named user that a failure already told of (a folder whose attributes
// could not be read) is left out, the others restored: a read failure, not
// a usage error.
TEST_F(Cli, ANamedUserThatCouldNotBeJudgedIsAReadFailure)
{
    tree.MakeDir("shut");
    std::filesystem::permissions(tree.Path("shut"), std::filesystem::perms::none);
    using std::filesystem::perms;
    std::filesystem::permissions(tree.root(), perms::others_read | perms::others_exec, std::filesystem::perm_options::add);
    CliResult r = RunCli({"restore", tree.root(), "shut", "ann"}, true);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "A\n");
    EXPECT_EQ(r.err.rfind("quorvel-restore-cli: cannot read the attributes of '" + tree.Path("shut") + "': ", 0), 0u)
        << r.err;
    EXPECT_EQ(r.err.find("is not a user folder"), std::string::npos) << r.err;
}

// A file that reads shorter than the size it had when opened, as the
// kernel's own files do, is named, never taken for a whole file.
TEST_F(Cli, AFileThatEndsBeforeItsSizeIsNamed)
{
    const std::string kernelFile = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(kernelFile) || std::filesystem::file_size(kernelFile) < 64)
        GTEST_SKIP() << kernelFile << " is not a file that reads shorter than its size here";
    CliResult read = RunCli({"read", kernelFile});
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "quorvel-restore-cli: error reading '" + kernelFile + "': file ended before its size\n");
    tree.MakeDir("short");
    tree.Link(kernelFile, "short/userinfo.txt");
    CliResult all = RunCli({"restore", tree.root(), "--all"});
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find("A\n"), std::string::npos);
    EXPECT_NE(all.err.find("/short/userinfo.txt': file ended before its size\n"), std::string::npos) << all.err;
}

// Under a limit on the address space that a few hundred workers with the
// system's default stacks and arenas would fill, every line still comes.
TEST(CliLimits, AnAddressSpaceLimitLosesNoLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
    TempTree tree;
    for (int i = 0; i < 3000; ++i)
        tree.AddUser("user" + std::to_string(i), "settings of user " + std::to_string(i));
    CliResult all = RunCli({"restore", tree.root(), "--all"});
    ASSERT_EQ(all.status, 0);
    for (int jobs : {64, 256}) {
        CliResult limited = RunCli({"-j", std::to_string(jobs), "restore", tree.root(), "--all"}, false, 0, 100 << 20);
        EXPECT_EQ(limited.status, 0) << jobs << " jobs: " << limited.err;
        EXPECT_EQ(limited.out, all.out) << jobs << " jobs";
    }
}
#endif

TEST(CliManners, HelpAndVersionGoToStdout)
{
    for (const char* flag : {"-h", "--help"}) {
        CliResult r = RunCli({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: quorvel-restore-cli", 0), 0u);
    }
    for (const char* flag : {"-V", "--version"}) {
        CliResult r = RunCli({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("quorvel-restore-cli ", 0), 0u);
    }
}

TEST(CliExamples, RestoreEveryExampleUser)
{
    CliResult r = RunCli({"restore", kExamples, "--all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Signature=Alice|"), std::string::npos);
    EXPECT_NE(r.out.find("Signature=\xB3\xAF\xA4\x6A\xA4\xE5|"), std::string::npos);  // code page 950 bytes
    EXPECT_NE(r.out.find("Signature=\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E|"), std::string::npos);  // from UTF-16
    EXPECT_EQ(r.out.find("deleted user"), std::string::npos);  // the hidden folder
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
}

#ifdef __linux__
// The threads of the command line `restore DIR --all -j JOBS` in the middle
// of its output: its stdout a pipe read no further than its first byte, so
// that the command waits on a full pipe with its walk under way. The main
// thread and the walk's named ones: a sanitizer's runtime adds its own.
std::size_t ThreadsMidway(const std::string& dir, const std::string& jobs)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 0;
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (::dup2(out[1], 1) < 0 || ::dup2(null, 2) < 0)
            ::_exit(126);
        ::execl(QUORVEL_CLI, QUORVEL_CLI, "restore", dir.c_str(), "--all", "-j", jobs.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char first = 0;
    std::size_t threads = 0;
    if (::read(out[0], &first, 1) == 1) {
        threads = 1;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            threads += name == os::WorkerThread::kName;
        }
    }
    ::close(out[0]);  // the rest of the output goes nowhere
    int status = 0;
    ::waitpid(pid, &status, 0);
    return threads;
}

// -j N reaches the walk: one job is the calling thread alone, three are
// three workers beside it, and the reading of the directory where it has
// not ended yet.
TEST(CliJobs, TheWalkRunsTheWorkersAsked)
{
    TempTree tree;
    // Far more output than the command's buffer and the pipe hold.
    for (int i = 0; i < 4000; ++i)
        tree.AddUser("u" + std::to_string(i), std::string(200, 'v'));
    EXPECT_EQ(ThreadsMidway(tree.root(), "1"), 1u);
    std::size_t three = ThreadsMidway(tree.root(), "3");
    EXPECT_GE(three, 4u);
    EXPECT_LE(three, 5u);
}
#endif

#ifndef _WIN32
TEST(CliHostile, FifoAndHugeFilesDoNotHoldUpTheOthers)
{
    TempTree tree;
    tree.AddUser("before", "first");
    tree.MakeDir("fifo");
    tree.MakeFifo("fifo/userinfo.txt");
    tree.MakeDir("device");
    tree.Link("/dev/zero", "device/userinfo.txt");
    tree.MakeDir("huge");
    { std::ofstream create(tree.Path("huge/userinfo.txt")); }
    ASSERT_EQ(::truncate(tree.Path("huge/userinfo.txt").c_str(), 256 << 20), 0);  // sparse NULs
    tree.AddUser("after", "last");
    CliResult r = RunCli({"restore", tree.root(), "--all"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == "first\nlast\n" || r.out == "last\nfirst\n") << r.out;
}

#endif

}  // namespace
}  // namespace quorvel
