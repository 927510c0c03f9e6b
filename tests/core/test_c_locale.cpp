// Numbers under a desktop locale that writes a decimal comma (German): the program keeps
// the C number format, and the files it reads and writes do not depend on the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "c_locale.hpp"
#include "dates.hpp"
#include "file_test_support.hpp"
#include "json_text.hpp"
#include "models.hpp"
#include "portfolio_file.hpp"
#include "settings.hpp"

namespace tallyloom {
namespace {

// The whole process in the German locale, as Qt sets it from LANG on a German desktop;
// back to C, where the tests run, at the end.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed on this machine (scripts/install-deps generates it)";
        }
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

std::string printed(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

TEST_F(DecimalCommaLocale, TheProgramKeepsTheCNumberFormatAndTheDesktopLanguage) {
    EXPECT_EQ(printed(0.5), "0,5");
    use_c_number_format();
    EXPECT_EQ(printed(0.5), "0.5");
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    // The interface language still follows the desktop.
    EXPECT_EQ(detected_system_locale(), "de_DE");
}

TEST_F(DecimalCommaLocale, AScopedCLocaleHoldsForItsThreadUntilItEnds) {
    std::string other_thread;
    {
        const ScopedCLocale c_locale;
        EXPECT_EQ(printed(0.5), "0.5");
        {
            const ScopedCLocale nested;
            EXPECT_EQ(printed(0.5), "0.5");
        }
        EXPECT_EQ(printed(0.5), "0.5");
        std::thread([&] { other_thread = printed(0.5); }).join();
    }
    EXPECT_EQ(printed(0.5), "0,5");
    EXPECT_EQ(other_thread, "0,5");  // the process locale itself is left alone
}

// What the readers and writers make of numbers: JSON, the portfolio file with a number
// kept where a text belongs, the settings' font size, a date.
std::vector<std::string> read_and_write_numbers(const std::filesystem::path& folder) {
    std::vector<std::string> seen;
    const Json numbers = parse_json_text("[0.5, -2.25e3, 12, 1.7976931348623157e308]");
    seen.push_back(numbers.dump());
    seen.push_back(std::to_string(numbers[0].get<double>() == 0.5));

    Portfolio plan{"Plan"};
    plan.projects.push_back(std::make_unique<Project>(ItemFields{.title = "P", .creation_date = "2024-01-02 03:04"}));
    const std::string text = portfolio_file_text(plan);
    seen.push_back(portfolio_file_text(*read_portfolio_text(text)));
    std::string fraction = text;
    const std::string version = "\"format_version\": 1";
    fraction.replace(fraction.find(version), version.size(), "\"format_version\": 1.0");
    try {
        read_portfolio_text(fraction);
    } catch (const std::exception& e) {
        seen.push_back(std::string("refused: ") + e.what());
    }

    const std::filesystem::path settings_file = folder / "settings.json";
    const std::vector<std::string> languages = {"en", "de"};
    for (const char* size : {"12.5", "12", "1.2e1", "13.0"}) {
        testing::write_file(settings_file, std::string("{\"language\": \"de\", \"font_size\": ") + size + "}");
        seen.push_back(std::to_string(SettingsStore("Tallyloom", settings_file).load("en", 10, languages).font_size));
    }
    SettingsStore("Tallyloom", settings_file).save({"de", 14});
    seen.push_back(testing::read_file(settings_file));

    seen.push_back(std::to_string(parse_minute_timestamp("2024-05-02 10:07").has_value()));
    return seen;
}

TEST_F(DecimalCommaLocale, FilesReadAndWriteNumbersAsUnderC) {
    testing::TempDir dir;
    const std::vector<std::string> german = read_and_write_numbers(dir.path());
    std::setlocale(LC_ALL, "C");
    const std::vector<std::string> plain = read_and_write_numbers(dir.path());
    EXPECT_EQ(german, plain);
    ASSERT_EQ(plain.size(), 10u);
    EXPECT_EQ(plain[0], "[0.5,-2250.0,12,1.7976931348623157e+308]");
    EXPECT_EQ(plain[3], "refused: Invalid portfolio format version");
    // A font size with a fraction or an exponent is no integer: the default.
    EXPECT_EQ((std::vector<std::string>{plain[4], plain[5], plain[6], plain[7]}),
              (std::vector<std::string>{"10", "12", "10", "10"}));
}

}  // namespace
}  // namespace tallyloom
