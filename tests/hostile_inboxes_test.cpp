// Hostile Inboxes: what other programs, crashes or an attacker may leave on
// a server's disk, through the command line and through the windows. Each
// case must end, in bounded memory, with every other user's line intact, and
// what could not be read said, never passed over.
#include "Unit1.h"
#include "Unit2.h"
#include "backup_gathering.h"
#include "cli_runner.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "window_test_support.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace {

using quorvel::testing::CliResult;
using quorvel::testing::RunCli;
using quorvel::testing::ScriptedDialogs;
using quorvel::testing::TempTree;

// This is 64 MiB. The command line must stay below it and the windows below four times as much,
// 256 MiB. A 200 MB line held whole would already break the first bound.
constexpr long kMemoryBoundKiB = 64 * 1024;  // far below the hostile files' sizes

// One kind of damage and its outcome. The lines in extraLines are expected besides those of the
// two ordinary users. An empty told means silence: exit status 0, nothing on the error output and
// no warning in the window.
struct HostileCase {
    const char* what;
    std::function<void(const TempTree&)> plant;
    std::vector<std::string> extraLines;  // lines of planted users that must come out too
    std::vector<std::string> told = {};   // planted folders whose failure must be told
};

void PlantFile(const TempTree& tree, const std::string& user, const std::string& bytes)
{
    tree.MakeDir(user);
    tree.WriteFile(user + "/userinfo.txt", bytes);
}

// A value line of `length` bytes, written a piece at a time so that the test
// itself never holds it.
void PlantLongLine(const TempTree& tree, const std::string& user, std::size_t length)
{
    tree.MakeDir(user);
    std::ofstream out(tree.Path(user + "/userinfo.txt"), std::ios::binary);
    out << "[USERS.CFG]\r\nBACKUPSETTING=";
    const std::string piece(1 << 20, 'x');
    // The last piece is cut to fit: 200,000,000 bytes are 190 whole pieces of 1,048,576 and one of
    // 770,560. The case that plants this line expects just 2047 of its bytes to come out.
    for (std::size_t written = 0; written < length; written += piece.size())
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), length - written)));
    out << "\r\n";
    ASSERT_TRUE(out.good());
}

// A file of `size` bytes with nothing written: a hole where the file system
// keeps one.
void PlantSparseFile(const TempTree& tree, const std::string& user, std::uintmax_t size)
{
    // resize_file needs an existing file, so an empty one is made first and then grown. The added
    // bytes read as zeros.
    PlantFile(tree, user, "");
    std::filesystem::resize_file(tree.Path(user + "/userinfo.txt"), size);
}

// The process's peak memory so far.
long PeakKiB()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters {};
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    // Windows counts in bytes, while ru_maxrss on Linux is already in KiB. Either peak belongs to
    // the whole process and does not fall again, so cases run earlier in the same process count
    // towards it too.
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

#ifndef _WIN32
void PlantSocket(const TempTree& tree, const std::string& user)
{
    tree.MakeDir(user);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = tree.Path(user + "/userinfo.txt");
    // sun_path is a short fixed array and the path is copied with its closing null, so the length
    // must be strictly smaller. A long temporary directory would stop the case here rather than
    // overrun the array.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays, with no one behind it
}
#endif

std::string Garbage(std::size_t size)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(6);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// What a Windows disk can hold too, then what only a POSIX one can.
const HostileCase kCases[] = {
    {"a 2 GiB sparse file", [](const TempTree& t) { PlantSparseFile(t, "sparse", std::uintmax_t(2) << 30); }, {}},
    {"a 200 MB line", [](const TempTree& t) { PlantLongLine(t, "long", 200'000'000); }, {std::string(2047, 'x')}},
    {"binary garbage", [](const TempTree& t) { PlantFile(t, "garbage", Garbage(1 << 20)); }, {}},
#ifdef _WIN32
    {"odd names", [](const TempTree& t) {
         t.AddUser("\xCE\xA9mega \xF0\x9F\x98\x80", "outside the code page user");
         t.AddUser(std::string(255, 'n'), "long name user");
     }, {"outside the code page user", "long name user"}},
#else
    {"odd names", [](const TempTree& t) {
         t.AddUser("new\nline", "newline user");
         t.AddUser("\xA4\x6A\xFF", "invalid UTF-8 user");
         t.AddUser(std::string(255, 'n'), "long name user");
     }, {"newline user", "invalid UTF-8 user", "long name user"}},
    {"a FIFO", [](const TempTree& t) { t.MakeDir("fifo"); t.MakeFifo("fifo/userinfo.txt"); }, {}},
    {"a socket", [](const TempTree& t) { PlantSocket(t, "socket"); }, {}},
    {"/dev/zero", [](const TempTree& t) { t.MakeDir("zero"); t.Link("/dev/zero", "zero/userinfo.txt"); }, {}},
    {"link loops", [](const TempTree& t) {
         t.Link("loop", "loop");
         t.MakeDir("inner");
         t.Link("userinfo.txt", "inner/userinfo.txt");
     }, {}, {"inner"}},
    // Wine runs as the same account and lets every file be read.
    {"folders and files without read permission", [](const TempTree& t) {
         t.AddUser("locked", "locked value");
         std::filesystem::permissions(t.Path("locked"), std::filesystem::perms::none);
         t.AddUser("unreadable", "unreadable value");
         std::filesystem::permissions(t.Path("unreadable/userinfo.txt"), std::filesystem::perms::none);
     }, {}, {"locked", "unreadable"}},
#endif
};

// The generated test names carry only an index, so this is what tells a reader of a failure which
// case it was.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class Hostile : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override
    {
        // Readable by nobody, so that permissions are tried as an ordinary account.
        std::filesystem::permissions(tree.root(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        tree.AddUser("before", "first");
        // The damage is planted between two ordinary users, both of whom must still be restored.
        // The directory's own order need not follow creation, which is why the tests compare
        // sorted lines.
        GetParam().plant(tree);
        tree.AddUser("after", "last");
    }

    std::vector<std::string> ExpectedLines() const
    {
        std::vector<std::string> lines = {"first", "last"};
        lines.insert(lines.end(), GetParam().extraLines.begin(), GetParam().extraLines.end());
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TempTree tree;
};

// Splits at each newline and keeps an unfinished last line. "last\nfirst\n" gives "first" and
// "last" with no empty entry for the final newline, but an empty line in the middle is kept and
// would fail the comparison.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_P(Hostile, CommandLineKeepsTheOtherUsers)
{
    CliResult r = RunCli({"restore", tree.root(), "--all"}, true);
    const std::vector<std::string>& told = GetParam().told;
    // A folder that could not be read turns the status to 1, yet the lines of the others must
    // still be printed.
    EXPECT_EQ(r.status, told.empty() ? 0 : 1);
    // One error line is expected for each folder in told. Comparing the count as well as the names
    // catches a message about anything else.
    EXPECT_EQ(SortedLines(r.err).size(), told.size()) << r.err;
    for (const std::string& folder : told)
        EXPECT_NE(r.err.find(tree.root() + "/" + folder), std::string::npos) << r.err;
    EXPECT_EQ(SortedLines(r.out), ExpectedLines());
    EXPECT_LT(r.peakKiB, kMemoryBoundKiB);
}

TEST_P(Hostile, GuiKeepsTheOtherUsers)
{
    quorvel::testing::Forms forms;
    {
#ifndef _WIN32
        // The guard lives only to the end of this block, so it covers the restore and is gone
        // before the results are checked.
        quorvel::testing::Unprivileged asNobody;
#endif
        forms.RestoreEveryUserOf(tree.root());
    }
    EXPECT_TRUE(forms.dialogs.exceptions.empty());
    const QString warnings = QStringList(forms.dialogs.warnings.begin(), forms.dialogs.warnings.end()).join('\n');
    // The warnings give each folder as its name, a full-width colon and the reason, so the colon
    // is searched for together with the name.
    for (const std::string& folder : GetParam().told)
        EXPECT_TRUE(warnings.contains(QString::fromStdString(folder) + "：")) << warnings.toStdString();
    if (GetParam().told.empty()) {
        EXPECT_EQ(warnings, "");
    }
    std::vector<std::string> shown;
    // Empty parts are skipped because splitting an empty memo would otherwise give one empty line.
    for (const QString& line : forms.users.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts))
        shown.push_back(line.toStdString());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, ExpectedLines());
    EXPECT_LT(PeakKiB(), 4 * kMemoryBoundKiB);  // Qt's own share included
}

// Test names may hold only letters, digits and underscores, which rules out the texts in what. The
// index follows the order of kCases, so a case inserted there renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Inboxes, Hostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(HostileInboxes, CommandLineSaysWhenInboxesIsAFileOrMissing)
{
    TempTree tree;
    tree.WriteFile("file", "x");
    for (const std::string& dir : {tree.Path("file"), tree.Path("gone")}) {
        CliResult r = RunCli({"restore", dir, "--all"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 matches only at the start. The system's reason after the colon is
        // left open, since it differs between a file and a missing directory.
        EXPECT_EQ(r.err.rfind("quorvel-restore-cli: cannot open '" + dir + "': ", 0), 0u) << r.err;
    }
}

// The steps share one window and build on each other. Warnings pile up in dialogs, so the expected
// sizes are running totals: none, then 1, 2 and 3.
TEST(HostileInboxes, GuiSurvivesInboxesChangingUnderIt)
{
    TempTree tree;
    tree.AddUser("stays", "kept");
    tree.AddUser("removed", "gone");
    ScriptedDialogs dialogs;
    TForm2 users;
    TForm1 main(dialogs);
    main.SetUsersConfig(users);
    // The answer has to be queued before the click on Button1, which is when the directory is
    // asked for.
    dialogs.answers.push_back(QString::fromStdString(tree.root()));
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    QTest::mouseClick(main.Button3, Qt::LeftButton);

    std::filesystem::remove_all(tree.Path("removed"));  // between scan and restore: no backup, quietly
    QTest::mouseClick(main.Button4, Qt::LeftButton);
    EXPECT_EQ(users.Memo1->toPlainText(), "kept");
    EXPECT_TRUE(dialogs.warnings.empty());

    std::filesystem::rename(tree.root(), tree.root() + "-moved");  // Inboxes vanishes
    QTest::mouseClick(main.Button4, Qt::LeftButton);
    // The memo must be emptied even though the restore failed, or "kept" from the restore before
    // would pass for a current result.
    EXPECT_EQ(users.Memo1->toPlainText(), "");
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_TRUE(dialogs.warnings[0].startsWith("無法開啟 Inboxes 目錄 ")) << dialogs.warnings[0].toStdString();
    // The directory gets its old name back because the next step writes through tree again.
    std::filesystem::rename(tree.root() + "-moved", tree.root());

    tree.WriteFile("a-file", "x");  // Inboxes chosen is a file
    dialogs.answers.push_back(QString::fromStdString(tree.Path("a-file")));
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    // A failed choice must also clear the folders listed from the earlier directory, or a later
    // restore would work on names that no longer belong to the chosen path.
    EXPECT_TRUE(main.UserFolders().empty());
    EXPECT_EQ(dialogs.warnings.size(), 2u);
    // Restoring after the failed choice is still allowed. It adds a warning of its own and leaves
    // the memo empty, without an exception.
    QTest::mouseClick(main.Button4, Qt::LeftButton);
    EXPECT_EQ(users.Memo1->toPlainText(), "");
    EXPECT_EQ(dialogs.warnings.size(), 3u);
    EXPECT_TRUE(dialogs.exceptions.empty());
}

}  // namespace

QUORVEL_WINDOW_TEST_MAIN()
