// The Export command: the whole portfolio to an XLSX workbook.
#include <QMainWindow>
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "export.hpp"
#include "kanban_gui.hpp"
#include "settings.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

namespace fs = std::filesystem;

// Where the file name's extension starts, or npos; dots at the very start of the name
// start none (".plans" has no extension).
std::size_t extension_start(const std::string& filename) {
    const std::size_t first = filename.find_first_not_of('.');
    if (first == std::string::npos) return std::string::npos;
    const std::size_t dot = filename.rfind('.');
    return dot != std::string::npos && dot > first ? dot : std::string::npos;
}

// The workbook file name suggested for a portfolio name: a name safe on every system
// (no \ / : * ? " < > |, no device name, no trailing spaces or dots), ending in ".xlsx".
std::string suggested_excel_filename(const std::string& name) {
    std::string text = strip_unicode_space(name);
    if (text.size() >= 5) {
        std::string tail = text.substr(text.size() - 5);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
        if (tail == ".json") text.resize(text.size() - 5);
    }
    for (char& c : text) {
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '-';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "Portfolio";
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const bool reserved = upper == "AUX" || upper == "CON" || upper == "NUL" || upper == "PRN" ||
                          (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                           upper[3] >= '1' && upper[3] <= '9');
    if (reserved) text += "-portfolio";
    return text + ".xlsx";
}

}  // namespace

std::pair<std::string, std::string> KanbanGUI::export_dialog_options() const {
    const Portfolio& model = portfolio();
    if (model.save_location && !model.save_location->empty()) {
        const fs::path saved(*model.save_location);
        std::string name = saved.filename().string();
        if (const std::size_t dot = extension_start(name); dot != std::string::npos) name.resize(dot);
        return {saved.parent_path().string(), name + ".xlsx"};
    }
    return {user_documents_directory().string(), suggested_excel_filename(model.name)};
}

void KanbanGUI::export_to_excel() {
    const auto [folder, file_name] = export_dialog_options();
    const std::uint64_t generation = _portfolio_generation;
    QString chosen = dialogs->save_file_name(root, get_text("file_export"), QString::fromStdString(folder),
                                             QString::fromStdString(file_name),
                                             get_text("filetype_excel") + " (*.xlsx)");
    if (chosen.isEmpty() || generation != _portfolio_generation) return;
    std::string path = chosen.toStdString();
    if (extension_start(fs::path(path).filename().string()) == std::string::npos) path += ".xlsx";

    try {
        portfolio().validate();
        export_portfolio_to_excel(portfolio(), path);
    } catch (const PortfolioError& e) {
        dialogs->error(root, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    } catch (const std::system_error& e) {  // file-system errors
        dialogs->error(root, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    }
    update_status(format_text("status_portfolio_exported", {{"path", path}}));
}

}  // namespace tallyloom
