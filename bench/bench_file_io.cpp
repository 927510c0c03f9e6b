// Opening and saving a portfolio file, each beside a yardstick measured in the same run:
//
//   load: the first load_from_json in a fresh process, beside Python's json.load of the
//         same file in a fresh process (both timed from inside, so process start-up is
//         left out of both);
//   save: save_to_json, beside writing the same bytes to a new file and forcing them to
//         the device ("fsync_ms"), and beside replacing a file atomically with the same
//         ready-made bytes ("replace_ms": temporary file, fsync, rename, folder sync),
//         which is what a save must do besides checking and writing the text.
//
// The counters give the times in milliseconds and the ratios ("x_python", "x_fsync").
// The argument is the number of projects: 20 are 12,220 items, 80 are 48,880.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "models.hpp"
#include "portfolio_generator.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::scratch_dir;

// The saved file of the generated portfolio with this many projects, made once.
const fs::path& sample_file(int projects) {
    static std::map<int, fs::path> files;
    fs::path& file = files[projects];
    if (file.empty()) {
        bench::Shape shape;
        shape.projects = projects;
        file = scratch_dir() / ("sample-" + std::to_string(projects) + ".json");
        bench::make_portfolio(shape)->save_to_json(file.string());
    }
    return file;
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command that prints one number, the seconds it measured.
double run_timed(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) std::abort();
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (::pclose(pipe) != 0 || seconds < 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::abort();
    }
    return seconds;
}

double python_load_seconds(const fs::path& file) {
    static const std::string script =
        "import json, sys, time\n"
        "t = time.perf_counter()\n"
        "with open(sys.argv[1], encoding='utf-8') as f: data = json.load(f)\n"
        "print(time.perf_counter() - t)\n";
    return run_timed("python3 -c " + quoted(script) + " " + quoted(file.string()));
}

// This program started again with --load-once (see main).
double fresh_load_seconds(const fs::path& file) {
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    return run_timed(quoted(self) + " --load-once " + quoted(file.string()));
}

void BM_load_beside_python(benchmark::State& state) {
    const fs::path& file = sample_file(static_cast<int>(state.range(0)));
    double ours = 0, python = 0;
    for (auto _ : state) {
        const double t = fresh_load_seconds(file);
        python += python_load_seconds(file);
        ours += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1000 * ours / n;
    state.counters["python_ms"] = 1000 * python / n;
    state.counters["x_python"] = ours / python;
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

// Writes `bytes` to a new file, forces them to the device and closes it.
void write_and_fsync(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) std::abort();
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
}

// Each timed step starts from a settled file system (sync, untimed), so that no step
// waits for the writing or freeing that the one before it left behind.
void BM_save_beside_write_and_fsync(benchmark::State& state) {
    const int projects = static_cast<int>(state.range(0));
    const fs::path& sample = sample_file(projects);
    const auto portfolio = Portfolio::load_from_json(sample.string());
    const std::string bytes = read_file_bytes(sample);
    const fs::path target = scratch_dir() / ("save-" + std::to_string(projects) + ".json");
    const fs::path plain = scratch_dir() / ("plain-" + std::to_string(projects) + ".json");
    const fs::path replaced = scratch_dir() / ("replaced-" + std::to_string(projects) + ".json");
    double ours = 0, baseline = 0, replace = 0;
    for (auto _ : state) {
        ::sync();
        auto start = Clock::now();
        portfolio->save_to_json(target.string());
        const double t = seconds_since(start);
        ::sync();
        start = Clock::now();
        write_and_fsync(plain, bytes);
        baseline += seconds_since(start);
        fs::remove(plain);
        ::sync();
        // The floor of an atomic save: the same bytes, ready made, put in place the safe way.
        start = Clock::now();
        write_file_atomically(replaced, bytes);
        replace += seconds_since(start);
        ours += t;
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1000 * ours / n;
    state.counters["fsync_ms"] = 1000 * baseline / n;
    state.counters["replace_ms"] = 1000 * replace / n;
    state.counters["x_fsync"] = ours / baseline;
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(80)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
}

}  // namespace

BENCHMARK(BM_load_beside_python)->Apply(sizes);
BENCHMARK(BM_save_beside_write_and_fsync)->Apply(sizes);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) {
        const auto start = Clock::now();
        const auto portfolio = Portfolio::load_from_json(argv[2]);
        const double t = seconds_since(start);
        benchmark::DoNotOptimize(portfolio.get());
        std::printf("%.9f\n", t);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratch_dir(), ec);
    return 0;
}
