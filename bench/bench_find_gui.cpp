// Find through the real main window on Qt's offscreen platform, at 12,220 and 199,797 items
// (the argument is the number of projects of 10 work packages of 10 tasks of 5
// activities): each timed step is one keystroke in the search field (or a quick filter,
// or Esc) with the tree and the board (or the timeline) filtered, laid out and painted. A
// keystroke has to stay within one frame.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians;
// the load average at the start is in the context printed first.
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <string>

#include "find_bar.hpp"
#include "gui_bench_window.hpp"

using namespace tallyloom;

namespace {

struct Window : bench::ShownWindow {
    explicit Window(int projects) : ShownWindow(projects, std::make_shared<bench::QuietDialogs>()) {
        // As the search field taking the focus (Ctrl+F) does; timed in BM_find_gui_open.
        gui->find_bar().prepare();
        settle();
    }
};

// One window per size, kept for every benchmark of that size; it goes before the
// application does.
std::unique_ptr<Window> window;

Window& window_for(int projects) {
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
    bench::StepTimes times;
    for (auto _ : state) {
        times.time(state, [&] {
            step();
            w.settle();
        });
        matches = std::max(matches, w.gui->find_bar().result().count());
        rows = std::max(rows, w.gui->find_bar().result().rows.size());
    }
    times.report(state);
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

// The same two with the timeline in the board's place, focused on the portfolio: it shows
// the search's rows too.
void BM_find_gui_typing_on_timeline(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    w.gui->show_timeline();
    w.settle();
    BM_find_gui_typing(state);
    w.gui->show_board();
    w.settle();
}

void BM_find_gui_everything_on_timeline(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    w.gui->show_timeline();
    w.settle();
    BM_find_gui_everything_and_back(state);
    w.gui->show_board();
    w.settle();
}

// Typing that hides the focused node and Backspace that shows it again, on the timeline:
// the focus goes from a task to the portfolio standing in for it and back on every
// keystroke, and the timeline sees each search against the dates below its new focus.
void BM_find_gui_hiding_focus_on_timeline(benchmark::State& state) {
    Window& w = window_for(static_cast<int>(state.range(0)));
    w.gui->show_timeline();
    const Node& task = *w.gui->portfolio().projects.front()->child_list()->front()->child_list()->front();
    w.gui->select_tree_object(&task);
    w.gui->find_bar().prepare();  // the search field takes the focus
    w.settle();
    // "task" finds the task itself; "taskz" nothing, so the portfolio stands in for it.
    static const char* const kSteps[] = {"task", "taskz"};
    std::size_t at = 0;
    time_steps(state, w, [&] {
        w.gui->find_bar().field()->setText(QString::fromLatin1(kSteps[at]));
        at = (at + 1) % std::size(kSteps);
    });
    w.gui->find_bar().clear();
    w.gui->show_board();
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

// What Ctrl+F costs the first time in a newly opened plan: the find index made and the
// room for the results, before the first keystroke.
void BM_find_gui_open(benchmark::State& state) {
    bench::StepTimes times;
    for (auto _ : state) {
        window.reset();
        bench::ShownWindow w(static_cast<int>(state.range(0)), std::make_shared<bench::QuietDialogs>());
        times.time(state, [&] {
            w.gui->find_bar().focus_field();
            w.gui->find_bar().prepare();
            w.settle();
        });
    }
    times.report(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);
}

void BM_reference_sort(benchmark::State& state) { bench::reference_sort(state); }

}  // namespace

BENCHMARK(BM_reference_sort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_find_gui_typing)->Apply(sizes);
BENCHMARK(BM_find_gui_everything_and_back)->Apply(sizes);
BENCHMARK(BM_find_gui_quick_filter)->Apply(sizes);
BENCHMARK(BM_find_gui_typing_on_timeline)->Apply(sizes);
BENCHMARK(BM_find_gui_everything_on_timeline)->Apply(sizes);
BENCHMARK(BM_find_gui_hiding_focus_on_timeline)->Apply(sizes);
BENCHMARK(BM_find_gui_open)->Arg(20)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv, [] { window.reset(); });
}
