/*
 * Builds a portfolio nested as projects, work packages, tasks and activities to the breadth a
 * Shape gives, with every field derived from one running serial number so that runs repeat
 * exactly. Also gives a scratch folder under /tmp that lives for the program.
 */
#pragma once
// Builds large, valid, already consistent portfolios for the benchmarks: every level
// filled to the given breadth, with a realistic mix of statuses, dates and texts.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "hierarchy.hpp"
#include "models.hpp"

namespace tallyloom::bench {

struct Shape {
    int projects = 20;
    int work_packages = 10;  // per project
    int tasks = 10;          // per work package
    int activities = 5;      // per task

    // Counts items at every level. The defaults give 20 + 200 + 2000 + 10000 = 12220, and long
    // long keeps the products from overflowing int.
    long long items() const {
        const long long p = projects, w = p * work_packages, t = w * tasks, a = t * activities;
        return p + w + t + a;
    }
};

// A fresh folder under /tmp for the files a benchmark writes, made once per program.
inline const std::filesystem::path& scratch_dir() {
    // The static is set up once, on first call. mkdtemp fills in the XXXXXX of the buffer itself,
    // and a failure aborts.
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/tallyloom-bench-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

// Serial 13 gives "2024-02-14 13:13". The day never passes 28, so every month is valid.
inline std::string stamp(int serial) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-%02d-%02d %02d:%02d", 1 + serial % 12, 1 + serial % 28,
                  serial % 24, serial % 60);
    return buf;
}

inline ItemFields fields(const std::string& title, int serial) {
    ItemFields f;
    f.title = title;
    // Fields vary with the serial: every third item has no responsible person, every fourth no
    // description, and every second gets desired dates.
    f.responsible = serial % 3 == 0 ? "" : "Person " + std::to_string(serial % 17);
    f.description = serial % 4 == 0 ? "" : "Notes for " + title + "\nsecond line with \"quotes\" and caf\xc3\xa9";
    f.creation_date = stamp(serial);
    if (serial % 2 == 0) {
        f.desired_start_date = "2024-01-01 08:00";
        f.desired_end_date = "2024-12-31 17:00";
    }
    return f;
}

inline std::unique_ptr<Portfolio> make_portfolio(const Shape& shape) {
    auto portfolio = std::make_unique<Portfolio>("Benchmark portfolio");
    int serial = 0;
    for (int p = 0; p < shape.projects; ++p) {
        // The serial is raised before each use, so the first item gets 1 and each item a distinct
        // number in walk order.
        auto project = std::make_unique<Project>(fields("Project " + std::to_string(p + 1), ++serial));
        for (int w = 0; w < shape.work_packages; ++w) {
            auto wp = std::make_unique<WorkPackage>(fields("Work package " + std::to_string(w + 1), ++serial));
            for (int t = 0; t < shape.tasks; ++t) {
                auto task = std::make_unique<Task>(fields("Task " + std::to_string(t + 1), ++serial));
                for (int a = 0; a < shape.activities; ++a) {
                    auto act = std::make_unique<Activity>(fields("Activity " + std::to_string(a + 1), ++serial));
                    // The status cycles with serial % 3. Only done activities get an end date, and
                    // only those whose serial is also divisible by 7 are cancelled.
                    act->status = serial % 3;
                    if (act->status != STATUS_TODO) act->actual_start_date = "2024-02-01 09:00";
                    if (act->status == STATUS_DONE) {
                        act->actual_end_date = "2024-03-01 09:00";
                        act->cancelled = serial % 7 == 0;
                    }
                    task->activities.push_back(std::move(act));
                }
                wp->tasks.push_back(std::move(task));
            }
            project->work_packages.push_back(std::move(wp));
        }
        portfolio->projects.push_back(std::move(project));
    }
    // The roll-up runs once, after the whole tree is built.
    portfolio->make_consistent();
    return portfolio;
}

}  // namespace tallyloom::bench
