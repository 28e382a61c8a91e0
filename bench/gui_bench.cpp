// The windows at scale, offscreen: filling the user list, selecting all, and
// the restore with a full and with a scattered selection.
//   gui_bench [--benchmark_...] INBOXES...
#include "Unit1.h"
#include "Unit2.h"
#include "user_dialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelection>
#include <QListView>
#include <QPlainTextEdit>

#include <cstdio>
#include <memory>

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

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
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
