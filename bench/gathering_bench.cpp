// The gathering at scale, side by side with the floor loops, for each
// Inboxes given after the benchmark flags:
//   gathering_bench [--benchmark_...] CLI INBOXES...
#include "backup_gathering.h"
#include "bench_floor.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using quorvel::CollectBackupSettings;
using quorvel::ListUserFolders;

std::string g_cli;

std::vector<std::string> Scan(std::string dir)
{
    std::vector<std::string> names;
    ListUserFolders(dir, names);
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
    quorvel::SetReadJobs(jobs);
    std::size_t users = 0;
    for (auto _ : state)
        users = Scan(dir).size();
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

void Restore_ScanAndCollect(benchmark::State& state, std::string dir, unsigned jobs)
{
    quorvel::SetReadJobs(jobs);
    std::size_t users = 0;
    for (auto _ : state) {
        std::string inboxes = dir;
        std::vector<std::string> names, lines;
        ListUserFolders(inboxes, names);
        CollectBackupSettings(inboxes, names, std::vector<bool>(names.size(), true), lines);
        users = names.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["users"] = static_cast<double>(users);
}

// Only the collection, for the windows' restore to be measured against.
void Collect(benchmark::State& state, std::string dir, bool everyOther)
{
    quorvel::SetReadJobs(0);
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

// The command line as a whole process, output to /dev/null.
void Restore_CommandLine(benchmark::State& state, std::string dir)
{
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {g_cli.data(), const_cast<char*>("restore"), dir.data(), const_cast<char*>("--all"), nullptr};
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
    add("restore", [dir](benchmark::State& s) { Restore_ScanAndCollect(s, dir, 0); });
    add("restore_one_job", [dir](benchmark::State& s) { Restore_ScanAndCollect(s, dir, 1); });
    add("collect_all", [dir](benchmark::State& s) { Collect(s, dir, false); });
    add("collect_every_other", [dir](benchmark::State& s) { Collect(s, dir, true); });
    add("cli_restore", [dir](benchmark::State& s) { Restore_CommandLine(s, dir); });
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: gathering_bench [--benchmark_...] CLI INBOXES...\n");
        return 2;
    }
    g_cli = argv[1];
    for (int i = 2; i < argc; ++i)
        Register(argv[i]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
