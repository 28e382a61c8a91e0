// The scan and the restore on a file system that fails midway: a listing cut
// short, a userinfo.txt whose read fails or ends early, an entry gone
// between the listing and its attribute read. Each with the default workers
// and with one.
#include "backup_gathering.h"
#include "fault_fs_mount.h"
#include "prerequisite.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorvel {
namespace {

using testing::FaultFsMount;
using testing::TempTree;
using Failure = FileStatus::Failure;

// Every test below runs its expectations unchanged for both values, so the results and their order
// must not depend on how many workers there are.
constexpr unsigned kJobs[] = {0, 1};

// Six users, user1 to user6, whose values are v1 to v6.
class FaultScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree is filled here, before a test body makes its mount, so the mirror shows all six
        // users from the start.
        for (int i = 1; i <= 6; ++i)
            source_.AddUser("user" + std::to_string(i), "v" + std::to_string(i));
    }

    // Builds the expected names or values, in the order of the numbers: Users({1, 2, 4}, "v")
    // gives v1, v2, v4.
    static std::vector<std::string> Users(std::initializer_list<int> numbers, std::string_view prefix)
    {
        std::vector<std::string> users;
        for (int i : numbers)
            users.push_back(std::string(prefix) + std::to_string(i));
        return users;
    }

    // A member of the fixture, so it outlives the mount, which is a local of the test body: the
    // mirror goes before the directory it mirrors.
    TempTree source_;
};

// What one restore gave. The status speaks for the walk as a whole; a single user's trouble goes
// to failures and leaves the status ok.
struct Restored {
    FileStatus status;
    std::vector<std::string> lines;
    std::vector<WalkFailure> failures;
};

// Lists and restores in one call. The callbacks append to plain vectors without a lock, so this
// relies on their being called one at a time however many workers run, and on none being called
// after the return.
Restored RestoreAll(const std::string& root, unsigned jobs)
{
    Restored restored;
    std::string dir = root;
    WalkCallbacks callbacks;
    callbacks.failed = [&](WalkFailure failure) { restored.failures.push_back(std::move(failure)); };
    restored.status = StreamAllBackupSettings(
        dir, [&](std::string line) { restored.lines.push_back(std::move(line)); }, callbacks, {.jobs = jobs});
    return restored;
}

// Restores names already known, without listing the directory, so a fault in a user's own file can
// be checked apart from the scan. Lines and failures are gathered as in RestoreAll, and the two
// results can be held to the same expectations.
Restored RestoreListed(const std::string& root, const std::vector<std::string>& names, unsigned jobs)
{
    Restored restored;
    std::string dir = root;
    // The mount's root comes without a trailing separator, and the failure paths are expected as
    // root, "/", name.
    EndWithSeparator(dir);
    WalkCallbacks callbacks;
    callbacks.failed = [&](WalkFailure failure) { restored.failures.push_back(std::move(failure)); };
    // One flag for each name, all true, so each user must end up either as a line or as a failure.
    restored.status = StreamBackupSettings(dir, names, std::vector<bool>(names.size(), true),
                                           [&](std::string line) { restored.lines.push_back(std::move(line)); },
                                           callbacks, {.jobs = jobs});
    return restored;
}

struct CutListing {
    const char* name;
    int entries;  // given before the listing fails
    int error;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages in place
// of the struct's raw bytes.
void PrintTo(const CutListing& c, std::ostream* os) { *os << c.name; }

// FaultScan is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class FaultScanListing : public FaultScan, public ::testing::WithParamInterface<CutListing> {};

TEST_P(FaultScanListing, ACutListingKeepsWhatCameBeforeAndSaysWhy)
{
    const CutListing cut = GetParam();
    FaultFsMount mount(source_.root(), {testing::ListingFailsAfter("/", cut.entries, cut.error)});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    std::vector<std::string> listed = Users({1, 2, 3, 4, 5, 6}, "user"), lines = Users({1, 2, 3, 4, 5, 6}, "v");
    // Cut after 3 entries, user1 to user3 and v1 to v3 remain. Taking the front of the lists
    // supposes that the mount gives the users in number order. Cut after 0, both are empty, and
    // the status alone tells that from an empty directory.
    listed.resize(static_cast<std::size_t>(cut.entries));
    lines.resize(static_cast<std::size_t>(cut.entries));
    for (unsigned jobs : kJobs) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        // A fresh copy for each pass, since the scan ends its argument with a separator.
        std::string dir = mount.root();
        std::vector<std::string> names;
        FileStatus status = ListUserFolders(dir, names, {}, {.jobs = jobs});
        EXPECT_EQ(status.failure, Failure::CutShort);
        EXPECT_EQ(status.error, cut.error);
        EXPECT_EQ(names, listed);

        // The users listed before the cut are restored all the same. The cut belongs to the
        // listing, so it shows in the status and no user is named in failures.
        Restored restored = RestoreAll(mount.root(), jobs);
        EXPECT_EQ(restored.status.failure, Failure::CutShort);
        EXPECT_EQ(restored.status.error, cut.error);
        EXPECT_EQ(restored.lines, lines);
        EXPECT_TRUE(restored.failures.empty());
    }
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores; hence no spaces in them.
INSTANTIATE_TEST_SUITE_P(Cuts, FaultScanListing,
                         ::testing::Values(CutListing{"AtOnce", 0, EIO}, CutListing{"AfterThree", 3, EIO},
                                           CutListing{"BeforeTheLast", 5, ENOMEM}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenRead {
    const char* name;
    std::string rule;  // on user3's userinfo.txt
    Failure failure;
    // The errno of the failed read, or 0 where the file merely ended early: such a read succeeds
    // and sets no error.
    int error;
};

void PrintTo(const BrokenRead& c, std::ostream* os) { *os << c.name; }

class FaultScanRead : public FaultScan, public ::testing::WithParamInterface<BrokenRead> {};

// user3's file is named, in list order, and every other user's line comes.
TEST_P(FaultScanRead, AReadThatFailsMidwayIsNamedAndTheOthersRead)
{
    const BrokenRead& broken = GetParam();
    FaultFsMount mount(source_.root(), {broken.rule});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    const std::string dir = mount.root() + "/";
    for (unsigned jobs : kJobs) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        // Both restores have run before the first pass of this loop; the first pass checks the one
        // that lists for itself, the second the one given the names.
        for (const Restored& restored :
             {RestoreAll(mount.root(), jobs), RestoreListed(mount.root(), Users({1, 2, 3, 4, 5, 6}, "user"), jobs)}) {
            EXPECT_TRUE(restored.status.ok());
            EXPECT_EQ(restored.lines, Users({1, 2, 4, 5, 6}, "v"));
            // An ASSERT, because the lines after it index failures[0], which must exist.
            ASSERT_EQ(restored.failures.size(), 1u);
            EXPECT_EQ(restored.failures[0].folder, "user3");
            EXPECT_EQ(restored.failures[0].path, dir + "user3/userinfo.txt");
            EXPECT_EQ(restored.failures[0].status.failure, broken.failure);
            EXPECT_EQ(restored.failures[0].status.error, broken.error);
        }
    }
}

// The early end at 10 bytes is a fault only while the file AddUser writes is longer than that; in
// a shorter one it would be the true end.
INSTANTIATE_TEST_SUITE_P(
    Reads, FaultScanRead,
    ::testing::Values(
        BrokenRead{"FailsAtOnce", testing::ReadFailsAfter("/user3/userinfo.txt", 0, EIO), Failure::CutShort, EIO},
        BrokenRead{"FailsAfterTenBytes", testing::ReadFailsAfter("/user3/userinfo.txt", 10, EIO), Failure::CutShort,
                   EIO},
        BrokenRead{"EndsBeforeItsSize", testing::ReadEndsAfter("/user3/userinfo.txt", 10), Failure::EndedEarly, 0},
        BrokenRead{"EndsAtOnce", testing::ReadEndsAfter("/user3/userinfo.txt", 0), Failure::EndedEarly, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A read interrupted by signals is tried again, eight times in all: one
// that gets through on the eighth try reads, one interrupted eight times is
// named, never tried for ever.
TEST_F(FaultScan, AnInterruptedReadIsTriedEightTimesThenNamed)
{
    struct Case {
        int interruptedReads;
        bool named;
    };
    for (Case interrupted : {Case{7, false}, Case{8, true}}) {
        SCOPED_TRACE(std::to_string(interrupted.interruptedReads) + " reads interrupted");
        // One mount serves both passes over kJobs: the rule counts the reads of each opening
        // afresh, so the second restore meets as many interruptions as the first.
        FaultFsMount mount(source_.root(),
                           {testing::FirstReadsFail("/user3/userinfo.txt", interrupted.interruptedReads, EINTR)});
        if (!mount.mounted())
            QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
        for (unsigned jobs : kJobs) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            Restored restored = RestoreAll(mount.root(), jobs);
            if (!interrupted.named) {
                // After 7 interrupted reads the eighth gets through, and user3 is restored like
                // the others with nothing reported.
                EXPECT_EQ(restored.lines, Users({1, 2, 3, 4, 5, 6}, "v"));
                EXPECT_TRUE(restored.failures.empty());
                continue;
            }
            EXPECT_EQ(restored.lines, Users({1, 2, 4, 5, 6}, "v"));
            ASSERT_EQ(restored.failures.size(), 1u);
            EXPECT_EQ(restored.failures[0].path, mount.root() + "/user3/userinfo.txt");
            // Giving up is reported as any other read that broke off is, with EINTR kept as the
            // cause.
            EXPECT_EQ(restored.failures[0].status.failure, Failure::CutShort);
            EXPECT_EQ(restored.failures[0].status.error, EINTR);
        }
    }
}

struct GoneEntry {
    const char* name;
    std::string rule;  // on the folder user3
    // The errno expected in the one failure.
    int namedError;    // 0: quiet
};

void PrintTo(const GoneEntry& c, std::ostream* os) { *os << c.name; }

class FaultScanGone : public FaultScan, public ::testing::WithParamInterface<GoneEntry> {};

// A folder gone since the listing is not there to show, quietly; one whose
// attributes fail otherwise may be hidden: left out, and named.
TEST_P(FaultScanGone, AFolderGoneBeforeItsAttributeReadIsQuiet)
{
    const GoneEntry& gone = GetParam();
    FaultFsMount mount(source_.root(), {gone.rule});
    if (!mount.mounted())
        QUORVEL_SKIP_OR_FAIL_IN_CI(mount.reason());
    for (unsigned jobs : kJobs) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        Restored restored = RestoreAll(mount.root(), jobs);
        EXPECT_TRUE(restored.status.ok());
        // user3's line is missing in every case; what differs is only whether a failure says so.
        EXPECT_EQ(restored.lines, Users({1, 2, 4, 5, 6}, "v"));
        if (gone.namedError == 0) {
            // The operands after << are evaluated only when the expectation fails, that is when
            // failures has an element, so failures[0] is not read from an empty vector.
            EXPECT_TRUE(restored.failures.empty()) << restored.failures[0].path << ": "
                                                   << std::strerror(restored.failures[0].status.error);
            continue;
        }
        ASSERT_EQ(restored.failures.size(), 1u);
        EXPECT_EQ(restored.failures[0].folder, "user3");
        EXPECT_EQ(restored.failures[0].status.failure, Failure::AttributesUnreadable);
        EXPECT_EQ(restored.failures[0].status.error, gone.namedError);
    }
}

// ENOENT and ENOTDIR both say that the folder is no longer there, whether the lookup or the
// attribute read finds it out. EIO says nothing of the kind, so it must be named.
INSTANTIATE_TEST_SUITE_P(Entries, FaultScanGone,
                         ::testing::Values(GoneEntry{"LookupFindsNothing", testing::LookupFails("/user3", ENOENT), 0},
                                           GoneEntry{"AttributesFindNothing",
                                                     testing::AttributeReadFails("/user3", ENOENT), 0},
                                           GoneEntry{"AttributesFindNoFolder",
                                                     testing::AttributeReadFails("/user3", ENOTDIR), 0},
                                           GoneEntry{"AttributesFail", testing::AttributeReadFails("/user3", EIO),
                                                     EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
