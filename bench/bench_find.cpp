// Find at 12,220 and 199,797 items (the argument is the number of projects of 10 work
// packages of 10 tasks of 5 activities): a keystroke must stay within one frame. Also
// what the index costs to build and to hold, what it adds to a command, and the moves
// under another parent with the list of parents a "Move to" choice shows.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for
// medians; the load average at the start is in the context printed first.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "board_commands.hpp"
#include "find_index.hpp"
#include "move_commands.hpp"
#include "portfolio_generator.hpp"
#include "session.hpp"
#include "structure.hpp"

using namespace tallyloom;

namespace {

struct Plan {
    std::unique_ptr<Session> session;
    std::unique_ptr<FindIndex> index;
};

// One session with its index per size, shared by the cases; each case leaves it as it
// found it.
Plan& shared_plan(const benchmark::State& state) {
    static std::map<long, Plan> cache;
    Plan& plan = cache[static_cast<long>(state.range(0))];
    if (!plan.session) {
        bench::Shape shape;
        shape.projects = static_cast<int>(state.range(0));
        plan.session = std::make_unique<Session>(bench::make_portfolio(shape));
        plan.index = std::make_unique<FindIndex>(*plan.session);
    }
    return plan;
}

BaseItem& middle_activity(Session& s) {
    Portfolio& p = s.portfolio();
    BaseItem& project = *p.projects[p.projects.size() / 2];
    BaseItem& wp = *(*project.child_list())[5];
    BaseItem& task = *(*wp.child_list())[5];
    return *(*task.child_list())[2];
}

void finish(benchmark::State& state, const FindResult* last = nullptr) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    if (last != nullptr) {
        state.counters["matches"] = static_cast<double>(last->count());
        state.counters["rows"] = static_cast<double>(last->rows.size());
    }
}

// Queries typed from nothing (no earlier search to narrow from): what the first
// keystroke, a pasted text or a changed filter costs.
const FindQuery& fresh_query(int which) {
    static const FindQuery queries[] = {
        FindQuery{"e"},         // every item
        FindQuery{"café"},      // in three descriptions of four, typed with the accent
        FindQuery{"task 7"},    // titles
        FindQuery{"person 5"},  // responsibles
        FindQuery{"zzz"},       // nothing
        FindQuery{"", true},    // overdue only
        FindQuery{"notes", false, std::string("Person 3"), true},  // a word, one person, open items
    };
    return queries[which];
}

void BM_find_fresh(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    const FindQuery& query = fresh_query(static_cast<int>(state.range(1)));
    const FindQuery other{"\xe2\x80\xa6"};  // found nowhere, and never narrowed from
    FindResult last;
    for (auto _ : state) {
        state.PauseTiming();
        plan.index->find(other);
        state.ResumeTiming();
        last = plan.index->find(query);
        benchmark::DoNotOptimize(last.rows.data());
    }
    finish(state, &last);
}

// Typing "activity 3" one key at a time: each keystroke narrows the one before.
void BM_find_typing(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    const std::string typed = "activity 3";
    const auto keys = static_cast<std::size_t>(state.range(1));
    FindResult last;
    for (auto _ : state) {
        state.PauseTiming();
        plan.index->find(FindQuery{"\xe2\x80\xa6"});
        for (std::size_t k = 1; k < keys; ++k) plan.index->find(FindQuery{typed.substr(0, k)});
        state.ResumeTiming();
        last = plan.index->find(FindQuery{typed.substr(0, keys)});
        benchmark::DoNotOptimize(last.rows.data());
    }
    state.SetLabel("\"" + typed.substr(0, keys) + "\"");
    finish(state, &last);
}

void BM_find_build_index(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    for (auto _ : state) {
        FindIndex index(*plan.session);
        benchmark::DoNotOptimize(index.size());
    }
    state.counters["index_bytes_per_item"] =
        static_cast<double>(plan.index->memory_bytes()) / static_cast<double>(plan.index->size());
    finish(state);
}

// The heap an index takes, measured by the allocator, per item.
void BM_find_index_heap(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        auto index = std::make_unique<FindIndex>(*plan.session);
        const std::size_t after = mallinfo2().uordblks;
        state.counters["heap_bytes_per_item"] =
            static_cast<double>(after - before) / static_cast<double>(index->size());
    }
    finish(state);
}

// A command with and without the index following it.
void BM_find_move_status(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    Session& s = *plan.session;
    if (state.range(1) == 0) plan.index.reset();
    const ItemId id = middle_activity(s).id();
    for (auto _ : state)
        benchmark::DoNotOptimize(move_status(s, id, s.find_item(id)->status == 2 ? -1 : 1));
    s.history().clear();
    if (!plan.index) plan.index = std::make_unique<FindIndex>(s);
    state.SetLabel(state.range(1) ? "with index" : "without index");
    finish(state);
}

// An activity to the next task and back (two commands), with and without the index.
void BM_move_to_parent_and_back(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    Session& s = *plan.session;
    if (state.range(1) == 0) plan.index.reset();
    BaseItem& activity = middle_activity(s);
    const ItemId id = activity.id();
    BaseItem& task = static_cast<BaseItem&>(*activity.parent());
    const ItemId home = task.id();
    const ItemId away = (*static_cast<BaseItem*>(task.parent())
                              ->child_list())[static_cast<std::size_t>(task.row()) + 1]
                            ->id();
    for (auto _ : state) {
        benchmark::DoNotOptimize(move_to_parent(s, id, away));
        benchmark::DoNotOptimize(move_to_parent(s, id, home));
    }
    s.history().clear();
    if (!plan.index) plan.index = std::make_unique<FindIndex>(s);
    state.SetLabel(state.range(1) ? "with index" : "without index");
    finish(state);
}

// The choices for an activity: every task of the plan.
void BM_valid_parents_of_an_activity(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    const ItemId id = middle_activity(*plan.session).id();
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<ParentChoice> choices = valid_parents(*plan.session, id);
        count = choices.size();
        benchmark::DoNotOptimize(choices.data());
    }
    state.counters["choices"] = static_cast<double>(count);
    finish(state);
}

void BM_find_responsible_people(benchmark::State& state) {
    Plan& plan = shared_plan(state);
    for (auto _ : state) benchmark::DoNotOptimize(plan.index->responsible_people());
    finish(state);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

BENCHMARK(BM_find_fresh)
    ->ArgsProduct({{20, 327}, {0, 1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_typing)
    ->ArgsProduct({{20, 327}, {1, 2, 5, 8, 10}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_build_index)->Arg(20)->Arg(327)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_index_heap)->Arg(20)->Arg(327)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_move_status)->ArgsProduct({{20, 327}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_move_to_parent_and_back)
    ->ArgsProduct({{20, 327}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_valid_parents_of_an_activity)->Arg(20)->Arg(327)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_responsible_people)->Arg(20)->Arg(327)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::AddCustomContext("load_average", load_average());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "load_average at the end: %s\n", load_average().c_str());
    benchmark::Shutdown();
    return 0;
}
