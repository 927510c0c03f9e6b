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

// Writes the workbook for `portfolio` to `file_path` (UTF-8), replacing a file that is
// already there and keeping its permissions. The workbook is written to a temporary file
// in the same folder first and only then renamed over the destination (see
// AtomicFileWriter), so a failure never leaves a broken file where a good one stood.
// Failures of the file system or of the writer raise std::filesystem::filesystem_error.
void export_portfolio_to_excel(const Portfolio& portfolio, const std::string& file_path);

// ---- helpers, public for the tests ----

// The sheet name for a portfolio name: \ * ? : / [ ] and control characters become "-",
// the name is cut to 31 characters, apostrophes at either end are dropped, and an empty
// result becomes "Portfolio".
std::string excel_sheet_name(std::string_view portfolio_name);

// A cell's text as the workbook can hold it: cut to 32,767 characters, and the two code
// points that XML cannot carry (U+FFFE, U+FFFF) replaced by U+FFFD.
std::string excel_cell_text(std::string_view text);

// Number of characters (code points) of UTF-8 text; a byte that starts no well-formed
// sequence counts as one character.
std::size_t utf8_length(std::string_view text);

// The height in points of an item row: 15 × the largest estimated line count among the
// non-empty cells, where a cell's count is its characters ÷ its column width + 1.
double estimated_row_height(const std::string (&values)[9]);

}  // namespace tallyloom
