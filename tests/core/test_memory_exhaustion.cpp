// Running out of memory while a file is read must fail the read cleanly instead of ending
// the program. This executable replaces the global allocator with one that can be given a
// budget: once it is spent, every further request fails until memory is freed again, as
// when the process has reached its address-space limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"
#include "settings.hpp"

namespace {

bool g_limited = false;
std::size_t g_budget = 0;     // bytes still available while limited
std::size_t g_peak_used = 0;  // most bytes in use at once while limited
std::size_t g_used = 0;

// Each block starts with a header holding the bytes charged to the budget for it
// (0 for blocks taken while unlimited, which give nothing back when freed).
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t n) {
    std::size_t charged = 0;
    if (g_limited) {
        charged = n + kHeader;
        if (charged > g_budget) throw std::bad_alloc();
        g_budget -= charged;
        g_used += charged;
        if (g_used > g_peak_used) g_peak_used = g_used;
    }
    void* block = std::malloc(n + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = charged;
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - kHeader;
    const std::size_t charged = *static_cast<std::size_t*>(block);
    if (g_limited) {
        g_budget += charged;
        g_used -= charged;
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::TempDir;
using testing::write_file;

// Runs `read` with `budget` bytes; the limit is lifted before anything is checked.
template <class F>
void with_budget(std::size_t budget, F&& read) {
    g_used = 0;
    g_peak_used = 0;
    g_budget = budget;
    g_limited = true;
    struct Lift {
        ~Lift() { g_limited = false; }
    } lift;
    read();
}

// A portfolio with long lists, so that tearing down a partly read document has many
// elements to let go of at once: the library's own teardown would need a large work list.
std::unique_ptr<Portfolio> sample_portfolio() {
    auto p = std::make_unique<Portfolio>("Plan");
    for (int i = 0; i < 2; ++i) {
        auto project = std::make_unique<Project>(ItemFields{.title = "P" + std::to_string(i), .creation_date = "2024-01-01 00:00"});
        for (int w = 0; w < 2; ++w) {
            auto wp = std::make_unique<WorkPackage>(ItemFields{.title = "W", .creation_date = "2024-01-01 00:00"});
            auto task = std::make_unique<Task>(ItemFields{.title = "T", .creation_date = "2024-01-01 00:00"});
            for (int a = 0; a < 400; ++a) {
                task->activities.push_back(std::make_unique<Activity>(
                    ItemFields{.title = "A", .creation_date = "2024-01-01 00:00", .desired_start_date = "2024-02-01 10:00"}));
            }
            wp->tasks.push_back(std::move(task));
            project->work_packages.push_back(std::move(wp));
        }
        p->projects.push_back(std::move(project));
    }
    return p;
}

// The budgets to try: from a few kilobytes to more than one read needs, in small steps.
std::vector<std::size_t> budgets_up_to(std::size_t peak) {
    std::vector<std::size_t> out;
    for (std::size_t b = 4096; b < peak + peak / 10; b += std::max<std::size_t>(peak / 150, 1)) out.push_back(b);
    return out;
}

TEST(MemoryExhaustion, PortfolioReadFailsWithAFileSystemErrorOrSucceeds) {
    TempDir dir;
    const auto original = sample_portfolio();
    const fs::path file = dir.path() / "plan.json";
    original->save_to_json(file.string());
    const Json expected = original->to_dict();

    with_budget(SIZE_MAX / 2, [&] { Portfolio::load_from_json(file.string()); });
    const std::size_t peak = g_peak_used;
    int failed = 0, read = 0;
    for (std::size_t budget : budgets_up_to(peak)) {
        std::unique_ptr<Portfolio> loaded;
        std::error_code error;
        const std::type_info* other = nullptr;
        with_budget(budget, [&] {
            try {
                loaded = Portfolio::load_from_json(file.string());
            } catch (const fs::filesystem_error& e) {
                error = e.code();
            } catch (const std::exception& e) {
                other = &typeid(e);
            }
        });
        ASSERT_EQ(other, nullptr) << budget << ": " << other->name();
        if (loaded) {
            ++read;
            ASSERT_EQ(loaded->to_dict(), expected) << budget;
        } else {
            ++failed;
            ASSERT_EQ(error, std::errc::not_enough_memory) << budget;
        }
    }
    EXPECT_GT(failed, 100);
    EXPECT_GT(read, 0);
}

TEST(MemoryExhaustion, RecoveryLoadGivesNothingOrTheSession) {
    TempDir dir;
    const RecoveryStore store(dir.path());
    store.save(*sample_portfolio(), true);

    with_budget(SIZE_MAX / 2, [&] { store.load(); });
    const std::size_t peak = g_peak_used;
    int failed = 0, read = 0;
    for (std::size_t budget : budgets_up_to(peak)) {
        std::optional<RecoverySnapshot> snapshot;
        with_budget(budget, [&] { snapshot = store.load(); });
        if (snapshot) {
            ++read;
            ASSERT_TRUE(snapshot->dirty);
            ASSERT_EQ(snapshot->portfolio_data["projects"].size(), 2u);
        } else {
            ++failed;
        }
    }
    EXPECT_GT(failed, 100);
    EXPECT_GT(read, 0);
}

TEST(MemoryExhaustion, SettingsLoadFallsBackToTheDefaults) {
    TempDir dir;
    const SettingsStore store("Tallyloom", dir.path() / "settings.json");
    // A long text member makes the file big enough to matter.
    write_file(store.path, "{\"language\": \"de\", \"notes\": [\"" + std::string(20000, 'x') +
                               "\", {\"a\": [1, 2, 3]}], \"font_size\": 14}");
    const std::vector<std::string> codes = {"en", "de"};

    with_budget(SIZE_MAX / 2, [&] { store.load("en", 11, codes); });
    const std::size_t peak = g_peak_used;
    int defaults = 0, read = 0;
    for (std::size_t budget : budgets_up_to(peak)) {
        UserSettings loaded;
        with_budget(budget, [&] { loaded = store.load("en", 11, codes); });
        if (loaded == UserSettings{"de", 14}) {
            ++read;
        } else {
            ++defaults;
            ASSERT_EQ(loaded, (UserSettings{"en", 11})) << budget;
        }
    }
    EXPECT_GT(defaults, 100);
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace tallyloom
