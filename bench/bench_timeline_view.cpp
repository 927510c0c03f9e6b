// The timeline in the real main window on Qt's offscreen platform, at 12,220 and 199,797
// items, focused on the portfolio with every branch the tree opens: one scroll step, one
// zoom step and a command's effect on the timeline, each with the paint it leaves behind.
// A paint draws the rows and the days in view only, so these must not grow with the plan.
// Reported: the median of the timed steps (median_ms); the load average at the start is in
// the context printed first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "kanban_gui.hpp"
#include "portfolio_generator.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

using namespace tallyloom;

namespace {

class QuietDialogs : public DialogService {
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

// The shown window with the timeline in the board's place, focused on the portfolio.
struct TimelineWindow {
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppState> state;
    std::unique_ptr<KanbanGUI> gui;

    explicit TimelineWindow(int projects) {
        bench::Shape shape;
        shape.projects = projects;
        window = std::make_unique<QMainWindow>();
        state = std::make_unique<AppState>(bench::make_portfolio(shape));
        gui = std::make_unique<KanbanGUI>(window.get(), *state, std::make_shared<QuietDialogs>());
        window->resize(1920, 1080);
        window->show();
        gui->show_timeline();
        settle();
    }
    ~TimelineWindow() {
        gui.reset();
        window.reset();
    }
    TimelineView& view() { return *gui->timeline(); }
    void settle() {
        QApplication::processEvents();
        view().viewport()->repaint();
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

void finish(benchmark::State& state, const TimelineWindow& w, std::vector<double> seconds) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    state.counters["rows"] = static_cast<double>(w.gui->timeline()->rows().size());
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    if (n > 0) state.counters["median_ms"] = (n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2) * 1e3;
}

template <typename Step>
void timed(benchmark::State& state, TimelineWindow& w, Step step) {
    std::vector<double> seconds;
    for (auto _ : state) {
        w.gui->wait_for_recovery_writes();
        const auto start = std::chrono::steady_clock::now();
        step();
        w.settle();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(seconds.back());
    }
    finish(state, w, seconds);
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

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

BENCHMARK(BM_timeline_scroll)->Apply(sizes);
BENCHMARK(BM_timeline_zoom)->Apply(sizes);
BENCHMARK(BM_timeline_command)->Apply(sizes);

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
    window.reset();
    benchmark::Shutdown();
    return 0;
}
