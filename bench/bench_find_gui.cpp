// Find through the real main window on Qt's offscreen platform, at 12,220 and 199,797 items
// (the argument is the number of projects of 10 work packages of 10 tasks of 5
// activities): each timed step is one keystroke in the search field (or a quick filter,
// or Esc) with the tree and the board filtered, laid out and painted. A keystroke has to
// stay within one frame.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians;
// the load average at the start is in the context printed first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "find_bar.hpp"
#include "kanban_gui.hpp"
#include "portfolio_generator.hpp"

using namespace tallyloom;

namespace {

class QuietDialogs : public DialogService {
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

struct Window {
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppState> state;
    std::unique_ptr<KanbanGUI> gui;

    explicit Window(int projects) {
        bench::Shape shape;
        shape.projects = projects;
        window = std::make_unique<QMainWindow>();
        state = std::make_unique<AppState>(bench::make_portfolio(shape));
        gui = std::make_unique<KanbanGUI>(window.get(), *state, std::make_shared<QuietDialogs>());
        window->resize(1200, 800);
        window->show();
        settle();
        // The index is made at the first search: made here, so that it is not timed.
        gui->find_bar().refresh_people();
    }
    ~Window() {
        gui.reset();
        window.reset();
    }
    void settle() {
        QApplication::processEvents();
        window->repaint();
    }
};

// One window per size, kept for every benchmark of that size.
Window& window_for(int projects) {
    static std::unique_ptr<Window> window;
    static int size = 0;
    if (!window || size != projects) {
        window.reset();
        window = std::make_unique<Window>(projects);
        size = projects;
    }
    return *window;
}

// Counts the largest search of the run: its found items and the tree's rows.
template <typename Step>
void time_steps(benchmark::State& state, Window& w, Step step) {
    std::size_t matches = 0, rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        w.settle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        matches = std::max(matches, w.gui->find_bar().result().count());
        rows = std::max(rows, w.gui->find_bar().result().rows.size());
    }
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    state.counters["most_matches"] = static_cast<double>(matches);
    state.counters["most_rows"] = static_cast<double>(rows);
}

// "person 5" typed a letter at a time, then Esc; every step timed, the clear included.
void BM_find_gui_typing(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    static const char* const kSteps[] = {"p", "pe", "per", "pers", "perso", "person", "person ", "person 5", ""};
    std::size_t at = 0;
    time_steps(state, w, [&] {
        w.gui->find_bar().field()->setText(QString::fromLatin1(kSteps[at]));
        at = (at + 1) % std::size(kSteps);
    });
    w.gui->find_bar().clear();
    w.settle();
}

// The first keystroke of a search that finds everything ("e"), then Esc: the widest tree.
void BM_find_gui_everything_and_back(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    bool on = false;
    time_steps(state, w, [&] {
        on = !on;
        w.gui->find_bar().field()->setText(on ? "e" : "");
    });
    w.gui->find_bar().clear();
    w.settle();
}

// A keystroke that finds nothing, and the quick filter "overdue only" switched on and off.
void BM_find_gui_quick_filter(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    QCheckBox* overdue = w.gui->find_bar().overdue_box();
    time_steps(state, w, [&] { overdue->setChecked(!overdue->isChecked()); });
    w.gui->find_bar().clear();
    w.settle();
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

BENCHMARK(BM_find_gui_typing)->Apply(sizes);
BENCHMARK(BM_find_gui_everything_and_back)->Apply(sizes);
BENCHMARK(BM_find_gui_quick_filter)->Apply(sizes);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("load_average", load_average());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
