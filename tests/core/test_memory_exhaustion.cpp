// Running out of memory while a file is read must fail the read cleanly instead of ending
// the program, and files too large to be of use are refused before they are read. This executable replaces the global allocator with one that can be given a
// budget: once it is spent, every further request fails until memory is freed again, as
// when the process has reached its address-space limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "file_io.hpp"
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

// ---- files judged before they are read --------------------------------------------------

constexpr std::size_t kSmall = 256 * 1024;  // far less than any of the files below

TEST(FileLimits, ASettingsFileBeyondItsLimitIsNotReadAtAll) {
    TempDir dir;
    const SettingsStore store("Tallyloom", dir.path() / "settings.json");
    const std::string valid = R"({"language": "de", "font_size": 14})";
    const std::vector<std::string> codes = {"en", "de"};
    UserSettings loaded;
    write_file(store.path, valid + std::string(MAX_SETTINGS_FILE_BYTES - valid.size(), ' '));
    loaded = store.load("en", 11, codes);
    EXPECT_EQ(loaded, (UserSettings{"de", 14})) << "a file at the limit is read";
    write_file(store.path, valid + std::string(MAX_SETTINGS_FILE_BYTES - valid.size() + 1, ' '));
    with_budget(SIZE_MAX / 2, [&] { loaded = store.load("en", 11, codes); });
    EXPECT_EQ(loaded, (UserSettings{"en", 11}));
    EXPECT_LT(g_peak_used, kSmall);
}

TEST(FileLimits, AFileThatDoesNotStartAsAnObjectIsRefusedAfterItsFirstBytes) {
    TempDir dir;
    const fs::path zeros = dir.path() / "zeros.json";
    const fs::path array = dir.path() / "array.json";
    const fs::path spaced = dir.path() / "spaced.json";
    write_file(zeros, std::string(std::size_t{8} << 20, '\0'));
    write_file(array, " \n\t[" + std::string(std::size_t{8} << 20, ' ') + "]");
    write_file(spaced, std::string(5000, ' ') + R"({"name": "Spaced"})");

    // Reading these in full would take more memory than the budget.
    const std::type_info* zeros_error = nullptr;
    std::string array_error;
    with_budget(kSmall, [&] {
        try {
            Portfolio::load_from_json(zeros.string());
        } catch (const std::exception& e) {
            zeros_error = &typeid(e);
        }
        try {
            Portfolio::load_from_json(array.string());
        } catch (const PortfolioFormatError& e) {
            array_error = e.what();
        }
    });
    ASSERT_NE(zeros_error, nullptr);
    EXPECT_EQ(*zeros_error, typeid(TextDecodeError)) << zeros_error->name();
    EXPECT_EQ(array_error, "Portfolio must be an object");
    EXPECT_EQ(Portfolio::load_from_json(spaced.string())->name, "Spaced");

    const RecoveryStore recovery(dir.path(), zeros);
    std::optional<RecoverySnapshot> snapshot;
    with_budget(SIZE_MAX / 2, [&] { snapshot = recovery.load(); });
    EXPECT_FALSE(snapshot);
    EXPECT_LT(g_peak_used, kSmall);
}

TEST(FileLimits, AFileLargerThanTheMemoryAvailableFailsAtOnce) {
    const std::optional<std::uint64_t> available = available_memory();
    ASSERT_TRUE(available);
    TempDir dir;
    // A sparse file: as large as that on paper, and nothing on the disk.
    const fs::path file = dir.path() / "huge.json";
    write_file(file, R"({"name": "Huge", "projects": [)");
    std::error_code ec;
    fs::resize_file(file, *available + (std::uint64_t{1} << 30), ec);
    if (ec) GTEST_SKIP() << "no sparse file of that size here: " << ec.message();

    // In a child whose address space is limited, so that a read that is tried after all
    // fails at once instead of filling the machine's memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        int status = 0;
        try {
            // Beyond the file size limit as well: here the memory is what is judged.
            Portfolio::load_from_json(file.string(), {.max_file_bytes = UINT64_MAX});
            status = 1;
        } catch (const fs::filesystem_error& e) {
            const bool judged = e.code() == std::errc::not_enough_memory &&
                                std::string(e.what()).find("larger than the memory available") != std::string::npos;
            if (!judged) status = 2;
        } catch (...) {
            status = 3;
        }
        if (RecoveryStore(dir.path(), file).load()) status = 4;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: failed otherwise, 3: another error, 4: recovery read";
}

}  // namespace
}  // namespace tallyloom
