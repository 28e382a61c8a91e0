// The windows at scale, offscreen: filling the user list, selecting all, and
// the restore with a full and with a scattered selection.
//   gui_bench [--benchmark_...] INBOXES...
// Or one restore of every user of one Inboxes in a fresh process: its peak
// memory beside the text it shows, and the longest time the window went
// without looking at its events.
//   gui_bench --memory INBOXES
// Or the windows on a slow share (an Inboxes mounted through delay_fs, whose
// pid is in PID_FILE and its count of calls in CALLS_FILE): the longest time
// the GUI thread goes without its events during the scan and the restore,
// their times against the command line CLI, against the share's own floor
// for the calls they made (calls x delay / calls answered at once) and,
// with --one-job too, against one worker; and the time from Cancel to the
// handler's end while the share is stalled.
//   gui_bench --share MOUNT PID_FILE CALLS_FILE CLI [--one-job]
#include "Unit1.h"
#include "Unit2.h"
#include "background_walk.h"
#include "user_dialogs.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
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

double PeakMiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// The longest stretch between two looks at the event queue while it lives,
// the start and the end of its life included.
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

private:
    void Look()
    {
        longest_ = std::max(longest_, clock_.restart());
    }

    QElapsedTimer clock_;
    qint64 longest_ = 0;
    QMetaObject::Connection connection_;
};

int MeasureMemory(const std::string& dir)
{
    Gui w(dir);
    w.main.Button3Click();
    QApplication::processEvents();
    const double resting = PeakMiB();
    QElapsedTimer clock;
    clock.start();
    qint64 blocked = 0;
    {
        LongestBlock block;
        w.main.Button4Click();
        blocked = block.Milliseconds();
    }
    const qint64 restore = clock.elapsed();
    QApplication::processEvents();  // laid out and painted
    const double peak = PeakMiB();
    const double utf16 = 2.0 * w.users.Memo1->document()->characterCount() / (1024 * 1024);
    std::printf("users %d, lines %d: text %.1f MiB as UTF-16\n", w.Rows(), w.users.Memo1->document()->blockCount(),
                utf16);
    std::printf("peak memory: %.1f MiB resting after the scan, %.1f MiB after the restore (+%.1f MiB, %.2f x the text)\n",
                resting, peak, peak - resting, (peak - resting) / utf16);
    std::printf("restore %lld ms; longest time without a look at the events %lld ms\n",
                static_cast<long long>(restore), static_cast<long long>(blocked));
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
    std::uint64_t Count() const
    {
        std::uint64_t calls = 0;
        return ::pread(fd_, &calls, sizeof calls, sizeof header_) == sizeof calls ? calls : 0;
    }
    // The least time the share takes to answer `calls`, as many at once as it can.
    double FloorSeconds(std::uint64_t calls) const
    {
        return static_cast<double>(calls) * static_cast<double>(header_[0]) / 1e6 / static_cast<double>(header_[1]);
    }
    std::uint64_t MostAtOnce() const { return header_[1]; }

private:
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

double SecondsOf(const std::string& command)
{
    QElapsedTimer clock;
    clock.start();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "gui_bench: '%s' failed\n", command.c_str());
    return static_cast<double>(clock.elapsed()) / 1000;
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

// The window's walks on one worker each.
GatheringCalls OneWorker()
{
    auto one = [](const quorvel::WalkCallbacks& callbacks) {
        quorvel::WalkCallbacks serial = callbacks;
        serial.jobs = 1;
        return serial;
    };
    GatheringCalls calls;
    calls.ScanUserFolders = [one](std::string& dir, const quorvel::WalkCallbacks& callbacks) {
        return quorvel::ScanUserFolders(dir, one(callbacks));
    };
    calls.StreamBackupSettings = [one](const std::string& dir, const std::vector<std::string>& names,
                                       const std::vector<bool>& selected, const quorvel::LineSink& sink,
                                       const quorvel::WalkCallbacks& callbacks) {
        return quorvel::StreamBackupSettings(dir, names, selected, sink, one(callbacks));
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
    while (BackgroundWork::ThreadsRunning() != 0)  // the walk left behind returns once the share answers
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0)
        return MeasureMemory(argv[2]);
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "--share") == 0)
        return MeasureShare(argv[2], argv[3], argv[4], argv[5], argc == 7 && std::strcmp(argv[6], "--one-job") == 0);
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: gui_bench [--benchmark_...] INBOXES...\n");
        return 2;
    }
    std::vector<std::unique_ptr<Gui>> windows;
    for (int i = 1; i < argc; ++i) {
        auto& w = *windows.emplace_back(std::make_unique<Gui>(argv[i]));
        std::string users = "/" + std::to_string(w.Rows());
        auto add = [&](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark((name + users).c_str(), fn)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        };
        add("button1_fill", [&w](benchmark::State& s) { FillList(s, w); });
        add("button3_select_all", [&w](benchmark::State& s) { SelectAll(s, w); });
        add("button4_all", [&w](benchmark::State& s) { Restore(s, w, false); });
        add("button4_every_other", [&w](benchmark::State& s) { Restore(s, w, true); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
