// quorvel-restore-cli on a file system that fails midway: what could not be
// read is named on stderr, every other user's line still comes, and the
// status is 1; a folder gone before its attributes are read is quiet.
// Each with the default workers and with one. And output into a file whose
// close fails, as NFS and SMB tell of a lost write only then: a write error.
#include "cli_runner.h"
#include "fault_fs_mount.h"
#include "prerequisite.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using testing::CliResult;
using testing::FaultFsMount;
using testing::TempTree;

constexpr const char* kProgram = "quorvel-restore-cli: ";

// One case: a single fault_fs rule, the operands to restore, and what the run must give back. Both
// output streams are compared whole, so the order of the lines and the absence of further messages
// are checked too.
struct Broken {
    const char* name;
    std::string rule;
    std::vector<std::string> users;  // the operands after DIR
    int status;
    std::string out;
    // What stderr says, with DIR in place of each "@".
    std::string err;
};

void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

class FaultCli : public ::testing::TestWithParam<Broken> {};

// Works on its own copy, so the case keeps its "@" for the second round. The search goes on behind
// the inserted path, since a directory that itself held an "@" would otherwise be replaced without
// end. With dir "/tmp/m", "'@/user3'" becomes "'/tmp/m/user3'", and the search resumes 6
// characters after the place of the "@".
std::string WithDir(std::string text, const std::string& dir)
{
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size()))
        text.replace(at, 1, dir);
    return text;
}

TEST_P(FaultCli, NamesWhatFailedAndRestoresTheOthers)
{
    const Broken& broken = GetParam();
    TempTree source;
    for (int i = 1; i <= 6; ++i)
        source.AddUser("user" + std::to_string(i), "v" + std::to_string(i));
    FaultFsMount mount(source.root(), {broken.rule});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    for (std::vector<std::string> jobs : {std::vector<std::string>{}, std::vector<std::string>{"-j", "1"}}) {
        SCOPED_TRACE(jobs.empty() ? "default workers" : "one worker");
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"restore", mount.root()});
        args.insert(args.end(), broken.users.begin(), broken.users.end());
        CliResult r = testing::RunCli(args);
        EXPECT_EQ(r.status, broken.status);
        EXPECT_EQ(r.out, broken.out);
        EXPECT_EQ(r.err, WithDir(broken.err, mount.root()));
    }
}

const std::string kUserinfo3 = "/user3/userinfo.txt";
// Stops where the reason goes; each case that uses it adds its own.
const std::string kCutShort3 = std::string(kProgram) + "error reading '@/user3/userinfo.txt': ";
const std::string kListingCut = std::string(kProgram) + "error reading '@': Input/output error\n";

// fault_fs lists in name order, so a listing cut after 3 entries holds user1 to user3: --all
// prints v1 to v3, and of the named user2 and user5 only v2 comes. A rule on user3 or its file
// costs the v3 line alone. Only FolderGone expects status 0 and an empty stderr.
INSTANTIATE_TEST_SUITE_P(
    Failures, FaultCli,
    ::testing::Values(
        Broken{"ListingCutShort", testing::ListingFailsAfter("/", 3, EIO), {"--all"}, 1, "v1\nv2\nv3\n", kListingCut},
        // user5 lies past the cut: left out, not called absent.
        Broken{"ListingCutShortBeforeANamedUser", testing::ListingFailsAfter("/", 3, EIO), {"user2", "user5"}, 1,
               "v2\n", kListingCut},
        Broken{"ReadFailsMidway", testing::ReadFailsAfter(kUserinfo3, 10, EIO), {"--all"}, 1,
               "v1\nv2\nv4\nv5\nv6\n", kCutShort3 + "Input/output error\n"},
        Broken{"NamedUsersReadFailsMidway", testing::ReadFailsAfter(kUserinfo3, 10, EIO), {"user3", "user4"}, 1,
               "v4\n", kCutShort3 + "Input/output error\n"},
        Broken{"ReadEndsEarly", testing::ReadEndsAfter(kUserinfo3, 10), {"--all"}, 1, "v1\nv2\nv4\nv5\nv6\n",
               kCutShort3 + "file ended before its size\n"},
        Broken{"NamedUsersReadEndsEarly", testing::ReadEndsAfter(kUserinfo3, 10), {"user3", "user4"}, 1, "v4\n",
               kCutShort3 + "file ended before its size\n"},
        Broken{"ReadInterruptedEightTimes", testing::FirstReadsFail(kUserinfo3, 8, EINTR), {"--all"}, 1,
               "v1\nv2\nv4\nv5\nv6\n", kCutShort3 + "Interrupted system call\n"},
        Broken{"NamedUsersReadInterruptedEightTimes", testing::FirstReadsFail(kUserinfo3, 8, EINTR),
               {"user3", "user4"}, 1, "v4\n", kCutShort3 + "Interrupted system call\n"},
        Broken{"FolderGone", testing::LookupFails("/user3", ENOENT), {"--all"}, 0, "v1\nv2\nv4\nv5\nv6\n", ""},
        Broken{"NamedUsersAttributesFail", testing::AttributeReadFails("/user3", EIO), {"user3", "user4"}, 1, "v4\n",
               std::string(kProgram) + "cannot read the attributes of '@/user3': Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every command, and --version, closes its output and tells a failure of
// the close: the file holds what was written, but the system may have lost it.
TEST(FaultCliOutput, AFailedCloseIsAWriteError)
{
    TempTree inboxes, written;
    inboxes.AddUser("ann", "A");
    inboxes.AddUser("bob", "B");
    FaultFsMount mount(written.root(), {testing::CloseFails("/out", EIO)});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"restore", inboxes.root(), "--all"}, "A\n"},
        {{"restore", inboxes.root(), "bob"}, "B\n"},
        {{"-0", "users", inboxes.root()}, "ann"},
        {{"read", inboxes.Path("ann/userinfo.txt")}, "A\n"},
        {{"--version"}, "quorvel-restore-cli "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::filesystem::remove(written.Path("out"));
        CliResult r = testing::RunCliWritingTo(mount.root() + "/out", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(kProgram) + "write error: Input/output error\n");
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace quorvel
