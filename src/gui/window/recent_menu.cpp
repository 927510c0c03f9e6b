// What the program remembers of how the user left it: the recent portfolios (File > Open
// Recent) with the node each had in focus, and the main window's place, size, maximized
// state and divider. All of it lives in the state file beside the settings.
#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "display_text.hpp"
#include "find_bar.hpp"
#include "kanban_gui.hpp"
#include "node_path.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "qt_timer.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

// Width of a recent file's menu entry, in characters; it is multiplied by the font's average
// character width, so an average of 7 px gives a 448 px label.
constexpr int kRecentLabelChars = 64;  // the width of a recent file's entry, in characters

WindowRect to_window_rect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

void KanbanGUI::load_user_state() {
    // state_store_ is built here from the settings folder, so this must run before
    // save_user_state, which dereferences it.
    state_store_ = std::make_unique<StateStore>(settings_store_->directory);
    user_state_ = state_store_->load();
}

void KanbanGUI::save_user_state() {
    try {
        // A failed save is only printed, so callers go on with the state kept in memory.
        state_store_->save(user_state_);
    } catch (const std::exception& e) {
        std::cout << "Could not save the program's state: " << e.what() << std::endl;
    }
}

void KanbanGUI::remember_file(const std::string& path) {
    // Each added path is written to the state file at once.
    user_state_.recent_files.add(path);
    save_user_state();
}

void KanbanGUI::record_focus() {
    const auto& location = portfolio().save_location;
    // Only a portfolio that has a save location and is already in the recent list gets a focus
    // recorded.
    if (!location || !user_state_.recent_files.find(*location)) return;
    const Node* focused = session().find(last_focus_);
    // When the last focused node is gone, an empty path is stored, and restore_focus then restores
    // nothing.
    user_state_.recent_files.set_focus(*location, focused != nullptr ? node_path_of(*focused) : NodePath{});
}

void KanbanGUI::restore_focus(const std::string& path) {
    const RecentFile* entry = user_state_.recent_files.find(path);
    // No entry or an empty focus leaves the selection as it is.
    if (entry == nullptr || entry->focus.empty()) return;
    select_tree_object(&resolve_node_path(portfolio(), entry->focus));
}

void KanbanGUI::schedule_focus_record() {
    const auto& location = portfolio().save_location;
    if (!location || !user_state_.recent_files.find(*location)) return;
    // The timer is created on first use and reused by later calls.
    if (!focus_record_timer_) focus_record_timer_ = std::make_unique<QtTimer>();
    focus_record_timer_->start(FOCUS_RECORD_DELAY_MS, [this] {
        const auto& now = portfolio().save_location;
        // This is checked again when the timer fires, since the portfolio may have been replaced
        // or the list cleared during the delay.
        if (!now || !user_state_.recent_files.find(*now)) return;
        record_focus();
        save_user_state();
    });
}

void KanbanGUI::portfolio_about_to_be_replaced() {
    if (find_bar_ != nullptr) find_bar_->forget_portfolio();
    // The focus in the file being left is what its next opening brings back.
    const auto& location = portfolio().save_location;
    // This runs before the replacement, while save_location still names the file being left.
    if (location && user_state_.recent_files.find(*location)) {
        record_focus();
        save_user_state();
    }
}

// ---- File > Open Recent -------------------------------------------------------------------------

void KanbanGUI::fill_recent_menu() {
    // Without an Open Recent menu there is nothing to fill.
    if (recent_menu_ == nullptr) return;
    // The menu is rebuilt from scratch from the current list on each call.
    recent_menu_->clear();
    recent_menu_->setToolTipsVisible(true);
    // The name with its folder, so that two plan.json can be told apart; the whole path
    // in the tooltip.
    const QFontMetrics metrics(recent_menu_->font());
    for (const RecentFile& entry : user_state_.recent_files.entries()) {
        const QString path = path_text(entry.path);
        QAction* action = recent_menu_->addAction(
            file_list_label(path, metrics, metrics.averageCharWidth() * kRecentLabelChars).replace('&', "&&"));
        action->setToolTip(path);
        connect(action, &QAction::triggered, this, [this, path] { open_recent_file(path); });
    }
    if (user_state_.recent_files.empty()) {
        // The list is empty, so a disabled placeholder stands in for the entries.
        recent_menu_->addAction(menu_label("menu_recent_empty"))->setEnabled(false);
    }
    recent_menu_->addSeparator();
    QAction* clear = recent_menu_->addAction(menu_label("menu_clear_recent"));
    // Clearing is offered only when there is something to clear.
    clear->setEnabled(!user_state_.recent_files.empty());
    connect(clear, &QAction::triggered, this, [this] { clear_recent_files(); });
}

bool KanbanGUI::open_recent_file(const QString& path) {
    const std::string file = path_bytes(path);
    // A file the list reports missing is removed from the list and the change saved; a warning is
    // shown and false is returned without trying to open it.
    const std::vector<std::string> missing = user_state_.recent_files.missing();
    if (std::find(missing.begin(), missing.end(), file) != missing.end()) {
        user_state_.recent_files.remove(file);
        save_user_state();
        dialogs_->warning(root_, get_text("title_warning"), format_text("warning_recent_file_missing", {{"path", file}}));
        return false;
    }
    // Otherwise the result of the open itself is returned.
    return open_portfolio_path(path);
}

void KanbanGUI::clear_recent_files() {
    user_state_.recent_files.clear();
    save_user_state();
}

// ---- the window's place and size ------------------------------------------------------------------

WindowGeometry KanbanGUI::window_geometry() const {
    WindowGeometry geometry;
    geometry.maximized = root_->isMaximized();
    // A maximized window keeps the place it goes back to.
    geometry.normal = to_window_rect(geometry.maximized ? root_->normalGeometry() : root_->geometry());
    // If the chosen rectangle has no area, the current frame geometry is used instead.
    if (geometry.normal.width <= 0 || geometry.normal.height <= 0) geometry.normal = to_window_rect(root_->geometry());
    // A divider is recorded only with exactly two panes, as the first pane's size.
    if (paned_window_ != nullptr && paned_window_->count() == 2) geometry.divider = paned_window_->sizes().at(0);
    return geometry;
}

void KanbanGUI::show_main_window() {
    if (const auto& saved = user_state_.window) {
        std::vector<WindowRect> screens;
        std::size_t primary = 0;
        const QList<QScreen*> all = QGuiApplication::screens();
        for (QScreen* screen : all) {
            // Index of the primary screen within the list of available areas passed to
            // keep_on_screen.
            if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
            screens.push_back(to_window_rect(screen->availableGeometry()));
        }
        const WindowRect place = keep_on_screen(saved->normal, screens, primary);
        // The normal geometry is set before maximizing, so leaving the maximized state returns to
        // the saved place.
        root_->setGeometry(place.x, place.y, place.width, place.height);
        // The divider is only stored here, to be applied later.
        restored_divider_ = saved->divider;
        if (saved->maximized) {
            root_->showMaximized();
            return;
        }
    }
    // Without saved state, or when it is not maximized, the window is shown normally.
    root_->show();
}

}  // namespace tallyloom
