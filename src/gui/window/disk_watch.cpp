// The open file watched for other programs' changes, and what the window makes of them:
// a reload when nothing is unsaved, the Reload / Keep Mine bar when something is, a word
// when the file has gone, and Save's question before it writes over another's version.
#include "disk_watch.hpp"

#include <QBoxLayout>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <utility>

#include "file_commands.hpp"
#include "hierarchy.hpp"
#include "kanban_gui.hpp"
#include "node_path.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "qt_timer.hpp"
#include "tree_rows_model.hpp"

namespace tallyloom {

DiskWatch::DiskWatch(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { on_file_changed(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { on_folder_changed(); });
}

void DiskWatch::watch(const QString& path) {
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    path_ = path;
    seen_.reset();
    if (path_.isEmpty()) return;
    const QString folder = QFileInfo(path_).absolutePath();
    if (QFileInfo(folder).isDir()) watcher_.addPath(folder);
    rearm();
    seen_ = current_stat();
}

std::optional<FileStat> DiskWatch::current_stat() const {
    try {
        return stat_file(utf8_path(path_bytes(path_)));
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

void DiskWatch::rearm() {
    if (path_.isEmpty() || watcher_.files().contains(path_)) return;
    if (QFileInfo::exists(path_)) watcher_.addPath(path_);
}

void DiskWatch::on_file_changed() {
    rearm();
    seen_ = current_stat();
    emit changed();
}

void DiskWatch::on_folder_changed() {
    rearm();
    // Something in the folder changed; it counts only when it is this file.
    const std::optional<FileStat> now = current_stat();
    if (now == seen_) return;
    seen_ = now;
    emit changed();
}

// ---- the window's side -------------------------------------------------------------------------

void KanbanGUI::watch_open_file() {
    if (disk_watch_ == nullptr) {
        disk_watch_ = new DiskWatch(this);
        // Several reports of one save come together: they are looked at once, after them.
        connect(disk_watch_, &DiskWatch::changed, this, [this] {
            QTimer::singleShot(0, this, [this] { on_disk_change(); });
        });
    }
    const FileWatchState& state = session().file_watch();
    const QString path = state.watching() ? path_text(state.path()) : QString();
    if (path != disk_watch_->path()) {
        disk_watch_->watch(path);
        // What was pending for the file left behind is over.
        if (disk_settle_timer_) disk_settle_timer_->stop();
        withdraw_disk_error();
    }
}

void KanbanGUI::on_disk_change() { react_to_disk_change(false); }

void KanbanGUI::react_to_disk_change(bool settled) {
    watch_open_file();
    FileWatchState& state = session().file_watch();
    if (!state.watching()) return;
    FileWatchState::Reaction reaction = FileWatchState::Reaction::none;
    try {
        reaction = state.on_disk_change(session().dirty());
    } catch (const std::filesystem::filesystem_error&) {
        return;  // there but unreadable for now: a later report looks again
    }
    switch (reaction) {
        case FileWatchState::Reaction::none:
            // A file back as it was read (or an offered version) needs no word: a box about
            // a reading that failed meanwhile goes.
            if (disk_settle_timer_) disk_settle_timer_->stop();
            withdraw_disk_error();
            return;
        case FileWatchState::Reaction::reload:
            // Another program may be writing it still: until it stands still, a failed
            // reading is not told.
            reload_file(settled ? ReadReport::notice : ReadReport::quiet);
            return;
        case FileWatchState::Reaction::offer_reload:
            show_reload_bar();
            return;
        case FileWatchState::Reaction::report_missing:
            update_status(format_text("status_file_gone_from_disk", {{"path", state.path()}}));
            return;
    }
}

void KanbanGUI::withdraw_disk_error() {
    if (withdraw_disk_error_) std::exchange(withdraw_disk_error_, nullptr)();
}

bool KanbanGUI::reload_from_disk() { return reload_file(ReadReport::box); }

bool KanbanGUI::reload_file(ReadReport report) {
    const std::string file = session().file_watch().path();
    if (file.empty()) return false;
    // What the user was looking at, named by titles, to be found again in the new reading.
    const Node* focused = focused_node();
    const NodePath focus = focused != nullptr ? node_path_of(*focused) : NodePath{};
    std::vector<NodePath> open;
    for (const HierarchyEntry& entry : walk_portfolio(portfolio())) {
        if (tree_rows_->has_children(entry.item) && tree_rows_->is_open(entry.item)) {
            open.push_back(node_path_of(*entry.item));
        }
    }
    ReadFailure failure;
    ReadPortfolio loaded = read_portfolio_file(path_text(file), "Could not read portfolio again: ",
                                               report == ReadReport::box ? nullptr : &failure);
    if (!disk_settle_timer_) disk_settle_timer_ = std::make_unique<QtTimer>();
    if (!loaded.portfolio) {
        if (report == ReadReport::quiet) {
            // Looked at again once no report has come for a while.
            disk_settle_timer_->start(DISK_SETTLE_MS, [this] { react_to_disk_change(true); });
        } else if (report == ReadReport::notice) {
            withdraw_disk_error();
            withdraw_disk_error_ = dialogs_->error_notice(root_, get_text("title_error"),
                                                          get_text("error_portfolio_open_failed"), failure.reason);
            std::cout << failure.line << std::endl;
        }
        return false;
    }
    disk_settle_timer_->stop();
    withdraw_disk_error();
    install_opened(session(), std::move(loaded.portfolio), file, loaded.fingerprint);
    for (const NodePath& path : open) {
        bool whole = false;
        Node& node = resolve_node_path(portfolio(), path, &whole);
        if (whole) tree_rows_->set_open(&node, true, true);
    }
    select_tree_object(&resolve_node_path(portfolio(), focus));
    hide_reload_bar();
    update_status(format_text("status_portfolio_reloaded", {{"path", file}}));
    return true;
}

void KanbanGUI::show_reload_bar() {
    if (reload_bar_ == nullptr) {
        // The bar goes at the top of the board's column, above the Board / Timeline switch
        // and the view it switches, which stay as they are.
        QWidget* holder = view_stack_->parentWidget();
        auto* column = qobject_cast<QBoxLayout*>(holder->layout());
        auto* bar = new QFrame(holder);
        bar->setObjectName("reload_bar");
        bar->setFrameShape(QFrame::StyledPanel);
        bar->setAutoFillBackground(true);
        bar->setBackgroundRole(QPalette::ToolTipBase);
        bar->setForegroundRole(QPalette::ToolTipText);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 8, 4);
        reload_label_ = new QLabel(bar);
        reload_label_->setWordWrap(true);
        reload_label_->setTextFormat(Qt::PlainText);
        reload_button_ = new QPushButton(bar);
        keep_mine_button_ = new QPushButton(bar);
        row->addWidget(reload_label_, 1);
        row->addWidget(reload_button_);
        row->addWidget(keep_mine_button_);
        column->insertWidget(0, bar);
        connect(reload_button_, &QPushButton::clicked, this, [this] { reload_discarding_changes(); });
        connect(keep_mine_button_, &QPushButton::clicked, this, [this] { keep_my_changes(); });
        reload_bar_ = bar;
    }
    apply_reload_bar_texts();
    reload_bar_->show();
    update_status(format_text("status_file_changed_on_disk", {{"path", session().file_watch().path()}}));
}

void KanbanGUI::apply_reload_bar_texts() {
    if (reload_bar_ == nullptr) return;
    reload_label_->setText(format_text("reload_bar_text", {{"path", session().file_watch().path()}}));
    reload_button_->setText(menu_label("btn_reload"));
    keep_mine_button_->setText(menu_label("btn_keep_mine"));
}

void KanbanGUI::hide_reload_bar() {
    if (reload_bar_ != nullptr) reload_bar_->hide();
}

void KanbanGUI::reload_discarding_changes() {
    const std::uint64_t generation = session().generation();
    if (!dialogs_->ask_yes_no(root_, get_text("title_reload"), get_text("confirm_reload_discard"))) return;
    if (generation != session().generation()) return;
    reload_from_disk();
}

void KanbanGUI::keep_my_changes() {
    // This version is not offered again; Save asks before it writes over it.
    hide_reload_bar();
}

KanbanGUI::ConflictAnswer KanbanGUI::ask_save_conflict(const std::string& path) {
    const int answer = dialogs_->ask_choice(
        root_, get_text("title_file_changed_on_disk"), format_text("confirm_save_conflict", {{"path", path}}),
        {get_text("btn_overwrite"), get_text("btn_save_as_choice"), get_text("dialog_cancel")});
    if (answer == 0) return ConflictAnswer::overwrite;
    if (answer == 1) return ConflictAnswer::save_as;
    return ConflictAnswer::cancel;
}

}  // namespace tallyloom
