/*
 * Starts a helper program in a child process, collects its exit, and recognises a FUSE mount by
 * its file system type. The pid from StartWithOutputIn goes to WaitForExit, which answers the -1
 * of a failed fork with -1 again.
 */
#include "fuse_tools.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::testing {

pid_t StartWithOutputIn(const std::vector<std::string>& args, const std::string& logPath)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Exit status 126 stands for a failed redirection, 127 for a program that could not be
        // run.
        if (in < 0 || log < 0 || ::dup2(in, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid ? status : -1;
}

bool IsFuseMount(const std::string& path)
{
    constexpr long kFuseSuperMagic = 0x65735546;
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 && info.f_type == kFuseSuperMagic;
}

}  // namespace quorvel::testing
