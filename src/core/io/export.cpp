// The XLSX export, on libxlsxwriter.
#include "export.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "c_locale.hpp"
#include "clock.hpp"
#include "hierarchy.hpp"
#include "path_util.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 9;
constexpr const char* kHeaders[kColumns] = {
    "Title", "Status", "Responsible", "Description", "Creation Date",
    "Desired Start Date", "Actual Start Date", "Desired End Date", "Actual End Date"};
constexpr int kWidths[kColumns] = {35, 11, 18, 37, 19, 19, 19, 19, 19};
constexpr std::size_t kMaxSheetNameUnits = 31;
constexpr double kLineHeight = 15.0;

// The writer keeps the filter's defined name ('sheet name'!$A$1:$I$1048576) in a buffer of
// LXW_DEFINED_NAME_LENGTH bytes, and cuts it there without a word. A name of 31 UTF-16
// units takes at most 3 bytes a unit in UTF-8 (4 bytes for a pair), or 2 for an apostrophe,
// which is doubled inside the quotes: the longest quoted name, with the "!" and the largest
// range (or "!_FilterDatabase"), still fits.
static_assert(2 + 3 * kMaxSheetNameUnits + 16 < LXW_DEFINED_NAME_LENGTH);

[[noreturn]] void fail(const std::string& what, const fs::path& path, std::errc code = std::errc::io_error) {
    throw fs::filesystem_error(what, path, std::make_error_code(code));
}

// Byte length of the longest start of the UTF-8 `text` that takes at most `units` UTF-16
// code units; a character is never split.
std::size_t prefix_bytes_utf16(std::string_view text, std::size_t units) {
    std::size_t i = 0;
    std::size_t used = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) len = 1;
        const std::size_t cost = len == 4 ? 2 : 1;  // four UTF-8 bytes: beyond the basic plane
        if (used + cost > units) break;
        used += cost;
        i += len;
    }
    return i;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool starts_escape(std::string_view text, std::size_t i) {
    return text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
           is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

// The text handed to the writer for a cell. Spreadsheet programs read "_xHHHH_" in a cell
// as an escaped character, and the writer does not mark such a text as literal, so its
// underscore is escaped here ("_x005F_"). Should the escapes make the text longer than a
// cell holds, it ends at the last character that still fits, and `cut` is set.
std::string writer_text(std::string_view text, bool& cut) {
    std::string out;
    out.reserve(text.size());
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const bool escape = starts_escape(text, i);
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) len = 1;
        const std::size_t cost = escape ? 7 : 1;
        if (characters + cost > EXCEL_CELL_CHARACTERS) {
            cut = true;
            break;
        }
        if (escape) out += "_x005F";
        out.append(text.substr(i, len));
        characters += cost;
        i += len;
    }
    return out;
}

class Workbook {
public:
    explicit Workbook(const fs::path& path) : path_(path) {
        book_ = workbook_new(path.string().c_str());
        if (book_ == nullptr) fail("cannot create the workbook", path);
    }
    // libxlsxwriter cannot free a workbook without writing it: an unfinished one is
    // written to the temporary file, which the caller then removes.
    ~Workbook() {
        if (book_ != nullptr) workbook_close(book_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }

    void check(lxw_error error, const char* what) const {
        if (error != LXW_NO_ERROR) fail(std::string(what) + ": " + lxw_strerror(error), path_);
    }

    void close() {
        lxw_workbook* book = book_;
        book_ = nullptr;
        check(workbook_close(book), "cannot write the workbook");
    }

private:
    lxw_workbook* book_ = nullptr;
    fs::path path_;
};

ExportReport write_workbook(const Portfolio& portfolio, const fs::path& path) {
    // The writer formats the column widths, margins and row heights with printf, and
    // decides with isalnum whether a sheet name needs quotes: under a German locale it
    // would write width="35,7109375". The whole workbook is written in the "C" locale.
    const ScopedCLocale c_locale;
    ExportReport report;
    Workbook workbook(path);
    lxw_workbook* book = workbook.get();

    const std::string sheet_name = excel_sheet_name(portfolio.name);
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheet_name.c_str());
    if (sheet == nullptr) fail("cannot add the sheet \"" + sheet_name + "\"", path);

    std::string title = excel_cell_text(portfolio.name);
    lxw_doc_properties properties{};
    properties.title = title.data();
    properties.created = std::chrono::system_clock::to_time_t(now());
    workbook.check(workbook_set_properties(book, &properties), "cannot set the workbook's title");

    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);

    auto cell_format = [book] {
        lxw_format* format = workbook_add_format(book);
        format_set_text_wrap(format);
        format_set_align(format, LXW_ALIGN_LEFT);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        return format;
    };
    lxw_format* body = cell_format();
    // Column A by level: project bold and underlined, work package bold, task bold and
    // italic, activity italic.
    lxw_format* title_formats[5] = {body, cell_format(), cell_format(), cell_format(), cell_format()};
    format_set_bold(title_formats[1]);
    format_set_underline(title_formats[1], LXW_UNDERLINE_SINGLE);
    format_set_bold(title_formats[2]);
    format_set_bold(title_formats[3]);
    format_set_italic(title_formats[3]);
    format_set_italic(title_formats[4]);

    for (int c = 0; c < kColumns; ++c) {
        workbook.check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kHeaders[c], header),
                       "cannot write the header");
        workbook.check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), kWidths[c], nullptr),
                       "cannot set a column width");
    }

    // Each parent's row comes before its children's: the outline's summary rows are above.
    worksheet_outline_settings(sheet, LXW_TRUE, LXW_FALSE, LXW_TRUE, LXW_FALSE);

    // walk_portfolio numbers the items and only reads them.
    Portfolio& walked = const_cast<Portfolio&>(portfolio);
    lxw_row_t row = 0;
    for (const HierarchyEntry& entry : walk_portfolio(walked)) {
        ++row;
        const BaseItem& item = *entry.item;
        auto date = [](const DateText& value) { return value ? *value : std::string(); };
        // Whether each cell's text had to be cut; the cells are made in column order.
        bool cut[kColumns] = {};
        int column = 0;
        auto cell = [&](std::string_view text) { return excel_cell_text(text, &cut[column++]); };
        const std::string values[kColumns] = {
            cell(entry.display_text()),          cell(status_text(item)),
            cell(item.responsible),              cell(item.description),
            cell(item.creation_date),            cell(date(item.desired_start_date)),
            cell(date(item.actual_start_date)),  cell(date(item.desired_end_date)),
            cell(date(item.actual_end_date))};

        // The outline level lets spreadsheet programs fold the hierarchy: projects 0 to
        // activities 3.
        lxw_row_col_options outline{};
        outline.level = static_cast<uint8_t>(entry.level - 1);
        workbook.check(worksheet_set_row_opt(sheet, row, estimated_row_height(values), nullptr, &outline),
                       "cannot set a row height");
        const int level = entry.level >= 1 && entry.level <= 4 ? entry.level : 4;
        for (int c = 0; c < kColumns; ++c) {
            lxw_format* format = c == 0 ? title_formats[level] : body;
            const lxw_col_t col = static_cast<lxw_col_t>(c);
            // An empty text becomes a blank cell that keeps its alignment.
            const lxw_error error =
                values[c].empty()
                    ? worksheet_write_blank(sheet, row, col, format)
                    : worksheet_write_string(sheet, row, col, writer_text(values[c], cut[c]).c_str(), format);
            workbook.check(error, "cannot write a cell");
            if (cut[c]) ++report.texts_cut;
        }
    }

    worksheet_freeze_panes(sheet, 1, 0);
    // On paper: landscape, the nine columns fitted to one page across (a plan of
    // thousands of rows otherwise prints each row's columns on separate pages), as many
    // pages down as the rows need, each beginning with the header row.
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    workbook.check(worksheet_repeat_rows(sheet, 0, 0), "cannot repeat the header row");
    workbook.check(worksheet_autofilter(sheet, 0, 0, row, kColumns - 1), "cannot set the filter");
    workbook.close();
    return report;
}

}  // namespace

std::string status_text(const BaseItem& item) {
    if (item.status == STATUS_TODO) return "To Do";
    if (item.status == STATUS_IN_PROGRESS) return "In Progress";
    return item.cancelled ? "Cancelled" : "Done";
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, i, cp);
        i += len == 0 ? 1 : len;
    }
    return count;
}

std::string excel_sheet_name(std::string_view portfolio_name) {
    std::string name;
    name.reserve(portfolio_name.size());
    for (char c : portfolio_name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool forbidden = c == '\\' || c == '*' || c == '?' || c == ':' || c == '/' || c == '[' ||
                               c == ']' || byte < 0x20 || byte == 0x7f;
        name += forbidden ? '-' : c;
    }
    name = excel_cell_text(name);
    name.resize(prefix_bytes_utf16(name, kMaxSheetNameUnits));
    const std::size_t first = name.find_first_not_of('\'');
    if (first == std::string::npos) return "Portfolio";
    const std::size_t last = name.find_last_not_of('\'');
    return name.substr(first, last - first + 1);
}

std::string excel_cell_text(std::string_view text, bool* cut) {
    std::string out;
    out.reserve(text.size());
    std::size_t characters = 0;
    std::size_t i = 0;
    for (; i < text.size() && characters < EXCEL_CELL_CHARACTERS; ++characters) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            // Not UTF-8: the XML of the workbook could not carry it.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (cp == U'\r') {
            // The XML would keep a CR only as "_x000D_", which readers then show: line
            // breaks from Windows (CR LF) or old Macs (CR) are written as LF.
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++len;
        } else if (cp == 0xFFFE || cp == 0xFFFF) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    if (cut != nullptr) *cut = i < text.size();
    return out;
}

double estimated_row_height(const std::string (&values)[9]) {
    std::size_t lines = 1;
    for (int c = 0; c < kColumns; ++c) {
        if (values[c].empty()) continue;
        lines = std::max(lines, utf8_length(values[c]) / static_cast<std::size_t>(kWidths[c]) + 1);
    }
    return std::min(kLineHeight * static_cast<double>(lines), EXCEL_MAX_ROW_HEIGHT);
}

ExportReport export_portfolio_to_excel(const Portfolio& portfolio, const std::string& file_path) {
    ExportReport report;
    replace_file_atomically(
        utf8_path(file_path), [&](const fs::path& temporary) { report = write_workbook(portfolio, temporary); },
        {.mode = ReplacedFileMode::keep_or_default, .durable = false});
    return report;
}

}  // namespace tallyloom
