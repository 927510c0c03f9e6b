#pragma once
// The spreadsheet export: the whole portfolio as one XLSX sheet, one row per item in the
// order of the hierarchy walk. Headers and status texts are fixed English texts.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "file_io.hpp"
#include "models.hpp"

namespace tallyloom {

// "To Do", "In Progress", "Done" or "Cancelled".
std::string status_text(const BaseItem& item);

// The longest text a workbook cell holds, in characters.
inline constexpr std::size_t EXCEL_CELL_CHARACTERS = 32767;

// What an export had to change to fit the workbook format.
struct ExportReport {
    // Cells whose text was longer than a cell holds and was cut to EXCEL_CELL_CHARACTERS.
    std::size_t texts_cut = 0;
};

// Writes the workbook for `portfolio` to `file_path` (UTF-8), replacing a file that is
// already there and keeping its permissions. The workbook is written to a temporary file
// in the same folder first and only then renamed over the destination (see
// AtomicFileWriter), so a failure never leaves a broken file where a good one stood. The
// bytes do not depend on the process locale; the workbook's creation time is now()
// (clock.hpp). Failures of the file system or of the writer raise
// std::filesystem::filesystem_error.
ExportReport export_portfolio_to_excel(const Portfolio& portfolio, const std::string& file_path);

// ---- helpers, public for the tests ----

// The sheet name for a portfolio name: \ * ? : / [ ] and control characters become "-",
// the name is cut to 31 UTF-16 code units (as spreadsheet programs count; a character
// beyond the basic plane takes two, and is never split), apostrophes at either end are
// dropped, and an empty result becomes "Portfolio".
std::string excel_sheet_name(std::string_view portfolio_name);

// A cell's text as the workbook can hold it: every line break a line feed (a CR LF pair
// or a lone CR becomes one LF), cut to EXCEL_CELL_CHARACTERS characters, and the two code
// points that XML cannot carry (U+FFFE, U+FFFF) replaced by U+FFFD. `cut`, when given,
// tells whether the text was cut.
std::string excel_cell_text(std::string_view text, bool* cut = nullptr);

// Number of characters (code points) of UTF-8 text; a byte that starts no well-formed
// sequence counts as one character.
std::size_t utf8_length(std::string_view text);

// The tallest row a spreadsheet program allows, in points.
inline constexpr double EXCEL_MAX_ROW_HEIGHT = 409.0;

// The height in points of an item row: 15 × the largest estimated line count among the
// non-empty cells, where a cell's count is its characters ÷ its column width + 1; at most
// EXCEL_MAX_ROW_HEIGHT.
double estimated_row_height(const std::string (&values)[9]);

}  // namespace tallyloom
