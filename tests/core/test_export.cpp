// The spreadsheet export, read back with a real reader (openpyxl): values, fonts, widths,
// row heights, alignment, sheet names, frozen header, filter, outline and the safe replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "clock.hpp"
#include "export.hpp"
#include "file_test_support.hpp"
#include "hierarchy.hpp"

namespace tallyloom {
namespace {

using testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

// What openpyxl sees in each workbook (see read_workbook.py), or with "--members" the
// unpacked files. Debian's own Python, which python3-openpyxl is installed for.
json read_back_all(const std::vector<fs::path>& workbooks, const std::string& option = "") {
    // Each path is wrapped in single quotes so that a temporary folder or workbook name with
    // spaces reaches the script as one argument; the option, when empty, adds nothing but a space.
    std::string command = std::string(READ_WORKBOOK_PYTHON) + " '" + READ_WORKBOOK_SCRIPT + "' " + option;
    for (const fs::path& workbook : workbooks) command += " '" + workbook.string() + "'";
    // The script's standard output is read through a pipe; if the pipe cannot be opened, the
    // result is a null JSON value, so callers find no books.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    // Reads in 4 KiB pieces until fread returns 0, at end of output or on a read error, appending
    // exactly the bytes each call delivered.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // A nonzero exit status records a non-fatal failure and yields an empty array instead of
    // parsing output that may be partial, so the test goes on and fails on its own expectations.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << "openpyxl could not read the workbooks";
    return status == 0 ? json::parse(out) : json::array();
}

// The first book of a one-workbook run, or null when the reader produced nothing, so indexing into
// the result gives nulls rather than a parse error.
json read_back(const fs::path& workbook) {
    json books = read_back_all({workbook});
    return books.empty() ? json() : books[0];
}

// Appends a new item of type T to a list and returns it with its own type, so the caller can add
// children to it.
template <class T>
T& add(ItemList& list, ItemFields fields) {
    // Items left without a creation date get a fixed one, which is why every row without its own
    // date shows "2024-01-01 08:00" in the expected values.
    if (!fields.creation_date) fields.creation_date = "2024-01-01 08:00";
    list.push_back(std::make_unique<T>(std::move(fields)));
    // The cast is valid because the element just pushed was made as a T.
    return static_cast<T&>(*list.back());
}

// Turns a row into the text of its cells, with empty cells (a null value) as "", so whole rows
// compare with plain string lists.
std::vector<std::string> values_of(const json& row) {
    std::vector<std::string> out;
    for (const json& cell : row["cells"]) out.push_back(cell["value"].is_null() ? "" : cell["value"].get<std::string>());
    return out;
}

// The nine column headings A to I, in the order the export writes them.
const std::vector<std::string> kHeaders = {"Title", "Status", "Responsible", "Description", "Creation Date",
                                           "Desired Start Date", "Actual Start Date", "Desired End Date",
                                           "Actual End Date"};

// One item of each level: P1 > WP1.1 > T1.1.1 > A1.1.1.1, with every field filled
// somewhere and the four states.
struct Plan {
    // The portfolio name becomes both the workbook title and the sheet name in the test below.
    Portfolio portfolio{"Road works"};
    Plan() {
        // Only the project fills its own dates, responsible and description; its actual end date
        // stays empty, giving the one blank cell at the end of its row.
        auto& p = add<Project>(portfolio.projects, {.title = "Bridge", .status = STATUS_IN_PROGRESS,
                                                    .responsible = "Ada", .description = "Main span",
                                                    .creation_date = "2024-01-02 03:04",
                                                    .desired_start_date = "2024-02-01 08:00",
                                                    .actual_start_date = "2024-02-03 09:00",
                                                    .desired_end_date = "2024-12-01 17:00"});
        // The work package and the task below it set no creation date, so they take the default
        // from add.
        auto& wp = add<WorkPackage>(p.work_packages, {.title = "Piers", .status = STATUS_IN_PROGRESS});
        auto& t = add<Task>(wp.tasks, {.title = "Pour", .status = STATUS_DONE,
                                       .actual_start_date = "2024-03-01 08:00",
                                       .actual_end_date = "2024-03-02 18:00"});
        // Done but cancelled, so its status cell reads "Cancelled" rather than "Done".
        add<Activity>(t.activities, {.title = "Mix", .status = STATUS_DONE, .actual_start_date = "2024-03-01 08:00",
                                     .actual_end_date = "2024-03-02 18:00", .cancelled = true});
    }
};

// Checks one export of the four-level plan against what openpyxl reads: one sheet, the header and
// four item rows, page setup, filter, outline and per-cell formatting.
TEST(ExportWorkbook, CellsFontsLayoutFilterAndOutline) {
    TempDir dir;
    Plan plan;
    const fs::path file = dir.path() / "plan.xlsx";
    export_portfolio_to_excel(plan.portfolio, file.string());
    const json book = read_back(file);
    ASSERT_EQ(book["sheets"].size(), 1u);
    const json& sheet = book["sheets"][0];

    EXPECT_EQ(book["title"], "Road works");
    EXPECT_EQ(sheet["name"], "Road works");
    // Freezing at A2 keeps row 1, the header, in view while scrolling.
    EXPECT_EQ(sheet["freeze"], "A2");
    // On paper: landscape, all nine columns on one page across (as many pages down as
    // the rows need), and the header row again at the top of every page.
    EXPECT_EQ(sheet["print"]["orientation"], "landscape");
    // With fit to page on, a width of 1 puts all columns on one page across, and a height of 0
    // sets no limit on the pages down.
    EXPECT_EQ(sheet["print"]["fit_to_page"], true);
    EXPECT_EQ(sheet["print"]["fit_width"], 1);
    EXPECT_EQ(sheet["print"]["fit_height"], 0);
    EXPECT_EQ(sheet["print"]["title_rows"], "$1:$1");
    // The filter spans the header and the four item rows across the nine columns, A1 to I5.
    EXPECT_EQ(sheet["filter"], "A1:I5");
    // The filter's hidden defined name points at the same range on the sheet named after the
    // portfolio.
    EXPECT_EQ(sheet["filter_name"]["destinations"], json::parse(R"([["Road works", "$A$1:$I$5"]])"));
    // Parents come before their children: the outline's summary rows are above.
    EXPECT_EQ(sheet["summary_below"], false);
    // Five rows in all: the header plus one per item; no empty row is written.
    EXPECT_EQ(sheet["max_row"], 5);
    EXPECT_EQ(sheet["max_column"], 9);

    // Widths in character units; the file stores them with the cell padding added.
    const int widths[9] = {35, 11, 18, 37, 19, 19, 19, 19, 19};
    // Each stored width must be at least the character width and less than one more, leaving room
    // for the padding without fixing its exact value.
    for (int c = 0; c < 9; ++c) {
        const double stored = sheet["widths"][c];
        EXPECT_GE(stored, widths[c]) << "column " << c;
        EXPECT_LT(stored, widths[c] + 1) << "column " << c;
    }

    // The header row keeps the default height and is bold only, with no italic, underline, wrap or
    // alignment set.
    const json& header = sheet["rows"][0];
    EXPECT_EQ(values_of(header), kHeaders);
    EXPECT_FALSE(header["custom_height"]);
    for (const json& cell : header["cells"]) {
        EXPECT_TRUE(cell["bold"]);
        EXPECT_FALSE(cell["italic"]);
        EXPECT_TRUE(cell["underline"].is_null());
        EXPECT_FALSE(cell["wrap"]);
        EXPECT_TRUE(cell["horizontal"].is_null());
    }

    const std::vector<std::vector<std::string>> expected = {
        {"P1: Bridge", "In Progress", "Ada", "Main span", "2024-01-02 03:04", "2024-02-01 08:00",
         "2024-02-03 09:00", "2024-12-01 17:00", ""},
        {"WP1.1: Piers", "In Progress", "", "", "2024-01-01 08:00", "", "", "", ""},
        {"T1.1.1: Pour", "Done", "", "", "2024-01-01 08:00", "", "2024-03-01 08:00", "", "2024-03-02 18:00"},
        {"A1.1.1.1: Mix", "Cancelled", "", "", "2024-01-01 08:00", "", "2024-03-01 08:00", "",
         "2024-03-02 18:00"},
    };
    // "In Progress" fills its 11-character column: 11 / 11 + 1 gives two lines.
    const double heights[4] = {30, 30, 15, 15};
    // Only the title column shows the level by its font: project bold and underlined, work package
    // bold, task bold italic, activity italic; every other column is plain.
    struct Look { bool bold, italic, underline; };
    const Look looks[4] = {{true, false, true}, {true, false, false}, {true, true, false}, {false, true, false}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE("item row " + std::to_string(r + 2));
        const json& row = sheet["rows"][r + 1];
        EXPECT_EQ(values_of(row), expected[r]);
        // The two "In Progress" rows need two lines and so 30 points; the two "Done"/"Cancelled"
        // rows fit one line of 15.
        EXPECT_EQ(row["height"], heights[r]);
        // The outline level equals the depth: 0 for the project up to 3 for the activity.
        EXPECT_EQ(row["outline"], r);
        for (int c = 0; c < 9; ++c) {
            const json& cell = row["cells"][c];
            EXPECT_TRUE(cell["wrap"]) << c;
            EXPECT_EQ(cell["horizontal"], "left") << c;
            EXPECT_EQ(cell["vertical"], "center") << c;
            if (!cell["value"].is_null()) {
                EXPECT_EQ(cell["type"], "s") << c;  // text, never a number or date
            }
            const Look look = c == 0 ? looks[r] : Look{false, false, false};
            EXPECT_EQ(cell["bold"], look.bold) << c;
            EXPECT_EQ(cell["italic"], look.italic) << c;
            EXPECT_EQ(cell["underline"].is_null() ? "" : cell["underline"].get<std::string>(),
                      look.underline ? "single" : "")
                << c;
        }
    }
}

// With no projects only the header row exists, and the filter shrinks to that row, A1:I1, while
// the freeze stays.
TEST(ExportWorkbook, PortfolioWithoutProjectsHasTheHeaderAlone) {
    TempDir dir;
    Portfolio empty{"Nothing yet"};
    export_portfolio_to_excel(empty, (dir.path() / "e.xlsx").string());
    const json sheet = read_back(dir.path() / "e.xlsx")["sheets"][0];
    EXPECT_EQ(sheet["max_row"], 1);
    EXPECT_EQ(values_of(sheet["rows"][0]), kHeaders);
    EXPECT_EQ(sheet["filter"], "A1:I1");
    EXPECT_EQ(sheet["freeze"], "A2");
}

// The expected heights follow 15 points per line, capped at 409. A cell's lines are its character
// count divided by the column width, rounded down, plus one, and the row takes the largest count
// of any cell. Example: 74 characters in width 37 give 74 / 37 + 1 = 3 lines, 45 points. A CR LF
// pair counts as one character, as does a lone line break.
TEST(ExportWorkbook, RowHeightsCountCharactersNotBytes) {
    const std::string e_acute = "\xC3\xA9";
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* what;
        std::string title;        // the display text adds "P1: " (4 characters)
        std::string description;  // column D, width 37
        std::string responsible;  // column C, width 18
        double height;
    };
    // 37 × 27 characters give 28 lines, 420 points, which the cap brings to 409; 36 two-byte
    // characters are 36 characters, not 72, so they stay on one line.
    const Case cases[] = {
        {"short row", "x", "", "", 15},
        {"74-character description", "x", std::string(74, 'd'), "", 45},
        {"73-character description", "x", std::string(73, 'd'), "", 30},
        {"display text of exactly 35 characters", std::string(31, 't'), "", "", 30},
        {"display text of 34 characters", std::string(30, 't'), "", "", 15},
        {"74 two-byte characters", "x", repeat(e_acute, 74), "", 45},
        {"36 two-byte characters (72 bytes)", "x", repeat(e_acute, 36), "", 15},
        {"a line break is one character", "x", std::string(36, 'd') + "\n", "", 30},
        {"a CR LF pair is one line break", "x", std::string(35, 'd') + "\r\n", "", 15},
        {"the largest count wins", "x", std::string(37, 'd'), std::string(36, 'r'), 45},
        {"27 lines", "x", std::string(37 * 26, 'd'), "", 405},
        {"28 lines are more than a row may be", "x", std::string(37 * 27, 'd'), "", 409},
        {"a 40,000-character text", "x", std::string(40000, 'd'), "", 409},
    };
    TempDir dir;
    Portfolio portfolio{"Heights"};
    // One project per case, so case i lands on sheet row i + 1, after the header.
    for (const Case& c : cases) {
        add<Project>(portfolio.projects, {.title = c.title, .responsible = c.responsible, .description = c.description});
    }
    export_portfolio_to_excel(portfolio, (dir.path() / "h.xlsx").string());
    const json sheet = read_back(dir.path() / "h.xlsx")["sheets"][0];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sheet["rows"][i + 1]["height"], cases[i].height) << cases[i].what;
    }
}

// Builds n copies of s in a row; used by the sheet-name cases below.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Length in UTF-16 code units, as spreadsheet programs count a sheet name.
std::size_t utf16_units(const std::string& utf8) {
    // Counts UTF-16 units of a UTF-8 text.
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes (10xxxxxx) are skipped, so each character is counted once at its lead
        // byte. A lead byte of 0xF0 or more starts a four-byte sequence, a character beyond the
        // basic plane, which takes a surrogate pair: the rocket counts 2, the euro sign 1.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Puts the process back into the C locale, where the tests run, and releases the clock.
struct LocaleAndClock {
    // Running at the end of the test, including after a skip or a failed assertion, this leaves
    // later tests with the C locale and the real clock.
    ~LocaleAndClock() {
        std::setlocale(LC_ALL, "C");
        set_fixed_now(std::nullopt);
    }
};

// Exports the same plan under a locale that writes decimals with a comma and under C, and requires
// every member of the two packages to be byte for byte equal.
TEST(ExportWorkbook, SameBytesUnderADecimalCommaLocaleAsUnderC) {
    LocaleAndClock restore;
    // setlocale returns null when the locale cannot be set, and then the test is skipped rather
    // than run under C twice.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed on this machine (scripts/install-deps generates it)";
    }
    // Without a real decimal comma the comparison would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // The creation time is the one part that may differ between two exports.
    set_fixed_now(local_time_point(2024, 5, 2, 10, 0));
    TempDir dir;
    Plan plan;
    // A name with a non-ASCII character and a comma, which goes into the title, the sheet name and
    // the filter's defined name.
    plan.portfolio.name = "Stra\xC3\x9F" "enbau 2,5";
    // A long description, so a computed row height is written too, beside the widths and margins.
    add<Project>(plan.portfolio.projects, {.title = "Long", .description = std::string(2000, 'd')});
    const fs::path german = dir.path() / "de.xlsx";
    const fs::path plain = dir.path() / "c.xlsx";
    export_portfolio_to_excel(plan.portfolio, german.string());
    // The second export runs under C with the same fixed clock, so only the locale differs between
    // the two files.
    std::setlocale(LC_ALL, "C");
    export_portfolio_to_excel(plan.portfolio, plain.string());

    // With "--members" each book is an object from the package member's name to its contents.
    const json books = read_back_all({german, plain}, "--members");
    ASSERT_EQ(books.size(), 2u);
    std::vector<std::string> names[2];
    for (int b = 0; b < 2; ++b) {
        // nlohmann::json keeps object keys sorted, so equal member sets give equal name lists.
        for (const auto& [name, contents] : books[b].items()) names[b].push_back(name);
    }
    ASSERT_EQ(names[0], names[1]);
    for (const std::string& name : names[0]) {
        const std::string a = books[0][name], b = books[1][name];
        // The position of the first differing byte; the message shows up to 80 bytes around it in
        // both files.
        const std::size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
        EXPECT_TRUE(a == b) << name << " differs at byte " << at << ":\n  de_DE: " << a.substr(at < 40 ? 0 : at - 40, 80)
                            << "\n  C:     " << b.substr(at < 40 ? 0 : at - 40, 80);
    }
    // Decimals are there to be written: the widths and the margins.
    const std::string sheet = books[1]["xl/worksheets/sheet1.xml"];
    // The first column's width of 35 plus padding, written with a point; under the comma locale a
    // locale-dependent formatter would write a comma instead.
    EXPECT_NE(sheet.find("width=\"35.7109375\""), std::string::npos);
    EXPECT_NE(sheet.find("left=\"0.7\""), std::string::npos);
}

// Each case pairs a portfolio name with the sheet name expected from it. Forbidden characters and
// tabs become "-", apostrophes at either end are stripped, an empty result becomes "Portfolio",
// and the name is cut to 31 UTF-16 units without splitting a character.
TEST(ExportSheetName, ForbiddenCharactersLengthApostrophesAndEmpty) {
    const std::string thirty_a(30, 'a');
    const std::string cjk = "\xE8\xAE\xA1\xE5\x88\x92";  // two characters, six bytes
    std::string forty_cjk;
    for (int i = 0; i < 20; ++i) forty_cjk += cjk;
    // forty_cjk holds 40 three-byte characters; its first 93 bytes are the first 31 of them.
    const std::string thirty_one_cjk = forty_cjk.substr(0, 31 * 3);
    const std::string rocket = "\xF0\x9F\x9A\x80";  // U+1F680: two UTF-16 units, four bytes
    const std::string euro = "\xE2\x82\xAC";         // U+20AC: one unit, three bytes
    // Traced by units: 31 rockets are 62 units and keep 15 (30 units), since a 16th would make 32;
    // 29 letters and a rocket fill exactly 31, so the "b" goes; 30 letters and a rocket would make
    // 32, so the rocket goes whole.
    const std::pair<std::string, std::string> cases[] = {
        {"Plan", "Plan"},
        {"a\\b*c?d:e/f[g]h", "a-b-c-d-e-f-g-h"},
        {"", "Portfolio"},
        {"'", "Portfolio"},
        {"''quoted''", "quoted"},
        {"it's fine", "it's fine"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {forty_cjk, thirty_one_cjk},
        {thirty_a + "'b", thirty_a},  // the cut leaves an apostrophe at the end
        {"tab\there", "tab-here"},
        // Characters beyond the basic plane count twice and are never split.
        {repeat(rocket, 31), repeat(rocket, 15)},
        {"a" + repeat(rocket, 31), "a" + repeat(rocket, 15)},
        {std::string(29, 'a') + rocket + "b", std::string(29, 'a') + rocket},
        {thirty_a + rocket, thirty_a},
        // The most bytes 31 units can take: each one quoted, or three bytes long.
        {repeat(euro, 40), repeat(euro, 31)},
        {"a" + std::string(29, '\'') + "b", "a" + std::string(29, '\'') + "b"},
    };
    // Besides the exact result, every name must fit the 31-unit limit as utf16_units counts it.
    for (const auto& [name, sheet] : cases) {
        EXPECT_EQ(excel_sheet_name(name), sheet) << name;
        EXPECT_LE(utf16_units(sheet), 31u) << sheet;
    }

    // The writer and a reader accept what comes out.
    TempDir dir;
    std::vector<fs::path> files;
    for (const auto& [name, sheet] : cases) {
        Portfolio portfolio{name};
        // Files are named s0.xlsx, s1.xlsx, … from the count before each push, in case order.
        files.push_back(dir.path() / ("s" + std::to_string(files.size()) + ".xlsx"));
        export_portfolio_to_excel(portfolio, files.back().string());
    }
    // All workbooks are read in one run of the script, so books[i] belongs to cases[i].
    const json books = read_back_all(files);
    ASSERT_EQ(books.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(books[i]["sheets"][0]["name"], cases[i].second);
        // The filter's hidden name holds the whole range on the sheet, none of it cut off.
        const json& filter = books[i]["sheets"][0]["filter_name"];
        // The destination carries the full cleaned sheet name and the header-only range A1:I1,
        // since these portfolios have no projects.
        EXPECT_EQ(filter["destinations"], json::array({json::array({cases[i].second, "$A$1:$I$1"})}))
            << cases[i].second << ": " << filter;
        // An empty title is no title.
        if (!cases[i].first.empty()) {
            // The workbook title keeps the name as given, not the cleaned sheet name.
            EXPECT_EQ(books[i]["title"], cases[i].first);
        }
    }
}

// Checks the 32,767-character cell limit, applied to the display text including its "P1: " prefix,
// and that export reports how many texts it had to cut.
TEST(ExportCells, LongTextsAreCutAndCounted) {
    TempDir dir;
    Portfolio portfolio{"Texts"};
    // Titles read "P1: " and so on before the text.
    add<Project>(portfolio.projects, {.title = std::string(32763, 't'),         // fills its cell exactly
                                      .responsible = std::string(32767, 'r'),   // fits
                                      .description = std::string(40000, 'd')});  // cut
    // 4 + 32,764 characters is one over the limit, so only its last character is dropped, as row 2
    // expects.
    add<Project>(portfolio.projects, {.title = std::string(32764, 't')});       // cut by one
    std::string escapes;
    for (int i = 0; i < 4000; ++i) escapes += "_x0041_";  // 28,000 characters: fits, until escaped
    add<Project>(portfolio.projects, {.title = "Escapes", .description = escapes});
    add<Project>(portfolio.projects, {.title = "Short", .description = "short"});
    const fs::path file = dir.path() / "t.xlsx";
    // Three texts are cut: the 40,000-character description, the second title and the escaped
    // description; the exact fits are not counted.
    EXPECT_EQ(export_portfolio_to_excel(portfolio, file.string()).texts_cut, 3u);
    const json sheet = read_back(file)["sheets"][0];
    EXPECT_EQ(values_of(sheet["rows"][1])[0].size(), 32767u);
    EXPECT_EQ(values_of(sheet["rows"][1])[2], std::string(32767, 'r'));
    EXPECT_EQ(values_of(sheet["rows"][1])[3], std::string(32767, 'd'));
    EXPECT_EQ(values_of(sheet["rows"][2])[0], "P2: " + std::string(32763, 't'));
    // Rows with such long texts all reach the maximum row height, while the short row keeps one
    // line.
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(sheet["rows"][r]["height"], EXCEL_MAX_ROW_HEIGHT) << r;
    EXPECT_EQ(sheet["rows"][4]["height"], 15);

    Portfolio fits{"Fits"};
    add<Project>(fits.projects, {.title = "x", .description = std::string(32767, 'd')});
    // A description of exactly 32,767 characters is written whole and counted as no cut; the
    // export replaces the earlier file at the same path.
    EXPECT_EQ(export_portfolio_to_excel(fits, file.string()).texts_cut, 0u);
}

// Every line break form becomes a single LF: a CR LF pair, a lone CR, and so "\r\r\n" (CR then CR
// LF) and "\n\r" (LF then CR) each become two LFs.
TEST(ExportCells, EveryLineBreakIsWrittenAsALineFeed) {
    TempDir dir;
    Portfolio portfolio{"Breaks"};
    add<Project>(portfolio.projects, {.title = "Windows\r\nbreak", .responsible = "old\rMac",
                                      .description = "one\r\ntwo\rthree\n\nfour\r\r\nfive\n\rsix\r"});
    const fs::path file = dir.path() / "b.xlsx";
    export_portfolio_to_excel(portfolio, file.string());
    const std::vector<std::string> values = values_of(read_back(file)["sheets"][0]["rows"][1]);
    EXPECT_EQ(values[0], "P1: Windows\nbreak");
    EXPECT_EQ(values[2], "old\nMac");
    EXPECT_EQ(values[3], "one\ntwo\nthree\n\nfour\n\nfive\n\nsix\n");
    // Nor does the file itself hold a carriage return in any form.
    const json files = read_back_all({file}, "--members")[0];
    const std::string sheet_xml = files["xl/worksheets/sheet1.xml"];
    // The shared strings member may be absent, so an empty default stands in for it and the checks
    // pass trivially on it.
    const std::string strings_xml = files.value("xl/sharedStrings.xml", "");
    // A carriage return could appear raw, as the format's _x000D_ escape, or as a decimal or hex
    // character reference; none of the four may occur.
    for (const std::string& xml : {sheet_xml, strings_xml}) {
        EXPECT_EQ(xml.find("_x000D_"), std::string::npos);
        EXPECT_EQ(xml.find('\r'), std::string::npos);
        EXPECT_EQ(xml.find("&#13;"), std::string::npos);
        EXPECT_EQ(xml.find("&#xD;"), std::string::npos);
    }
}

TEST(ExportCells, LongTextsAreCutAndControlCharactersSurvive) {
    TempDir dir;
    Portfolio portfolio{"Texts"};
    // 32,767 letters followed by "TAIL": the cut must drop exactly the tail.
    const std::string long_text = std::string(32767, 'a') + "TAIL";
    // Bell, vertical tab and unit separator are characters XML cannot hold raw; tab and LF can;
    // the CR must become an LF.
    const std::string controls = std::string("bell\x07 vt\x0b nul-free\x1f tab\t lf\n cr\r end");
    add<Project>(portfolio.projects, {.title = "Long", .description = long_text});
    add<Project>(portfolio.projects, {.title = "Controls", .responsible = controls});
    // A text that looks like the format's escape stays literal: its underscore is escaped.
    add<Project>(portfolio.projects, {.title = "Literal", .description = "code _x0041_ and _x00_"});
    std::string escapes;
    for (int i = 0; i < 5000; ++i) escapes += "_x0041_";  // 35,000 characters, 65,000 once escaped
    add<Project>(portfolio.projects, {.title = "Escapes", .description = escapes});
    const fs::path file = dir.path() / "t.xlsx";
    export_portfolio_to_excel(portfolio, file.string());
    const json sheet = read_back(file)["sheets"][0];

    EXPECT_EQ(sheet["rows"][1]["cells"][3]["value"], std::string(32767, 'a'));
    // 32767 / 37 = 885 lines, plus one: far more than a row may be.
    EXPECT_EQ(sheet["rows"][1]["height"], EXCEL_MAX_ROW_HEIGHT);

    // The reader gets the text back, each control character either as it was or in the
    // format's own escape (_xHHHH_).
    std::string got = sheet["rows"][2]["cells"][2]["value"];
    // Each escape appears once in the text, so replacing its first occurrence with the raw byte
    // puts the text back in one form for comparison.
    for (const auto& [escape, raw] : {std::pair{"_x0007_", "\x07"}, {"_x000B_", "\x0b"}, {"_x001F_", "\x1f"}}) {
        if (const auto at = got.find(escape); at != std::string::npos) got.replace(at, 7, raw);
    }
    // The carriage return alone is a line break, written as a line feed.
    std::string expected = controls;
    expected.replace(expected.find('\r'), 1, "\n");
    EXPECT_EQ(got, expected);

    // openpyxl undoes the escape, as spreadsheet programs do.
    EXPECT_EQ(sheet["rows"][3]["cells"][3]["value"], "code _x0041_ and _x00_");
    // 2,520 escaped texts of 13 characters fill 32,760 of the 32,767; the next underscore,
    // escaped, takes the last 7.
    EXPECT_EQ(sheet["rows"][4]["cells"][3]["value"], escapes.substr(0, 2520 * 7 + 1));
}

// A cancelled item reads "Cancelled" whatever its status; status 7, not one of the named states,
// is expected to read "Done".
TEST(ExportStatusText, EveryState) {
    Activity a{{.title = "a"}};
    const std::tuple<int, bool, const char*> cases[] = {
        {STATUS_TODO, false, "To Do"}, {STATUS_IN_PROGRESS, false, "In Progress"},
        {STATUS_DONE, false, "Done"},  {STATUS_DONE, true, "Cancelled"},
        {7, false, "Done"},            {7, true, "Cancelled"},
    };
    for (const auto& [status, cancelled, text] : cases) {
        a.status = status;
        a.cancelled = cancelled;
        EXPECT_EQ(status_text(a), text) << status << cancelled;
    }
}

// Replacing an existing file must keep its permission bits and leave nothing but the workbook in
// the folder.
TEST(ExportFile, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.xlsx";
    testing::write_file(file, "old contents");
    ::chmod(file.c_str(), 0640);
    Plan plan;
    export_portfolio_to_excel(plan.portfolio, file.string());
    EXPECT_EQ(read_back(file)["sheets"][0]["max_row"], 5);
    EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"plan.xlsx"});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ExportFile, AFailedWriteLeavesTheOldFileAsItWas) {
    // Root ignores folder permissions, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "plan.xlsx";
    testing::write_file(file, "the good workbook");
    // Read and search only: the file can still be read, but no temporary file can be created
    // beside it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    Plan plan;
    EXPECT_THROW(export_portfolio_to_excel(plan.portfolio, file.string()), fs::filesystem_error);
    // Write access is given back so that the temporary folder and its contents can be removed
    // afterwards.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(testing::read_file(file), "the good workbook");
    EXPECT_EQ(testing::folder_names(folder), std::vector<std::string>{"plan.xlsx"});
}

// The writer is handed a temporary path, writes part of a file and throws; the exception must
// reach the caller unchanged, the temporary file must be gone and the destination untouched.
TEST(ExportFile, AWriterThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / "plan.xlsx";
    testing::write_file(file, "the good workbook");
    fs::path seen;
    EXPECT_THROW(replace_file_atomically(file,
                                         [&](const fs::path& temporary) {
                                             seen = temporary;
                                             testing::write_file(temporary, "half a wor");
                                             throw fs::filesystem_error("disk full", temporary,
                                                                        std::make_error_code(std::errc::no_space_on_device));
                                         }),
                 fs::filesystem_error);
    EXPECT_EQ(seen.parent_path(), dir.path());  // written beside the destination
    EXPECT_EQ(testing::read_file(file), "the good workbook");
    EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"plan.xlsx"});
}

// Exporting through a symbolic link must replace the file it points at, keep the link a link, and
// leave no temporary file in the target's folder.
TEST(ExportFile, ALinkKeepsPointingAtTheReplacedWorkbook) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path target = dir.path() / "real" / "plan.xlsx";
    testing::write_file(target, "old");
    const fs::path link = dir.path() / "plan.xlsx";
    fs::create_symlink(target, link);
    Plan plan;
    export_portfolio_to_excel(plan.portfolio, link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_back(link)["sheets"][0]["max_row"], 5);
    EXPECT_EQ(testing::folder_names(dir.path() / "real"), std::vector<std::string>{"plan.xlsx"});
}

// A path in a folder that does not exist, and a path that is itself a folder, both throw, and
// neither attempt leaves any file in the folder.
TEST(ExportFile, MissingFolderAndFolderAsTargetFail) {
    TempDir dir;
    Plan plan;
    EXPECT_THROW(export_portfolio_to_excel(plan.portfolio, (dir.path() / "no" / "x.xlsx").string()),
                 fs::filesystem_error);
    EXPECT_THROW(export_portfolio_to_excel(plan.portfolio, dir.path().string()), fs::filesystem_error);
    EXPECT_TRUE(testing::folder_names(dir.path()).empty());
}

}  // namespace
}  // namespace tallyloom
