// Saving a portfolio safely: through symbolic links, with the folder synced after the
// replace, and without leaving the temporary files of interrupted saves behind for ever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"
#include "settings.hpp"

namespace fs = std::filesystem;

namespace {

// Every folder synced so far, with what the watched file held at that moment.
struct FolderSync {
    fs::path folder;
    std::string watched_content;
};
std::vector<FolderSync> g_folder_syncs;
fs::path g_watched;

}  // namespace

// Stands in for the C library's fsync in this executable, to see which folders a save
// syncs and when; the real call follows.
extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        g_folder_syncs.push_back({n > 0 ? fs::path(std::string(target, static_cast<std::size_t>(n))) : fs::path(),
                                  g_watched.empty() ? std::string() : tallyloom::testing::read_file(g_watched)});
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace tallyloom {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string saved_text(const std::string& name) {
    TempDir dir;
    Portfolio(name).save_to_json((dir.path() / "x.json").string());
    return read_file(dir.path() / "x.json");
}

TEST(SymbolicLinks, SavingThroughALinkReplacesItsFinalTargetAndKeepsTheLink) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path links = dir.path() / "links";
    fs::create_directories(data);
    fs::create_directories(links);
    const fs::path target = data / "plan.json";
    Portfolio("Old").save_to_json(target.string());

    struct Case {
        const char* name;
        fs::path link;
        fs::path points_to;
    };
    const std::vector<Case> cases = {
        {"absolute", links / "absolute.json", target},
        {"relative", links / "relative.json", fs::path("..") / "data" / "plan.json"},
        // A link to a link: the chain is followed to its end.
        {"chain", links / "chain.json", "absolute.json"},
    };
    for (const Case& c : cases) fs::create_symlink(c.points_to, c.link);
    for (const Case& c : cases) {
        Portfolio(c.name).save_to_json(c.link.string());
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(c.link), c.points_to) << c.name;
        EXPECT_EQ(read_file(target), saved_text(c.name)) << c.name;
        EXPECT_EQ(Portfolio::load_from_json(c.link.string())->name, c.name);
    }
    // The temporary files were made beside the target and are gone.
    EXPECT_EQ(folder_names(data), std::vector<std::string>{"plan.json"});
    EXPECT_EQ(folder_names(links), (std::vector<std::string>{"absolute.json", "chain.json", "relative.json"}));
}

TEST(SymbolicLinks, DanglingLinkCreatesItsTargetAndALoopIsRefused) {
    TempDir dir;
    const fs::path link = dir.path() / "plan.json";
    fs::create_symlink("real.json", link);
    Portfolio("New").save_to_json(link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(dir.path() / "real.json"), saved_text("New"));

    const fs::path a = dir.path() / "a.json";
    const fs::path b = dir.path() / "b.json";
    fs::create_symlink("b.json", a);
    fs::create_symlink("a.json", b);
    try {
        Portfolio("Loop").save_to_json(a.string());
        FAIL() << "a loop of links was saved through";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
    EXPECT_TRUE(fs::is_symlink(a));
    EXPECT_TRUE(fs::is_symlink(b));
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"a.json", "b.json", "plan.json", "real.json"}));
}

TEST(SymbolicLinks, SettingsAndRecoveryFilesStayLinkedToo) {
    TempDir dir;
    const fs::path kept = dir.path() / "kept";
    const fs::path config = dir.path() / "config";
    fs::create_directories(kept);
    fs::create_directories(config);
    write_file(kept / "settings.json", "{}");
    write_file(kept / "recovery.json", "{}");
    fs::create_symlink(kept / "settings.json", config / "settings.json");
    fs::create_symlink(kept / "recovery.json", config / "recovery.json");

    const SettingsStore settings("Tallyloom", config / "settings.json");
    settings.save(UserSettings{"de", 14});
    const RecoveryStore recovery(config);
    recovery.save(Portfolio("Session"), true);

    EXPECT_TRUE(fs::is_symlink(config / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(config / "recovery.json"));
    EXPECT_EQ(settings.load("en", 11, {"en", "de"}), (UserSettings{"de", 14}));
    ASSERT_TRUE(recovery.load());
    EXPECT_EQ(recovery.load()->portfolio_data["name"], "Session");
    EXPECT_EQ(folder_names(kept), (std::vector<std::string>{"recovery.json", "settings.json"}));
}

TEST(FolderSync, TheFolderIsSyncedAfterTheReplace) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    Portfolio("Old").save_to_json(file.string());
    g_folder_syncs.clear();
    g_watched = file;
    Portfolio("New").save_to_json(file.string());
    g_watched.clear();
    ASSERT_EQ(g_folder_syncs.size(), 1u);
    EXPECT_TRUE(fs::equivalent(g_folder_syncs[0].folder, dir.path()));
    // By the time the folder is synced, the new file already stands under the name.
    EXPECT_EQ(g_folder_syncs[0].watched_content, saved_text("New"));

    // Through a link, the target's folder is the one that changed.
    const fs::path other = dir.path() / "other";
    fs::create_directories(other);
    fs::create_symlink(file, other / "link.json");
    g_folder_syncs.clear();
    Portfolio("Linked").save_to_json((other / "link.json").string());
    ASSERT_EQ(g_folder_syncs.size(), 1u);
    EXPECT_TRUE(fs::equivalent(g_folder_syncs[0].folder, dir.path()));
}

TEST(Leftovers, ASuccessfulSaveRemovesItsOwnTemporaryFilesOlderThanAnHour) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto leave = [&](const std::string& name, bool old) {
        write_file(dir.path() / name, "partial");
        if (old) fs::last_write_time(dir.path() / name, two_hours_ago);
    };
    leave(".plan.json.ab_3x9zq.tmp", true);   // removed
    leave(".plan.json.00000000.tmp", true);   // removed
    leave(".plan.json.freshone.tmp", false);  // kept: a save may still be writing it
    leave(".other.json.ab_3x9zq.tmp", true);  // kept: another file's
    leave(".plan.json.ABCDEFGH.tmp", true);   // kept: not a name a save makes
    leave(".plan.json.abcdefg.tmp", true);    // kept: seven characters
    leave("plan.json.ab_3x9zq.tmp", true);    // kept: not hidden
    fs::create_directory(dir.path() / ".plan.json.folder00.tmp");  // kept: not a plain file
    fs::last_write_time(dir.path() / ".plan.json.folder00.tmp", two_hours_ago);

    // A failed save removes nothing.
    Portfolio bad("Bad");
    bad.projects.push_back(std::make_unique<Project>(ItemFields{.title = " "}));
    EXPECT_THROW(bad.save_to_json(file.string()), PortfolioValidationError);
    EXPECT_EQ(folder_names(dir.path()).size(), 8u);

    Portfolio("Good").save_to_json(file.string());
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{".other.json.ab_3x9zq.tmp", ".plan.json.ABCDEFGH.tmp",
                                        ".plan.json.abcdefg.tmp", ".plan.json.folder00.tmp",
                                        ".plan.json.freshone.tmp", "plan.json",
                                        "plan.json.ab_3x9zq.tmp"}));
}

}  // namespace
}  // namespace tallyloom
