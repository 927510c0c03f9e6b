// The Help menu: the list of keys, the manual in the desktop's browser, and About.
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <filesystem>
#include <iostream>

#include "display_text.hpp"
#include "kanban_gui.hpp"
#include "keys_window.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "resources.hpp"

namespace tallyloom {

void KanbanGUI::add_help_menu(QMenuBar* bar, const QFont& menu_font) {
    QMenu* help = bar->addMenu(menu_label("menu_help"));
    help->setFont(menu_font);
    QAction* keys = help->addAction(with_shortcut(menu_label("menu_shortcuts"), "F1"));
    connect(keys, &QAction::triggered, this, [this] { show_keys(); });
    QAction* manual = help->addAction(menu_label("menu_manual"));
    connect(manual, &QAction::triggered, this, [this] { open_manual(); });
    help->addSeparator();
    QAction* about = help->addAction(menu_label("menu_about"));
    connect(about, &QAction::triggered, this, [this] { show_about(); });
}

void KanbanGUI::show_keys() {
    if (keys_window_ == nullptr) {
        keys_window_ = new KeysWindow(root_, [this](const std::string& key) { return get_text(key); },
                                      menu_entry_title(get_text("menu_shortcuts")));
    }
    keys_window_->show();
    keys_window_->raise();
    keys_window_->activateWindow();
}

std::filesystem::path KanbanGUI::manual_file() { return manual_file(resource_layout()); }

std::filesystem::path KanbanGUI::manual_file(const ResourceLayout& layout) {
    // An installed copy names only its own files, even when its manual is missing: the
    // build folder it was made in is no place of the user's.
    if (layout.installed) return layout.resource_root / "manual.html";
    return utf8_path(TALLYLOOM_BUILD_MANUAL);
}

void KanbanGUI::open_manual() {
    const std::filesystem::path file = manual_file();
    const QString path = path_text(path_utf8(file));
    if (std::filesystem::is_regular_file(file) && dialogs_->open_in_browser(QUrl::fromLocalFile(path))) {
        // The desktop only says it has started a browser, not that one came up: the path is
        // given so that the manual can be found without one.
        update_status(format_text("status_manual_opening", {{"path", path_utf8(file)}}));
        return;
    }
    std::cout << "Could not open the manual " << path_utf8(file) << std::endl;
    dialogs_->error(root_, get_text("title_error"), format_text("error_manual_missing", {{"path", path_utf8(file)}}));
}

}  // namespace tallyloom
