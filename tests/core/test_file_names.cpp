// The file names the save dialogs propose, and UTF-8 path texts turned into real paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_names.hpp"
#include "file_test_support.hpp"
#include "models.hpp"
#include "path_util.hpp"

using namespace tallyloom;
using tallyloom::testing::TempDir;

namespace {

// Each case pairs a typed portfolio name with the portfolio file name expected for it. The
// workbook name is derived from that expectation rather than listed.
struct NameCase {
    std::string name;
    std::string portfolio_file;
};

TEST(SuggestedFileNames, PortfolioAndWorkbookNames) {
    const NameCase cases[] = {
        {"Plan", "Plan.json"},
        {"  Budget.JSON  ", "Budget.json"},
        {"Budget.Json", "Budget.json"},
        {"report.json.json", "report.json.json"},
        {" . . ", "Portfolio.json"},
        {"", "Portfolio.json"},
        {".json", "Portfolio.json"},
        {"<>:\"/\\|?*", "---------.json"},
        {"a/b:c", "a-b-c.json"},
        {"Plan. ", "Plan.json"},
        {"Plan .. . ", "Plan.json"},
        {" .hidden", ".hidden.json"},
        {"\tTab\tname\n", "Tab\tname.json"},
        {"con", "con-portfolio.json"},
        {"Com7", "Com7-portfolio.json"},
        {"aux", "aux-portfolio.json"},
        {"LPT9", "LPT9-portfolio.json"},
        {"nul.", "nul-portfolio.json"},  // the trailing full stop goes first
        {"COM0", "COM0.json"},
        {"LPT10", "LPT10.json"},
        {"CON.txt", "CON.txt.json"},
        {"Büro-Umzug 2026 计划", "Büro-Umzug 2026 计划.json"},
        {"\u00a0Plan\u3000", "Plan.json"},  // Unicode spaces count as white space
        {"a;b,c&d", "a;b,c&d.json"},       // other punctuation stays
    };
    for (const NameCase& c : cases) {
        // Bracketing the name keeps leading and trailing white space visible in a failure message.
        SCOPED_TRACE("name: [" + c.name + "]");
        EXPECT_EQ(suggested_portfolio_filename(c.name), c.portfolio_file);
        // Cuts the five characters of ".json" and appends ".xlsx", so "a-b-c.json" expects
        // "a-b-c.xlsx". Both suggestions must share one cleaned stem.
        const std::string workbook = c.portfolio_file.substr(0, c.portfolio_file.size() - 5) + ".xlsx";
        EXPECT_EQ(suggested_excel_filename(c.name), workbook);
    }
}

TEST(SuggestedFileNames, ReservedNamesAreTheTwentyTwoDevices) {
    int reserved = 0;
    // Each true result adds one to the count.
    for (const char* stem : {"AUX", "CON", "NUL", "PRN"}) reserved += is_windows_reserved_filename(stem);
    for (const char* word : {"COM", "LPT"}) {
        for (char digit = '0'; digit <= '9'; ++digit) reserved += is_windows_reserved_filename(word + std::string(1, digit));
    }
    // Twenty-four candidates are tried. Twenty-two means the 4 stems plus nine digits each for COM
    // and LPT, matching the cases above where COM0 and LPT0 keep plain names.
    EXPECT_EQ(reserved, 22);
    // Only a whole name counts. A longer word that starts with a device name is not reserved, and
    // neither is a device prefix without its digit.
    EXPECT_FALSE(is_windows_reserved_filename("CONSOLE"));
    EXPECT_FALSE(is_windows_reserved_filename("COM"));
}

TEST(Utf8Paths, TextAndPathRoundTrip) {
    // The empty text must also come back empty after the round trip.
    for (const std::string text : {"plain.json", "Ünïcödé/计划/Bürö.json", "", "a b/c"}) {
        EXPECT_EQ(path_utf8(utf8_path(text)), text);
    }
    // The path's last component is the accented file name alone.
    EXPECT_TRUE(utf8_path("Ü/é.json").filename().u8string() == u8"é.json");
}

TEST(Utf8Paths, PortfolioFileInANonAsciiFolderAndName) {
    TempDir dir;
    const std::string folder = path_utf8(dir.path()) + "/Ünïcödé 计划";
    std::filesystem::create_directory(utf8_path(folder));
    const std::string file = folder + "/Bürö Ümzug.json";

    Portfolio portfolio("Bürö");
    portfolio.save_to_json(file);
    // The name on disk is the text's own name, not a re-encoding of its bytes.
    ASSERT_EQ(tallyloom::testing::folder_names(utf8_path(folder)).size(), 1u);
    // The single-entry assertion above makes dereferencing the first directory entry valid.
    EXPECT_EQ(path_utf8(std::filesystem::directory_iterator(utf8_path(folder))->path().filename()),
              "Bürö Ümzug.json");
    // Loading through the same UTF-8 text shows the file is found again by that spelling.
    EXPECT_EQ(Portfolio::load_from_json(file)->name, "Bürö");
}

}  // namespace
