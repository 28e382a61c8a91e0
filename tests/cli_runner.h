// Runs quorvel-restore-cli as a separate process, as a shell would: stdin
// empty, stdout and stderr captured, exit status and peak memory recorded.
#pragma once

#include "temp_tree.h"
#include "unprivileged.h"

#ifdef _WIN32
#include "wide_text.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {

struct CliResult {
    int status = -1;
    std::string out, err;
    long peakKiB = 0;
};

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef _WIN32

// One argument quoted as the C runtime splits a command line.
inline std::wstring QuotedArgument(const std::string& arg)
{
    std::wstring wide = os::WideFromUtf8(arg), quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : wide) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

inline HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit {sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(os::WideFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline CliResult RunCli(const std::vector<std::string>& args, bool = false)
{
    TempTree capture;
    std::string outPath = capture.Path("out"), errPath = capture.Path("err");
    std::wstring commandLine = QuotedArgument(QUORVEL_CLI);
    for (const auto& arg : args)
        commandLine += L" " + QuotedArgument(arg);
    CliResult result;
    {
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        PROCESS_INFORMATION process {};
        // Wine now and then fails to start a process while many start at
        // once; a user's Windows does not: try again before giving up.
        BOOL started = FALSE;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt != 0)
                ::Sleep(200);
            started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                       &startup, &process);
        }
        if (started) {
            ::WaitForSingleObject(process.hProcess, INFINITE);
            DWORD status = 0;
            ::GetExitCodeProcess(process.hProcess, &status);
            result.status = static_cast<int>(status);
            ::CloseHandle(process.hProcess);
            ::CloseHandle(process.hThread);
        }
        for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
            ::CloseHandle(handle);
    }
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

#else

// With stdout a new file at `outPath`, as `> FILE` makes it. With
// `unprivileged`, a run as root drops to nobody first, so that file
// permissions hold as for any administrator's account; with `openFiles`,
// the run may hold that many descriptors at most, and with `addressSpace`
// that many bytes of address space.
inline CliResult RunCliWritingTo(const std::string& outPath, const std::vector<std::string>& args,
                                 bool unprivileged = false, rlim_t openFiles = 0, rlim_t addressSpace = 0)
{
    TempTree capture;
    std::string errPath = capture.Path("err");
    std::vector<char*> argv = {const_cast<char*>(QUORVEL_CLI)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        // The command gets the standard three and nothing more: neither these
        // nor what the test runner left open.
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        // Opened while still root: nobody may have no way through the folders
        // of a checkout that only its owner can enter.
        int program = ::open(QUORVEL_CLI, O_PATH | O_CLOEXEC);
        if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        rlimit limit {openFiles, openFiles};
        if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(126);
        rlimit space {addressSpace, addressSpace};
        if (addressSpace != 0 && ::setrlimit(RLIMIT_AS, &space) != 0)
            ::_exit(126);
        ::fexecve(program, argv.data(), environ);
        ::_exit(127);
    }
    CliResult result;
    int status = 0;
    rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakKiB = usage.ru_maxrss;
    }
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

inline CliResult RunCli(const std::vector<std::string>& args, bool unprivileged = false, rlim_t openFiles = 0,
                        rlim_t addressSpace = 0)
{
    TempTree capture;
    return RunCliWritingTo(capture.Path("out"), args, unprivileged, openFiles, addressSpace);
}

#endif

}  // namespace quorvel::testing
