// The remembered state: recent files, the window's geometry kept on screen, the focused
// node found again in a new reading of a file, and the state file itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_support.hpp"
#include "item_builders.hpp"
#include "json_text.hpp"
#include "models.hpp"
#include "node_path.hpp"
#include "path_util.hpp"
#include "state_store.hpp"
#include "structure.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::folder_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Collects the entry paths in list order, newest first, for comparing whole lists.
std::vector<std::string> paths_of(const RecentFiles& recent) {
    std::vector<std::string> paths;
    for (const RecentFile& entry : recent.entries()) paths.push_back(entry.path);
    return paths;
}

// ---- recent files -------------------------------------------------------------------------

TEST(RecentFiles, NewestFirstWithoutDuplicatesAndAtMostTen) {
    // Twelve adds against the cap keep the newest: p12 first and p3 last, because p1 and p2 were
    // oldest.
    RecentFiles recent;
    for (int i = 1; i <= 12; ++i) recent.add("/plans/p" + std::to_string(i) + ".json");
    ASSERT_EQ(recent.size(), MAX_RECENT_FILES);
    EXPECT_EQ(recent.entries().front().path, "/plans/p12.json");
    EXPECT_EQ(recent.entries().back().path, "/plans/p3.json");  // p1 and p2 fell off the end

    // Opening a listed file again moves it to the front instead of listing it twice.
    recent.add("/plans/p5.json");
    const std::vector<std::string> paths = paths_of(recent);
    EXPECT_EQ(paths.size(), MAX_RECENT_FILES);
    EXPECT_EQ(paths[0], "/plans/p5.json");
    EXPECT_EQ(paths[1], "/plans/p12.json");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/plans/p5.json"), 1);
    EXPECT_EQ(paths.back(), "/plans/p3.json");  // nothing else fell off
}

// Entries are compared by the file they lead to, so sub/.. and a symlink to plan.json count as one
// entry. The newest spelling replaces the listed path, and the focus set earlier stays with the
// entry. For a missing file, a trailing slash does not make a new entry.
TEST(RecentFiles, OneFileUnderAnotherSpellingIsOneEntryThatKeepsItsFocus) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "sub");
    const fs::path file = tmp.path() / "plan.json";
    write_file(file, "{}");
    fs::create_symlink(file, tmp.path() / "link.json");

    RecentFiles recent;
    recent.add(path_utf8(file));
    recent.set_focus(path_utf8(file), {{1, "Launch"}});
    recent.add("/elsewhere/other.json");
    // The same file through "sub/..", through a link, and (missing files) a trailing slash.
    recent.add(path_utf8(tmp.path() / "sub" / ".." / "plan.json"));
    recent.add(path_utf8(tmp.path() / "link.json"));
    recent.add("/elsewhere/other.json/");
    EXPECT_EQ(paths_of(recent),
              (std::vector<std::string>{"/elsewhere/other.json/", path_utf8(tmp.path() / "link.json")}));
    // The newest spelling is listed; the focus stayed with the file.
    ASSERT_NE(recent.find(path_utf8(file)), nullptr);
    // Looking up the first spelling still finds the entry, now listed under link.json.
    EXPECT_EQ(recent.find(path_utf8(file))->focus, (NodePath{{1, "Launch"}}));
#if !defined(_WIN32) && !defined(__APPLE__)
    // Letter case tells files apart where the file system does.
    recent.add("/elsewhere/OTHER.json");
    EXPECT_EQ(recent.size(), 3u);
#endif
}

// missing() lists entries whose file does not exist, counting dangling links and files in vanished
// folders. Its order follows the list, newest first: gone, dangling, then deleted after its
// removal.
TEST(RecentFiles, MissingFilesAreReportedRemovedAndClearedWithoutTouchingTheOthers) {
    TempDir tmp;
    const fs::path kept = tmp.path() / "kept.json";
    const fs::path deleted = tmp.path() / "deleted.json";
    const fs::path dangling = tmp.path() / "dangling.json";
    write_file(kept, "{}");
    write_file(deleted, "{}");
    fs::create_symlink(tmp.path() / "nowhere.json", dangling);

    RecentFiles recent;
    for (const fs::path& p : {kept, deleted, dangling}) recent.add(path_utf8(p));
    recent.add(path_utf8(tmp.path() / "gone" / "plan.json"));  // its folder is gone
    EXPECT_EQ(recent.missing().size(), 2u);
    fs::remove(deleted);

    const std::vector<std::string> missing = recent.missing();
    EXPECT_EQ(missing, (std::vector<std::string>{path_utf8(tmp.path() / "gone" / "plan.json"), path_utf8(dangling),
                                                 path_utf8(deleted)}));
    // remove reports true for each listed path and false once a path is no longer listed.
    for (const std::string& path : missing) EXPECT_TRUE(recent.remove(path));
    EXPECT_FALSE(recent.remove(path_utf8(deleted)));
    EXPECT_EQ(paths_of(recent), std::vector<std::string>{path_utf8(kept)});

    // Setting focus on a path that is not listed adds no entry.
    recent.set_focus("/not/listed.json", {{0, "X"}});  // ignored
    EXPECT_EQ(recent.find("/not/listed.json"), nullptr);
    recent.clear();
    EXPECT_TRUE(recent.empty());
}

// ---- the focused node in another reading of the file ---------------------------------------

// Launch (Build (Code, Test), Ship), Later, Launch
std::unique_ptr<Portfolio> plan() {
    // Builds the same small tree on every call. Two top-level projects share the title Launch, so
    // a path needs an occurrence count to tell them apart.
    auto p = std::make_unique<Portfolio>("Plan");
    auto& launch = add<Project>(p->projects, "Launch");
    auto& build = add<WorkPackage>(launch.work_packages, "Build");
    add<Task>(build.tasks, "Code");
    add<Task>(build.tasks, "Test");
    add<WorkPackage>(launch.work_packages, "Ship");
    add<Project>(p->projects, "Later");
    add<Project>(p->projects, "Launch");
    Structure::link(*p);
    return p;
}

// Walks row indices from the portfolio's projects down through each child list; at() throws on a
// row out of range.
BaseItem& item_at(Portfolio& p, std::vector<std::size_t> rows) {
    BaseItem* item = p.projects.at(rows[0]).get();
    for (std::size_t i = 1; i < rows.size(); ++i) item = item->child_list()->at(rows[i]).get();
    return *item;
}

TEST(NodePath, FindsTheNodeAgainInANewReadingEvenWhenOthersWereAddedBeforeIt) {
    auto before = plan();
    // A path records, for each level from the top, the row and the title of the item; the
    // portfolio itself gives an empty path.
    const NodePath test = node_path_of(item_at(*before, {0, 0, 1}));
    EXPECT_EQ(test, (NodePath{{0, "Launch"}, {0, "Build"}, {1, "Test"}}));
    EXPECT_TRUE(node_path_of(*before).empty());

    // A new reading of the same file: other ids, the same places.
    auto again = plan();
    bool whole = false;
    // The path is resolved in a separately built tree, so it matches by row and title, not by
    // object identity; whole is set to true when every level was found.
    EXPECT_EQ(&resolve_node_path(*again, test, &whole), &item_at(*again, {0, 0, 1}));
    EXPECT_TRUE(whole);
    // Two projects titled Launch: the second is the second of its title.
    const NodePath second_launch = node_path_of(item_at(*before, {2}));
    EXPECT_EQ(second_launch, (NodePath{{2, "Launch", 1}}));
    EXPECT_EQ(&resolve_node_path(*again, second_launch), &item_at(*again, {2}));

    // Another program put a project and a task before them.
    auto shifted = plan();
    add<Project>(shifted->projects, "Intro");
    // Intro is appended and then rotated to the front, so every project moves down one row; below,
    // a task Plan is put ahead of Code and Test.
    std::rotate(shifted->projects.begin(), shifted->projects.end() - 1, shifted->projects.end());
    ItemList& tasks = *item_at(*shifted, {1, 0}).child_list();
    tasks.insert(tasks.begin(), std::make_unique<Task>(ItemFields{.title = "Plan", .creation_date = "2024-01-01 00:00"}));
    Structure::link(*shifted);
    // Test is found at its new row 2, and the second Launch at row 3, although the paths recorded
    // rows 1 and 2.
    EXPECT_EQ(&resolve_node_path(*shifted, test), &item_at(*shifted, {1, 0, 2}));
    EXPECT_EQ(&resolve_node_path(*shifted, second_launch), &item_at(*shifted, {3}));
}

TEST(NodePath, ANodeThatIsGoneGivesItsNearestAncestorStillThere) {
    auto before = plan();
    const NodePath code = node_path_of(item_at(*before, {0, 0, 0}));
    auto after = plan();
    ItemList& tasks = *item_at(*after, {0, 0}).child_list();
    tasks.erase(tasks.begin());  // Code deleted
    Structure::link(*after);
    bool whole = true;
    // Code is gone, so its nearest remaining ancestor, Build, is returned, and whole is cleared.
    EXPECT_EQ(&resolve_node_path(*after, code, &whole), &item_at(*after, {0, 0}));
    EXPECT_FALSE(whole);

    // The first Launch deleted: the one left is the nearest of its title.
    after->projects.erase(after->projects.begin());
    Structure::link(*after);
    // Left are Later and one Launch; the path to the second Launch now resolves to that single
    // Launch at row 1.
    EXPECT_EQ(&resolve_node_path(*after, node_path_of(item_at(*before, {2}))), &item_at(*after, {1}));

    after->projects.clear();
    Structure::link(*after);
    // With no projects at all, the portfolio itself is the nearest ancestor.
    EXPECT_EQ(&resolve_node_path(*after, code), after.get());
    // Deeper than the hierarchy goes (a hand-edited state file): as far as it leads.
    NodePath too_deep = node_path_of(item_at(*before, {0, 0, 0}));
    too_deep.push_back({0, "Nothing"});
    too_deep.push_back({0, "Below"});
    auto fresh = plan();
    // Levels below the deepest item that exists are ignored, so the path stops at Code.
    EXPECT_EQ(&resolve_node_path(*fresh, too_deep), &item_at(*fresh, {0, 0, 0}));
}

// The title is 1 + 300 × 2 = 601 bytes. It is cut to 255 bytes (x plus 127 whole é), so no
// character is split, and the shortened title still finds the item.
TEST(NodePath, AHugeTitleIsKeptShortAndStillFound) {
    auto p = plan();
    // "é" is two bytes: the cut must not split it.
    std::string long_title = "x";
    for (int i = 0; i < 300; ++i) long_title += "\xc3\xa9";
    item_at(*p, {1}).title = long_title;
    const NodePath path = node_path_of(item_at(*p, {1}));
    ASSERT_EQ(path.size(), 1u);
    EXPECT_LE(path[0].title.size(), NODE_PATH_TITLE_BYTES);
    EXPECT_EQ(path[0].title.size(), 255u);  // 1 + 127 whole characters
    EXPECT_EQ(&resolve_node_path(*p, path), &item_at(*p, {1}));
}

// ---- the window kept on screen ---------------------------------------------------------------

TEST(WindowPlacement, AWindowIsKeptWhereItWasWhenItsTitleBarCanBeReachedElseCentred) {
    // Rects are x, y, width, height. A window that cannot be kept is centred on screens[primary]:
    // 900×600 on the laptop goes to ((1366−900)/2, (740−600)/2) = (233, 70). Sizes are first
    // clamped to the screen: 1200×800 becomes 1200×740 at (83, 0). A window taller than its
    // monitor keeps x and gets y 0 with the monitor's height. A 100-wide window with 66 px left on
    // screen is centred at (633, 220). With no screens the rect is returned unchanged, and a
    // zero-size screen is ignored.
    const WindowRect laptop{0, 0, 1366, 740};
    const WindowRect right_monitor{1366, 0, 1920, 1050};
    const WindowRect left_monitor{-1920, 0, 1920, 1050};
    struct Case {
        const char* name;
        WindowRect saved;
        std::vector<WindowRect> screens;
        std::size_t primary;
        WindowRect expected;
    };
    const Case cases[] = {
        {"inside the screen", {100, 80, 900, 600}, {laptop}, 0, {100, 80, 900, 600}},
        {"partly beyond the right edge, enough title bar left", {1200, 50, 900, 600}, {laptop}, 0, {1200, 50, 900, 600}},
        {"too little title bar left", {1300, 50, 900, 600}, {laptop}, 0, {233, 70, 900, 600}},
        {"title bar above the screen", {100, -10, 900, 600}, {laptop}, 0, {233, 70, 900, 600}},
        {"title bar below the screen", {100, 720, 900, 600}, {laptop}, 0, {233, 70, 900, 600}},
        {"on a monitor that is gone", {1500, 100, 1200, 800}, {laptop}, 0, {83, 0, 1200, 740}},
        {"on the monitor still there", {1500, 100, 1200, 800}, {laptop, right_monitor}, 0, {1500, 100, 1200, 800}},
        {"on a monitor left of the primary", {-1800, 40, 800, 600}, {laptop, left_monitor}, 0, {-1800, 40, 800, 600}},
        {"across two monitors", {1000, 100, 800, 600}, {laptop, right_monitor}, 0, {1000, 100, 800, 600}},
        {"larger than its screen", {10, 10, 2560, 1400}, {laptop}, 0, {0, 0, 1366, 740}},
        {"taller than its screen", {1500, 300, 1000, 1200}, {laptop, right_monitor}, 0, {1500, 0, 1000, 1050}},
        {"centred on the primary, not the first", {5000, 5000, 800, 600}, {right_monitor, laptop}, 1, {283, 70, 800, 600}},
        {"a narrow window needs all its width", {1300, 50, 100, 300}, {laptop}, 0, {633, 220, 100, 300}},
        {"no screens known", {5000, 5000, 800, 600}, {}, 0, {5000, 5000, 800, 600}},
        {"an empty screen is none", {1500, 100, 800, 600}, {laptop, {1366, 0, 0, 0}}, 0, {283, 70, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keep_on_screen(c.saved, c.screens, c.primary), c.expected) << c.name;
    }
}

// ---- the state file --------------------------------------------------------------------------

class StateFileTest : public ::testing::Test {
protected:
    // tmp is declared first, so the store's folder lies inside the temporary folder and is removed
    // with it.
    TempDir tmp;
    StateStore store{tmp.path() / "config"};
};

TEST_F(StateFileTest, RoundTripKeepsRecentFilesTheirFocusAndTheWindow) {
    // The state file is state.json inside the directory given to StateStore.
    EXPECT_EQ(store.path, tmp.path() / "config" / "state.json");
    UserState state;
    state.recent_files.add("/plans/old.json");
    state.recent_files.add("/plans/pl\xc3\xa4n \"2\".json");
    state.recent_files.add("/plans/Pl\xe4n.json");  // a file name that is not UTF-8
    state.recent_files.set_focus("/plans/old.json", {{2, "Launch \xe2\x80\x93 2026", 1}, {0, "Build", 0}});
    // Geometry fields are the rect, the maximized flag and an optional divider position.
    state.window = WindowGeometry{{-1800, 40, 1200, 800}, true, 420};
    store.save(state);

    const UserState loaded = store.load();
    EXPECT_EQ(loaded.recent_files.entries(), state.recent_files.entries());
    EXPECT_EQ(loaded.window, state.window);
    // Readable by its owner only, with no temporary file left, and without the settings'
    // members.
    EXPECT_EQ(fs::status(store.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folder_names(store.directory), std::vector<std::string>{"state.json"});
    const std::string text = read_file(store.path);
    // The name that is not valid UTF-8 is kept under path_bytes instead of path, while the UTF-8
    // name is written as raw text.
    EXPECT_NE(text.find("\"path_bytes\": \"2f706c616e732f506ce46e2e6a736f6e\""), std::string::npos) << text;
    EXPECT_NE(text.find("pl\xc3\xa4n"), std::string::npos);

    // No window saved, no divider: none read back.
    state.window = WindowGeometry{{0, 0, 800, 600}, false, std::nullopt};
    store.save(state);
    EXPECT_EQ(store.load().window, state.window);
    state.window.reset();
    state.recent_files.clear();
    store.save(state);
    EXPECT_FALSE(store.load().window.has_value());
    EXPECT_TRUE(store.load().recent_files.empty());
}

TEST_F(StateFileTest, AMissingUnreadableOrDamagedFileGivesTheDefaultsSilently) {
    const auto empty = [](const UserState& s) { return s.recent_files.empty() && !s.window; };
    EXPECT_TRUE(empty(store.load()));  // no file at all
    fs::create_directories(store.directory);
    for (const std::string text : {"", "not json", "[1, 2]", "42", "{\"recent_files\": ", "\xef\xbb\xbf{}",
                                   "{\"recent_files\": 5, \"window\": []}", "{\"recent_files\": [\"/a.json\"]}"}) {
        write_file(store.path, text);
        EXPECT_TRUE(empty(store.load())) << text;
    }
    // Far larger than anything the program writes: not even read.
    write_file(store.path, "{\"recent_files\": [{\"path\": \"/a.json\"}], \"pad\": \"" +
                               std::string(MAX_STATE_FILE_BYTES, 'x') + "\"}");
    EXPECT_TRUE(empty(store.load()));
    // A folder where the file belongs.
    fs::remove(store.path);
    // A folder where the file belongs also gives the defaults, without an exception.
    fs::create_directories(store.path);
    EXPECT_TRUE(empty(store.load()));
}

// Each list entry is checked on its own. Entries without a usable path are dropped: a number, an
// empty string or malformed path_bytes. An unusable focus is cleared while its entry is kept (b,
// c, d, f). The repeated /a.json is dropped and the first keeps its focus. In the window,
// maximized 1 and divider true have the wrong types, so they become false and nullopt while the
// rect is kept. Unknown members are ignored.
TEST_F(StateFileTest, EachUnusablePartIsLeftOutOnItsOwn) {
    fs::create_directories(store.directory);
    Json data = Json::parse(R"({
        "recent_files": [
            {"path": "/a.json", "focus": [{"row": 1, "title": "P"}]},
            {"path": 7},
            {"path_bytes": "2f6"},
            {"path_bytes": "2f7a.json"},
            {"path": ""},
            {"path": "/b.json", "focus": [{"row": -1, "title": "P"}]},
            {"path": "/c.json", "focus": [{"row": 0}]},
            {"path": "/d.json", "focus": "P1"},
            {"path_bytes": "2F652E6A736F6E"},
            {"path": "/f.json", "focus": [{"row": 0, "title": "P", "occurrence": "1"}]},
            {"path": "/a.json"}
        ],
        "window": {"x": 10, "y": 20, "width": 800, "height": 600, "maximized": 1, "divider": true},
        "unknown": {"kept": false}
    })");
    write_file(store.path, data.dump());
    UserState state = store.load();
    EXPECT_EQ(paths_of(state.recent_files),
              (std::vector<std::string>{"/a.json", "/b.json", "/c.json", "/d.json", "/e.json", "/f.json"}));
    EXPECT_EQ(state.recent_files.entries()[0].focus, (NodePath{{1, "P"}}));
    for (std::size_t i = 1; i < state.recent_files.size(); ++i) EXPECT_TRUE(state.recent_files.entries()[i].focus.empty());
    EXPECT_EQ(state.window, (WindowGeometry{{10, 20, 800, 600}, false, std::nullopt}));

    // A window counts only with all four members as in-range integers and a positive width and
    // height; negative coordinates are allowed. A bad window never costs the recent-file entry.
    struct WindowCase {
        const char* window;
        bool usable;
    };
    for (const WindowCase& c : std::vector<WindowCase>{
             {R"({"x": 0, "y": 0, "width": 0, "height": 600})", false},
             {R"({"x": 0, "y": 0, "width": 800.5, "height": 600})", false},
             {R"({"x": 0, "y": 0, "width": 800, "height": "600"})", false},
             {R"({"x": 0, "width": 800, "height": 600})", false},
             {R"({"x": 99999999999, "y": 0, "width": 800, "height": 600})", false},
             {R"({"x": -5, "y": -5, "width": 800, "height": 600})", true},
             {R"([0, 0, 800, 600])", false},
         }) {
        write_file(store.path, std::string(R"({"recent_files": [{"path": "/a.json"}], "window": )") + c.window + "}");
        state = store.load();
        EXPECT_EQ(state.window.has_value(), c.usable) << c.window;
        EXPECT_EQ(state.recent_files.size(), 1u) << c.window;
    }

    // More than ten listed by hand: the first ten.
    Json many = Json::object();
    many["recent_files"] = Json::array();
    for (int i = 0; i < 15; ++i) many["recent_files"].push_back({{"path", "/p" + std::to_string(i) + ".json"}});
    write_file(store.path, many.dump());
    state = store.load();
    ASSERT_EQ(state.recent_files.size(), MAX_RECENT_FILES);
    EXPECT_EQ(state.recent_files.entries().back().path, "/p9.json");
}

TEST_F(StateFileTest, AFailedSaveLeavesThePreviousFile) {
    UserState state;
    state.recent_files.add("/plans/a.json");
    store.save(state);
    const std::string before = read_file(store.path);
    state.recent_files.add("/plans/b.json");
    {
        // Scoped so the size limit ends before the file is read back. save throws, and the
        // previous file and a clean folder remain.
        const testing::FileSizeLimit full_disk(16);
        EXPECT_THROW(store.save(state), fs::filesystem_error);
    }
    EXPECT_EQ(read_file(store.path), before);
    EXPECT_EQ(folder_names(store.directory), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace tallyloom
