/*
 * Builds the file names the save dialogs propose from a portfolio name. Letter case is folded for
 * ASCII only, so multi-byte UTF-8 text passes through unchanged.
 */
#include "file_names.hpp"

#include <cstring>

#include "text_util.hpp"

namespace tallyloom {
namespace {

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

bool is_windows_reserved_filename(const std::string& name) {
    const std::string upper = ascii_upper(name);
    // Only whole names match, so "CON.json" is not caught here; suggested_portfolio_filename
    // therefore checks the name before it adds ".json".
    if (upper == "AUX" || upper == "CON" || upper == "NUL" || upper == "PRN") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

std::string suggested_portfolio_filename(const std::string& name) {
    std::string text = strip_unicode_space(name);
    // A trailing ".json" in any case is dropped, so "Plan.JSON" gives "Plan.json" rather than
    // "Plan.JSON.json".
    if (text.size() >= 5 && ascii_upper(text.substr(text.size() - 5)) == ".JSON") text.resize(text.size() - 5);
    for (char& c : text) {
        // NUL is skipped because strchr also finds the terminating NUL and would report a match.
        if (c != '\0' && std::strchr(WINDOWS_INVALID_FILENAME_CHARACTERS, c) != nullptr) c = '-';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "Portfolio";
    if (is_windows_reserved_filename(text)) text += "-portfolio";
    return text + ".json";
}

std::string suggested_excel_filename(const std::string& name) {
    std::string file = suggested_portfolio_filename(name);
    // The name always ends in ".json" here, so rfind finds that dot.
    file.resize(file.rfind('.'));
    return file + ".xlsx";
}

}  // namespace tallyloom
