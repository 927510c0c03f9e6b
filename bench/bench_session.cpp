// Cost of single-item commands in the session alone (no window), at three plan sizes:
// a command's cost must follow what it changes, so the times at 12,220, 48,880 and
// 199,797 items should be alike. Also: what one undo step holds, and what the
// recovery writer's copy costs the interface thread after one change.
// The argument is the number of projects of 10 work packages of 10 tasks of 5 activities.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>

#include "board_commands.hpp"
#include "history_commands.hpp"
#include "item_commands.hpp"
#include "portfolio_generator.hpp"
#include "session.hpp"
#include "structure.hpp"

using namespace tallyloom;

namespace {

// One session per size, shared by the cases: each case leaves the plan as it found it.
Session& shared_session(const benchmark::State& state) {
    static std::map<long, std::unique_ptr<Session>> cache;
    auto& slot = cache[static_cast<long>(state.range(0))];
    if (!slot) {
        bench::Shape shape;
        shape.projects = static_cast<int>(state.range(0));
        slot = std::make_unique<Session>(bench::make_portfolio(shape));
    }
    return *slot;
}

// An activity in the middle of the plan.
BaseItem& middle_activity(Session& s) {
    Portfolio& p = s.portfolio();
    BaseItem& project = *p.projects[p.projects.size() / 2];
    BaseItem& wp = *(*project.child_list())[5];
    BaseItem& task = *(*wp.child_list())[5];
    return *(*task.child_list())[2];
}

void finish(benchmark::State& state) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
}

void BM_session_move_and_back(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId id = middle_activity(s).id();
    for (auto _ : state) {
        const int status = s.find_item(id)->status;
        benchmark::DoNotOptimize(move_status(s, id, status == 2 ? -1 : 1));
    }
    s.history().clear();
    finish(state);
}

void BM_session_edit(benchmark::State& state) {
    Session& s = shared_session(state);
    BaseItem& item = middle_activity(s);
    ItemInput input;
    input.title = item.title;
    input.status = item.status;
    input.cancelled = item.cancelled;
    for (auto _ : state) benchmark::DoNotOptimize(edit_item(s, item.id(), input));
    s.history().clear();
    finish(state);
}

void BM_session_add_and_delete(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId task = middle_activity(s).parent() != nullptr ? static_cast<BaseItem*>(middle_activity(s).parent())->id() : 0;
    ItemInput input;
    input.title = "New";
    for (auto _ : state) {
        const CommandResult added = add_item(s, task, input);
        benchmark::DoNotOptimize(delete_item(s, added.select));
    }
    s.history().clear();
    finish(state);
}

void BM_session_reorder_project(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId first = s.portfolio().projects.front()->id();
    for (auto _ : state) {
        const int row = s.find_item(first)->row();
        benchmark::DoNotOptimize(move_among_siblings(s, first, row == 0 ? 1 : -1));
    }
    s.history().clear();
    finish(state);
}

void BM_session_copy_project(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId first = s.portfolio().projects.front()->id();
    for (auto _ : state) {
        const CommandResult copied = copy_item(s, first, "copy");
        state.PauseTiming();
        delete_item(s, copied.select);
        s.history().clear();
        state.ResumeTiming();
    }
    finish(state);
}

void BM_session_undo_redo(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId id = middle_activity(s).id();
    move_status(s, id, s.find_item(id)->status == 2 ? -1 : 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(undo(s));
        benchmark::DoNotOptimize(redo(s));
    }
    s.history().clear();
    finish(state);
}

// The copy the recovery writer gets after one change: only the changed path is new.
void BM_session_recovery_copy_after_a_change(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId id = middle_activity(s).id();
    Structure::freeze(s.portfolio());
    for (auto _ : state) {
        state.PauseTiming();
        move_status(s, id, s.find_item(id)->status == 2 ? -1 : 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Structure::freeze(s.portfolio()));
    }
    s.history().clear();
    finish(state);
}

// Bytes that 100 single-card steps hold, per step.
void BM_session_history_bytes_per_step(benchmark::State& state) {
    Session& s = shared_session(state);
    const ItemId id = middle_activity(s).id();
    for (auto _ : state) {
        s.history().clear();
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 100; ++i) move_status(s, id, s.find_item(id)->status == 2 ? -1 : 1);
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_step"] = static_cast<double>(after - before) / 100.0;
    }
    s.history().clear();
    finish(state);
}

}  // namespace

BENCHMARK(BM_session_move_and_back)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_edit)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_add_and_delete)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_reorder_project)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_copy_project)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_undo_redo)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_recovery_copy_after_a_change)->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_session_history_bytes_per_step)->Arg(20)->Arg(80)->Arg(327)->Iterations(1);

BENCHMARK_MAIN();
