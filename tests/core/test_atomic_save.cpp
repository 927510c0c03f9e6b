// Saving files safely: through symbolic links, with the folder synced after the replace,
// with the permissions the file had, never over a device or a pipe, with two processes
// writing the same files at once, and without leaving the temporary files of
// interrupted saves behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>

#include "export.hpp"
#include "file_io.hpp"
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

TEST(Leftovers, ASuccessfulSaveRemovesItsOwnTemporaryFilesWhoseWriterIsGone) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto leave = [&](const std::string& name, bool old) {
        write_file(dir.path() / name, "partial");
        if (old) fs::last_write_time(dir.path() / name, two_hours_ago);
    };
    leave(".plan.json.ab_3x9zq.tmp", true);   // removed
    leave(".plan.json.00000000.tmp", false);  // removed: nobody writes it, however fresh
    leave(".plan.json.freshone.tmp", false);  // kept: a save is still writing it (below)
    const int writing = ::open((dir.path() / ".plan.json.freshone.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writing, 0);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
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
    ::close(writing);
}

// ---- permissions ------------------------------------------------------------------------

mode_t mode_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

class UmaskSetting {
public:
    explicit UmaskSetting(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskSetting() { ::umask(old_); }
    UmaskSetting(const UmaskSetting&) = delete;
    UmaskSetting& operator=(const UmaskSetting&) = delete;

private:
    mode_t old_;
};

// Every writer of a file the program replaces, each writing to `file`.
struct Writer {
    const char* name;
    std::function<void(const fs::path&)> write;
};
const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"portfolio", [](const fs::path& f) { Portfolio("Saved").save_to_json(f.string()); }},
        {"settings", [](const fs::path& f) { SettingsStore("Tallyloom", f).save(UserSettings{"de", 14}); }},
        {"recovery", [](const fs::path& f) { RecoveryStore(f.parent_path(), f).save(Portfolio("Session"), true); }},
        {"export", [](const fs::path& f) { export_portfolio_to_excel(Portfolio("Exported"), f.string()); }},
    };
    return all;
}

TEST(Permissions, AReplacedFileKeepsItsModeAndANewOneGetsWhatTheUmaskGives) {
    TempDir dir;
    for (const Writer& writer : writers()) {
        if (std::string(writer.name) == "recovery") continue;  // below
        SCOPED_TRACE(writer.name);
        const fs::path file = dir.path() / (std::string(writer.name) + ".file");
        // The umask differs from the mode each time, so that only keeping the mode passes.
        for (const auto& [mode, mask] : {std::pair<mode_t, mode_t>{0644, 077}, {0600, 022}, {0664, 077}, {0444, 022}}) {
            write_file(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            const UmaskSetting umask(mask);
            writer.write(file);
            EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
            EXPECT_NE(read_file(file), "old");
        }
        for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {002, 0664}}) {
            fs::remove(file);
            const UmaskSetting umask(mask);
            writer.write(file);
            EXPECT_EQ(mode_of(file), mode) << std::oct << mask;
        }
        fs::remove(file);
    }
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(Permissions, TheRecoveryFileIsReadableByItsOwnerOnlyWhateverItWas) {
    TempDir dir;
    const RecoveryStore store(dir.path());
    const UmaskSetting umask(0);
    store.save(Portfolio("New"), true);
    EXPECT_EQ(mode_of(store.path), 0600u);
    ASSERT_EQ(::chmod(store.path.c_str(), 0644), 0);
    store.save(Portfolio("Again"), true);
    EXPECT_EQ(mode_of(store.path), 0600u);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"recovery.json"});
}

TEST(Permissions, ReadOnlyFilesAreToldApart) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    write_file(file, "{}");
    const fs::path link = dir.path() / "link.json";
    fs::create_symlink("plan.json", link);
    struct Case {
        mode_t mode;
        bool read_only;
    };
    for (const Case& c : {Case{0444, true}, Case{0400, true}, Case{0644, false}, Case{0600, false}, Case{0200, false}}) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(is_read_only_file(file), c.read_only) << std::oct << c.mode;
        EXPECT_EQ(is_read_only_file(link), c.read_only) << std::oct << c.mode;
    }
    // Nothing there, or no file at all: nothing to ask about.
    EXPECT_FALSE(is_read_only_file(dir.path() / "new.json"));
    EXPECT_FALSE(is_read_only_file(dir.path()));
}

// ---- targets that are not files -----------------------------------------------------------

// The kind of file at `p` (without following a link), with its device numbers.
struct Kind {
    mode_t type = 0;
    dev_t rdev = 0;
    ino_t inode = 0;
    bool operator==(const Kind&) const = default;
};
Kind kind_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};
    return {st.st_mode & S_IFMT, st.st_rdev, st.st_ino};
}

// Hidden names in a folder: temporary files that should not be there.
std::vector<std::string> hidden_names(const fs::path& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : folder_names(folder)) {
        if (name.starts_with(".")) hidden.push_back(name);
    }
    return hidden;
}

TEST(SpecialTargets, AFolderAPipeOrADeviceIsNeverReplacedNorWrittenThrough) {
    TempDir dir;
    const fs::path targets_dir = dir.path() / "targets";
    const fs::path links_dir = dir.path() / "links";
    fs::create_directories(targets_dir);
    fs::create_directories(links_dir);
    std::vector<fs::path> targets = {targets_dir / "pipe", targets_dir / "folder"};
    ASSERT_EQ(::mkfifo(targets[0].c_str(), 0600), 0);
    fs::create_directory(targets[1]);
    // A device node of its own (the null device's numbers), where the system allows one.
    if (::mknod((targets_dir / "device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
        targets.push_back(targets_dir / "device");

    for (const fs::path& target : targets) {
        const Kind before = kind_of(target);
        for (const Writer& writer : writers()) {
            const fs::path link = links_dir / (std::string(writer.name) + "-" + target.filename().string());
            fs::create_symlink(target, link);
            for (const fs::path& named : {target, link}) {
                SCOPED_TRACE(std::string(writer.name) + " to " + named.string());
                try {
                    writer.write(named);
                    ADD_FAILURE() << "written";
                } catch (const fs::filesystem_error& e) {
                    if (fs::is_directory(target)) {
                        EXPECT_EQ(e.code(), std::errc::is_a_directory);
                    } else {
                        EXPECT_EQ(e.code(), make_error_code(FileError::not_a_regular_file)) << e.what();
                        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
                    }
                }
                EXPECT_EQ(kind_of(target), before);
                EXPECT_TRUE(fs::is_symlink(link));
            }
        }
    }
    EXPECT_TRUE(hidden_names(targets_dir).empty());
    EXPECT_TRUE(hidden_names(links_dir).empty());
    EXPECT_TRUE(fs::is_empty(targets_dir / "folder"));
}

TEST(SpecialTargets, ALinkToTheNullDeviceSwitchesTheFilesOffAndLeavesTheDeviceAlone) {
    TempDir dir;
    // The same refusal on a pipe of this test's own first: should it fail, the real
    // device is never tried.
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, dir.path() / "probe.json");
    ASSERT_THROW(RecoveryStore(dir.path(), dir.path() / "probe.json").save(Portfolio("P"), true), fs::filesystem_error);
    ASSERT_THROW(SettingsStore("Tallyloom", dir.path() / "probe.json").save(UserSettings{"de", 14}), fs::filesystem_error);
    ASSERT_EQ(kind_of(pipe).type, static_cast<mode_t>(S_IFIFO));

    const Kind null_device = kind_of("/dev/null");
    ASSERT_EQ(null_device.type, static_cast<mode_t>(S_IFCHR));
    const fs::path config = dir.path() / "config";
    fs::create_directories(config);
    fs::create_symlink("/dev/null", config / "settings.json");
    fs::create_symlink("/dev/null", config / "recovery.json");
    const SettingsStore settings("Tallyloom", config / "settings.json");
    const RecoveryStore recovery(config);
    EXPECT_THROW(settings.save(UserSettings{"de", 14}), fs::filesystem_error);
    EXPECT_THROW(recovery.save(Portfolio("Session"), true), fs::filesystem_error);
    EXPECT_EQ(kind_of("/dev/null"), null_device);
    // Switched off: nothing is read from them either.
    EXPECT_EQ(settings.load("en", 11, {"en", "de"}), (UserSettings{"en", 11}));
    EXPECT_FALSE(recovery.load());
    EXPECT_TRUE(fs::is_symlink(config / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(config / "recovery.json"));
    for (const auto& entry : fs::directory_iterator("/dev")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".null.")) << entry.path();
    }
}

// ---- two writers at once ------------------------------------------------------------------

// Waits for the child and gives its exit status, or -1 when it did not end normally.
int exit_status_of(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(TwoWriters, TwoProcessesSavingRecoveryAndSettingsAtOnceNeverFailAndNeverBreakAFile) {
    TempDir dir;
    const RecoveryStore recovery(dir.path());
    const SettingsStore settings("Tallyloom", dir.path() / "settings.json");
    constexpr int kRounds = 300;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2] = {-1, -1};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) != 1) ::_exit(2);
            // Sessions of different lengths, so that one writer's text is never a prefix of the other's.
            Portfolio session(std::string(c == 0 ? 10 : 3000, c == 0 ? 'a' : 'b'));
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                try {
                    recovery.save(session, round % 2 == 0);
                    settings.save(UserSettings{c == 0 ? "fr" : "de", 8 + round % 40});
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    ::close(start[0]);
    ASSERT_EQ(::write(start[1], "go", 2), 2);
    ::close(start[1]);

    // Reads while they write, until both are done: every read finds a whole file.
    int reads = 0, bad_recovery = 0, bad_settings = 0;
    const auto writing = [&] {
        bool any = false;
        for (pid_t child : children) {
            siginfo_t info{};
            // Looks without collecting the child, which exit_status_of does below.
            if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
                any = true;
        }
        return any;
    };
    do {
        if (fs::exists(recovery.path) && !recovery.load()) ++bad_recovery;
        if (fs::exists(settings.path)) {
            try {
                const Json data = parse_json_text(read_file_bytes(settings.path));
                if (!data.is_object() || !data.contains("font_size")) ++bad_settings;
            } catch (const std::exception&) {
                ++bad_settings;
            }
        }
        ++reads;
    } while (writing());
    EXPECT_EQ(exit_status_of(children[0]), 0);
    EXPECT_EQ(exit_status_of(children[1]), 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad_recovery, 0) << "of " << reads << " reads";
    EXPECT_EQ(bad_settings, 0) << "of " << reads << " reads";
    EXPECT_TRUE(recovery.load());
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"recovery.json", "settings.json"}));
}

// ---- leftovers of interrupted saves -------------------------------------------------------

TEST(Leftovers, AKilledWritersTemporaryFileGoesAndALiveWritersStays) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    Portfolio("Old").save_to_json(file.string());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts a save and stops halfway, until it is killed.
        AtomicFileWriter writer(file);
        writer.write("{\"name\": \"half");
        const std::string name = writer.temporary_path().filename().string() + "\n";
        if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    std::string killed_name;
    for (char c = 0; ::read(ready[0], &c, 1) == 1 && c != '\n';) killed_name += c;
    ::close(ready[0]);
    ASSERT_FALSE(killed_name.empty());

    // A save of this process still under way as well.
    AtomicFileWriter live(file);
    live.write("{\"name\": \"live\"}");
    const std::string live_name = live.temporary_path().filename().string();

    // Both writers are at work: a save beside them leaves their files alone.
    Portfolio("Saved").save_to_json(file.string());
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{std::min(killed_name, live_name), std::max(killed_name, live_name), "plan.json"}));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The killed writer's file goes with the next save, however fresh it is.
    Portfolio("Again").save_to_json(file.string());
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{live_name, "plan.json"}));
    EXPECT_EQ(Portfolio::load_from_json(file.string())->name, "Again");

    live.commit();
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"plan.json"});
    EXPECT_EQ(read_file(file), "{\"name\": \"live\"}");
}

}  // namespace
}  // namespace tallyloom
