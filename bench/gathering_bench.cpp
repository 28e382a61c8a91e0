// The gathering at scale, side by side with the floor loops, for each
// Inboxes given after the benchmark flags:
//   gathering_bench [--benchmark_...] [--cold] CLI INBOXES...
// With --cold, the scan and the restore from a cold cache instead: every run
// starts after the system has dropped its caches (root only; without the
// right to, nothing runs and a message says why).
#include "backup_gathering.h"
#include "bench_floor.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace {

using quorvel::CollectBackupSettings;
using quorvel::ListUserFolders;

std::string g_cli;

// `jobs` 0: the default workers.
std::vector<std::string> Scan(std::string dir, unsigned jobs = 0)
{
    std::vector<std::string> names;
    ListUserFolders(dir, names, {}, {.jobs = jobs});
    return names;
}

void Floor_Readdir(benchmark::State& state, std::string dir)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::bench::ReaddirLoop(dir));
}

void Floor_ReaddirAndAttributes(benchmark::State& state, std::string dir)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::bench::ReaddirAndAttributesLoop(dir));
}

void Scan_ListUserFolders(benchmark::State& state, std::string dir, unsigned jobs)
{
    std::size_t users = 0;
    for (auto _ : state)
        users = Scan(dir, jobs).size();
    state.counters["users"] = static_cast<double>(users);
}

void Floor_ReadEveryUserInfo(benchmark::State& state, std::string dir)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::bench::ReadEveryUserInfo(dir));
}

void Floor_ReadEveryUserInfoWithAttributes(benchmark::State& state, std::string dir)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::bench::ReadEveryUserInfoWithAttributes(dir));
}

// The restore of every user as the command line's restore --all runs it,
// each user read as the scan finds the folder, the lines kept; the users
// found.
std::size_t RestoreEveryUser(const std::string& dir, unsigned jobs)
{
    std::string inboxes = dir;
    std::vector<std::string> lines;
    std::size_t users = 0;
    quorvel::StreamAllBackupSettings(
        inboxes, [&](std::string line) { lines.push_back(std::move(line)); },
        {.listed = [&](const std::string&) { ++users; }}, {.jobs = jobs});
    benchmark::DoNotOptimize(lines.data());
    return users;
}

void Restore_Everyone(benchmark::State& state, std::string dir, unsigned jobs)
{
    std::size_t users = 0;
    for (auto _ : state)
        users = RestoreEveryUser(dir, jobs);
    state.counters["users"] = static_cast<double>(users);
}

// Only the collection, for the windows' restore to be measured against.
void Collect(benchmark::State& state, std::string dir, bool everyOther)
{
    std::string inboxes = dir;
    std::vector<std::string> names;
    ListUserFolders(inboxes, names);
    std::vector<bool> selected(names.size(), true);
    for (std::size_t i = 1; everyOther && i < selected.size(); i += 2)
        selected[i] = false;
    for (auto _ : state) {
        std::vector<std::string> lines;
        CollectBackupSettings(inboxes, names, selected, lines);
        benchmark::DoNotOptimize(lines.data());
    }
}

// A command of the command line as a whole process, output to /dev/null:
// `restore DIR --all` or `users DIR`.
void CommandLine(benchmark::State& state, std::string dir, bool restore)
{
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {g_cli.data(), const_cast<char*>(restore ? "restore" : "users"), dir.data(),
                        restore ? const_cast<char*>("--all") : nullptr, nullptr};
        pid_t pid = 0;
        bool started = posix_spawn(&pid, g_cli.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (!started || ::waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("the command line failed");
            break;
        }
    }
}

void Register(const std::string& dir)
{
    std::string users = std::to_string(Scan(dir).size());
    auto add = [&](const char* name, auto fn) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + users).c_str(), fn)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    };
    add("floor_readdir", [dir](benchmark::State& s) { Floor_Readdir(s, dir); });
    add("floor_readdir_dosattrib", [dir](benchmark::State& s) { Floor_ReaddirAndAttributes(s, dir); });
    add("scan", [dir](benchmark::State& s) { Scan_ListUserFolders(s, dir, 0); });
    add("scan_one_job", [dir](benchmark::State& s) { Scan_ListUserFolders(s, dir, 1); });
    add("floor_read", [dir](benchmark::State& s) { Floor_ReadEveryUserInfo(s, dir); });
    add("floor_read_dosattrib", [dir](benchmark::State& s) { Floor_ReadEveryUserInfoWithAttributes(s, dir); });
    add("restore", [dir](benchmark::State& s) { Restore_Everyone(s, dir, 0); });
    add("restore_one_job", [dir](benchmark::State& s) { Restore_Everyone(s, dir, 1); });
    add("collect_all", [dir](benchmark::State& s) { Collect(s, dir, false); });
    add("collect_every_other", [dir](benchmark::State& s) { Collect(s, dir, true); });
    add("cli_restore", [dir](benchmark::State& s) { CommandLine(s, dir, true); });
    add("cli_users", [dir](benchmark::State& s) { CommandLine(s, dir, false); });
}

// Writes back what is dirty and drops the page, directory entry and inode
// caches, so that the next run reads from the disk; false with errno set
// where the system does not allow it.
bool DropCaches()
{
    ::sync();
    int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool dropped = ::write(fd, "3", 1) == 1;
    int error = errno;
    ::close(fd);
    errno = error;
    return dropped;
}

// `run` with the caches dropped before each timed run, the dropping untimed.
template <typename Run>
void Cold(benchmark::State& state, Run run)
{
    for (auto _ : state) {
        state.PauseTiming();
        bool dropped = DropCaches();
        state.ResumeTiming();
        if (!dropped) {
            state.SkipWithError("the caches could not be dropped");
            break;
        }
        run();
    }
}

// The scan and the restore from the disk: with the default workers, with
// one, and with fixed numbers past the cores, against the serial floors.
void RegisterCold(const std::string& dir)
{
    std::string users = std::to_string(Scan(dir).size());
    auto add = [&](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(("cold_" + name + "/" + users).c_str(),
                                     [run](benchmark::State& s) { Cold(s, run); })
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    };
    auto scan = [dir](unsigned jobs) {
        return [dir, jobs] {
            benchmark::DoNotOptimize(Scan(dir, jobs).size());
        };
    };
    auto restore = [dir](unsigned jobs) {
        return [dir, jobs] {
            benchmark::DoNotOptimize(RestoreEveryUser(dir, jobs));
        };
    };
    add("floor_readdir_dosattrib", [dir] { benchmark::DoNotOptimize(quorvel::bench::ReaddirAndAttributesLoop(dir)); });
    add("scan", scan(0));
    add("scan_one_job", scan(1));
    add("floor_read_dosattrib",
        [dir] { benchmark::DoNotOptimize(quorvel::bench::ReadEveryUserInfoWithAttributes(dir)); });
    add("restore", restore(0));
    add("restore_one_job", restore(1));
    for (unsigned jobs : {64u, 128u, 256u}) {
        add("scan_j" + std::to_string(jobs), scan(jobs));
        add("restore_j" + std::to_string(jobs), restore(jobs));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    quorvel::PrepareProcessForWalks(quorvel::WalksOfTheProcess::One);
    benchmark::Initialize(&argc, argv);
    bool cold = argc > 1 && std::strcmp(argv[1], "--cold") == 0;
    if (cold) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "Usage: gathering_bench [--benchmark_...] [--cold] CLI INBOXES...\n");
        return 2;
    }
    if (cold && !DropCaches()) {
        std::fprintf(stderr, "gathering_bench: cold runs skipped: cannot drop the caches: %s\n", std::strerror(errno));
        return 0;
    }
    g_cli = argv[1];
    for (int i = 2; i < argc; ++i)
        cold ? RegisterCold(argv[i]) : Register(argv[i]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
