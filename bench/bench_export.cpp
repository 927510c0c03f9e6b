// Cost of the spreadsheet export: the whole portfolio to an XLSX workbook, written to a
// temporary file and renamed into place. The argument is the number of projects; each
// has 10 work packages of 10 tasks of 5 activities, so 20 projects are 12,220 items,
// which must export in at most 1 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "export.hpp"
#include "portfolio_generator.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

void BM_export_portfolio_to_excel(benchmark::State& state) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    const auto portfolio = bench::make_portfolio(shape);
    char tmpl[] = "/tmp/tallyloom-bench-export-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path file = fs::path(tmpl) / "portfolio.xlsx";
    for (auto _ : state) export_portfolio_to_excel(*portfolio, file.string());
    state.counters["items"] = static_cast<double>(shape.items());
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    state.SetComplexityN(shape.items());
    fs::remove_all(tmpl);
}

}  // namespace

BENCHMARK(BM_export_portfolio_to_excel)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
