// What watching the open file adds to opening and saving it: the settled read beside the
// plain one (two looks at the file and a hash of its bytes more), and the check of the
// file on disk that Save and each change report make (a read and a hash of the whole
// file). The files are in the page cache, as they are right after a save or a first open.
// The argument is the number of projects: 20 are 12,220 items, 80 are 48,880, 327 are
// 199,797.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "file_watch.hpp"
#include "hash64.hpp"
#include "models.hpp"
#include "portfolio_generator.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

const fs::path& sample_file(int projects) {
    static std::map<int, fs::path> files;
    fs::path& file = files[projects];
    if (file.empty()) {
        bench::Shape shape;
        shape.projects = projects;
        file = bench::scratch_dir() / ("watch-" + std::to_string(projects) + ".json");
        bench::make_portfolio(shape)->save_to_json(file.string());
    }
    return file;
}

void set_size_counters(benchmark::State& state, const fs::path& file) {
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_open_plain(benchmark::State& state) {
    const fs::path& file = sample_file(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Portfolio::load_from_json(file.string()));
    set_size_counters(state, file);
}

void BM_open_settled(benchmark::State& state) {
    const fs::path& file = sample_file(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(read_portfolio_settled(file.string()));
    set_size_counters(state, file);
}

void BM_check_disk(benchmark::State& state) {
    const fs::path& file = sample_file(static_cast<int>(state.range(0)));
    const FileFingerprint known = fingerprint_file(file);
    for (auto _ : state) {
        if (check_disk(file, known).state != DiskState::same) state.SkipWithError("the file changed");
    }
    set_size_counters(state, file);
}

void BM_hash64(benchmark::State& state) {
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(hash64(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(20)->Arg(80)->Arg(327)->Unit(benchmark::kMillisecond); }

}  // namespace

BENCHMARK(BM_open_plain)->Apply(sizes);
BENCHMARK(BM_open_settled)->Apply(sizes);
BENCHMARK(BM_check_disk)->Apply(sizes);
BENCHMARK(BM_hash64)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(bench::scratch_dir(), ec);
    return 0;
}
