// Building the window controller, the texts, the status icons, and the glue between the
// tree, the board and the session: what is selected, what a key or a click means.
#include "kanban_gui.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLockFile>
#include <QTranslator>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSplitter>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "accessibility.hpp"
#include "app_info.hpp"
#include "board_model.hpp"
#include "board_pane.hpp"
#include "clock.hpp"
#include "display_text.hpp"
#include "drag_controller.hpp"
#include "find_bar.hpp"
#include "hierarchy.hpp"
#include "image_resample.hpp"
#include "path_util.hpp"
#include "qt_dialog_service.hpp"
#include "qt_timer.hpp"
#include "portfolio_model.hpp"
#include "progress.hpp"
#include "resources.hpp"
#include "structure.hpp"
#include "text_util.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

const std::pair<const char*, const char*> kIconFiles[] = {
    {"To Do", "pending.png"},
    {"In Progress", "inprogress1.png"},
    {"Done", "done.png"},
    {"Cancelled", "cancelled.png"},
};

int icon_edge(int font_points) { return static_cast<int>(std::lround(1.3333 * font_points)); }

QImage scale_lanczos(const QImage& source, int edge) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage in{rgba.width(), rgba.height(), {}};
    in.pixels.resize(static_cast<std::size_t>(in.width) * in.height * 4);
    for (int y = 0; y < in.height; ++y) {
        std::memcpy(&in.pixels[static_cast<std::size_t>(y) * in.width * 4], rgba.constScanLine(y),
                    static_cast<std::size_t>(in.width) * 4);
    }
    const RgbaImage out = lanczos_resize(in, edge, edge);
    QImage result(out.width, out.height, QImage::Format_RGBA8888);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(result.scanLine(y), &out.pixels[static_cast<std::size_t>(y) * out.width * 4],
                    static_cast<std::size_t>(out.width) * 4);
    }
    return result;
}

}  // namespace

KanbanGUI::KanbanGUI(QMainWindow* root_window, AppState& app_state, std::shared_ptr<DialogService> dialog_service)
    : root_(root_window),
      state_(app_state),
      dialogs_(dialog_service ? std::move(dialog_service) : std::make_shared<QtDialogService>()) {
    install_menu_entry_accessibility();
    install_view_accessibility();
    // Interface texts first: nothing is looked up before the user's language is known.
    LoadedTranslations loaded = load_translation_directory(resource_path({"translations"}));
    translations_ = std::move(loaded.translations);
    locales_ = std::move(loaded.locales);
    for (const LocaleInfo& info : locales_) language_options_.emplace_back(info.code, info.name);

    const QFont app_font = QApplication::font();
    const QFontInfo actual(app_font);
    original_font_family_ = actual.family();
    original_font_size_ = std::abs(actual.pointSize() > 0 ? actual.pointSize() : app_font.pointSize());
    if (original_font_size_ <= 0) original_font_size_ = 10;

    std::vector<std::string> codes;
    for (const LocaleInfo& info : locales_) codes.push_back(info.code);
    const std::string system_language = match_supported_language(detected_system_locale(), codes);

    settings_store_ = std::make_unique<SettingsStore>(APP_SLUG);
    recovery_store_ = std::make_unique<RecoveryStore>(settings_store_->directory);
    load_user_state();
    take_recovery_lock();
    session().on_recovery_failure = [this](const std::string& what) {
        // One piece of output, so that the line is not split by output of the interface thread.
        std::cout << "Could not save portfolio recovery data: " + what + "\n" << std::flush;
        // The writer runs on a thread of its own: the interface hears of it on its own thread.
        QMetaObject::invokeMethod(this, [this] { report_recovery_write_failure(); }, Qt::QueuedConnection);
    };
    // A copy that finds the recovery file held by a running copy keeps none of its own.
    if (!recovery_held_elsewhere_) session().attach_recovery(*recovery_store_, std::make_unique<QtTimer>());
    status_reset_job_.setSingleShot(true);
    initial_pane_job_.setSingleShot(true);
    connect(&status_reset_job_, &QTimer::timeout, this, [this] { reset_status_ribbon(); });
    connect(&initial_pane_job_, &QTimer::timeout, this, [this] { apply_initial_pane_position(); });

    const UserSettings settings = settings_store_->load(system_language, original_font_size_, codes);
    set_current_language(settings.language);
    set_font_size(settings.font_size);
    apply_qt_translations();

    apply_font_size();
    update_window_title();
    load_icons();
    resize_icons();

    portfolio_model_ = std::make_unique<PortfolioModel>(session());
    portfolio_model_->icon_for = [this](int state) { return get_icon(state / 2, state % 2 == 1); };
    // A description is made when a screen reader asks for one.
    // A tree row tells its level first: the tree shows it by indentation only.
    portfolio_model_->description_for = [this](const BaseItem& item) {
        return format_text("access_level", {{"level", std::to_string(level_of(item))}}) + get_text("access_separator") +
               accessible_description(item, current_minute_timestamp());
    };
    tree_rows_ = std::make_unique<TreeRowsModel>(*portfolio_model_);
    board_ = std::make_unique<Board>(*portfolio_model_);
    board_->icon_for = portfolio_model_->icon_for;
    board_->description_for = [this](const BaseItem& item) {
        return accessible_description(item, current_minute_timestamp());
    };
    board_->card_date_for = [this](const BaseItem& item) { return card_date_text(item, current_minute()); };
    session().add_observer(this);

    create_ribbon();
    create_status_ribbon();
    bind_shortcuts();
    build_layout();
    tree_->set_row_height(font_size() * 2);
    tree_->setIconSize(QSize(icon_edge(font_size()), icon_edge(font_size())));

    // The board shows the children of the tree's focused node; a new focus drops any card
    // selection, so the commands act on the node.
    connect(tree_, &TreeView::current_node_changed, this, [this](Node* node) {
        board_pane_->clear_selection();
        board_->set_focused(node);
        update_command_states();
        if (node != nullptr) {
            last_focus_ = node->kind() == NodeKind::Portfolio ? 0 : static_cast<const BaseItem*>(node)->id();
            schedule_focus_record();
        }
    });
    connect(board_pane_, &BoardPane::selection_changed, this, [this] { update_command_states(); });
    // A click on the tree's node, even the one already selected, means that node.
    connect(tree_, &QAbstractItemView::pressed, this, [this] {
        board_pane_->clear_selection();
        update_command_states();
    });
    connect(board_.get(), &Board::cards_changed, this,
            [this] {
                board_pane_->set_hint_visible(portfolio().projects.empty());
                update_command_states();  // a card may have gained or lost its sub-items
            });
    drag_ = new DragController(*this);
    watch_open_file();
    select_tree_object(&portfolio());
    root_->installEventFilter(this);
    root_->setAcceptDrops(true);  // a portfolio file from the file manager
}

KanbanGUI::~KanbanGUI() {
    // The last write ends before the lock that keeps other copies away is let go.
    session().detach_recovery();
    session().on_recovery_failure = nullptr;
    session().remove_observer(this);
    // The drag controller watches the views' viewports and looks at the views for every
    // event it sees: it goes before them.
    delete drag_;
    drag_ = nullptr;
    // The views go before the models they show.
    delete root_->centralWidget();
}

QString KanbanGUI::get_text(const std::string& key) const {
    return QString::fromStdString(translated_text(translations_, current_language(), key));
}

QString KanbanGUI::format_text(const std::string& key, const NamedValues& values) const {
    return QString::fromStdString(format_named(translated_text(translations_, current_language(), key), values));
}

QString KanbanGUI::message_text(const Message& message) const {
    NamedValues values = message.values;
    for (const auto& [name, key] : message.keyed) values.emplace_back(name, get_text(key).toStdString());
    return format_text(message.key, values);
}

QString KanbanGUI::rule_text(PortfolioRule rule, const NamedValues& values, const std::string& message) const {
    const std::string key = rule_key(rule);
    if (key.empty()) return QString::fromStdString(message);
    return format_text(key, values);
}

void KanbanGUI::update_window_title() {
    // A name of any length: the window system refuses a title beyond its request size.
    QString title = QString(APP_NAME) + " - " + elide_for_display(portfolio().name);
    if (session().dirty()) title += " *";
    root_->setWindowTitle(title);
}

void KanbanGUI::state_changed() {
    update_window_title();
    update_command_states();
    watch_open_file();
    // Saved: what another program wrote has been written over or read.
    if (!session().dirty()) hide_reload_bar();
    // A failed recovery write is told once, until a later write has succeeded.
    if (recovery_failure_reported_ && !session().recovery_write_failed()) recovery_failure_reported_ = false;
    // A copy that keeps no recovery file says so once, when there is first work to keep:
    // after the command that made it, whose own status would cover the note at once.
    if (recovery_off() && session().dirty() && !recovery_off_reported_) {
        QTimer::singleShot(0, this, [this] { report_recovery_off(); });
    }
}

void KanbanGUI::report_recovery_off() {
    if (!recovery_off() || !session().dirty() || recovery_off_reported_) return;
    recovery_off_reported_ = true;
    update_status(get_text("status_recovery_off"));
}

void KanbanGUI::portfolio_replaced() {
    // Every object is new: the tree's focus goes to the portfolio's node.
    select_tree_object(&portfolio());
    watch_open_file();
    hide_reload_bar();
}

// ---- icons -------------------------------------------------------------------------------------

void KanbanGUI::load_icons() {
    for (const auto& [name, file] : kIconFiles) {
        const std::filesystem::path path = resource_path({"icons", file});
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        QImage image;
        // An unreadable file counts as missing: that status is shown without an icon.
        if (image.load(QString::fromStdString(path_utf8(path))) && !image.isNull()) icons_[name] = image;
    }
}

void KanbanGUI::resize_icons() {
    std::map<std::string, QPixmap> scaled;
    try {
        const int edge = icon_edge(QFontInfo(QApplication::font()).pointSize());
        for (const auto& [name, image] : icons_) scaled[name] = QPixmap::fromImage(scale_lanczos(image, edge));
    } catch (const std::exception& e) {
        std::cout << "Error resizing icons: " << e.what() << std::endl;
        scaled.clear();
    }
    resized_icons_ = std::move(scaled);
}

QPixmap KanbanGUI::get_icon(int status, bool cancelled) const {
    const char* name = nullptr;
    switch (status) {
        case STATUS_TODO: name = "To Do"; break;
        case STATUS_IN_PROGRESS: name = "In Progress"; break;
        case STATUS_DONE: name = cancelled ? "Cancelled" : "Done"; break;
        default: return {};
    }
    auto it = resized_icons_.find(name);
    return it != resized_icons_.end() ? it->second : QPixmap();
}

bool KanbanGUI::item_overdue(const BaseItem& item, const std::string& now) {
    // Compared as dates, as the card's mark is: "2026-4-3 8:00" is a date too.
    const std::optional<MinuteStamp> stamp = parse_minute_timestamp(now);
    return stamp && is_overdue(item, *stamp);
}

QString KanbanGUI::card_date_text(const BaseItem& item, const MinuteStamp& now) const {
    const CardDate date = card_date(item, now);
    const char* key = nullptr;
    switch (date.kind) {
        case CardDate::Kind::None: return {};
        case CardDate::Kind::Due: key = "card_due"; break;
        case CardDate::Kind::Started: key = "card_started"; break;
        case CardDate::Kind::Done: key = "card_done"; break;
        case CardDate::Kind::Cancelled: key = "card_cancelled"; break;
    }
    return format_text(key, {{"date", date.date}});
}

QString KanbanGUI::accessible_description(const BaseItem& item, const std::string& now) const {
    QStringList parts;
    parts << format_text("access_status", {{"status", status_label(item.status, item.cancelled).toStdString()}});
    if (!item.responsible.empty()) {
        parts << format_text("access_responsible", {{"name", elide_for_display_utf8(item.responsible)}});
    }
    const std::string end = item.desired_end_date.value_or("");
    if (!end.empty()) parts << format_text("access_due", {{"date", end}});
    if (item_overdue(item, now)) parts << get_text("access_overdue");
    return parts.join(get_text("access_separator"));
}

// ---- views and selection -------------------------------------------------------------------------

QListView* KanbanGUI::board_list(int column) const { return board_pane_->list(column); }

QLabel* KanbanGUI::board_heading(int column) const { return board_pane_->heading(column); }

QLabel* KanbanGUI::empty_hint() const { return board_pane_->empty_hint(); }

Node* KanbanGUI::focused_node() const {
    if (tree_ == nullptr) return nullptr;
    if (Node* node = tree_->current_node()) return node;
    // A find may hide the focused node's row: the board still shows its children.
    return board_ ? const_cast<Node*>(board_->focused()) : nullptr;
}

BaseItem* KanbanGUI::selected_card() const {
    // On the timeline a row below the focused node's children is selected too, without a card.
    if (timeline_shown()) {
        if (BaseItem* row = timeline_->selected_item()) return row;
    }
    return board_pane_ ? board_pane_->selected_item() : nullptr;
}

std::optional<KanbanGUI::KanbanSelection> KanbanGUI::get_selected_kanban_selection() const {
    const int column = board_pane_->selected_column();
    if (column < 0) return std::nullopt;
    BaseItem* item = board_pane_->selected_item();
    return KanbanSelection{column, item ? board_->column(column).row_of(item->id()) : -1, item};
}

void KanbanGUI::refresh_views(const QString& status_message) {
    const Node* focused = focused_node();
    const ItemId focused_id = focused && focused->kind() != NodeKind::Portfolio ? static_cast<const BaseItem*>(focused)->id() : 0;
    Structure::link(portfolio());
    portfolio().make_consistent();
    portfolio_model_->reset();
    // The timeline follows the session's changes only: its rows are built again too.
    if (timeline_) timeline_->rows().refresh();
    Node* again = session().find(focused_id);
    select_tree_object(again ? again : &portfolio());
    if (!status_message.isEmpty()) update_status(status_message);
}

Node* KanbanGUI::get_selected_object() const {
    if (BaseItem* card = selected_card()) return card;
    return focused_node();
}

void KanbanGUI::select_tree_object(const Node* node) {
    if (tree_ == nullptr || node == nullptr) return;
    tree_->select_node(node);
    tree_->setFocus();
}

void KanbanGUI::select_kanban_object(const Node* node) {
    if (node == nullptr || node->kind() == NodeKind::Portfolio) {
        board_pane_->clear_selection();
        return;
    }
    board_pane_->select(static_cast<const BaseItem*>(node)->id());
    if (timeline_shown()) timeline_->setFocus();
}

void KanbanGUI::clear_card_selection() { board_pane_->clear_selection(); }

void KanbanGUI::show_item_card(const BaseItem& item) {
    // The timeline shows the item in a row of its own under the focused node: it stays there.
    if (timeline_shown() && item.parent() != focused_node() && timeline_->rows().row_of(item) >= 0) {
        board_pane_->clear_selection();
        timeline_->select(item.id());
        timeline_->setFocus();
        update_command_states();  // the row is the selected item now
        return;
    }
    if (item.parent() != focused_node()) select_tree_object(item.parent());
    select_kanban_object(&item);
}

// ---- the tree's context menu ---------------------------------------------------------------------

void KanbanGUI::show_context_menu(const QPoint& viewport_pos) {
    // The row under the pointer's height, wherever it is across the row.
    const QModelIndex row = tree_->indexAt(QPoint(0, viewport_pos.y()));
    Node* object = tree_rows_->node_at(row);
    if (object == nullptr) return;
    select_tree_object(object);
    board_pane_->clear_selection();

    context_menu_->clear();
    context_menu_->setFont(QApplication::font());
    auto entry = [this](const std::string& key, auto handler) {
        // A menu bar's label carries its mnemonic; here it is shown as plain text.
        const QString label = key.rfind("menu_", 0) == 0 ? without_mnemonic(get_text(key)) : get_text(key);
        QAction* action = context_menu_->addAction(QString(label).replace('&', "&&"));
        connect(action, &QAction::triggered, this, handler);
    };
    switch (object->kind()) {
        case NodeKind::Portfolio:
            entry("context_rename", [this] { rename_portfolio(); });
            entry("add_project", [this] { add_operation(); });
            break;
        case NodeKind::Project:
            entry("add_workpackage", [this] { add_operation(); });
            entry("edit_project", [this] { edit_operation(); });
            entry("delete_project", [this] { delete_operation(); });
            break;
        case NodeKind::WorkPackage:
            entry("add_task", [this] { add_operation(); });
            entry("edit_workpackage", [this] { edit_operation(); });
            entry("delete_workpackage", [this] { delete_operation(); });
            break;
        case NodeKind::Task:
            entry("add_activity", [this] { add_operation(); });
            entry("edit_task", [this] { edit_operation(); });
            entry("delete_task", [this] { delete_operation(); });
            break;
        case NodeKind::Activity:
            entry("edit_activity", [this] { edit_operation(); });
            entry("delete_activity", [this] { delete_operation(); });
            break;
    }
    if (object->kind() != NodeKind::Portfolio && object->kind() != NodeKind::Project) {
        entry("menu_move_to", [this] { move_to_operation(); });
    }
    if (object->kind() != NodeKind::Portfolio) {
        entry("show_details", [this] { show_details(); });
        entry("context_create_copy", [this] { copy_operation(); });
    }
    context_menu_->popup(tree_->viewport()->mapToGlobal(viewport_pos));
}

// ---- keys and clicks -----------------------------------------------------------------------------

bool KanbanGUI::handle_view_key(QObject* watched, const QKeyEvent& key) {
    const int column = board_pane_->column_of(watched);
    const bool on_tree = watched == tree_;
    const bool on_timeline = timeline_ != nullptr && watched == timeline_;
    if (column < 0 && !on_tree && !on_timeline) return false;

    // A key pressed in the tree means the tree's node, as a click there does: any card
    // selection is dropped first, so the command does not act on a card instead.
    auto run = [this, on_tree](void (KanbanGUI::*command)()) {
        if (on_tree) board_pane_->clear_selection();
        (this->*command)();
        return true;
    };
    const auto mods = key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier) {
        switch (key.key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // On a card with sub-items Enter goes down to them; F2 still edits it.
                if (column >= 0) {
                    if (const BaseItem* card = selected_card(); card != nullptr && has_children(*card)) {
                        drill_down(*card);
                        return true;
                    }
                }
                return run(&KanbanGUI::edit_operation);
            case Qt::Key_F2:
                return run(&KanbanGUI::edit_operation);
            case Qt::Key_Backspace:
                if (column < 0) return false;
                go_up();
                return true;
            case Qt::Key_Delete:
                return run(&KanbanGUI::delete_operation);
            case Qt::Key_Insert:
                return run(&KanbanGUI::add_operation);
            case Qt::Key_Left:
            case Qt::Key_Right:
                if (column < 0) return false;  // the tree opens and closes its branches
                board_pane_->move_selection(column, key.key() == Qt::Key_Left ? -1 : +1);
                return true;
            default:
                return false;
        }
    }
    if (mods == Qt::AltModifier && key.key() == Qt::Key_Up) {
        go_up();
        return true;
    }
    if (mods == Qt::ControlModifier) {
        switch (key.key()) {
            case Qt::Key_Up:
                return run(&KanbanGUI::move_item_up);
            case Qt::Key_Down:
                return run(&KanbanGUI::move_item_down);
            case Qt::Key_Left:
                if (column < 0 && !on_timeline) return false;
                return run(&KanbanGUI::move_left);
            case Qt::Key_Right:
                if (column < 0 && !on_timeline) return false;
                return run(&KanbanGUI::move_right);
            default:
                return false;
        }
    }
    return false;
}

bool KanbanGUI::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A Ctrl+click on the selected node would leave the tree without a selection
            // while the board still shows that node's children: the node stays selected.
            if (tree_ && watched == tree_->viewport()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QModelIndex row = tree_->indexAt(mouse->position().toPoint());
                if ((mouse->modifiers() & Qt::ControlModifier) && row.isValid() &&
                    tree_->selectionModel()->isSelected(row)) {
                    board_pane_->clear_selection();
                    return true;
                }
                // So would a click of any button on empty space below the rows; the click
                // still gives the tree the keyboard focus.
                if (!row.isValid()) {
                    tree_->setFocus(Qt::MouseFocusReason);
                    return true;
                }
            }
            break;
        case QEvent::KeyPress:
            // Ctrl+Space toggles the selection of the focused node: it stays selected.
            if (tree_ && watched == tree_) {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) return true;
            }
            if (handle_view_key(watched, *static_cast<QKeyEvent*>(event))) return true;
            break;
        case QEvent::MouseButtonDblClick:
            // A double click on empty space counts as a press there.
            if (tree_ && watched == tree_->viewport() &&
                !tree_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
                return true;
            }
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && board_pane_ &&
                board_pane_->column_of(watched) >= 0 && watched != board_pane_->list(board_pane_->column_of(watched))) {
                // A card with sub-items opens onto them; a leaf shows its details.
                const int column = board_pane_->column_of(watched);
                const BaseItem* card = board_->column(column).item_at(
                    board_pane_->list(column)->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
                if (card != nullptr && has_children(*card)) {
                    drill_down(*card);
                    return true;
                }
                show_details();
            }
            break;
        case QEvent::Resize:
            if (watched == paned_window_) set_initial_pane_position(static_cast<QResizeEvent*>(event)->size().width());
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // A file dragged from the file manager lands on the window wherever the views
            // do not take it.
            if (watched == root_ && take_file_drop(*static_cast<QDropEvent*>(event))) return true;
            break;
        case QEvent::Close:
            if (watched == root_) {
                if (!handle_close_request()) {
                    event->ignore();
                    return true;
                }
                emit window_closed();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tallyloom
