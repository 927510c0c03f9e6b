// Numbers too large for a double: read as numbers out of range, so that only a rule that
// reads such a value judges it, in every file the program reads.
#include <gtest/gtest.h>

#include <limits>

#include "file_test_support.hpp"
#include "models.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "translations.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr double kMax = std::numeric_limits<double>::max();

TEST(NumberRange, LiteralsBeyondADoubleReadAsTheLargestValueOfTheirSign) {
    const std::string nines(400, '9');
    struct Case {
        std::string literal;
        Json expected;
    };
    const std::vector<Case> cases = {
        {"1e400", kMax},
        {"-1E+400", -kMax},
        {"0.000001e400", kMax},
        {"1.8e308", kMax},
        {"1e99999999999999999999", kMax},
        {nines + ".5", kMax},
        // Integer literals keep the existing clamp to the 64-bit range.
        {nines, std::numeric_limits<std::uint64_t>::max()},
        {"-" + nines, std::numeric_limits<std::int64_t>::min()},
        // In range, and so unchanged.
        {"1.7976931348623157e308", kMax},
        {"1e-400", 0.0},
        {"0e400", 0.0},
        {"-0.0e999", -0.0},
        {"123e-2", 1.23},
    };
    for (const Case& c : cases) {
        const Json j = parse_json_text("[\"1e400\", " + c.literal + ", 7]");
        ASSERT_EQ(j.size(), 3u) << c.literal;
        EXPECT_EQ(j[0], "1e400") << "a text is not a number";
        EXPECT_EQ(j[1], c.expected) << c.literal;
        EXPECT_EQ(j[1].is_number_float(), c.expected.is_number_float()) << c.literal;
        EXPECT_EQ(j[2], 7);
    }
    // Only well-formed documents are read: the replacement never mends broken JSON.
    for (const char* broken : {"[01e400]", "[1e400e1]", "[1e400.5]", "[--1e400]", "[1e]", "{\"a\": 1e400"}) {
        EXPECT_THROW(parse_json_text(broken), TextDecodeError) << broken;
    }
    // An escaped quote does not end a text early.
    EXPECT_EQ(parse_json_text(R"(["\"1e400", 1e400])")[0], "\"1e400");
}

TEST(NumberRange, PortfolioOpensAndOnlyTheRuleThatReadsTheValueRefusesIt) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.json";
    auto open = [&](const std::string& text) {
        write_file(file, text);
        return Portfolio::load_from_json(file.string());
    };
    const std::string task = R"("title": "T", "status": 0, "responsible": "", "description": "")";
    // Ignored keys of the portfolio and of an activity.
    EXPECT_EQ(open(R"({"name": "x", "meta": 1e400, "projects": []})")->name, "x");
    auto p = open(R"({"name": "x", "projects": [{)" + task + R"(, "work_packages": [{)" + task +
                  R"(, "tasks": [{)" + task + R"(, "activities": [{"title": "A", "status": 1, "w": -1e400}]}]}]}]})");
    EXPECT_EQ(p->projects[0]->child_list()->at(0)->child_list()->at(0)->child_list()->at(0)->status, 1);
    // Where a rule reads the value, that rule refuses it with its own message.
    try {
        open(R"({"name": "x", "projects": [{"title": "T", "status": 1e400, "responsible": "", "description": ""}]})");
        FAIL();
    } catch (const PortfolioValidationError& e) {
        EXPECT_STREQ(e.what(), "T has an invalid status");
    }
    EXPECT_THROW(open(R"({"format_version": 1e400, "name": "x"})"), PortfolioFormatError);
}

TEST(NumberRange, SettingsKeepTheValidLanguage) {
    TempDir dir;
    const SettingsStore store("Tallyloom", dir.path() / "settings.json");
    write_file(store.path, R"({"language": "de", "font_size": 1e400})");
    EXPECT_EQ(store.load("en", 11, {"en", "de"}), (UserSettings{"de", 11}));
    write_file(store.path, R"({"language": "de", "font_size": 14, "zoom": -1e400})");
    EXPECT_EQ(store.load("en", 11, {"en", "de"}), (UserSettings{"de", 14}));
}

TEST(NumberRange, RecoveryFileWithSuchAValueInAnIgnoredMemberLoads) {
    TempDir dir;
    const RecoveryStore store(dir.path());
    write_file(store.path, R"({"schema_version": 1, "saved_at": "", "dirty": true, "zoom": 1e400,
                              "portfolio": {"name": "x", "zoom": 1e400}})");
    const auto snapshot = store.load();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->dirty);
    EXPECT_EQ(Portfolio::from_dict(snapshot->portfolio_data)->name, "x");
    // Read by a check, the value fails that check.
    write_file(store.path, R"({"schema_version": 1e400, "saved_at": "", "dirty": true, "portfolio": {}})");
    EXPECT_FALSE(store.load());
}

TEST(NumberRange, TranslationFileWithSuchAValueInAnIgnoredMemberLoads) {
    TempDir dir;
    write_file(dir.path() / "en.json",
               R"({"name": "English", "weight": 1e400, "translations": {"menu_file": "File", "count": 1e400}})");
    ::testing::internal::CaptureStdout();
    const LoadedTranslations loaded = load_translation_directory(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(loaded.locales.at(0).name, "English");
    EXPECT_EQ(translated_text(loaded.translations, "en", "menu_file"), "File");
    // A text that is not a string is left out, like any other such member.
    EXPECT_EQ(translated_text(loaded.translations, "en", "count"), "count");
}

}  // namespace
}  // namespace tallyloom
