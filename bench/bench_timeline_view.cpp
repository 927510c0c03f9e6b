// The timeline in the real main window on Qt's offscreen platform, at 12,220 and 199,797
// items, focused on the portfolio with every branch the tree opens: one scroll step, one
// zoom step and a command's effect on the timeline, each with the paint it leaves behind.
// A paint draws the rows and the days in view only, so these must not grow with the plan.
// Reported: the medians of the timed steps, wall and main-thread CPU; the load average
// at the start is in the context printed first.
#include <QScrollBar>
#include <memory>

#include "gui_bench_window.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

using namespace tallyloom;

namespace {

// The shown window with the timeline in the board's place, focused on the portfolio.
struct TimelineWindow : bench::ShownWindow {
    explicit TimelineWindow(int projects)
        : ShownWindow(projects, std::make_shared<bench::QuietDialogs>(), {1920, 1080}) {
        gui->show_timeline();
        settle();
    }
    TimelineView& view() { return *gui->timeline(); }
    void settle() {
        QApplication::processEvents();
        gui->timeline()->viewport()->repaint();
    }
};

// One window per size at a time; it goes before the application does.
std::unique_ptr<TimelineWindow> window;

TimelineWindow& shared(const benchmark::State& state) {
    static long size = -1;
    if (size != state.range(0)) {
        window.reset();
        window = std::make_unique<TimelineWindow>(static_cast<int>(state.range(0)));
        size = state.range(0);
    }
    return *window;
}

template <typename Step>
void timed(benchmark::State& state, TimelineWindow& w, Step step) {
    bench::StepTimes times;
    for (auto _ : state) {
        w.gui->wait_for_recovery_writes();
        times.time(state, [&] {
            step();
            w.settle();
        });
    }
    times.report(state);
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    state.counters["rows"] = static_cast<double>(w.gui->timeline()->rows().size());
}

// A page down in the middle of the rows, then back up.
void BM_timeline_scroll(benchmark::State& state) {
    TimelineWindow& w = shared(state);
    QScrollBar* bar = w.view().verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    bool down = true;
    timed(state, w, [&] {
        bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
        down = !down;
    });
}

// One zoom level in and out again, about the middle.
void BM_timeline_zoom(benchmark::State& state) {
    TimelineWindow& w = shared(state);
    w.view().set_zoom(TimelineZoom::Weeks);
    bool in = true;
    timed(state, w, [&] {
        w.view().zoom_by(in ? -1 : +1);
        in = !in;
    });
}

// A card in the middle of the rows moved one column right and back: the command, the
// timeline following it (its row in view) and the paint.
void BM_timeline_command(benchmark::State& state) {
    TimelineWindow& w = shared(state);
    w.gui->select_tree_object(&w.gui->portfolio());
    w.settle();
    // An activity whose row is in the middle of the rows (activities have no sub-items,
    // so their status is their own to move).
    const TimelineRows& rows = w.view().rows();
    std::size_t row = rows.size() / 2;
    while (row < rows.size() && rows.item(row).kind() != NodeKind::Activity) ++row;
    if (row == rows.size()) {
        state.SkipWithError("no activity in view");
        return;
    }
    BaseItem* item = w.gui->session().find_item(rows.item(row).id());
    bool right = true;
    timed(state, w, [&] {
        w.view().select(item->id());
        if (w.gui->session().history().undo_size() > 20) w.gui->clear_history();
        if (right) w.gui->move_right(); else w.gui->move_left();
        right = !right;
    });
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
}

void BM_reference_sort(benchmark::State& state) { bench::reference_sort(state); }

}  // namespace

BENCHMARK(BM_reference_sort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_timeline_scroll)->Apply(sizes);
BENCHMARK(BM_timeline_zoom)->Apply(sizes);
BENCHMARK(BM_timeline_command)->Apply(sizes);

int main(int argc, char** argv) {
    return bench::run_gui_benchmarks(argc, argv, [] { window.reset(); });
}
