// The backup setting collection over a selection of user folders.
#include "backup_gathering.h"
#include "temp_tree.h"
#include "unprivileged.h"

#ifdef _WIN32
#include "wide_text.h"

#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>

namespace quorvel {
namespace {

using testing::TempTree;
using Lines = std::vector<std::string>;

// Names are bytes on POSIX systems, UTF-8 on Windows.
#ifdef _WIN32
const std::string kOddName = "\xE5\xA4\xA7";
#else
const std::string kOddName = "\xA4\x6A";  // code page 950, not UTF-8
#endif

// A fresh tree for each test, with one folder for each way a user's setting can be present, empty
// or absent. Of the eight names, four give a line: bob, ann, twin and the odd name.
class Collection : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.AddUser("ann", "settings of ann");
        tree.AddUser("bob", "settings of bob");
        tree.MakeDir("no-file");
        tree.AddUser("empty", "");
        // The same value as ann's: equal values of different users must each keep their own line.
        tree.AddUser("twin", "settings of ann");
        tree.MakeDir("dir-as-file/userinfo.txt");
        tree.MakeDir("fifo");
#ifndef _WIN32
        // Opening a FIFO for reading blocks until a writer comes, and none does here, so a walk
        // that opened it like a plain file would hang.
        tree.MakeFifo("fifo/userinfo.txt");
#endif
        // The value's bytes are not valid UTF-8, so a conversion on the way would show in the
        // collected line.
        tree.AddUser(kOddName, "\xA4\x6A\xAE\x61");  // a code page 950 value
        // The walks over a list get the directory with its trailing slash; the failure paths
        // expected below are built on that form.
        dir = tree.root() + "/";
    }

    // The lines for the users named, selected in the list by name.
    Lines Collect(const std::vector<std::string>& users) const
    {
        std::vector<bool> selected(names.size(), false);
        // The order of the users asked for is lost here, since a flag only marks a place in names.
        // Each user must occur in names: for one that does not, find gives end() and the index
        // would be names.size(), one past the last flag.
        for (const auto& user : users)
            selected[static_cast<std::size_t>(std::find(names.begin(), names.end(), user) - names.begin())] = true;
        Lines lines;
        CollectBackupSettings(dir, names, selected, lines);
        return lines;
    }

    TempTree tree;
    std::string dir;
    // In neither sorted order nor the order of creation, so that a result in list order cannot
    // come about by chance. The selection flags run parallel to this list, so a test that adds
    // names must size its flags afterwards.
    std::vector<std::string> names = {"bob", "no-file", "ann", "empty", "twin", "dir-as-file", "fifo", kOddName};
};

#ifndef _WIN32
// What is absent, or no regular file, gives no line and no word; what
// exists but cannot be read is told, in list order, and the walk goes on.
TEST_F(Collection, TellsWhatExistsButCannotBeReadAndNothingElse)
{
    tree.MakeDir("loop");
    // Following the link leads back to itself, so the open fails whatever rights the caller has.
    tree.Link("userinfo.txt", "loop/userinfo.txt");  // a link to itself
    tree.AddUser("locked", "settings of locked");
    std::filesystem::permissions(tree.Path("locked/userinfo.txt"), std::filesystem::perms::none);
    // One unreadable folder goes near the front and the other at the end, with readable ones
    // between them; this shows both the order of the failures and that the walk continues after
    // the first.
    names.insert(names.begin() + 1, "loop");
    names.push_back("locked");
    using std::filesystem::perms;
    // The walk runs below as another user, who must be able to list and enter the root. This has
    // to come before the switch of user; the add option keeps the owner's own bits.
    std::filesystem::permissions(tree.root(), perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::vector<std::string> told;
    Lines lines;
    {
        // Root is not held back by permission bits, so with its rights the locked file would
        // simply be read and no failure told.
        testing::Unprivileged asNobody;
        // The returned status speaks for the walk as a whole: it stays ok while two single folders
        // fail, since those are told through the callback alone.
        FileStatus status = CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines,
                                                  {.failed = [&](WalkFailure failure) {
                                                      told.push_back(failure.folder);
                                                      EXPECT_EQ(failure.path, dir + failure.folder + "/userinfo.txt");
                                                      EXPECT_EQ(failure.status.failure, FileStatus::Failure::CannotOpen);
                                                  }});
        EXPECT_TRUE(status.ok());
    }
    EXPECT_EQ(told, (std::vector<std::string>{"loop", "locked"}));
    // The list is now bob, loop, no-file, ann, empty, twin, dir-as-file, fifo, the odd name,
    // locked; taking out the two told and the four silent ones leaves these four lines.
    EXPECT_EQ(lines, (Lines{"settings of bob", "settings of ann", "settings of ann", "\xA4\x6A\xAE\x61"}));
}

// The restore of every user tells what the scan and the walk over its list
// would tell, in the directory's order, and gives the same lines; a folder
// whose attributes cannot be read is left out, as by the scan.
TEST_F(Collection, TheRestoreOfEveryUserTellsWhatTheScanAndTheWalkWould)
{
    tree.MakeDir("loop");
    tree.Link("userinfo.txt", "loop/userinfo.txt");
    tree.AddUser("locked", "settings of locked");
    std::filesystem::permissions(tree.Path("locked/userinfo.txt"), std::filesystem::perms::none);
    tree.AddUser("shut", "settings of shut");
    // Without the search bit nothing inside the folder can be looked up. In locked the folder is
    // open and only the file refuses, which is why the two are expected to fail differently.
    std::filesystem::permissions(tree.Path("shut"), std::filesystem::perms::none);
    for (int i = 0; i < 300; ++i)  // enough for the workers to share
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
    using std::filesystem::perms;
    std::filesystem::permissions(tree.root(), perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
    using Told = std::vector<std::pair<std::string, FileStatus::Failure>>;
    // The callback holds a reference to the vector, which must outlive the walk. Only the folder
    // and the kind of failure are kept, so these are what the two ways are compared by.
    auto teller = [](Told& told) {
        return [&told](WalkFailure failure) { told.emplace_back(failure.folder, failure.status.failure); };
    };
    // The scan and the walk after it both append to toldByBoth, so it holds the failures of the
    // two steps together, to match the single pass of the restore.
    Told toldByBoth, toldAtOnce;
    std::vector<std::string> scanned, listedAtOnce;
    Lines lines, linesAtOnce;
    {
        testing::Unprivileged asNobody;
        std::string scanning = tree.root();
        ASSERT_TRUE(ListUserFolders(scanning, scanned, {.failed = teller(toldByBoth)}).ok());
        CollectBackupSettings(scanning, scanned, std::vector<bool>(scanned.size(), true), lines,
                              {.failed = teller(toldByBoth)});
        std::string restoring = tree.root();
        FileStatus status = StreamAllBackupSettings(
            restoring, [&](std::string line) { linesAtOnce.push_back(std::move(line)); },
            {.failed = teller(toldAtOnce), .listed = [&](const std::string& name) { listedAtOnce.push_back(name); }});
        EXPECT_TRUE(status.ok());
        // The directory is passed by reference and changed: given without a trailing slash, it
        // comes back with one. Hence the local copies of the root here and in other tests.
        EXPECT_EQ(restoring, tree.root() + "/");
    }
    // Compared without sorting: both ways must follow the directory's order, which stays the same
    // while the tree is unchanged.
    EXPECT_EQ(linesAtOnce, lines);
    EXPECT_EQ(listedAtOnce, scanned);
    // The scan's failures come first there, and in the directory's order here.
    std::sort(toldByBoth.begin(), toldByBoth.end());
    // Pairs sort by folder name first, so locked comes before loop ('c' before 'o') and shut last,
    // as the expected list has them.
    std::sort(toldAtOnce.begin(), toldAtOnce.end());
    EXPECT_EQ(toldAtOnce, (Told{{"locked", FileStatus::Failure::CannotOpen},
                                {"loop", FileStatus::Failure::CannotOpen},
                                {"shut", FileStatus::Failure::AttributesUnreadable}}));
    EXPECT_EQ(toldAtOnce, toldByBoth);
}

#endif

TEST_F(Collection, TheRestoreOfEveryUserStopsWhereItIsToldAndKeepsAPrefix)
{
    // With the four lines of the fixture's own users, a full restore gives 2004 lines.
    for (int i = 0; i < 2000; ++i)
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
    Lines all, lines;
    std::string restoring = tree.root();
    StreamAllBackupSettings(restoring, [&](std::string line) { all.push_back(std::move(line)); });
    std::stop_source stop;
    StreamAllBackupSettings(
        restoring, [&](std::string line) { lines.push_back(std::move(line)); },
        {.progress = [&](std::size_t) {
            // lines is read here without a lock, so the test relies on progress and the sink not
            // being called at the same time.
            if (lines.size() >= 100)
                stop.request_stop();
        }},
        {.stop = stop.get_token()});
    EXPECT_FALSE(lines.empty());
    // The stop is requested from the progress callback, so the exact count at which it takes hold
    // is not fixed. The bound is therefore wide: at least one line, but fewer than 1002 of the
    // 2004.
    EXPECT_LT(lines.size(), all.size() / 2);
    EXPECT_EQ(lines, Lines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(lines.size())));
    // What the sink throws must reach the caller with its type kept, even though the reading may
    // be shared among workers.
    EXPECT_THROW(StreamAllBackupSettings(restoring, [](std::string) { throw std::runtime_error("no space"); }),
                 std::runtime_error);
}

#ifdef _WIN32
// Paths of MAX_PATH and more, and folder names that Windows' path rules
// would change (a trailing dot or blank), are scanned and read as they are.
TEST(WindowsPaths, LongPathsAndNamesWithATrailingDotOrBlankReadTheirOwnFiles)
{
    TempTree tree;
    // The extended form turns off Windows' own path clean-up, so the trailing dots and blanks
    // below survive. It also means that separators must be backslashes.
    std::wstring deep = os::ExtendedLengthPath(os::WideFromUtf8(tree.root()));
    // Six levels of a separator and 50 letters add 306 characters, which puts the path past
    // MAX_PATH however short the root is.
    for (int level = 0; level < 6; ++level) {
        deep += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + level));
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr)) << level;
    }
    const std::vector<std::string> users = {"plain", "trailingdot.", "trailing blank "};
    for (const std::string& user : users) {
        std::wstring folder = deep + L"\\" + os::WideFromUtf8(user);
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << user;
        HANDLE file = ::CreateFileW((folder + L"\\userinfo.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << user;
        // The brackets in the value show exactly which folder was read, a trailing blank included.
        std::string text = "[USERS.CFG]\r\nBACKUPSETTING=value of [" + user + "]\r\n";
        DWORD written = 0;
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    // Cuts off the four characters of the extended prefix, so that the walks get an ordinary long
    // path and must deal with its length themselves.
    std::string dir = os::Utf8FromWide(deep.substr(4));  // as the chooser gives it
    ASSERT_GT(dir.size(), 300u);
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Sorted because a directory's order is not promised. The blank sorts before 'd', which puts
    // "trailing blank " ahead of "trailingdot.".
    EXPECT_EQ(sorted, (std::vector<std::string>{"plain", "trailing blank ", "trailingdot."}));
    Lines lines;
    ASSERT_TRUE(CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines).ok());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"value of [plain]", "value of [trailing blank ]", "value of [trailingdot.]"}));
}
#endif

TEST_F(Collection, AnInboxesGoneSinceTheScanIsTold)
{
    std::filesystem::rename(tree.root(), tree.root() + "-moved");
    Lines lines;
    FileStatus status = CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines);
    // Moved back before the checks, so that the tree is at its own path again whatever they find.
    std::filesystem::rename(tree.root() + "-moved", tree.root());
    EXPECT_EQ(status.failure, FileStatus::Failure::CannotOpen);
    EXPECT_TRUE(lines.empty());
}

// A sink that cannot pass a line on (the command line's full disk) stops
// the walk there.
TEST_F(Collection, AnExceptionOfTheSinkStopsTheWalk)
{
    Lines lines;
    EXPECT_THROW(StreamBackupSettings(dir, names, std::vector<bool>(names.size(), true),
                                      [&](std::string line) {
                                          // The first two lines are stored and the third call
                                          // throws. A count of exactly two afterwards shows that
                                          // the sink was not called again.
                                          if (lines.size() == 2)
                                              throw std::runtime_error("no space");
                                          lines.push_back(std::move(line));
                                      }),
                 std::runtime_error);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Collection, SelectedUsersInListOrderWithoutEmptyLines)
{
    EXPECT_EQ(Collect(names), (Lines{"settings of bob", "settings of ann", "settings of ann", "\xA4\x6A\xAE\x61"}));
    // twin has the same value but its flag is not set, so a single line comes back.
    EXPECT_EQ(Collect({"ann"}), Lines{"settings of ann"});
    // Asked for as ann, bob, but given as bob, ann, because bob stands first in names.
    EXPECT_EQ(Collect({"ann", "bob"}), (Lines{"settings of bob", "settings of ann"}));
}

TEST_F(Collection, NothingSelectedOrNothingReadableGivesNoLine)
{
    EXPECT_TRUE(Collect({}).empty());
    EXPECT_TRUE(Collect({"no-file", "empty", "dir-as-file", "fifo"}).empty());
}

TEST_F(Collection, FolderRemovedSinceTheScanIsPassedOver)
{
    // bob stays in names and is selected, as after a scan that has gone stale; his missing folder
    // must not keep ann's line from coming.
    std::filesystem::remove_all(tree.Path("bob"));
    EXPECT_EQ(Collect({"bob", "ann"}), Lines{"settings of ann"});
}

TEST_F(Collection, VanishedInboxesGivesNoLine)
{
    // A path that was not made in the tree, so the directory itself is absent and not just the
    // folders in it.
    dir = tree.Path("gone/");
    EXPECT_TRUE(Collect(names).empty());
}

TEST_F(Collection, StoppedWalkKeepsAPrefixInListOrder)
{
    for (int i = 0; i < 2000; ++i) {
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
        names.push_back("u" + std::to_string(i));
    }
    const Lines all = Collect(names);
    std::vector<bool> selected(names.size(), true);
    Lines lines;
    std::stop_source stop;
    // The stop comes with the first report of progress, yet some lines are expected: what was read
    // in order by then has to be handed on, not dropped.
    CollectBackupSettings(dir, names, selected, lines, {.progress = [&](std::size_t) { stop.request_stop(); }},
                          {.stop = stop.get_token()});
    EXPECT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), all.size() / 2);
    EXPECT_EQ(lines, Lines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(lines.size())));
}

// The stop a window's Cancel requests: each walk hands nothing on after it
// and keeps the prefix it had; one requested before the walk lists nothing.
TEST_F(Collection, AStopRequestedEndsEveryWalkWithAPrefix)
{
    for (int i = 0; i < 2000; ++i) {
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
        names.push_back("u" + std::to_string(i));
    }
    using Walk = std::function<void(const LineSink&, const WalkCallbacks&, const WalkOptions&)>;
    // Gives the three walks one signature, so that the same checks run on each. The lambdas refer
    // to dir and names, which must not change while the loop below runs.
    const std::pair<const char*, Walk> walks[] = {
        {"scan",
         [&](const LineSink& sink, const WalkCallbacks& callbacks, const WalkOptions& options) {
             std::string scanning = dir;
             std::vector<std::string> listed;
             WalkCallbacks naming = callbacks;
             // A scan yields names, not lines, so each name is turned into a text for the sink.
             // Only listed is replaced in the copy; the caller's progress callback stays in force.
             naming.listed = [&](const std::string& name) { sink("settings of " + name); };
             ListUserFolders(scanning, listed, naming, options);
         }},
        {"restore",
         [&](const LineSink& sink, const WalkCallbacks& callbacks, const WalkOptions& options) {
             StreamBackupSettings(dir, names, std::vector<bool>(names.size(), true), sink, callbacks, options);
         }},
        {"restore all",
         [&](const LineSink& sink, const WalkCallbacks& callbacks, const WalkOptions& options) {
             std::string restoring = dir;
             StreamAllBackupSettings(restoring, sink, callbacks, options);
         }},
    };
    for (const auto& [name, walk] : walks) {
        Lines everything, lines;
        walk([&](std::string line) { everything.push_back(std::move(line)); }, {}, {});
        std::stop_source cancel;
        std::size_t afterStop = 0;
        walk(
            [&](std::string line) {
                // Checked before this call can request the stop itself, so the 100th line is not
                // counted. Any later call would add one, and the prefix must then be exactly 100
                // lines long.
                afterStop += cancel.stop_requested();
                lines.push_back(std::move(line));
                if (lines.size() == 100)
                    cancel.request_stop();
            },
            {}, {.stop = cancel.get_token()});
        EXPECT_EQ(afterStop, 0u) << name;
        EXPECT_EQ(lines, Lines(everything.begin(), everything.begin() + 100)) << name;
        std::size_t told = 0;
        // The same stop source is used again, so the stop is already requested when the walk
        // begins; neither the sink nor progress may be called.
        walk([&](std::string) { ++told; }, {.progress = [&](std::size_t) { ++told; }}, {.stop = cancel.get_token()});
        EXPECT_EQ(told, 0u) << name;
    }
}

// The number of workers is the caller's, walk by walk: one is the calling
// thread alone, a fixed number runs exactly that many, and each walk tells
// how many ran, in the scan, the read of the selected users and the
// restore of every one. Windows lists a directory with the attributes of
// its entries, so that its scan has nothing to share out.
TEST(Workers, EachWalkRunsTheNumberItIsGiven)
{
    TempTree tree;
    // More users than the highest number of jobs tried, so that each of the seven workers can have
    // something to read.
    for (int i = 0; i < 64; ++i)
        tree.AddUser("u" + std::to_string(i), "v" + std::to_string(i));
#ifdef _WIN32
    const bool scanShares = false;
#else
    const bool scanShares = true;
#endif
    for (unsigned jobs : {1u, 3u, 7u}) {
        std::vector<std::size_t> ran;
        // Each walk must report once: the three walks of a round append one number each, in the
        // order they are called.
        WalkCallbacks callbacks {.workersRan = [&](std::size_t workers) { ran.push_back(workers); }};
        WalkOptions options {.jobs = jobs};
        std::string dir = tree.root();
        std::vector<std::string> names;
        ASSERT_TRUE(ListUserFolders(dir, names, callbacks, options).ok());
        Lines lines;
        ASSERT_TRUE(
            CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines, callbacks, options).ok());
        ASSERT_TRUE(StreamAllBackupSettings(dir, [](std::string) {}, callbacks, options).ok());
        const std::size_t scan = scanShares ? jobs : 1;
        // For three jobs this is {3, 3, 3} where the scan shares its work and {1, 3, 3} on
        // Windows.
        EXPECT_EQ(ran, (std::vector<std::size_t> {scan, jobs, jobs})) << jobs << " jobs";
        EXPECT_EQ(lines.size(), 64u);
    }
}

#ifndef _WIN32

// Every kind of entry a scan and a restore meet, many times over, so that
// the workers' chunks cut through them anywhere.
TEST(ParallelReads, GiveTheSerialWalksNamesAndLinesByteForByte)
{
    TempTree tree;
    std::vector<std::string> expectedNames, expectedLines;
    for (int i = 0; i < 1200; ++i) {
        std::string n = "u" + std::to_string(i), value = "v" + std::to_string(i) + "\xA4\x6A";
        // The kinds take turns by the last digit, 120 folders of each. A cleared value marks a
        // folder that is listed but gives no line; a continue leaves the entry out of both
        // expectations.
        switch (i % 10) {
        case 0: tree.AddUser(n, value); break;
        case 1: tree.AddUser(n, ""); value.clear(); break;
        case 2: tree.MakeDir(n); value.clear(); break;  // no userinfo.txt
        case 3: tree.MakeDir(n + "/userinfo.txt"); value.clear(); break;
        case 4: tree.MakeDir(n); tree.MakeFifo(n + "/userinfo.txt"); value.clear(); break;
        // The file's name is in capitals, and its value is still expected: the name must be
        // matched without regard to case.
        case 5: tree.MakeDir(n); tree.WriteFile(n + "/USERINFO.TXT", testing::UserInfo(value)); break;
        case 6: tree.AddUser("." + n, value); continue;  // hidden by its name
        case 7: tree.AddUser(n, value); break;  // marked hidden below, where the file system can
        case 8: tree.AddUser("t" + n, value); tree.Link("t" + n, n); break;  // a link to a user folder
        case 9: tree.WriteFile(n, "a plain file"); continue;
        }
        // Tried for kind 7 alone. Where the attribute cannot be set the result is false, and the
        // folder is expected as an ordinary visible one.
        bool hidden = i % 10 == 7 && tree.SetDosAttributes(n, "0x2");
        // The folder and the link to it are both listed, so the value is expected twice: once here
        // and once under the link's name below.
        if (i % 10 == 8) {
            expectedNames.push_back("t" + n);
            expectedLines.push_back(value);
        }
        if (hidden)
            continue;
        expectedNames.push_back(n);
        if (!value.empty())
            expectedLines.push_back(value);
    }
    // ASSERT_TRUE returns from the enclosing function without a value, which works here because
    // this lambda returns nothing; restoreAll returns its lines and so has to use EXPECT_TRUE.
    auto gather = [&](unsigned jobs, std::vector<std::string>& names, Lines& lines) {
        std::string dir = tree.root();
        ASSERT_TRUE(ListUserFolders(dir, names, {}, {.jobs = jobs}).ok());
        CollectBackupSettings(dir, names, std::vector<bool>(names.size(), true), lines, {}, {.jobs = jobs});
    };
    // The restore of every user, read as the scan finds them.
    auto restoreAll = [&](unsigned jobs) {
        std::string dir = tree.root();
        Lines lines;
        EXPECT_TRUE(StreamAllBackupSettings(dir, [&](std::string line) { lines.push_back(std::move(line)); },
                                            {}, {.jobs = jobs})
                        .ok());
        return lines;
    };
    std::vector<std::string> serialNames, parallelNames;
    Lines serialLines, parallelLines;
    gather(1, serialNames, serialLines);
    gather(16, parallelNames, parallelLines);
    // Compared in the order received: sixteen workers must hand on their results just as one
    // thread would, not as each happens to finish.
    EXPECT_EQ(parallelNames, serialNames);
    EXPECT_EQ(parallelLines, serialLines);
    EXPECT_EQ(restoreAll(1), serialLines);
    EXPECT_EQ(restoreAll(16), serialLines);
    // Zero jobs is accepted too, and must not change the lines or their order.
    EXPECT_EQ(restoreAll(0), serialLines);
    std::vector<std::string> sortedNames = serialNames;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(sortedNames, expectedNames);
    // The walk follows the directory's order and expectedLines the loop's, so the counts are
    // compared: 600 lines, or 480 where all folders of kind 7 could be hidden.
    EXPECT_EQ(serialLines.size(), expectedLines.size());
}

#endif

}  // namespace
}  // namespace quorvel
