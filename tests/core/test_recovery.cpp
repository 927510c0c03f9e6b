/*
 * Checks the recovery store and its helpers under a clock pinned by the fixture. save writes a
 * session as indented UTF-8 JSON in a fixed member order, creating the folder if needed and
 * leaving only recovery.json behind. A failed save leaves the previous file as it was. load and
 * load_with_reason check each member and give nothing for unreadable or ill-typed files, and
 * load_with_reason also says why. keep_copy sets a damaged file aside under a name dated by the
 * clock. build_recovered_portfolio lets through only reversed dates produced by the roll-up.
 * RecoveryWriter writes submitted jobs on its own thread, so that a reader only ever sees whole
 * sessions, newest last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "clock.hpp"
#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"
#include "structure.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;
using namespace std::chrono;

namespace {

using tallyloom::testing::FileSizeLimit;
using tallyloom::testing::folder_names;
using tallyloom::testing::read_file;
using tallyloom::testing::write_file;

// The wrapper only gives every temporary folder in this file the same prefix.
struct TempDir : tallyloom::testing::TempDir {
    TempDir() : tallyloom::testing::TempDir("tallyloom-recovery") {}
};

// The instant is 2026-03-04 05:06:07.900 UTC. The 900 ms check that timestamps are cut to 07, not
// rounded to 08.
const TimePoint kInstant = sys_days{2026y / 3 / 4} + 5h + 6min + 7s + 900ms;

// The folder is not created here: save creates it, and tests that write the file by hand call
// create_directories first.
class RecoveryTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path folder = tmp.path() / "config" / "Tallyloom";
    RecoveryStore store{folder};

    // Each test starts at kInstant, so saved_at and the names of kept copies are known in advance.
    void SetUp() override { set_fixed_now(kInstant); }
    // The fixed clock is cleared after each test so it cannot leak into other tests.
    void TearDown() override { set_fixed_now(std::nullopt); }

    // The portfolio name and project title hold non-ASCII letters, to check that they are written
    // unescaped and read back unchanged.
    static std::unique_ptr<Portfolio> sample(std::optional<std::string> location = std::nullopt) {
        auto p = std::make_unique<Portfolio>("Café Plan", std::move(location));
        ItemFields fields;
        fields.title = "Zürich ✓";
        fields.status = 1;
        fields.creation_date = "2026-01-02 03:04";
        p->projects.push_back(std::make_unique<Project>(fields));
        return p;
    }
};

// A valid recovery object as the writer produces it, for the checks to break one by one.
Json valid_recovery() {
    // saved_at is kInstant cut to seconds, and the portfolio is an empty Portfolio's own dict, so
    // every member starts valid.
    Json data = Json::object();
    data["schema_version"] = 1;
    data["saved_at"] = "2026-03-04T05:06:07+00:00";
    data["original_path"] = "/home/u/plan.json";
    data["dirty"] = true;
    data["portfolio"] = Portfolio("Plan").to_dict();
    return data;
}

}  // namespace

TEST(UtcIsoTimestamp, CutsToWholeSecondsInUtc) {
    EXPECT_EQ(utc_iso_timestamp(kInstant), "2026-03-04T05:06:07+00:00");
    // 23:59:59.999 stays on 1999-12-31 instead of rolling over to the next year.
    EXPECT_EQ(utc_iso_timestamp(sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 999ms), "1999-12-31T23:59:59+00:00");
}

// With one argument, the file is recovery.json inside the directory; a second argument chooses
// another file but leaves the directory unchanged.
TEST_F(RecoveryTest, StorePaths) {
    EXPECT_EQ(store.directory, folder);
    EXPECT_EQ(store.path, folder / "recovery.json");
    const RecoveryStore explicit_file(folder, tmp.path() / "other.json");
    EXPECT_EQ(explicit_file.directory, folder);
    EXPECT_EQ(explicit_file.path, tmp.path() / "other.json");
}

TEST_F(RecoveryTest, SaveWritesMembersInOrderWithLettersAsThemselves) {
    const auto portfolio = sample();
    store.save(*portfolio, true);

    const std::string text = read_file(store.path);
    // The head fixes 4-space indentation and the member order. original_path is written as null
    // when the portfolio has no location.
    const std::string head =
        "{\n"
        "    \"schema_version\": 1,\n"
        "    \"saved_at\": \"2026-03-04T05:06:07+00:00\",\n"
        "    \"original_path\": null,\n"
        "    \"dirty\": true,\n"
        "    \"portfolio\": {\n"
        "        \"format_version\": 1,\n"
        "        \"name\": \"Café Plan\",\n"
        "        \"projects\": [\n"
        "            {\n"
        "                \"type\": \"Project\",\n"
        "                \"title\": \"Zürich ✓\",\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
    EXPECT_EQ(parse_json_text(text)["portfolio"], portfolio->to_dict());
    // Only recovery.json remains, so no temporary file is left after a successful save.
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
}

TEST_F(RecoveryTest, SaveThenLoadGivesTheSession) {
    const auto portfolio = sample("/data/plän.json");
    store.save(*portfolio, false);
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->saved_at, "2026-03-04T05:06:07+00:00");
    EXPECT_EQ(snapshot->original_path, "/data/plän.json");
    EXPECT_FALSE(snapshot->dirty);
    EXPECT_EQ(snapshot->portfolio_data, portfolio->to_dict());
    const auto rebuilt = Portfolio::from_dict(snapshot->portfolio_data);
    ASSERT_EQ(rebuilt->projects.size(), 1u);
    EXPECT_EQ(rebuilt->projects[0]->title, "Zürich ✓");
}

// A leftover temporary file from an earlier crash must be gone after the next save. The clock
// moves 61 s on, so saved_at becomes 05:06:07 + 61 s = 05:07:08.
TEST_F(RecoveryTest, SaveReplacesWholeFileAndOverwritesLeftoverTemporaryFile) {
    store.save(*sample("/a.json"), true);
    write_file(folder / ".recovery.json.crashed0.tmp", "half a file from a crashed write");
    set_fixed_now(kInstant + 61s);
    Portfolio empty("Empty");
    store.save(empty, false);
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->saved_at, "2026-03-04T05:07:08+00:00");
    // The new portfolio has no location, so the path stored by the first save is replaced by null,
    // not kept.
    EXPECT_EQ(snapshot->original_path, std::nullopt);
    EXPECT_FALSE(snapshot->dirty);
    EXPECT_EQ(snapshot->portfolio_data, empty.to_dict());
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
}

// Both save and load pass the portfolio through without checking it; only
// build_recovered_portfolio judges it.
TEST_F(RecoveryTest, SaveDoesNotValidateThePortfolio) {
    Portfolio broken("Broken");
    ItemFields fields;
    fields.title = "";  // an empty title breaks a portfolio rule
    fields.status = 7;
    fields.creation_date = "not a date";
    broken.projects.push_back(std::make_unique<Project>(fields));
    ASSERT_THROW(broken.validate(), PortfolioError);
    store.save(broken, true);
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot) << "the store hands the data on unexamined";
    EXPECT_EQ(snapshot->portfolio_data, broken.to_dict());
}

TEST_F(RecoveryTest, FailedSaveRaisesAndKeepsThePreviousFile) {
    store.save(*sample(), true);
    const std::string before = read_file(store.path);
    {
        const FileSizeLimit full(16);  // the disk is full halfway through the write
        // The limit makes the write fail partway through, and save reports this by throwing
        // filesystem_error.
        EXPECT_THROW(store.save(Portfolio("Other"), false), fs::filesystem_error);
    }
    // The old file is unchanged byte for byte, and the half-written temporary file is removed.
    EXPECT_EQ(read_file(store.path), before);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});

    // A plain file named blocker stands where a folder is needed, so the store cannot create its
    // directory and save throws.
    write_file(tmp.path() / "blocker", "");
    const RecoveryStore blocked(tmp.path() / "blocker" / "Tallyloom");
    EXPECT_THROW(blocked.save(Portfolio("Other"), false), fs::filesystem_error);
}

// schema_version must be the number 1; "1", true, null, 0 and 2 all fail. saved_at only needs to
// be a string, so "yesterday" loads. original_path may be a string, null or absent. dirty must be
// a real bool, so 1 and 0 fail. portfolio must be an object, but its contents are not checked, and
// unknown members are ignored.
TEST_F(RecoveryTest, LoadChecksEachMember) {
    struct Case {
        const char* label;
        std::function<void(Json&)> change;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"valid", [](Json&) {}, true},
        {"schema_version absent", [](Json& d) { d.erase("schema_version"); }, false},
        {"schema_version 2", [](Json& d) { d["schema_version"] = 2; }, false},
        {"schema_version 0", [](Json& d) { d["schema_version"] = 0; }, false},
        {"schema_version text", [](Json& d) { d["schema_version"] = "1"; }, false},
        {"schema_version true", [](Json& d) { d["schema_version"] = true; }, false},
        {"schema_version null", [](Json& d) { d["schema_version"] = nullptr; }, false},
        {"saved_at absent", [](Json& d) { d.erase("saved_at"); }, false},
        {"saved_at number", [](Json& d) { d["saved_at"] = 1700000000; }, false},
        {"saved_at null", [](Json& d) { d["saved_at"] = nullptr; }, false},
        {"saved_at not a date", [](Json& d) { d["saved_at"] = "yesterday"; }, true},
        {"original_path number", [](Json& d) { d["original_path"] = 5; }, false},
        {"original_path false", [](Json& d) { d["original_path"] = false; }, false},
        {"original_path list", [](Json& d) { d["original_path"] = Json::array({"/a"}); }, false},
        {"original_path null", [](Json& d) { d["original_path"] = nullptr; }, true},
        {"original_path absent", [](Json& d) { d.erase("original_path"); }, true},
        {"dirty absent", [](Json& d) { d.erase("dirty"); }, false},
        {"dirty 1", [](Json& d) { d["dirty"] = 1; }, false},
        {"dirty 0", [](Json& d) { d["dirty"] = 0; }, false},
        {"dirty text", [](Json& d) { d["dirty"] = "true"; }, false},
        {"dirty null", [](Json& d) { d["dirty"] = nullptr; }, false},
        {"portfolio absent", [](Json& d) { d.erase("portfolio"); }, false},
        {"portfolio list", [](Json& d) { d["portfolio"] = Json::array(); }, false},
        {"portfolio text", [](Json& d) { d["portfolio"] = "{}"; }, false},
        {"portfolio null", [](Json& d) { d["portfolio"] = nullptr; }, false},
        {"portfolio not a valid portfolio", [](Json& d) { d["portfolio"] = Json{{"projects", 3}}; }, true},
        {"extra members", [](Json& d) { d["future"] = Json{{"x", 1}}; }, true},
    };
    // The folder is created by hand because these cases write the file directly instead of through
    // save.
    fs::create_directories(folder);
    for (const Case& c : cases) {
        Json data = valid_recovery();
        c.change(data);
        write_file(store.path, data.dump(4));
        const auto snapshot = store.load();
        EXPECT_EQ(snapshot.has_value(), c.loads) << c.label;
        if (snapshot) {
            EXPECT_EQ(snapshot->portfolio_data, data["portfolio"]) << c.label;
        }
        // load_with_reason must agree with load: the file exists in every case, and problem is
        // empty exactly when a snapshot is given.
        const RecoveryLoadResult why = store.load_with_reason();
        EXPECT_TRUE(why.file_exists) << c.label;
        EXPECT_EQ(why.snapshot.has_value(), c.loads) << c.label;
        EXPECT_EQ(why.problem.empty(), c.loads) << c.label;
    }
}

TEST_F(RecoveryTest, LoadWithoutOriginalPathGivesNoSaveLocation) {
    Json data = valid_recovery();
    data.erase("original_path");
    data["dirty"] = false;
    fs::create_directories(folder);
    write_file(store.path, data.dump());
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->original_path, std::nullopt);
    EXPECT_FALSE(snapshot->dirty);
    EXPECT_EQ(snapshot->saved_at, "2026-03-04T05:06:07+00:00");
}

// A missing file is checked first, before the folder exists.
TEST_F(RecoveryTest, UnreadableFilesLoadAsNothing) {
    EXPECT_FALSE(store.load()) << "missing file";

    const std::string valid = valid_recovery().dump(4);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each case must give nothing: a UTF-8 byte-order mark, invalid UTF-8 bytes, a top level that
    // is not an object, 100000 levels of nested arrays, and a version too large for a double.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not json", "recovery"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"byte-order mark", "\xEF\xBB\xBF" + valid},
        {"Latin-1 bytes", "{\"schema_version\": 1, \"saved_at\": \"x\", \"dirty\": true, \"portfolio\": {\"name\": \"Caf\xE9\"}}"},
        {"array", "[" + valid + "]"},
        {"number", "1"},
        {"null", "null"},
        {"deep nesting", "{\"schema_version\": 1, \"x\": " + deep + "}"},
        {"overflowing number", "{\"schema_version\": 1e999}"},
    };
    fs::create_directories(folder);
    for (const auto& [label, bytes] : cases) {
        write_file(store.path, bytes);
        EXPECT_FALSE(store.load()) << label;
    }
    fs::remove(store.path);
    // A directory in place of the file gives nothing instead of an error.
    fs::create_directory(store.path);
    EXPECT_FALSE(store.load()) << "a folder in its place";
}

// The reason names what is wrong, so the user can be told why the session cannot go on.
TEST_F(RecoveryTest, LoadWithReasonSaysWhyAFileGivesNothing) {
    // A missing file is not a problem: file_exists is false and the reason stays empty.
    RecoveryLoadResult missing = store.load_with_reason();
    EXPECT_FALSE(missing.file_exists);
    EXPECT_FALSE(missing.snapshot);
    EXPECT_EQ(missing.problem, "");

    fs::create_directories(folder);
    // Each content is paired with a phrase that must appear somewhere in the reason.
    const std::vector<std::pair<std::function<std::string()>, std::string>> cases = {
        {[] { return std::string("{\"schema_version\": 1, "); }, "parse error"},
        // Judged by its first byte before it is read.
        {[] { return std::string("\xff\xfe{}", 4); }, "does not hold a recovery record"},
        {[] { Json d = valid_recovery(); d["schema_version"] = 2; return d.dump(); }, "another version"},
        {[] { Json d = valid_recovery(); d.erase("schema_version"); return d.dump(); }, "version number is missing"},
        {[] { Json d = valid_recovery(); d["dirty"] = 1; return d.dump(); }, "unsaved-changes flag"},
        {[] { Json d = valid_recovery(); d["portfolio"] = Json::array(); return d.dump(); }, "no portfolio"},
    };
    for (const auto& [content, expected] : cases) {
        write_file(store.path, content());
        const RecoveryLoadResult result = store.load_with_reason();
        EXPECT_TRUE(result.file_exists) << expected;
        EXPECT_FALSE(result.snapshot) << expected;
        EXPECT_NE(result.problem.find(expected), std::string::npos) << result.problem;
    }
    if (::geteuid() != 0) {  // root reads every file
        write_file(store.path, valid_recovery().dump());
        fs::permissions(store.path, fs::perms::none);
        const RecoveryLoadResult result = store.load_with_reason();
        // Permissions are restored before the checks run, so the folder can still be cleaned up if
        // an expectation fails.
        fs::permissions(store.path, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(result.file_exists);
        EXPECT_NE(result.problem.find("Permission denied"), std::string::npos) << result.problem;
    }
}

// ---- keeping a file that cannot be continued ------------------------------------------------

TEST_F(RecoveryTest, KeptCopyIsDatedAndNeverReplacesAnEarlierOne) {
    // With no file there is nothing to copy, so no path is returned.
    EXPECT_EQ(store.keep_copy(), std::nullopt) << "no file, nothing to keep";
    fs::create_directories(folder);
    write_file(store.path, "first session, damaged");

    // The copy's name comes from the clock, not from the file: 05:06:07 becomes 05-06-07, with the
    // milliseconds dropped. The original file stays where it was.
    const auto first = store.keep_copy();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder / "recovery-2026-03-04T05-06-07.json");  // local time; the tests run in UTC
    EXPECT_EQ(read_file(*first), "first session, damaged");
    EXPECT_EQ(read_file(store.path), "first session, damaged");
    // The same file is not kept twice, at the next start for instance.
    EXPECT_EQ(store.keep_copy(), first);

    // The next write replaces the file; the copy keeps what it held.
    store.save(Portfolio("Second"), true);
    // save replaces recovery.json, and the copy still holds its old text.
    EXPECT_EQ(read_file(*first), "first session, damaged");
    write_file(store.path, "second session, damaged too");
    const auto second = store.keep_copy();
    ASSERT_TRUE(second);
    // A copy with the same time stamp but different content gets the suffix -2, and the first copy
    // stays untouched.
    EXPECT_EQ(*second, folder / "recovery-2026-03-04T05-06-07-2.json");
    EXPECT_EQ(read_file(*second), "second session, damaged too");
    EXPECT_EQ(read_file(*first), "first session, damaged");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"recovery-2026-03-04T05-06-07-2.json",
                                                               "recovery-2026-03-04T05-06-07.json", "recovery.json"}));
}

// The file's permissions are removed, and keep_copy must still keep it. The copy carries no
// permissions either, and a later save does not affect it.
TEST_F(RecoveryTest, AFileThatCannotBeReadIsKeptAsItIs) {
    fs::create_directories(folder);
    write_file(store.path, "{\"dirty\": 1}");
    fs::permissions(store.path, fs::perms::none);
    const auto kept = store.keep_copy();
    ASSERT_TRUE(kept);
    store.save(Portfolio("Next"), true);
    // Masking with perms::all compares only the permission bits, not the other flags.
    EXPECT_EQ(fs::status(*kept).permissions() & fs::perms::all, fs::perms::none);
    fs::permissions(*kept, fs::perms::owner_read);
    EXPECT_EQ(read_file(*kept), "{\"dirty\": 1}");
}

// A directory at the recovery path is never copied.
TEST_F(RecoveryTest, OnlyAPlainFileIsKept) {
    fs::create_directories(store.path);
    EXPECT_EQ(store.keep_copy(), std::nullopt) << "a folder in its place";
    fs::remove(store.path);

    // A link is kept as a copy of what it leads to, so a write through it cannot change the copy.
    write_file(tmp.path() / "elsewhere.json", "held elsewhere");
    // Through the symbolic link, the copy becomes a regular file holding the target's text, so a
    // later change to the target leaves the copy as it was.
    fs::create_symlink(tmp.path() / "elsewhere.json", store.path);
    const auto kept = store.keep_copy();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(fs::is_symlink(*kept));
    write_file(tmp.path() / "elsewhere.json", "changed");
    EXPECT_EQ(read_file(*kept), "held elsewhere");

    fs::remove(store.path);
    // A link to a device is not a plain file, so nothing is kept.
    fs::create_symlink("/dev/null", store.path);
    EXPECT_EQ(store.keep_copy(), std::nullopt) << "a link to a device";
}

// ---- building the stored portfolio -----------------------------------------------------------

namespace {

// P "Beacon" > WP "Readiness" > T "Release build" with two Done activities: the first
// without an actual start, the second starting after the first ended and not ended. The
// roll-up gives the task a start after its end.
Json reversed_rollup() {
    // Sign is Done with an end of 2026-03-04 05:06 and no start. Submit is Done with a start of
    // 2027-01-10 09:00 and no end. The roll-up gives the task, and its parents up to the project,
    // that start together with the earlier end.
    Portfolio p("Launch");
    auto project = std::make_unique<Project>(ItemFields{.title = "Beacon", .creation_date = "2026-01-01 08:00"});
    auto package = std::make_unique<WorkPackage>(ItemFields{.title = "Readiness", .creation_date = "2026-01-01 08:00"});
    auto task = std::make_unique<Task>(ItemFields{.title = "Release build", .creation_date = "2026-01-01 08:00"});
    task->activities.push_back(std::make_unique<Activity>(ItemFields{
        .title = "Sign", .status = 2, .creation_date = "2026-01-01 08:00", .actual_end_date = "2026-03-04 05:06"}));
    task->activities.push_back(std::make_unique<Activity>(ItemFields{
        .title = "Submit", .status = 2, .creation_date = "2026-01-01 08:00", .actual_start_date = "2027-01-10 09:00"}));
    package->tasks.push_back(std::move(task));
    project->work_packages.push_back(std::move(package));
    p.projects.push_back(std::move(project));
    // make_consistent writes the derived parent dates before to_dict; the assertion in the next
    // test relies on this, expecting the task's start to read 2027-01-10 09:00.
    p.make_consistent();
    return p.to_dict();
}

}  // namespace

// Valid data comes back unchanged, with an empty problem text.
TEST(BuildRecoveredPortfolio, AValidPortfolioIsBuiltAsItIs) {
    const Json data = valid_recovery()["portfolio"];
    const RecoveredPortfolio built = build_recovered_portfolio(data);
    ASSERT_TRUE(built.portfolio);
    EXPECT_EQ(built.problem, "");
    EXPECT_EQ(built.portfolio->to_dict(), data);
}

// Only the dates a parent takes from its sub-items are let through, after the roll-up.
TEST(BuildRecoveredPortfolio, ReversedDerivedDatesAreContinuedWithTheirReason) {
    const Json data = reversed_rollup();
    ASSERT_EQ(data["projects"][0]["work_packages"][0]["tasks"][0]["actual_start_date"], "2027-01-10 09:00");
    // Normal loading refuses this data, while the recovery path below must accept it.
    ASSERT_THROW(Portfolio::from_dict(data), PortfolioValidationError);

    const RecoveredPortfolio built = build_recovered_portfolio(data);
    ASSERT_TRUE(built.portfolio);
    // Parents are checked before their sub-items: the project's range is the first one found.
    EXPECT_EQ(built.problem, "Beacon: actual end precedes actual start");
    // Only the first reversed range found is reported, and the built portfolio's dict equals the
    // input.
    EXPECT_EQ(built.portfolio->to_dict(), data) << "the session is the one the user left";

    // A parent's stored value that the roll-up replaces anyway is no fault at all.
    Json stale = reversed_rollup();
    auto& task = stale["projects"][0]["work_packages"][0]["tasks"][0];
    // Giving Submit an end of 2027-01-11 09:00 puts the rolled-up dates in order. The task's own
    // garbage start and numeric end are then replaced by the roll-up, giving 2027-01-10 09:00 to
    // 2027-01-11 09:00.
    task["activities"][1]["actual_end_date"] = "2027-01-11 09:00";
    task["actual_start_date"] = "garbage";
    task["actual_end_date"] = 7;
    const RecoveredPortfolio fixed = build_recovered_portfolio(stale);
    ASSERT_TRUE(fixed.portfolio);
    EXPECT_EQ(fixed.problem, "");
    const BaseItem& rebuilt = *fixed.portfolio->projects[0]->child_list()->at(0)->child_list()->at(0);
    EXPECT_EQ(rebuilt.actual_start_date, "2027-01-10 09:00");
    EXPECT_EQ(rebuilt.actual_end_date, "2027-01-11 09:00");
}

TEST(BuildRecoveredPortfolio, EveryOtherFaultStopsIt) {
    // In each case the portfolio is refused and a problem containing the phrase is given. The
    // cases are an activity's own reversed dates (start after its 05:06 end), an invalid status, a
    // task without activities keeping its stored reversed dates, a project typed as Task, and a
    // missing portfolio name.
    const std::vector<std::pair<std::function<void(Json&)>, std::string>> cases = {
        {[](Json& d) { d["projects"][0]["work_packages"][0]["tasks"][0]["activities"][0]["actual_start_date"] =
                           "2026-03-05 00:00"; },
         "Sign: actual end precedes actual start"},
        {[](Json& d) { d["projects"][0]["work_packages"][0]["tasks"][0]["status"] = 7; },
         "Release build has an invalid status"},
        {[](Json& d) { d["projects"][0]["work_packages"][0]["tasks"][0]["activities"] = Json::array(); },
         "Release build: actual end precedes actual start"},  // without sub-items its dates are its own
        {[](Json& d) { d["projects"][0]["type"] = "Task"; }, "Task"},
        {[](Json& d) { d.erase("name"); }, "Portfolio name is missing"},
    };
    for (const auto& [change, expected] : cases) {
        // Each case starts from a fresh copy, so the changes do not add up across cases.
        Json data = reversed_rollup();
        change(data);
        const RecoveredPortfolio built = build_recovered_portfolio(data);
        EXPECT_FALSE(built.portfolio) << expected;
        EXPECT_NE(built.problem.find(expected), std::string::npos) << built.problem;
    }
}

// ---- the writer thread ----------------------------------------------------------------------

namespace {

// A session big enough (about 1 MB of text) that writes take a while, named `name`.
struct WriterTest : RecoveryTest {
    // The constructor fills the portfolio with 40 projects of 20 work packages each. Every item
    // shares the same fields, including a description of 400 characters.
    Portfolio portfolio{"Session 0"};
    // reports is filled by the writer's callback while the test thread reads it, so pushes are
    // guarded by the mutex.
    std::mutex reports_mutex;
    std::vector<std::string> reports;

    WriterTest() {
        for (int p = 0; p < 40; ++p) {
            ItemFields fields;
            fields.title = "Project " + std::to_string(p);
            fields.description = std::string(400, 'd');
            fields.creation_date = "2026-01-02 03:04";
            auto project = std::make_unique<Project>(fields);
            for (int w = 0; w < 20; ++w) project->work_packages.push_back(std::make_unique<WorkPackage>(fields));
            portfolio.projects.push_back(std::move(project));
        }
        // The tree is linked once here, after it is built; job() later freezes it for each
        // submission.
        Structure::link(portfolio);
    }
    RecoveryWriter make_writer() {
        return RecoveryWriter([this](const std::string& what) {
            const std::lock_guard lock(reports_mutex);
            reports.push_back(what);
        });
    }
    RecoveryJob job(int session, const RecoveryStore& to) {
        portfolio.name = "Session " + std::to_string(session);
        // The portfolio is renamed "Session N" before it is frozen, so the stored file reveals
        // which job it came from. Odd sessions are dirty and even ones are not.
        return RecoveryJob{to, Structure::freeze(portfolio), "/data/plan.json", session % 2 == 1, "2026-03-04T05:06:07+00:00"};
    }
    // A file that fails to load gives -1. Otherwise substr(8) skips "Session " to read the number,
    // so "Session 42" gives 42.
    int stored_session() const {
        const auto snapshot = store.load();
        if (!snapshot) return -1;
        return std::stoi(snapshot->portfolio_data["name"].get<std::string>().substr(8));
    }
};

}  // namespace

// Many sessions handed over quickly: a reader never sees a partial file or an older session
// after a newer one, and the last one handed over is what stays.
TEST_F(WriterTest, FileIsAlwaysOneWholeSessionAndTheNewestWins) {
    // The file is seeded with session 0, so the reader's first load finds a whole file rather than
    // -1.
    store.save(Portfolio("Session 0"), false);
    std::atomic<bool> done = false;
    std::vector<int> seen;
    // The reader loads the file as fast as it can while jobs are written, recording which session
    // each read saw.
    std::thread reader([&] {
        while (!done) seen.push_back(stored_session());
    });
    {
        RecoveryWriter writer = make_writer();
        for (int session = 1; session <= 60; ++session) {
            writer.submit(job(session, store));
            // Waiting after every 20 submissions lets some writes finish in the middle of the run;
            // between waits, several jobs can be queued at once.
            if (session % 20 == 0) writer.wait();
        }
        writer.wait();
        // Session 60 is even, so the stored file is expected to have dirty set to false.
        EXPECT_EQ(stored_session(), 60);
        const auto snapshot = store.load();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->portfolio_data, portfolio.to_dict());
        EXPECT_EQ(snapshot->original_path, "/data/plan.json");
        EXPECT_FALSE(snapshot->dirty);
    }
    done = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    // Every read must find a whole session (0 or more), and the numbers must never go down from
    // one read to the next.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_GE(seen[i], 0) << "an unreadable file at read " << i;
        if (i > 0) {
            ASSERT_GE(seen[i], seen[i - 1]) << "an older session after a newer one at read " << i;
        }
    }
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
    // No report means that no write failed during the run.
    EXPECT_TRUE(reports.empty());
}

// The writer's end completes what was handed over (the write at close).
TEST_F(WriterTest, EndingTheWriterCompletesTheLastSession) {
    {
        RecoveryWriter writer = make_writer();
        writer.submit(job(1, store));
        // Both jobs are submitted and the writer is destroyed at the end of the block without
        // wait(); its end must still store session 2.
        writer.submit(job(2, store));
    }
    EXPECT_EQ(stored_session(), 2);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
}

TEST_F(WriterTest, FailedWriteIsReportedAndKeepsThePreviousFile) {
    RecoveryWriter writer = make_writer();
    writer.submit(job(1, store));
    writer.wait();
    {
        // The limit makes the write of session 2 fail, so the file keeps session 1. One report,
        // naming the .recovery.json. temporary file, comes through the callback.
        const FileSizeLimit full(16);  // the disk is full halfway through the write
        writer.submit(job(2, store));
        writer.wait();
    }
    EXPECT_EQ(stored_session(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(".recovery.json."), std::string::npos) << reports[0];
    EXPECT_TRUE(writer.last_write_failed());

    // The next write, of session 3, succeeds, which clears last_write_failed and adds no new
    // report.
    writer.submit(job(3, store));
    writer.wait();
    EXPECT_EQ(stored_session(), 3);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(writer.last_write_failed());
}
