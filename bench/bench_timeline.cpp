// Cost of the timeline's geometry at three plan sizes, focused on the portfolio with every
// branch open that the tree opens (all but Done items): what one viewport shows (rows,
// labels, bars, scale) and what a point hits must cost the same at 12,220 and 199,797
// items; a command's effect on the rows follows what it changes. Building the rows for a
// new focus walks what it shows, once, and is measured too.
// The argument is the number of projects of 10 work packages of 10 tasks of 5 activities.
#include <benchmark/benchmark.h>

#include <map>

#include "board_commands.hpp"
#include "hierarchy.hpp"
#include "portfolio_generator.hpp"
#include "session.hpp"
#include "timeline_layout.hpp"
#include "timeline_rows.hpp"

using namespace tallyloom;

namespace {

struct Fixture {
    std::unique_ptr<Session> session;
    std::unique_ptr<TimelineRows> rows;
};

bool open_unless_done(const BaseItem& item) { return item.status != STATUS_DONE; }

// One session per size, its rows focused on the portfolio; each case leaves both as found.
Fixture& shared(const benchmark::State& state) {
    static std::map<long, Fixture> cache;
    Fixture& f = cache[static_cast<long>(state.range(0))];
    if (!f.session) {
        bench::Shape shape;
        shape.projects = static_cast<int>(state.range(0));
        f.session = std::make_unique<Session>(bench::make_portfolio(shape));
        f.rows = std::make_unique<TimelineRows>(*f.session, open_unless_done);
        f.rows->set_focus(&f.session->portfolio());
    }
    return f;
}

const TimelineLayout LAYOUT{.label_width = 260, .header_height = 44, .row_height = 22};
const TimelineMinute NOW = timeline_minute(2024, 6, 1, 12, 0);

// A full-HD window scrolled to the middle of the rows and of the year.
TimelineViewport middle(const TimelineRows& rows, const TimelineScale& scale) {
    return TimelineViewport{scale.x_of(timeline_minute(2024, 3, 1)), rows_height(rows.size(), LAYOUT) / 2, 1920, 1080};
}

void finish(benchmark::State& state, const TimelineRows& rows) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    state.counters["rows"] = static_cast<double>(rows.size());
}

// Everything a paint of one viewport asks for.
void BM_timeline_viewport(benchmark::State& state) {
    Fixture& f = shared(state);
    const TimelineRows& rows = *f.rows;
    const TimelineScale scale(TimelineZoom::Days, timeline_span(rows.date_extent(), NOW, TimelineZoom::Days).from);
    const TimelineViewport viewport = middle(rows, scale);
    for (auto _ : state) {
        const RowRange shown = visible_rows(rows.size(), LAYOUT, viewport);
        for (std::size_t r = shown.first; r < shown.last; ++r) {
            const BaseItem& item = rows.item(r);
            benchmark::DoNotOptimize(rows.depth(r));
            benchmark::DoNotOptimize(rows.label(r));
            benchmark::DoNotOptimize(item.title.size());
            const TimelineBars bars = bars_of(item, NOW);
            benchmark::DoNotOptimize(row_geometry(bars, r, scale, LAYOUT, viewport));
        }
        benchmark::DoNotOptimize(scale_ticks(scale, visible_time(scale, LAYOUT, viewport)));
        benchmark::DoNotOptimize(x_at(scale, LAYOUT, viewport, NOW));
    }
    finish(state, rows);
}

void BM_timeline_hit_test(benchmark::State& state) {
    Fixture& f = shared(state);
    const TimelineScale scale(TimelineZoom::Weeks, timeline_span(f.rows->date_extent(), NOW, TimelineZoom::Weeks).from);
    const TimelineViewport viewport = middle(*f.rows, scale);
    double y = LAYOUT.header_height;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hit_test(*f.rows, scale, LAYOUT, viewport, NOW, 700, y));
        y = y >= viewport.height - 1 ? LAYOUT.header_height : y + 7;
    }
    finish(state, *f.rows);
}

// A new focus on the whole portfolio: the one walk over what the timeline shows.
void BM_timeline_focus_portfolio(benchmark::State& state) {
    Fixture& f = shared(state);
    for (auto _ : state) f.rows->set_focus(&f.session->portfolio());
    finish(state, *f.rows);
}

// An activity in the middle of the plan.
BaseItem& middle_activity(Session& s) {
    Portfolio& p = s.portfolio();
    BaseItem& project = *p.projects[p.projects.size() / 2];
    BaseItem& wp = *(*project.child_list())[5];
    BaseItem& task = *(*wp.child_list())[5];
    return *(*task.child_list())[2];
}

// A card moved and back with the rows following (the session's own work included).
void BM_timeline_follow_move(benchmark::State& state) {
    Fixture& f = shared(state);
    Session& s = *f.session;
    const ItemId id = middle_activity(s).id();
    for (auto _ : state) {
        const int status = s.find_item(id)->status;
        benchmark::DoNotOptimize(move_status(s, id, status == 2 ? -1 : 1));
    }
    s.history().clear();
    finish(state, *f.rows);
}

// A project of 611 items swapped with its neighbour: its rows leave and come back.
void BM_timeline_follow_reorder_project(benchmark::State& state) {
    Fixture& f = shared(state);
    Session& s = *f.session;
    const ItemId id = s.portfolio().projects[s.portfolio().projects.size() / 2]->id();
    for (auto _ : state) {
        const int row = s.find_item(id)->row();
        benchmark::DoNotOptimize(move_among_siblings(s, id, row % 2 == 0 ? 1 : -1));
    }
    s.history().clear();
    finish(state, *f.rows);
}

}  // namespace

BENCHMARK(BM_timeline_viewport)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_hit_test)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_follow_move)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_follow_reorder_project)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_focus_portfolio)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
