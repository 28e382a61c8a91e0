// The restores when descriptors run out. Each worker opens its files in a
// descriptor table of its own, copied from the process's when it starts,
// so a worker may find its table full while the in-order side has room:
// its user is then read again there, after waiting a moment for a
// descriptor, and no line is lost. The tests hold a few descriptors in the
// process's table while the workers start, and free them once the first
// result comes in, a moment later than the in-order side asks.
#include "backup_gathering.h"
#include "descriptor_retry_posix.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel {
namespace {

using testing::TempTree;

constexpr int kUsers = 40;
constexpr int kHeld = 3;
// Well within the in-order side's waits for a descriptor (about 1/8 s in
// all), and longer than it takes to ask for one.
constexpr auto kReleaseDelay = std::chrono::milliseconds(10);

int LowestFreeDescriptor()
{
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

// Descriptors held in the process's table until ReleaseSoon(), which frees
// them from another thread a moment later.
class HeldDescriptors {
public:
    HeldDescriptors()
    {
        for (int i = 0; i < kHeld; ++i)
            fds_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    ~HeldDescriptors()
    {
        if (closer_.joinable())
            closer_.join();
        else
            CloseAll();
    }

    void ReleaseSoon()
    {
        std::call_once(released_, [this] {
            closer_ = std::thread([this] {
                std::this_thread::sleep_for(kReleaseDelay);
                CloseAll();
            });
        });
    }

private:
    void CloseAll()
    {
        for (int fd : fds_)
            ::close(fd);
    }

    std::vector<int> fds_;
    std::once_flag released_;
    std::thread closer_;
};

// The process may open no descriptor numbered `soft` or above while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limit {soft, saved_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_ {};
};

enum class Restore { All, Selected };

struct Restored {
    std::vector<std::string> lines;
    std::vector<WalkFailure> failures;
};

// `firstWord` is called on the in-order side as the first result comes,
// before that user is handed on.
Restored RunRestore(Restore restore, const std::string& root, unsigned jobs, const std::function<void()>& firstWord)
{
    Restored restored;
    std::string dir = root;
    EndWithSeparator(dir);
    WalkCallbacks callbacks;
    callbacks.failed = [&](WalkFailure failure) { restored.failures.push_back(std::move(failure)); };
    callbacks.listed = [&](const std::string&) { firstWord(); };
    callbacks.progress = [&](std::size_t) { firstWord(); };
    const WalkOptions options {.jobs = jobs};
    auto sink = [&](std::string line) { restored.lines.push_back(std::move(line)); };
    if (restore == Restore::All) {
        StreamAllBackupSettings(dir, sink, callbacks, options);
        return restored;
    }
    // The first user is not selected: the in-order side hears of it before
    // it reads anyone again.
    std::vector<std::string> names;
    for (int i = 0; i < kUsers; ++i)
        names.push_back("user" + std::to_string(i));
    std::vector<bool> selected(names.size(), true);
    selected[0] = false;
    StreamBackupSettings(dir, names, selected, sink, callbacks, options);
    return restored;
}

struct Shortage {
    const char* name;
    Restore restore;
    unsigned jobs;
};

void PrintTo(const Shortage& c, std::ostream* os) { *os << c.name; }

class DescriptorShortage : public ::testing::TestWithParam<Shortage> {};

TEST_P(DescriptorShortage, AWorkerWithoutDescriptorsLosesNoLine)
{
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer's check of a thread's state opens a pipe.
    GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
    const Shortage& shortage = GetParam();
    TempTree tree;
    for (int i = 0; i < kUsers; ++i) {
        std::string user = "user" + std::to_string(i);
        tree.MakeDir(user);
        // Some found in another letter case: their folder is opened too.
        tree.WriteFile(user + (i % 4 ? "/userinfo.txt" : "/USERINFO.TXT"),
                       "[USERS.CFG]\r\nBACKUPSETTING=" + user + "\r\n");
    }
    Restored plenty = RunRestore(shortage.restore, tree.root(), shortage.jobs, [] {});
    ASSERT_EQ(plenty.lines.size(), shortage.restore == Restore::All ? kUsers : kUsers - 1u);
    ASSERT_TRUE(plenty.failures.empty());

    // One descriptor beside the held ones, for the Inboxes directory: the
    // workers start with none free.
    HeldDescriptors held;
    const rlim_t limit = static_cast<rlim_t>(LowestFreeDescriptor()) + 1;
    {
        SCOPED_TRACE("never freed");
        DescriptorLimit lowered(limit);
        Restored none = RunRestore(shortage.restore, tree.root(), shortage.jobs, [] {});
        EXPECT_TRUE(none.lines.empty());
        ASSERT_EQ(none.failures.size(), plenty.lines.size());
        EXPECT_EQ(none.failures[0].status.error, EMFILE);
    }
    {
        SCOPED_TRACE("freed after the workers started");
        DescriptorLimit lowered(limit);
        Restored freed = RunRestore(shortage.restore, tree.root(), shortage.jobs, [&] { held.ReleaseSoon(); });
        EXPECT_EQ(freed.lines, plenty.lines);
        EXPECT_TRUE(freed.failures.empty()) << freed.failures[0].path << ": "
                                            << std::strerror(freed.failures[0].status.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Restores, DescriptorShortage,
                         ::testing::Values(Shortage{"AllDefaultWorkers", Restore::All, 0},
                                           Shortage{"AllSixteenWorkers", Restore::All, 16},
                                           Shortage{"SelectedDefaultWorkers", Restore::Selected, 0},
                                           Shortage{"SelectedSixteenWorkers", Restore::Selected, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open that meets a full table waits for a descriptor, a few times;
// once the table has outlasted every wait, the next opens through the
// same retry try once, until one gets through: a limit nothing lifts costs
// no time per entry. Another retry, another thread's, waits on its own.
TEST(DescriptorRetry, WaitsUntilATableStaysFullThenTriesOnceUntilAnOpenGetsThrough)
{
    int opens = 0;
    bool full = true;
    auto open = [&] {
        ++opens;
        errno = EMFILE;
        return full ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    };
    auto opensFor = [&](os::DescriptorRetry& retry) {
        opens = 0;
        int fd = retry.Open(open);
        if (fd >= 0)
            ::close(fd);
        else
            EXPECT_EQ(errno, EMFILE);
        return opens;
    };
    os::DescriptorRetry retry, another;
    EXPECT_EQ(opensFor(retry), 8);
    EXPECT_EQ(opensFor(retry), 1);
    EXPECT_EQ(opensFor(another), 8);
    full = false;
    EXPECT_EQ(opensFor(retry), 1);
    full = true;
    EXPECT_EQ(opensFor(retry), 8);
}

}  // namespace
}  // namespace quorvel
