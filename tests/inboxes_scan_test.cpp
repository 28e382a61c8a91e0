// The Inboxes scan: which entries are user folders, in which order, and
// what becomes of InboxesDir.
#include "backup_gathering.h"
#include "prerequisite.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <stop_token>

#ifndef _WIN32
#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace quorvel {
namespace {

using testing::TempTree;

#ifndef _WIN32
// The directory's own order, as readdir gives it, for the names in `wanted`.
std::vector<std::string> InDirectoryOrder(const std::string& dir, const std::vector<std::string>& wanted)
{
    std::vector<std::string> order;
    DIR* d = ::opendir(dir.c_str());
    // "." and ".." come too and drop out here, as they are not in the wanted names. The name is
    // copied because a later readdir may overwrite the entry.
    while (const dirent* entry = ::readdir(d))
        if (std::find(wanted.begin(), wanted.end(), entry->d_name) != wanted.end())
            order.emplace_back(entry->d_name);
    ::closedir(d);
    return order;
}
#endif

#ifndef _WIN32

TEST(InboxesScan, ListsVisibleFoldersInDirectoryOrder)
{
    TempTree tree;
    const std::string cp950Name = "\xA4\x6A\xAE\x61";  // not valid UTF-8
    // 255 bytes is the longest name common Linux file systems take.
    const std::string longName(255, 'n');
    // "link-to-dir" is expected among the folders but made as a link below, so the loop passes it
    // over.
    std::vector<std::string> visible = {"zeta", "alpha", "Mid", cp950Name, "new\nline", longName,
                                        "link-to-dir", "with space"};
    for (const auto& name : visible)
        if (name != "link-to-dir")
            tree.MakeDir(name);
    tree.Link("alpha", "link-to-dir");
    tree.MakeDir(".hidden");
    tree.WriteFile("plain.txt", "x");
    tree.Link("plain.txt", "link-to-file");
    // This link and the next cannot be followed to a target: one points at nothing, the other at
    // itself. They must be left out without making the scan fail.
    tree.Link("nowhere", "dangling");
    tree.Link("loop", "loop");
    // Opening a FIFO to read normally waits for a writer, so a scan that opened each entry that
    // way to judge it would hang here.
    tree.MakeFifo("fifo");

    std::string dir = tree.root();
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    EXPECT_EQ(dir, tree.root() + "/");
    EXPECT_EQ(names, InDirectoryOrder(tree.root(), visible));
    // InDirectoryOrder silently drops a wanted name that the directory does not have, so the
    // comparison above would miss a folder absent from both sides; the count does not.
    EXPECT_EQ(names.size(), visible.size());
}

#else

TEST(InboxesScan, ListsFoldersInDirectoryOrderWithNamesOutsideTheCodePage)
{
    TempTree tree;
    // The names are given in UTF-8. The last holds a four-byte sequence, which takes two units in
    // UTF-16.
    std::vector<std::string> visible = {"zeta", "alpha", "Mid", "with space", "\xE5\xA4\xA7\xE5\xAE\xB6",
                                        "\xCE\xA9mega \xF0\x9F\x98\x80"};
    for (const auto& name : visible)
        tree.MakeDir(name);
    tree.WriteFile("plain.txt", "x");
    std::string dir = tree.root();
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    EXPECT_EQ(dir, tree.root() + "\\");
    // Both sides are sorted, so this compares which names come and not their order.
    std::vector<std::string> sorted = names, expected = visible;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

#endif

TEST(InboxesScan, LeavesOutFoldersMarkedHiddenOrSystem)
{
    TempTree tree;
    for (const char* name : {"hidden", "system", "hidden-system", "archive", "readonly", "garbled", "plain"})
        tree.MakeDir(name);
    // The first attribute set also serves as the probe: where it cannot be kept, nothing below
    // could be judged, and the test is skipped.
    if (!tree.SetDosAttributes("hidden", "0x2"))
        GTEST_SKIP() << "this file system keeps no user attributes";
    tree.SetDosAttributes("system", "0x4");
    // Samba's binary form: text, version 5, level 5, valid fields, attributes 0x16, a time.
    tree.SetDosAttributes("hidden-system", std::string("0x6\0\x05\0\x05\0\x11\0\0\0\x16\0\0\0" "12345678", 24));
    // Neither 0x20 nor 0x1 contains the 0x2 or 0x4 used above, so these two folders must stay in
    // the list.
    tree.SetDosAttributes("archive", "0x20");
    tree.SetDosAttributes("readonly", "0x1");
    tree.SetDosAttributes("garbled", "none");
#ifndef _WIN32
    // Samba 4's binary form, whose text is empty: attributes 0x12.
    tree.MakeDir("samba-binary");
    // The length is given because the value has null bytes, at which a plain C string would end:
    // 16 bytes of fields and 8 of time make 24. The literal is split before the digits, or "\0"
    // followed by "12" would be read as one octal escape. 0x12 contains 0x2, so the folder is
    // hidden.
    tree.SetDosAttributes("samba-binary", std::string("\0\0\x05\0\x05\0\0\0\x11\0\0\0\x12\0\0\0" "12345678", 24));
    tree.Link("hidden", "link-to-hidden");  // judged by its target, as Windows does
    tree.Link("plain", "link-to-plain");
#endif

    std::string dir = tree.root();
    std::vector<std::string> names;
    ASSERT_TRUE(ListUserFolders(dir, names).ok());
    std::sort(names.begin(), names.end());
#ifdef _WIN32
    // "garbled" is listed here but not in the other branch, and the links and "samba-binary" were
    // not made.
    EXPECT_EQ(names, (std::vector<std::string>{"archive", "garbled", "plain", "readonly"}));
#else
    // Text with no hex digit, which smbd shows as system.
    EXPECT_EQ(names, (std::vector<std::string>{"archive", "link-to-plain", "plain", "readonly"}));
#endif
}

#ifndef _WIN32

// A user folder on which another file system is mounted, one that keeps no
// user attributes: it is judged by its own, and the folders after it still
// by theirs.
TEST(InboxesScan, AMountedFolderLeavesTheOthersJudgedByTheirAttributes)
{
    TempTree tree;
    tree.MakeDir("mounted");
    // Where "mounted" comes in directory order is up to the file system; forty others make it
    // likely that some are judged after it.
    for (int i = 0; i < 40; ++i)
        tree.MakeDir("hidden" + std::to_string(i));
    if (!tree.SetDosAttributes("hidden0", "0x2"))
        GTEST_SKIP() << "this file system keeps no user attributes";
    for (int i = 1; i < 40; ++i)
        tree.SetDosAttributes("hidden" + std::to_string(i), "0x2");
    // The mount is tried only as root, and it can be refused even then; both ways end in the same
    // skip.
    if (::geteuid() != 0 || ::mount("proc", tree.Path("mounted").c_str(), "proc", 0, nullptr) != 0)
        QUORVEL_SKIP_OR_FAIL_IN_CI("mounting needs root");
    std::string dir = tree.root();
    std::vector<std::string> names;
    // The status is kept and asserted only after the unmount: a failing ASSERT leaves the test at
    // once, and the mount would stay behind in the temporary tree.
    FileStatus status = ListUserFolders(dir, names);
    ::umount2(tree.Path("mounted").c_str(), MNT_DETACH);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(names, std::vector<std::string>{"mounted"});
}

// Each entry is judged relative to the directory open for the scan: a path
// to it spelled to PATH_MAX, or its renaming while the scan runs, changes
// nothing, and a hidden folder stays hidden.
TEST(InboxesScan, HiddenFoldersStayHiddenWhateverBecomesOfTheDirectorysPath)
{
    TempTree tree;
    tree.MakeDir("Inboxes");
    std::vector<std::string> visible;
    // Every third folder is hidden: hidden-user0, user1, user2, hidden-user3 and so on, 200 hidden
    // and 400 visible.
    for (int i = 0; i < 600; ++i) {
        std::string name = (i % 3 == 0 ? "hidden-user" : "user") + std::to_string(i);
        tree.MakeDir("Inboxes/" + name);
        if (i % 3 != 0)
            visible.push_back(name);
        else if (!tree.SetDosAttributes("Inboxes/" + name, "0x2"))
            GTEST_SKIP() << "this file system keeps no user attributes";
    }
    std::sort(visible.begin(), visible.end());
    // Takes the path by value, as the scan adds a separator to it. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    auto sortedScan = [](std::string dir, const WalkCallbacks& callbacks) {
        std::vector<std::string> names;
        EXPECT_TRUE(ListUserFolders(dir, names, callbacks).ok());
        std::sort(names.begin(), names.end());
        return names;
    };

    std::string longDir = tree.Path("Inboxes");
    // Each "/." adds two bytes and still names the same directory. With a PATH_MAX of 4096 the
    // loop stops at 4088 or 4089 bytes: the directory itself can still be opened, but a separator
    // and even "hidden-user0", 13 bytes more, pass the limit. Judging the hidden folders by full
    // path would therefore fail.
    while (longDir.size() + 2 < PATH_MAX - 6)
        longDir += "/.";
    EXPECT_EQ(sortedScan(longDir, {}), visible);

    // Only the first progress call renames. By then the scan is under way, and the old path names
    // nothing for the rest of it; a second rename would throw, its source being gone.
    bool renamed = false;
    std::vector<std::string> names = sortedScan(tree.Path("Inboxes"), {.progress = [&](std::size_t) {
        if (!renamed)
            std::filesystem::rename(tree.Path("Inboxes"), tree.Path("Moved"));
        renamed = true;
    }});
    EXPECT_EQ(names, visible);
}

#endif

TEST(InboxesScan, NormalisesInboxesDirEvenWhenNothingCanBeListed)
{
    struct Case {
        std::string given, normalised;
        bool opens;
    };
    TempTree tree;
    tree.WriteFile("file", "x");
    const std::string sep(1, kPathSeparator);
#ifdef _WIN32
    // A root already ends with its separator, so it must come back unchanged.
    const std::string driveRoot = "C:\\";
    // A share's root is a root as a drive's is: one separator, no second.
    for (const std::string share : {"\\\\server\\share", "\\\\server\\share\\"}) {
        std::string dir = share;
        EndWithSeparator(dir);
        EXPECT_EQ(dir, "\\\\server\\share\\");
    }
#else
    const std::string driveRoot = "/";
#endif
    // The last two fail for different reasons, a path that does not exist and one that is no
    // directory, and both still come back with the separator added.
    for (const auto& c : {Case{tree.root(), tree.root() + sep, true},
                          Case{tree.root() + sep, tree.root() + sep, true},
                          Case{driveRoot, driveRoot, true},
                          Case{tree.Path("missing"), tree.Path("missing") + sep, false},
                          Case{tree.Path("file"), tree.Path("file") + sep, false}}) {
        std::string dir = c.given;
        std::vector<std::string> names;
        FileStatus status = ListUserFolders(dir, names);
        EXPECT_EQ(status.ok(), c.opens) << c.given;
        EXPECT_EQ(dir, c.normalised);
        if (!c.opens) {
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(status.failure, FileStatus::Failure::CannotOpen);
            // The number differs between systems and between the two failing cases, so only its
            // presence is checked.
            EXPECT_NE(status.error, 0);
        }
    }
}

TEST(InboxesScan, EmptyDirectoryGivesEmptyList)
{
    TempTree tree;
    // The directory has an entry, but none that is a folder: an empty list with an ok status,
    // unlike the failures above.
    tree.WriteFile("only-a-file", "x");
    std::string dir = tree.root();
    std::vector<std::string> names;
    EXPECT_TRUE(ListUserFolders(dir, names).ok());
    EXPECT_TRUE(names.empty());
}

// The count shown while a scan runs is of the folders it has listed, never
// of the files and hidden folders among them.
TEST(InboxesScan, ProgressCountsTheFoldersListed)
{
    TempTree tree;
    const int passedOver = 300;
    for (int i = 0; i < passedOver; ++i) {
        tree.WriteFile("file" + std::to_string(i), "x");
        tree.MakeDir("hidden" + std::to_string(i));
        if (!tree.SetDosAttributes("hidden" + std::to_string(i), "0x2"))
            GTEST_SKIP() << "this file system keeps no user attributes";
    }
    for (const char* user : {"ann", "bo", "cy"})
        tree.MakeDir(user);
    std::string dir = tree.root();
    std::vector<std::string> names;
    // listed is raised by the listed callback and compared in the progress callback, so for each
    // folder listed must be called first: for the first folder listed becomes 1, then progress
    // gives 1. The reverse order would fail with 1 against 0.
    std::size_t listed = 0, told = 0;
    ASSERT_TRUE(ListUserFolders(dir, names,
                                {.progress = [&](std::size_t done) {
                                     ++told;
                                     EXPECT_EQ(done, listed) << "told " << told << " times";
                                 },
                                 .listed = [&](const std::string&) { ++listed; }})
                    .ok());
    EXPECT_EQ(names.size(), 3u);
    // One call for each of the three folders, and none for the 600 entries passed over.
    EXPECT_EQ(told, names.size());
}

TEST(InboxesScan, StoppedScanKeepsAPrefixInDirectoryOrder)
{
    TempTree tree;
    for (int i = 0; i < 2000; ++i)
        tree.MakeDir("u" + std::to_string(i));
    std::string dir = tree.root();
    std::vector<std::string> all, names;
    // The full list to compare with. dir now ends with a separator, and the second scan leaves it
    // so.
    ASSERT_TRUE(ListUserFolders(dir, all).ok());
    std::size_t calls = 0;
    std::stop_source stop;
    ListUserFolders(dir, names, {.progress = [&](std::size_t) {
                        if (++calls == 2)
                            stop.request_stop();
                    }},
                    {.stop = stop.get_token()});
    // No progress is told after the stop was asked for in the second call.
    EXPECT_EQ(calls, 2u);
    EXPECT_FALSE(names.empty());
    // Fewer than 1,000 of the 2,000 folders: the scan really broke off and did not run on to the
    // end.
    EXPECT_LT(names.size(), all.size() / 2);
    // The directory does not change between the two scans, so what the stopped one kept must equal
    // the start of the full list, with no gap and nothing out of order.
    EXPECT_EQ(names, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(names.size())));
}

}  // namespace
}  // namespace quorvel
