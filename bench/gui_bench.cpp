// The windows at scale, offscreen: filling the user list, selecting all, the
// restore with a full and with a scattered selection, and copying the whole
// of Users config and the clipboard's first request for it (a paste
// elsewhere); with --no-scattered, the scattered restore left out (Qt's
// selection model takes minutes to make its N/2 ranges at a million).
//   gui_bench [--benchmark_...] [--no-scattered] INBOXES...
// Or in a fresh process, for one Inboxes: the restore of every user, its
// peak memory beside the text it shows, and the longest time the window
// went without looking at its events; then the same restore again, which
// replaces that text; then Ctrl+A, Ctrl+C and the first request for the
// clipboard's data, each with the time it held the window and the peak
// memory after it; then, after an edit, Ctrl+A, Ctrl+C, the copy made
// between the events (the longest hold meanwhile), its first request, and
// Ctrl+A then Delete. With CLI, the command line's `restore --all` is
// timed just before the window's restore. The platform is offscreen
// unless QT_QPA_PLATFORM says otherwise (X11's primary selection: xcb
// under Xvfb; for assistive technology, xcb with an AT-SPI bus).
//   gui_bench --memory INBOXES [CLI]
// Or Users config alone filled with N lines like a restore's (100 to 900
// bytes, code page 950 among them), 1,024 at a time with the events looked
// at between, as a restore hands them on: the window's own part of a
// restore, with no file read; its time, the GUI thread's time on a core,
// and the longest hold.
//   gui_bench --fill N
// Or a long day in one process: ROUNDS (500 unless given) of the scan,
// select all, the restore and Users config closed, with the process's
// resident memory and the allocator's memory in use every 50 rounds, and
// the resident memory at the end and at its highest against round 50.
//   gui_bench --soak INBOXES [ROUNDS]
// Or the windows on a slow share (an Inboxes mounted through delay_fs, whose
// pid is in PID_FILE and its count of calls in CALLS_FILE): the longest time
// the GUI thread goes without its events during the scan and the restore,
// their times against the command line CLI, against the share's own floor
// for the calls they made (calls x delay / calls answered at once) and,
// with --one-job too, against one worker; and the time from Cancel to the
// handler's end while the share is stalled.
//   gui_bench --share MOUNT PID_FILE CALLS_FILE CLI [--one-job]
// Or the directory chooser opening DIR, a folder of many folders, after a
// first window shown: the time until they show, the longest the GUI thread
// went without its events (and the longest it was on a core without them),
// its time on a core in all, and the same for leaving the folder and for
// closing the chooser.
//   gui_bench --chooser DIR
// Or the chooser on a share mounted through delay_fs (pid in PID_FILE): a
// folder of it opened, the time until it shows and the longest hold; then,
// the share stalled, the chooser opened at it and at once usable, its other
// drives' details, and the time Escape takes; and the main window's button
// opening the chooser with the Inboxes on the stalled share.
//   gui_bench --chooser-share MOUNT PID_FILE
#include "Unit1.h"
#include "Unit2.h"
#include "background_walk.h"
#include "directory_chooser.h"
#include "drive_source.h"
#include "user_dialogs.h"
#include "os/worker_thread.h"
#include "paint_count.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QItemSelection>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <time.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class AlwaysChoose : public UserDialogs {
public:
    QString dir;
    std::optional<QString> ChooseDirectory(QWidget*, const QString&) override { return dir; }
    void ShowException(QWidget*, const QString& message) override
    {
        std::fprintf(stderr, "gui_bench: %s\n", qPrintable(message));
    }
    void ShowInformation(QWidget*, const QString& message) override
    {
        std::fprintf(stderr, "gui_bench: %s\n", qPrintable(message));
    }
    void ShowWarning(QWidget*, const QString& message) override
    {
        std::fprintf(stderr, "gui_bench: %s\n", qPrintable(message));
    }
};

struct Gui {
    AlwaysChoose dialogs;
    TForm1 main{dialogs};
    TForm2 users;

    explicit Gui(const std::string& dir)
    {
        dialogs.dir = QString::fromStdString(dir);
        main.SetUsersConfig(users);
        main.show();
        main.Button1Click();
        QApplication::processEvents();
    }
    int Rows() const { return main.ListBox1->model()->rowCount(); }
};

void FillList(benchmark::State& state, Gui& w)
{
    for (auto _ : state) {
        w.main.Button1Click();
        QApplication::processEvents();
    }
    state.counters["users"] = w.Rows();
}

void SelectAll(benchmark::State& state, Gui& w)
{
    for (auto _ : state) {
        state.PauseTiming();
        w.main.ListBox1->clearSelection();
        state.ResumeTiming();
        w.main.Button3Click();
        QApplication::processEvents();
    }
}

void SelectEveryOther(Gui& w)
{
    QItemSelection ranges;
    auto* model = w.main.ListBox1->model();
    for (int row = 0; row < w.Rows(); row += 2)
        ranges.append(QItemSelectionRange(model->index(row, 0)));
    w.main.ListBox1->selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
}

void Restore(benchmark::State& state, Gui& w, bool scattered)
{
    if (scattered)
        SelectEveryOther(w);
    else
        w.main.Button3Click();
    for (auto _ : state) {
        w.main.Button4Click();
        QApplication::processEvents();  // laid out and painted
    }
    state.counters["lines"] = w.users.Memo1->document()->blockCount();
    state.counters["ranges"] = static_cast<double>(w.main.ListBox1->selectionModel()->selection().size());
}

// Users config filled with every user's line and all of it selected.
void FillAndSelectUsersConfig(Gui& w)
{
    w.main.Button3Click();
    w.main.Button4Click();
    QApplication::processEvents();
    w.users.Memo1->selectAll();
}

void CopyUsersConfig(Gui& w)
{
    QTest::keyClick(w.users.Memo1, Qt::Key_C, Qt::ControlModifier);
}

// What a paste in another program asks of the clipboard: its formats, then
// the data of the text.
qsizetype RequestPaste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->formats().contains(QStringLiteral("text/plain")))
        return -1;
    return data->data(QStringLiteral("text/plain")).size();
}

void Copy(benchmark::State& state, Gui& w)
{
    FillAndSelectUsersConfig(w);
    for (auto _ : state) {
        CopyUsersConfig(w);
        QApplication::processEvents();
    }
    state.counters["characters"] = w.users.Memo1->document()->characterCount();
}

void PasteRequest(benchmark::State& state, Gui& w)
{
    FillAndSelectUsersConfig(w);
    qsizetype bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CopyUsersConfig(w);  // each request the first of its copy
        state.ResumeTiming();
        bytes = RequestPaste();
    }
    if (bytes < 0)
        state.SkipWithError("the clipboard holds no text");
    state.counters["bytes"] = static_cast<double>(bytes);
}

double PeakMiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// The GUI thread's own time on a core, which a machine busy elsewhere does
// not lengthen.
double ThreadCpuMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest stretch between two looks at the event queue while it lives,
// the start and the end of its life included; and the longest the thread
// was on a core between two looks, the hold of its own.
class LongestBlock {
public:
    LongestBlock()
    {
        clock_.start();
        connection_ = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                       [this] { Look(); });
    }
    ~LongestBlock() { QObject::disconnect(connection_); }

    qint64 Milliseconds()
    {
        Look();
        return longest_;
    }
    double OnACoreMilliseconds()
    {
        Look();
        return longestOnACore_;
    }

private:
    void Look()
    {
        longest_ = std::max(longest_, clock_.restart());
        const double now = ThreadCpuMilliseconds();
        longestOnACore_ = std::max(longestOnACore_, now - onACoreAt_);
        onACoreAt_ = now;
    }

    QElapsedTimer clock_;
    qint64 longest_ = 0;
    double onACoreAt_ = ThreadCpuMilliseconds(), longestOnACore_ = 0;
    QMetaObject::Connection connection_;
};

// Runs `action` on the GUI thread and says how long it held it and the
// process's peak memory after it.
template <typename Action>
void PrintHold(const char* what, double utf16, Action&& action)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = ThreadCpuMilliseconds();
    action();
    const qint64 held = clock.elapsed();
    const double used = ThreadCpuMilliseconds() - cpu;
    QApplication::processEvents();
    std::printf("%s: GUI thread held %lld ms (%.0f ms on a core); peak memory %.1f MiB (%.2f x the text)\n", what,
                static_cast<long long>(held), used, PeakMiB(), PeakMiB() / utf16);
}

double SecondsOf(const std::string& command)
{
    QElapsedTimer clock;
    clock.start();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "gui_bench: '%s' failed\n", command.c_str());
    return static_cast<double>(clock.elapsed()) / 1000;
}

int MeasureMemory(const std::string& dir, const char* cli)
{
    Gui w(dir);
    w.main.Button3Click();
    QApplication::processEvents();
    const double resting = PeakMiB();
    // The faster of two runs: the first may find the files out of the cache.
    const std::string cliCommand = std::string(cli ? cli : "") + " restore '" + dir + "' --all > /dev/null";
    const double cliSeconds = cli ? std::min(SecondsOf(cliCommand), SecondsOf(cliCommand)) : 0;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = ThreadCpuMilliseconds();
    qint64 blocked = 0;
    double onCore = 0;
    int paints = 0;
    {
        LongestBlock block;
        PaintCount painted(*w.users.Memo1->viewport());
        w.main.Button4Click();
        blocked = block.Milliseconds();
        onCore = block.OnACoreMilliseconds();
        paints = painted.Paints();
    }
    const qint64 restore = clock.elapsed();
    const double restoreCpu = ThreadCpuMilliseconds() - cpuBefore;
    QApplication::processEvents();  // laid out and painted
    const double peak = PeakMiB();
    const double utf16 = 2.0 * w.users.Memo1->document()->characterCount() / (1024 * 1024);
    std::printf("users %d, lines %d: text %.1f MiB as UTF-16\n", w.Rows(), w.users.Memo1->document()->blockCount(),
                utf16);
    std::printf("peak memory: %.1f MiB resting after the scan, %.1f MiB after the restore (+%.1f MiB, %.2f x the text)\n",
                resting, peak, peak - resting, (peak - resting) / utf16);
    std::printf("restore %lld ms (%.0f ms of the GUI thread on a core, the text painted %d times); longest time "
                "without a look at the events %lld ms (%.0f ms on a core)\n",
                static_cast<long long>(restore), restoreCpu, paints, static_cast<long long>(blocked), onCore);
    if (cli)
        std::printf("command line's restore --all just before (the faster of two): %.2f s; the window's restore %.2f x that\n",
                    cliSeconds, static_cast<double>(restore) / 1000 / cliSeconds);
    {
        clock.restart();
        LongestBlock block;
        w.main.Button4Click();  // the same restore again: the text replaced
        blocked = block.Milliseconds();
        onCore = block.OnACoreMilliseconds();
    }
    std::printf("second restore %lld ms; longest time without a look at the events %lld ms (%.0f ms on a core)\n",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(blocked), onCore);
    QApplication::processEvents();
    PrintHold("Ctrl+A", utf16, [&] { QTest::keyClick(w.users.Memo1, Qt::Key_A, Qt::ControlModifier); });
    PrintHold("Ctrl+C", utf16, [&] { CopyUsersConfig(w); });
    qsizetype pasted = 0;
    PrintHold("first paste request", utf16, [&] { pasted = RequestPaste(); });
    std::printf("clipboard: %.1f MiB of text/plain\n", static_cast<double>(pasted) / (1024 * 1024));
    // Once the user has typed, the text is read out of the document again.
    auto typeAtTheEnd = [&] {
        w.users.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.users.Memo1, QStringLiteral("!"));
    };
    typeAtTheEnd();
    PrintHold("Ctrl+A after an edit", utf16, [&] { QTest::keyClick(w.users.Memo1, Qt::Key_A, Qt::ControlModifier); });
    PrintHold("Ctrl+C after an edit", utf16, [&] { CopyUsersConfig(w); });
    {
        clock.restart();
        LongestBlock block;
        while (w.users.Memo1->CopyBeingMade())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::printf("its copy made between the events in %lld ms; longest time without a look at the events "
                    "%lld ms (%.0f ms on a core)\n",
                    static_cast<long long>(clock.elapsed()), static_cast<long long>(block.Milliseconds()),
                    block.OnACoreMilliseconds());
    }
    PrintHold("its first paste request", utf16, [&] { pasted = RequestPaste(); });
    std::printf("clipboard: %.1f MiB of text/plain\n", static_cast<double>(pasted) / (1024 * 1024));
    typeAtTheEnd();
    QTest::keyClick(w.users.Memo1, Qt::Key_A, Qt::ControlModifier);
    PrintHold("Delete of the whole text after an edit", utf16, [&] { QTest::keyClick(w.users.Memo1, Qt::Key_Delete); });
    if (!w.users.Memo1->document()->isEmpty())
        std::printf("gui_bench: Delete left text behind\n");
    // What a restore does first: the old text goes, the old document freed aside.
    PrintHold("a new document in place of the old", utf16, [&] { w.users.ClearMemo1(); });
    return 0;
}

// What the process holds in memory now, in MiB.
double ResidentMiB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// What the allocator has handed out and not had back, in MiB.
double AllocatedMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

int Soak(const std::string& dir, int rounds)
{
    Gui w(dir);
    double atRound50 = 0, highest = 0;
    for (int round = 1; round <= rounds; ++round) {
        w.main.Button1Click();
        w.main.Button3Click();
        w.main.Button4Click();
        QApplication::processEvents();
        w.users.close();
        QApplication::processEvents();
        const double resident = ResidentMiB();
        if (round == 50)
            atRound50 = resident;
        if (round >= 50)
            highest = std::max(highest, resident);
        if (round == 1 || round % 50 == 0)
            std::printf("round %3d: resident %6.1f MiB, allocated %6.1f MiB\n", round, resident, AllocatedMiB());
    }
    if (atRound50 > 0)
        std::printf("users %d: resident at the end %.2f x round 50, at its highest %.2f x\n", w.Rows(),
                    ResidentMiB() / atRound50, highest / atRound50);
    return 0;
}

int MeasureFill(int lines)
{
    TForm2 users;
    users.ShowInFront();
    QApplication::processEvents();
    std::vector<QString> batch;
    QElapsedTimer clock;
    clock.start();
    double memoCpu = 0;  // the lines' making left out: a restore makes them on the walk's thread
    LongestBlock block;
    PaintCount painted(*users.Memo1->viewport());
    {
        MemoLineWriter memo(*users.Memo1);
        for (int line = 0; line < lines; ++line) {
            std::string value = "Signature=User " + std::to_string(line) + "|Forward=|Quota=500MB|Filters=";
            while (value.size() < 100 + static_cast<std::size_t>(line * 7919 % 800))
                value += "inbox,archive,\xA4\x6A\xAE\x61,";
            batch.push_back(DisplayLine(value));
            if (batch.size() == 1024 || line + 1 == lines) {
                const double before = ThreadCpuMilliseconds();
                for (const QString& shown : batch)
                    memo.Add(shown);
                memo.FlushSoon();
                batch.clear();
                QApplication::processEvents();
                memoCpu += ThreadCpuMilliseconds() - before;
            }
        }
        const double before = ThreadCpuMilliseconds();
        memo.Flush();
        QApplication::processEvents();
        memoCpu += ThreadCpuMilliseconds() - before;
    }
    std::printf("fill of %d lines (%.1f MiB as UTF-16): %lld ms, of it %.0f ms of the GUI thread on a core taking "
                "them in, the text painted %d times; longest time without a look at the events %lld ms (%.0f ms on "
                "a core)\n",
                users.Memo1->document()->blockCount(), 2.0 * users.Memo1->document()->characterCount() / (1 << 20),
                static_cast<long long>(clock.elapsed()), memoCpu, painted.Paints(),
                static_cast<long long>(block.Milliseconds()), block.OnACoreMilliseconds());
    return 0;
}

// delay_fs's calls file: its delay, the calls it answers at once, and the
// calls answered so far.
class ShareCalls {
public:
    explicit ShareCalls(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        ok_ = fd_ >= 0 && ::pread(fd_, header_, sizeof header_, 0) == sizeof header_ && header_[1] > 0;
    }
    ~ShareCalls()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ShareCalls(const ShareCalls&) = delete;
    ShareCalls& operator=(const ShareCalls&) = delete;

    bool ok() const { return ok_; }
    std::uint64_t Count() const { return Number(0); }
    // The closes of what was open (flush, release) among them.
    std::uint64_t Closes() const { return Number(1); }
    // The least time the share takes to answer `calls`, as many at once as it can.
    double FloorSeconds(std::uint64_t calls) const
    {
        return static_cast<double>(calls) * static_cast<double>(header_[0]) / 1e6 / static_cast<double>(header_[1]);
    }
    std::uint64_t MostAtOnce() const { return header_[1]; }

private:
    // The counts kept up to date after the header, by their place.
    std::uint64_t Number(int place) const
    {
        std::uint64_t number = 0;
        const off_t at = static_cast<off_t>(sizeof header_ + place * sizeof number);
        return ::pread(fd_, &number, sizeof number, at) == sizeof number ? number : 0;
    }
    int fd_;
    std::uint64_t header_[2] {};
    bool ok_ = false;
};

// How long a handler ran, the longest the GUI thread went meanwhile without
// looking at its events, and the share's calls it made.
struct Handled {
    qint64 took = 0, held = 0;
    std::uint64_t calls = 0;
};

template <typename Handler>
Handled TimeHandler(const ShareCalls& share, Handler&& handler)
{
    std::uint64_t before = share.Count();
    QElapsedTimer clock;
    clock.start();
    LongestBlock block;
    handler();
    return {clock.elapsed(), block.Milliseconds(), share.Count() - before};
}

void PrintHandled(const char* what, const Handled& h, double cli, const ShareCalls& share, int users)
{
    const double took = static_cast<double>(h.took) / 1000, floor = share.FloorSeconds(h.calls);
    std::printf("%-8s %7.2f s  GUI thread held at most %4lld ms  command line %7.2f s  (%.2f x)\n", what, took,
                static_cast<long long>(h.held), cli, took / cli);
    std::printf("         %llu calls of the share (%.1f a user), %llu at once at most: its floor %.2f s  (%.2f x)\n",
                static_cast<unsigned long long>(h.calls), static_cast<double>(h.calls) / std::max(users, 1),
                static_cast<unsigned long long>(share.MostAtOnce()), floor, took / floor);
}

// The threads of this process, as the kernel counts them.
// The walks' workers in the process now, by the name they give themselves.
int WorkersOfTheProcess()
{
    int workers = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == quorvel::os::WorkerThread::kName)
            ++workers;
    }
    return workers;
}

// What the share and the walk stood at when a restore was cancelled.
struct AtCancel {
    bool cancelled = false;  // whether there was a dialog to cancel
    int workers = 0;
    std::uint64_t calls = 0, closes = 0;
};

// Cancels the progress dialog of the restore under way, as Escape does,
// `after` ms from now, noting in `at` where the share and the walk stood.
void CancelRestoreAfter(qint64 after, const ShareCalls& share, AtCancel& at)
{
    at = {};
    QTimer::singleShot(std::chrono::milliseconds(after), [&share, &at] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) {
                at = {true, WorkersOfTheProcess(), share.Count(), share.Closes()};
                dialog->reject();
            }
    });
}

// Waits until every walk thread of `walks`, cancelled ones too, has returned.
void WaitForTheWalkThreads(const WalkThreads& walks)
{
    while (walks.Running() != 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A cancelled restore stops calling the share: the calls made after the
// Cancel, against those the share answers at once; then ten restores
// cancelled one after the other, and a whole one, against the restore
// with no cancel before it (`restoreTook` ms).
void MeasureCancels(TForm1& main, const ShareCalls& share, qint64 restoreTook)
{
    // The dialog shows after half a second of a walk.
    const qint64 cancelAt = std::max<qint64>(700, restoreTook / 3);
    AtCancel at;
    CancelRestoreAfter(cancelAt, share, at);
    main.Button4Click();
    WaitForTheWalkThreads(main.Walks());
    if (!at.cancelled) {
        std::printf("cancel: the restore ended before its dialog could be cancelled\n");
        return;
    }
    const std::uint64_t closes = share.Closes() - at.closes;
    const std::uint64_t others = share.Count() - at.calls - closes;
    std::printf("cancel: %llu calls of the share after Cancel besides %llu closes of what was open, "
                "%d workers then, the share %llu at once at most; %d workers once the walk ended\n",
                static_cast<unsigned long long>(others), static_cast<unsigned long long>(closes), at.workers,
                static_cast<unsigned long long>(share.MostAtOnce()), WorkersOfTheProcess());
    for (int i = 0; i < 10; ++i) {
        CancelRestoreAfter(600, share, at);
        main.Button4Click();
    }
    QElapsedTimer clock;
    clock.start();
    main.Button4Click();
    const qint64 took = clock.elapsed();
    std::printf("after 10 cancels: the restore %.2f s (%.2f x one with no cancel before it), "
                "%d walk threads left\n",
                took / 1000.0, took / double(restoreTook), main.Walks().Running());
}

// The window's walks on one worker each.
GatheringCalls OneWorker()
{
    auto one = [](const quorvel::WalkOptions& options) {
        quorvel::WalkOptions serial = options;
        serial.jobs = 1;
        return serial;
    };
    GatheringCalls calls;
    calls.StreamUserFolders = [one](std::string& dir, const quorvel::WalkCallbacks& callbacks,
                                    const quorvel::WalkOptions& options) {
        return quorvel::StreamUserFolders(dir, callbacks, one(options));
    };
    calls.StreamBackupSettings = [one](const std::string& dir, const std::vector<std::string>& names,
                                       const std::vector<bool>& selected, const quorvel::LineSink& sink,
                                       const quorvel::WalkCallbacks& callbacks, const quorvel::WalkOptions& options) {
        return quorvel::StreamBackupSettings(dir, names, selected, sink, callbacks, one(options));
    };
    return calls;
}

int MeasureShare(const std::string& mount, const std::string& pidFile, const std::string& callsFile,
                 const std::string& cli, bool oneJob)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes: the slow ones take minutes
    std::ifstream pidText(pidFile);
    pid_t share = 0;
    if (!(pidText >> share) || share <= 0) {
        std::fprintf(stderr, "gui_bench: no pid of delay_fs in %s\n", pidFile.c_str());
        return 1;
    }
    ShareCalls calls(callsFile);
    if (!calls.ok()) {
        std::fprintf(stderr, "gui_bench: no calls file of delay_fs at %s\n", callsFile.c_str());
        return 1;
    }
    AlwaysChoose dialogs;
    dialogs.dir = QString::fromStdString(mount);
    TForm1 main{dialogs};
    TForm2 users;
    main.SetUsersConfig(users);
    main.show();
    const std::string quiet = " >/dev/null 2>&1";
    auto scanAndRestore = [&](bool withCli) {
        Handled scan = TimeHandler(calls, [&] { main.Button1Click(); });
        double cliScan = withCli ? SecondsOf(cli + " users '" + mount + "'" + quiet) : 0;
        main.Button3Click();
        Handled restore = TimeHandler(calls, [&] { main.Button4Click(); });
        double cliRestore = withCli ? SecondsOf(cli + " restore '" + mount + "' --all" + quiet) : 0;
        return std::array<std::pair<Handled, double>, 2>{{{scan, cliScan}, {restore, cliRestore}}};
    };
    auto workers = scanAndRestore(true);
    const int listed = main.ListBox1->model()->rowCount();
    std::printf("users %d, lines %d\n", listed, users.Memo1->document()->blockCount());
    PrintHandled("scan", workers[0].first, workers[0].second, calls, listed);
    PrintHandled("restore", workers[1].first, workers[1].second, calls, listed);
    if (oneJob) {
        main.SetGathering(OneWorker());
        auto one = scanAndRestore(false);
        main.SetGathering({});
        std::printf("one worker: scan %.2f s (%.2f x the default), restore %.2f s (%.2f x)\n",
                    one[0].first.took / 1000.0, one[0].first.took / double(workers[0].first.took),
                    one[1].first.took / 1000.0, one[1].first.took / double(workers[1].first.took));
    }

    MeasureCancels(main, calls, workers[1].first.took);

    // The share stops answering in the middle of a restore; Cancel then.
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    QTimer::singleShot(std::chrono::milliseconds(workers[1].first.took / 3), [&] {
        ::kill(share, SIGUSR1);
        QTimer::singleShot(300, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) {
                    cancelledAt = clock.elapsed();
                    dialog->reject();  // as Escape does
                }
        });
    });
    clock.start();
    main.Button4Click();
    const qint64 endedAt = clock.elapsed();
    ::kill(share, SIGUSR2);
    if (cancelledAt < 0)
        std::printf("stalled restore: no progress dialog to cancel\n");
    else
        std::printf("stalled restore: the handler ended %lld ms after Cancel\n",
                    static_cast<long long>(endedAt - cancelledAt));
    while (main.Walks().Running() != 0)  // the walk left behind returns once the share answers
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return 0;
}

}  // namespace

// Runs the event loop until `done`, looking every millisecond.
template <typename Done>
void RunUntil(Done&& done)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    look.start(1);
    loop.exec();
}

// A window shown once before, as the main window is before any chooser
// opens: the process's first window loads its fonts and style.
void ShowAFirstWindow(const QString& dir)
{
    DirectoryChooser first(QFileInfo(dir).path());
    first.show();
    RunUntil([&] { return !first.isReading(); });
    QApplication::processEvents();
}

int MeasureChooser(const std::string& dir)
{
    const QString path = QString::fromStdString(dir);
    ShowAFirstWindow(path);
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = ThreadCpuMilliseconds();
        LongestBlock opening;
        auto chooser = std::make_unique<DirectoryChooser>(path);
        chooser->show();
        RunUntil([&] { return !chooser->isReading(); });
        QApplication::processEvents();  // laid out and painted
        const qint64 shown = clock.elapsed(), openingHeld = opening.Milliseconds();
        const double openingCpu = ThreadCpuMilliseconds() - cpuBefore, openingOwn = opening.OnACoreMilliseconds();
        const int folders = chooser->directoryList()->model()->rowCount() - 1;  // ".." aside

        clock.restart();
        LongestBlock leaving;
        chooser->openDirectory(QFileInfo(path).path());
        RunUntil([&] { return !chooser->isReading(); });
        QApplication::processEvents();
        const qint64 left = clock.elapsed(), leavingHeld = leaving.Milliseconds();

        chooser->openDirectory(path);
        RunUntil([&] { return !chooser->isReading(); });
        clock.restart();
        LongestBlock closing;
        chooser.reset();
        const qint64 closed = clock.elapsed(), closingHeld = closing.Milliseconds();
        std::printf("chooser, %d folders: shown in %lld ms (GUI thread held at most %lld ms, at most %.0f ms on a core, "
                    "busy %.0f ms in all); left in %lld ms (%lld ms); closed in %lld ms (%lld ms)\n",
                    folders, static_cast<long long>(shown), static_cast<long long>(openingHeld), openingOwn, openingCpu,
                    static_cast<long long>(left), static_cast<long long>(leavingHeld),
                    static_cast<long long>(closed), static_cast<long long>(closingHeld));
    }
    return 0;
}

int MeasureChooserOnShare(const std::string& mount, const std::string& pidFile)
{
    std::ifstream pidText(pidFile);
    pid_t share = 0;
    if (!(pidText >> share) || share <= 0) {
        std::fprintf(stderr, "gui_bench: no pid of delay_fs in %s\n", pidFile.c_str());
        return 1;
    }
    const QString dir = QString::fromStdString(mount);
    WalkThreads walks;  // every window's here
    QElapsedTimer clock;
    {
        clock.start();
        LongestBlock block;
        DirectoryChooser chooser(dir, nullptr, ListDirectory, VolumeQuestions::OfTheMachine(), walks);
        chooser.show();
        RunUntil([&] { return !chooser.isReading(); });
        QApplication::processEvents();
        std::printf("chooser on the share, %d folders: shown in %lld ms, GUI thread held at most %lld ms\n",
                    chooser.directoryList()->model()->rowCount(), static_cast<long long>(clock.elapsed()),
                    static_cast<long long>(block.Milliseconds()));
    }
    ::kill(share, SIGUSR1);
    const VolumeQuestions questions = VolumeQuestions::OfTheMachine();
    {
        clock.restart();
        LongestBlock block;
        auto chooser = std::make_unique<DirectoryChooser>(dir, nullptr, ListDirectory, questions, walks);
        chooser->show();
        QApplication::processEvents();
        const qint64 shown = clock.elapsed();
        RunUntil([&] { return chooser->driveList()->count() > 0 && questions.Pending() <= 1; });
        const qint64 drives = clock.elapsed();
        QStringList texts;
        for (int row = 0; row < chooser->driveList()->count(); ++row)
            texts << chooser->driveList()->itemText(row);
        std::printf("share stalled: chooser shown in %lld ms, still reading: %s; every other drive answered in "
                    "%lld ms, %d question(s) pending: %s\n",
                    static_cast<long long>(shown), chooser->isReading() ? "yes" : "no",
                    static_cast<long long>(drives), questions.Pending(), qPrintable(texts.join(QStringLiteral(" | "))));
        chooser->openDirectory(dir);  // as choosing it in the drive list does
        std::printf("share stalled: its drive chosen, the folder list says %s\n",
                    qPrintable(chooser->directoryList()->model()->index(1, 0).data().toString()));
        clock.restart();
        QTest::keyClick(chooser->directoryList(), Qt::Key_Escape);
        chooser.reset();
        std::printf("share stalled: Escape closed the chooser in %lld ms; GUI thread held at most %lld ms\n",
                    static_cast<long long>(clock.elapsed()), static_cast<long long>(block.Milliseconds()));
    }
    {
        QtUserDialogs dialogs(questions, walks);
        TForm1 main{dialogs};
        main.CountWalksIn(walks);
        main.InboxesDir = QFile::encodeName(dir + QStringLiteral("/")).toStdString();
        main.show();
        qint64 opened = -1;
        QTimer::singleShot(0, [&] {
            RunUntil([&] { return QApplication::activeModalWidget() != nullptr; });
            opened = clock.elapsed();
            QApplication::activeModalWidget()->close();
        });
        clock.restart();
        QTest::mouseClick(main.Button1, Qt::LeftButton);
        std::printf("share stalled: the main window's button opened the chooser at the share in %lld ms\n",
                    static_cast<long long>(opened));
    }
    ::kill(share, SIGUSR2);
    RunUntil([&] { return questions.Pending() == 0 && walks.Running() == 0; });
    return 0;
}

int main(int argc, char** argv)
{
    quorvel::PrepareProcessForWalks(quorvel::WalksOfTheProcess::ManyOverADay);  // as the window program
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--memory") == 0)
        return MeasureMemory(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc == 3 && std::strcmp(argv[1], "--fill") == 0)
        return MeasureFill(std::atoi(argv[2]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--soak") == 0)
        return Soak(argv[2], argc == 4 ? std::atoi(argv[3]) : 500);
    if (argc == 3 && std::strcmp(argv[1], "--chooser") == 0)
        return MeasureChooser(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--chooser-share") == 0)
        return MeasureChooserOnShare(argv[2], argv[3]);
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "--share") == 0)
        return MeasureShare(argv[2], argv[3], argv[4], argv[5], argc == 7 && std::strcmp(argv[6], "--one-job") == 0);
    benchmark::Initialize(&argc, argv);
    const bool scattered = argc < 2 || std::strcmp(argv[1], "--no-scattered") != 0;
    const int first = scattered ? 1 : 2;
    if (argc <= first) {
        std::fprintf(stderr, "Usage: gui_bench [--benchmark_...] [--no-scattered] INBOXES...\n");
        return 2;
    }
    std::vector<std::unique_ptr<Gui>> windows;
    for (int i = first; i < argc; ++i) {
        auto& w = *windows.emplace_back(std::make_unique<Gui>(argv[i]));
        std::string users = "/" + std::to_string(w.Rows());
        auto add = [&](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark((name + users).c_str(), fn)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        };
        add("button1_fill", [&w](benchmark::State& s) { FillList(s, w); });
        add("button3_select_all", [&w](benchmark::State& s) { SelectAll(s, w); });
        add("button4_all", [&w](benchmark::State& s) { Restore(s, w, false); });
        if (scattered)
            add("button4_every_other", [&w](benchmark::State& s) { Restore(s, w, true); });
        add("memo1_copy", [&w](benchmark::State& s) { Copy(s, w); });
        add("paste_request", [&w](benchmark::State& s) { PasteRequest(s, w); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
