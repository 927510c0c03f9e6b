// Cost of the whole-portfolio operations that run on every save, open, undo step and
// view refresh, at three sizes so that their growth can be read off (expected: linear).
// The argument is the number of projects; each has 10 work packages of 10 tasks of 5
// activities, so 20 projects are 12,220 items.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "hierarchy.hpp"
#include "models.hpp"
#include "portfolio_generator.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

bench::Shape shape_for(const benchmark::State& state) {
    bench::Shape s;
    s.projects = static_cast<int>(state.range(0));
    return s;
}

// One generated portfolio per size, shared by all cases that only read it.
Portfolio& shared_portfolio(const benchmark::State& state) {
    static std::map<long, std::unique_ptr<Portfolio>> cache;
    auto& slot = cache[static_cast<long>(state.range(0))];
    if (!slot) slot = bench::make_portfolio(shape_for(state));
    return *slot;
}

using bench::scratch_dir;

void finish(benchmark::State& state) {
    const auto items = shape_for(state).items();
    state.SetComplexityN(items);
    state.counters["items"] = static_cast<double>(items);
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_load_from_json(benchmark::State& state) {
    const fs::path file = scratch_dir() / ("load-" + std::to_string(state.range(0)) + ".json");
    shared_portfolio(state).save_to_json(file.string());
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    for (auto _ : state) benchmark::DoNotOptimize(Portfolio::load_from_json(file.string()));
    finish(state);
}

void BM_save_to_json(benchmark::State& state) {
    const Portfolio& p = shared_portfolio(state);
    const fs::path file = scratch_dir() / ("save-" + std::to_string(state.range(0)) + ".json");
    for (auto _ : state) p.save_to_json(file.string());
    finish(state);
}

void BM_to_dict(benchmark::State& state) {
    const Portfolio& p = shared_portfolio(state);
    for (auto _ : state) benchmark::DoNotOptimize(p.to_dict());
    finish(state);
}

void BM_from_dict(benchmark::State& state) {
    const Json data = shared_portfolio(state).to_dict();
    for (auto _ : state) benchmark::DoNotOptimize(Portfolio::from_dict(data));
    finish(state);
}

void BM_validate(benchmark::State& state) {
    const Portfolio& p = shared_portfolio(state);
    for (auto _ : state) p.validate();
    finish(state);
}

void BM_make_hierarchy_consistent(benchmark::State& state) {
    Portfolio& p = shared_portfolio(state);
    for (auto _ : state) make_hierarchy_consistent(p);
    finish(state);
}

void BM_walk_portfolio(benchmark::State& state) {
    Portfolio& p = shared_portfolio(state);
    for (auto _ : state) benchmark::DoNotOptimize(walk_portfolio(p));
    finish(state);
}

// The text steps of saving and opening on their own, without the disk.
void BM_dump_portfolio_json(benchmark::State& state) {
    const Json data = shared_portfolio(state).to_dict();
    for (auto _ : state) benchmark::DoNotOptimize(dump_portfolio_json(data));
    finish(state);
}

void BM_parse_json_text(benchmark::State& state) {
    const std::string text = dump_portfolio_json(shared_portfolio(state).to_dict());
    for (auto _ : state) benchmark::DoNotOptimize(parse_json_text(text));
    finish(state);
}

// The same steps as the file does them: the text straight from the items, and the items
// straight from the text.
void BM_portfolio_file_text(benchmark::State& state) {
    const Portfolio& p = shared_portfolio(state);
    for (auto _ : state) benchmark::DoNotOptimize(portfolio_file_text(p));
    finish(state);
}

void BM_read_portfolio_text(benchmark::State& state) {
    const std::string text = portfolio_file_text(shared_portfolio(state));
    for (auto _ : state) benchmark::DoNotOptimize(read_portfolio_text(text));
    finish(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(5)->Arg(20)->Arg(80)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}
// The cheap in-memory passes also at 320 projects (195,520 items): their cost per item
// rises while the tree outgrows the processor caches and then levels off.
void wide_sizes(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->Arg(320);
}

}  // namespace

BENCHMARK(BM_load_from_json)->Apply(sizes);
BENCHMARK(BM_save_to_json)->Apply(sizes);
BENCHMARK(BM_to_dict)->Apply(sizes);
BENCHMARK(BM_from_dict)->Apply(sizes);
BENCHMARK(BM_validate)->Apply(wide_sizes);
BENCHMARK(BM_make_hierarchy_consistent)->Apply(wide_sizes);
BENCHMARK(BM_walk_portfolio)->Apply(wide_sizes);
BENCHMARK(BM_dump_portfolio_json)->Apply(sizes);
BENCHMARK(BM_parse_json_text)->Apply(sizes);
BENCHMARK(BM_portfolio_file_text)->Apply(sizes);
BENCHMARK(BM_read_portfolio_text)->Apply(sizes);

int main(int argc, char** argv) {
    // Keep freed memory in the process instead of handing large blocks back to the
    // kernel after every iteration. Otherwise the larger sizes (a 38 MB file text at 80
    // projects) measure how fast the machine provides fresh pages, which on a virtual
    // machine can cost tens of microseconds per 4 KiB page, not the code under test.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratch_dir(), ec);
    return 0;
}
