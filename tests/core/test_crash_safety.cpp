// A save killed at any moment leaves the previous file or the new one, whole. A child
// process saves in a loop, alternating between two contents, and is killed with SIGKILL
// at random moments; after each kill the file must load and be byte for byte one of the
// two versions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "clock.hpp"
#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tallyloom {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::TempDir;

constexpr int kKills = 30;
constexpr auto kTimeLimit = 12s;
// Fewer kills fit into the time on a slow machine or under the sanitizers; every kill
// that happens is checked in full all the same.
constexpr int kMinimumKills = 5;

// A portfolio of about a megabyte, so that a save takes long enough to be cut short.
std::unique_ptr<Portfolio> big_portfolio(const std::string& name) {
    auto p = std::make_unique<Portfolio>(name);
    for (int i = 0; i < 4; ++i) {
        auto project = std::make_unique<Project>(ItemFields{.title = name + " project", .creation_date = "2024-01-01 00:00"});
        for (int w = 0; w < 10; ++w) {
            auto wp = std::make_unique<WorkPackage>(ItemFields{.title = "W", .creation_date = "2024-01-01 00:00"});
            for (int t = 0; t < 10; ++t) {
                auto task = std::make_unique<Task>(ItemFields{.title = "T", .creation_date = "2024-01-01 00:00"});
                for (int a = 0; a < 5; ++a) {
                    task->activities.push_back(std::make_unique<Activity>(ItemFields{
                        .title = name, .description = std::string(200, 'x'), .creation_date = "2024-01-01 00:00"}));
                }
                wp->tasks.push_back(std::move(task));
            }
            project->work_packages.push_back(std::move(wp));
        }
        p->projects.push_back(std::move(project));
    }
    return p;
}

// Forks a child that calls `save(0)`, `save(1)`, `save(0)`, ... until it is killed, and
// kills it after a random pause, again and again. After each kill, `check` judges the file.
// Returns the number of kills.
int kill_saves_repeatedly(const std::function<void(int)>& save, const std::function<void(int kill)>& check) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pause_us(0, 120000);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int kills = 0;
    while (kills < kKills && std::chrono::steady_clock::now() < deadline) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                for (int i = 0;; i ^= 1) save(i);
            } catch (...) {
                ::_exit(3);
            }
        }
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return kills;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSIGNALED(status)) {
            ADD_FAILURE() << "the saving child ended on its own (seed " << seed << ")";
            return kills;
        }
        ++kills;
        check(kills);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "seed " << seed;
            return kills;
        }
    }
    return kills;
}

TEST(CrashSafety, KilledPortfolioSavesLeaveOneWholeVersion) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    const auto a = big_portfolio("A");
    const auto b = big_portfolio("B");
    b->save_to_json(file.string());
    const std::string text_b = read_file(file);
    a->save_to_json(file.string());
    const std::string text_a = read_file(file);
    ASSERT_GT(text_a.size(), 500000u);

    const int kills = kill_saves_repeatedly(
        [&](int i) { (i == 0 ? a : b)->save_to_json(file.string()); },
        [&](int kill) {
            const std::string now = read_file(file);
            ASSERT_TRUE(now == text_a || now == text_b) << "after kill " << kill << ", " << now.size() << " bytes";
            ASSERT_NO_THROW(Portfolio::load_from_json(file.string())) << "after kill " << kill;
        });
    EXPECT_GE(kills, kMinimumKills);

    // What interrupted saves left are hidden temporary files of this file only; once they
    // are an hour old, the next successful save removes them.
    const auto long_ago = fs::file_time_type::clock::now() - 2h;
    for (const std::string& name : folder_names(dir.path())) {
        if (name == "plan.json") continue;
        EXPECT_TRUE(name.starts_with(".plan.json.") && name.ends_with(".tmp")) << name;
        fs::last_write_time(dir.path() / name, long_ago);
    }
    a->save_to_json(file.string());
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"plan.json"});
}

TEST(CrashSafety, KilledRecoveryWritesLeaveOneWholeVersion) {
    set_fixed_now(local_time_point(2024, 5, 2, 10, 0));  // the same "saved_at" in every write
    TempDir dir;
    const RecoveryStore store(dir.path());
    const auto a = big_portfolio("A");
    const auto b = big_portfolio("B");
    store.save(*b, false);
    const std::string text_b = read_file(store.path);
    store.save(*a, true);
    const std::string text_a = read_file(store.path);

    const int kills = kill_saves_repeatedly(
        [&](int i) { store.save(i == 0 ? *a : *b, i == 0); },
        [&](int kill) {
            const std::string now = read_file(store.path);
            ASSERT_TRUE(now == text_a || now == text_b) << "after kill " << kill << ", " << now.size() << " bytes";
            const auto snapshot = store.load();
            ASSERT_TRUE(snapshot) << "after kill " << kill;
            ASSERT_EQ(snapshot->dirty, now == text_a);
        });
    set_fixed_now(std::nullopt);
    EXPECT_GE(kills, kMinimumKills);
}

}  // namespace
}  // namespace tallyloom
