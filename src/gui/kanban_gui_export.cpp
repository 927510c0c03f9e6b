// The Export command: the whole portfolio to an XLSX workbook.
#include <QMainWindow>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "export.hpp"
#include "file_names.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "settings.hpp"

namespace tallyloom {
namespace {

namespace fs = std::filesystem;

// Where the file name's extension starts, or npos; dots at the very start of the name
// start none (".plans" has no extension).
std::size_t extension_start(const std::string& filename) {
    // Skipping leading dots first makes a name of only dots, or one whose last dot is among the
    // leading ones, have no extension: ".plans" gives first 1 and dot 0, so npos, while "..x.y"
    // gives first 2 and dot 3, so 3.
    const std::size_t first = filename.find_first_not_of('.');
    if (first == std::string::npos) return std::string::npos;
    const std::size_t dot = filename.rfind('.');
    return dot != std::string::npos && dot > first ? dot : std::string::npos;
}

}  // namespace

std::pair<std::string, std::string> KanbanGUI::export_dialog_options() const {
    const Portfolio& model = portfolio();
    if (model.save_location && !model.save_location->empty()) {
        const fs::path saved = utf8_path(*model.save_location);
        std::string name = path_utf8(saved.filename());
        // Only the last extension is cut, so a saved "plan.v2.json" suggests "plan.v2.xlsx" in the
        // same folder.
        if (const std::size_t dot = extension_start(name); dot != std::string::npos) name.resize(dot);
        return {path_utf8(saved.parent_path()), name + ".xlsx"};
    }
    return {path_utf8(user_documents_directory()), suggested_excel_filename(model.name)};
}

void KanbanGUI::export_to_excel() {
    const auto [folder, file_name] = export_dialog_options();
    // The dialog is modal, and the portfolio can be replaced while it is open. Comparing this
    // snapshot after the dialog means a path chosen for the old portfolio is never used to export
    // the new one.
    const std::uint64_t generation = _portfolio_generation;
    QString chosen = dialogs->save_file_name(root, get_text("file_export"), path_text(folder), path_text(file_name),
                                             get_text("filetype_excel") + " (*.xlsx)");
    if (chosen.isEmpty() || generation != _portfolio_generation) return;
    std::string path = path_bytes(chosen);
    // ".xlsx" is added only when the chosen name has no extension at all, so a name like
    // "report.csv" is kept as typed.
    if (extension_start(path_utf8(utf8_path(path).filename())) == std::string::npos) path += ".xlsx";

    ExportReport report;
    try {
        // Validating first means a portfolio that fails its checks ends in the same error box as a
        // failed write, and no file is written.
        portfolio().validate();
        report = export_portfolio_to_excel(portfolio(), path);
    } catch (const PortfolioError& e) {
        dialogs->error(root, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    } catch (const std::system_error& e) {  // file-system errors
        dialogs->error(root, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    }
    // When the export shortened any texts, the status line also gives how many.
    if (report.texts_cut > 0) {
        update_status(format_text("status_portfolio_exported_cut",
                                  {{"path", path}, {"count", std::to_string(report.texts_cut)}}));
    } else {
        update_status(format_text("status_portfolio_exported", {{"path", path}}));
    }
}

}  // namespace tallyloom
