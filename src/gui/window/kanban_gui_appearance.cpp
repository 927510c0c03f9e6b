// Font size and interface language, the user settings file behind them, and the two
// commands that leave the window: About and the workbook export.
#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMainWindow>
#include <QPushButton>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "about_dialog.hpp"
#include "board_model.hpp"
#include "display_text.hpp"
#include "export.hpp"
#include "file_names.hpp"
#include "font_size_popup.hpp"
#include "find_bar.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

namespace fs = std::filesystem;

// The classes that stand for the toolkit's named fonts and widget styles: each gets the
// font as its class default, so that widgets made later take it too.
const char* const kFontClasses[] = {
    // text, menu, caption and icon fonts
    "QLineEdit", "QTextEdit", "QPlainTextEdit", "QMenu", "QMenuBar", "QMdiSubWindowTitleBar",
    "QDockWidgetTitle", "QAbstractItemView", "QListView", "QTreeView", "QTableView",
    // widget styles
    "QPushButton", "QLabel", "QComboBox", "QCheckBox", "QRadioButton", "QToolButton", "QAbstractSpinBox",
};

void visit_widgets(QWidget* widget, const std::function<void(QWidget*)>& apply) {
    apply(widget);
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) visit_widgets(static_cast<QWidget*>(child), apply);
    }
}

// Where the file name's extension starts, or npos; dots at the very start of the name
// start none (".plans" has no extension).
std::size_t extension_start(const std::string& filename) {
    const std::size_t first = filename.find_first_not_of('.');
    if (first == std::string::npos) return std::string::npos;
    const std::size_t dot = filename.rfind('.');
    return dot != std::string::npos && dot > first ? dot : std::string::npos;
}

int icon_edge(int font_points) { return static_cast<int>(std::lround(1.3333 * font_points)); }

}  // namespace

// ---- font size ------------------------------------------------------------------------------

void KanbanGUI::open_font_size_popup() {
    FontSizePopup::Texts texts{menu_entry_title(get_text("menu_set_font")),  get_text("font_size_label"),
                               get_text("font_preview_text"), get_text("dialog_save"),
                               get_text("btn_restore_default_font"), get_text("dialog_cancel")};
    new FontSizePopup(root_, texts, font_size(), original_font_family_, original_font_size_,
                      [this](FontSizePopup* popup, const QString& value) { save_font_size(popup, value); });
}

void KanbanGUI::save_font_size(QDialog* popup, const QString& font_size_var) {
    bool ok = false;
    int size = font_size_var.toInt(&ok);
    if (!ok) size = 0;
    if (size < 6 || size > 72) {
        dialogs_->warning(popup, get_text("title_warning"), get_text("warning_font_size_range"));
        return;
    }
    set_font_size(size);
    apply_font_size();
    resize_icons();
    if (popup != nullptr) popup->close();
    create_ribbon();
    board_->refresh();
    update_status(format_text("status_font_changed", {{"size", std::to_string(size)}}));
    save_settings();
}

void KanbanGUI::apply_font_size() {
    const QFont font(original_font_family_, font_size());

    // The default font, and the class fonts that stand for the other named fonts and
    // the widget styles; tool tips keep their own.
    QApplication::setFont(font);
    for (const char* class_name : kFontClasses) QApplication::setFont(font, class_name);
    QToolTip::setFont(font);
    QFont heading = font;
    heading.setPointSize(font_size() + 2);
    QApplication::setFont(heading, "QHeaderView");

    // Widgets that were given a font of their own keep it through the changes above:
    // every window open now, this one, the popup and any details window, gets the size.
    // The others follow the new defaults; they are told so here, parents first, as Qt
    // tells them only once its event loop runs.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        visit_widgets(top, [&font](QWidget* widget) {
            if (widget->testAttribute(Qt::WA_SetFont)) {
                widget->setFont(font);
            } else {
                QEvent changed(QEvent::ApplicationFontChange);
                QCoreApplication::sendEvent(widget, &changed);
            }
        });
    }

    for (QPushButton* button : {move_up_button_, move_down_button_, move_left_button_, move_right_button_}) {
        if (button != nullptr) size_small_button(button);
    }
    // Tree rows are font_size × 2 px high, with icons of the font's size.
    if (tree_ != nullptr) {
        tree_->set_row_height(font_size() * 2);
        tree_->setIconSize(QSize(icon_edge(font_size()), icon_edge(font_size())));
        tree_->viewport()->update();
    }
}

// ---- language -------------------------------------------------------------------------------

void KanbanGUI::apply_qt_translations() {
    if (qt_translator_) {
        QCoreApplication::removeTranslator(qt_translator_.get());
        qt_translator_.reset();
    }
    // Qt's texts are English to begin with.
    if (current_language() == "en") return;
    auto translator = std::make_unique<QTranslator>();
    // "qtbase_pt_BR" is looked for as it is, then as "qtbase_pt".
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(current_language()),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    qt_translator_ = std::move(translator);
}

void KanbanGUI::set_language(const std::string& code) {
    auto known = std::find_if(language_options_.begin(), language_options_.end(),
                              [&](const auto& option) { return option.first == code; });
    if (known == language_options_.end()) return;
    set_current_language(code);
    apply_qt_translations();
    update_ui_language();
    update_status(format_text("status_language_changed", {{"language", known->second}}));
    save_settings();
}

void KanbanGUI::update_ui_language() {
    update_window_title();
    create_ribbon();
    board_->refresh();
    tree_->viewport()->update();
    reset_status_ribbon();
    apply_button_texts();
    find_bar_->apply_texts();
    apply_reload_bar_texts();
}

void KanbanGUI::save_settings() {
    try {
        settings_store_->save(UserSettings{current_language(), font_size()});
    } catch (const std::system_error& e) {
        std::cout << "Could not save application settings: " << e.what() << std::endl;
    }
}

// ---- about and export -----------------------------------------------------------------------

void KanbanGUI::show_about() {
    new AboutDialog(root_, [this](const std::string& key) { return get_text(key); }, QApplication::font());
}

std::pair<std::string, std::string> KanbanGUI::export_dialog_options() const {
    const Portfolio& model = portfolio();
    if (model.save_location && !model.save_location->empty()) {
        const fs::path saved = utf8_path(*model.save_location);
        std::string name = path_utf8(saved.filename());
        if (const std::size_t dot = extension_start(name); dot != std::string::npos) name.resize(dot);
        return {path_utf8(saved.parent_path()), name + ".xlsx"};
    }
    return {path_utf8(user_documents_directory()), suggested_excel_filename(model.name)};
}

void KanbanGUI::export_to_excel() {
    const auto [folder, file_name] = export_dialog_options();
    const std::uint64_t generation = session().generation();
    QString chosen = dialogs_->save_file_name(root_, get_text("file_export"), path_text(folder), path_text(file_name),
                                              get_text("filetype_excel") + " (*.xlsx)");
    if (chosen.isEmpty() || generation != session().generation()) return;
    std::string path = path_bytes(chosen);
    if (extension_start(path_utf8(utf8_path(path).filename())) == std::string::npos) path += ".xlsx";

    ExportReport report;
    try {
        portfolio().validate();
        report = export_portfolio_to_excel(portfolio(), path);
    } catch (const PortfolioError& e) {
        dialogs_->error(root_, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    } catch (const std::system_error& e) {  // file-system errors
        dialogs_->error(root_, get_text("title_error"), get_text("error_portfolio_export_failed"));
        std::cout << "Could not export portfolio: " << e.what() << std::endl;
        return;
    }
    if (report.texts_cut > 0) {
        update_status(format_text("status_portfolio_exported_cut",
                                  {{"path", path}, {"count", std::to_string(report.texts_cut)}}));
    } else {
        update_status(format_text("status_portfolio_exported", {{"path", path}}));
    }
}

}  // namespace tallyloom
