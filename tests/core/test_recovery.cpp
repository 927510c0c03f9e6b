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

#include "clock.hpp"
#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;
using namespace std::chrono;

namespace {

using tallyloom::testing::FileSizeLimit;
using tallyloom::testing::folder_names;
using tallyloom::testing::read_file;
using tallyloom::testing::write_file;

struct TempDir : tallyloom::testing::TempDir {
    TempDir() : tallyloom::testing::TempDir("tallyloom-recovery") {}
};

const TimePoint kInstant = sys_days{2026y / 3 / 4} + 5h + 6min + 7s + 900ms;

class RecoveryTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path folder = tmp.path() / "config" / "Tallyloom";
    RecoveryStore store{folder};

    void SetUp() override { set_fixed_now(kInstant); }
    void TearDown() override { set_fixed_now(std::nullopt); }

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
    EXPECT_EQ(utc_iso_timestamp(sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 999ms), "1999-12-31T23:59:59+00:00");
}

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

TEST_F(RecoveryTest, SaveReplacesWholeFileAndOverwritesLeftoverTemporaryFile) {
    store.save(*sample("/a.json"), true);
    write_file(folder / ".recovery.json.crashed0.tmp", "half a file from a crashed write");
    set_fixed_now(kInstant + 61s);
    Portfolio empty("Empty");
    store.save(empty, false);
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->saved_at, "2026-03-04T05:07:08+00:00");
    EXPECT_EQ(snapshot->original_path, std::nullopt);
    EXPECT_FALSE(snapshot->dirty);
    EXPECT_EQ(snapshot->portfolio_data, empty.to_dict());
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
}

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
        EXPECT_THROW(store.save(Portfolio("Other"), false), fs::filesystem_error);
    }
    EXPECT_EQ(read_file(store.path), before);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});

    write_file(tmp.path() / "blocker", "");
    const RecoveryStore blocked(tmp.path() / "blocker" / "Tallyloom");
    EXPECT_THROW(blocked.save(Portfolio("Other"), false), fs::filesystem_error);
}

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

TEST_F(RecoveryTest, UnreadableFilesLoadAsNothing) {
    EXPECT_FALSE(store.load()) << "missing file";

    const std::string valid = valid_recovery().dump(4);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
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
    fs::create_directory(store.path);
    EXPECT_FALSE(store.load()) << "a folder in its place";
}

// ---- the writer thread ----------------------------------------------------------------------

namespace {

// A session big enough (about 1 MB of text) that writes take a while, named `name`.
struct WriterTest : RecoveryTest {
    Portfolio portfolio{"Session 0"};
    SnapshotBuilder builder;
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
    }
    RecoveryWriter make_writer() {
        return RecoveryWriter([this](const std::string& what) {
            const std::lock_guard lock(reports_mutex);
            reports.push_back(what);
        });
    }
    RecoveryJob job(int session, const RecoveryStore& to) {
        portfolio.name = "Session " + std::to_string(session);
        return RecoveryJob{to, builder.take(portfolio), "/data/plan.json", session % 2 == 1, "2026-03-04T05:06:07+00:00"};
    }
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
    store.save(Portfolio("Session 0"), false);
    std::atomic<bool> done = false;
    std::vector<int> seen;
    std::thread reader([&] {
        while (!done) seen.push_back(stored_session());
    });
    {
        RecoveryWriter writer = make_writer();
        for (int session = 1; session <= 60; ++session) {
            writer.submit(job(session, store));
            if (session % 20 == 0) writer.wait();
        }
        writer.wait();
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
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_GE(seen[i], 0) << "an unreadable file at read " << i;
        if (i > 0) {
            ASSERT_GE(seen[i], seen[i - 1]) << "an older session after a newer one at read " << i;
        }
    }
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"recovery.json"});
    EXPECT_TRUE(reports.empty());
}

// The writer's end completes what was handed over (the write at close).
TEST_F(WriterTest, EndingTheWriterCompletesTheLastSession) {
    {
        RecoveryWriter writer = make_writer();
        writer.submit(job(1, store));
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
        const FileSizeLimit full(16);  // the disk is full halfway through the write
        writer.submit(job(2, store));
        writer.wait();
    }
    EXPECT_EQ(stored_session(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(".recovery.json."), std::string::npos) << reports[0];

    writer.submit(job(3, store));
    writer.wait();
    EXPECT_EQ(stored_session(), 3);
    EXPECT_EQ(reports.size(), 1u);
}
