// What the benchmarks of the real main window share: a dialog service that answers
// without showing anything, the shown window around a generated portfolio, step timing in
// wall and main-thread CPU time with medians, a fixed reference workload for ratios
// across runs, and a main() that keeps the run away from the real home folder.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kanban_gui.hpp"
#include "portfolio_generator.hpp"

namespace tallyloom::bench {

// Every question answered with `yes`, every other dialog dismissed unseen.
class QuietDialogs : public DialogService {
public:
    bool yes = true;

    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return yes; }
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

// The shown main window around a generated portfolio of `projects` projects (with none,
// the empty one the program starts with).
struct ShownWindow {
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppState> state;
    std::unique_ptr<KanbanGUI> gui;

    ShownWindow(int projects, std::shared_ptr<DialogService> dialogs, QSize size = {1200, 800}) {
        Shape shape;
        shape.projects = projects;
        window = std::make_unique<QMainWindow>();
        state = std::make_unique<AppState>(projects > 0 ? make_portfolio(shape)
                                                        : std::make_unique<Portfolio>("My Portfolio"));
        gui = std::make_unique<KanbanGUI>(window.get(), *state, std::move(dialogs));
        window->resize(size);
        window->show();
        settle();
    }
    ~ShownWindow() {
        gui.reset();
        window.reset();
    }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    // What the user waits for after a command: pending layouts, then one full paint.
    void settle() {
        QApplication::processEvents();
        window->repaint();
    }
};

// CPU time of the calling thread in seconds: on a busy machine the wall time of a step
// includes the time other processes held the processor, this does not.
inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times steps in wall and main-thread CPU time, hands the wall time to the library as the
// iteration's manual time, and reports both medians (the library reports the mean, which
// one slow step on a busy machine moves far more) and the slowest step's CPU time.
class StepTimes {
public:
    template <typename Step>
    void time(benchmark::State& state, Step&& step) {
        const double cpu_start = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        step();
        const auto end = std::chrono::steady_clock::now();
        cpu_.push_back(thread_cpu_seconds() - cpu_start);
        wall_.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(wall_.back());
    }
    void report(benchmark::State& state) const {
        if (wall_.empty()) return;
        state.counters["median_ms"] = median_of(wall_) * 1e3;
        state.counters["cpu_median_ms"] = median_of(cpu_) * 1e3;
        // The slowest step too: a user notices the one keystroke that misses its frame.
        state.counters["cpu_max_ms"] = *std::max_element(cpu_.begin(), cpu_.end()) * 1e3;
    }

private:
    std::vector<double> wall_, cpu_;
};

// A fixed piece of work (sorting the same million numbers) measured in the same run as
// the commands: dividing a command's time by this one's gives a figure that compares
// across runs on a machine whose speed and load vary.
inline void reference_sort(benchmark::State& state) {
    std::vector<std::uint32_t> numbers(1'000'000);
    std::mt19937 random(12345);
    for (std::uint32_t& n : numbers) n = random();
    StepTimes times;
    for (auto _ : state) {
        std::vector<std::uint32_t> copy = numbers;
        times.time(state, [&] {
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        });
    }
    times.report(state);
}

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Runs the registered benchmarks on the offscreen platform in English, with a home and
// configuration folder of their own; `before_exit` drops what must go before the
// application does.
inline int run_gui_benchmarks(int argc, char** argv, const std::function<void()>& before_exit = {}) {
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
    if (before_exit) before_exit();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tallyloom::bench
