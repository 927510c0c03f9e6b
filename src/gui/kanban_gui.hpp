#pragma once
// KanbanGUI: the controller of the main window. It builds every widget once, keeps the
// handles the commands work on and reaches the shared state through AppState. Its methods
// are split by role over kanban_gui_*.cpp: window frame, tree, board, item commands,
// history and recovery, fonts and language.
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dialog_service.hpp"
#include "hierarchy.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "snapshot.hpp"
#include "state.hpp"
#include "translations.hpp"

class QDialog;
class QDrag;
class QEvent;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLockFile;
class QListWidget;
class QMainWindow;
class QMenu;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTranslator;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tallyloom {

class KanbanGUI : public QObject {
    Q_OBJECT

public:
    // `dialogs` answers every modal question; null means Qt's standard dialogs.
    KanbanGUI(QMainWindow* root, AppState& state, std::shared_ptr<DialogService> dialogs = nullptr);
    ~KanbanGUI() override;

    // ---- the three properties over AppState ----
    Portfolio& portfolio() const { return *state.portfolio; }
    // Replaces the current portfolio; every object of the old one is gone afterwards.
    void set_portfolio(std::unique_ptr<Portfolio> portfolio);
    const std::string& current_language() const { return state.current_language; }
    void set_current_language(const std::string& code) { state.current_language = code; }
    int font_size() const { return state.font_size.value_or(original_font_size); }
    void set_font_size(int size) { state.font_size = size; }

    // ---- texts ----
    QString get_text(const std::string& key) const;
    QString format_text(const std::string& key, const NamedValues& values) const;

    // ---- window frame ----
    void refresh_views(const QString& status_message = QString());
    void update_status(const QString& message, int duration = 3000);
    void reset_status_ribbon();
    void create_status_ribbon();
    void create_ribbon();
    void set_initial_pane_position(int width = -1);
    void apply_initial_pane_position();
    // The x of the visible 1 px divider line, or -1 before the panes are laid out.
    int sash_line_x() const;
    QString status_text() const;

    // ---- tree ----
    void populate_tree();
    void update_tree_column_width(int viewport_width = -1);
    QTreeWidgetItem* tree_node_for_object(const Node* object) const;
    bool tree_node_is_revealed(const QTreeWidgetItem* node) const;
    void scroll_tree_without_expanding(QTreeWidgetItem* node);
    void focus_new_item_after_add(Node* parent_object, BaseItem* new_item, const QString& status_message);
    void select_tree_object(const Node* object);
    Node* get_parent(const Node* child) const;
    ChildList siblings_of(BaseItem& item);
    std::map<std::string, QPixmap> resize_icons() const;
    QPixmap get_icon(int status, bool cancelled) const;
    void show_context_menu(const QPoint& viewport_pos);
    Node* tree_object(const QTreeWidgetItem* node) const;

    // ---- board ----
    struct KanbanSelection {
        QListWidget* list;
        int row;
        BaseItem* item;  // null when the card's text has no entry
    };
    void update_kanban();
    std::optional<KanbanSelection> get_selected_kanban_selection() const;
    Node* get_selected_object() const;
    void on_kanban_select(QListWidget* list);
    void select_kanban_object(const Node* object);
    void restore_kanban_selection(const Node* object);
    static QString card_text(const HierarchyEntry& entry);
    // The board's and the tree's keys (Enter/F2 edit, Delete, Insert, Ctrl+arrows, and
    // Left/Right between columns); true when the key was one of them and is used up.
    bool handle_view_key(QObject* watched, const QKeyEvent& key);
    // Selects a card in the nearest column to the left (-1) or right (+1) that has cards,
    // at the row of `from`'s current card or its last row, and gives that column the focus.
    void move_card_selection(int from_column, int direction);

    // ---- drag and drop, and the tree's branch states (kanban_gui_drag.cpp) ----
    // Lets cards and tree nodes be dragged; called once the views exist.
    void install_drag_and_drop();
    // What a drop at `pos` (viewport coordinates of a board column or of the tree) would do
    // with the item being dragged.
    struct DropPlan {
        enum class Kind { Nothing, Status, Reorder, Refused } kind = Kind::Nothing;
        int steps = 0;                     // a card's drop: columns to the right (negative: left)
        const BaseItem* before = nullptr;  // Reorder: the sibling it goes before; null for the end
        QString message;                   // Refused: the reason, as the button gives it
        QRect line;                        // where the drop indicator goes; empty for none
    };
    DropPlan plan_drop(const QWidget* viewport, const QPoint& pos);
    // Carries out a drop at `pos` on `viewport` through the buttons' commands.
    void drop_at(QWidget* viewport, const QPoint& pos);
    // The item being dragged, or null when no drag of ours is under way.
    BaseItem* dragged_item() const;
    // Runs a started drag to its end. The drop arrives as events to a viewport while it
    // runs; tests replace it to send those events themselves.
    std::function<Qt::DropAction(QDrag&)> run_drag;
    // The line that shows where a dragged item will land, over the view under the pointer.
    QWidget* drop_indicator = nullptr;
    // Moves `item` among its siblings to just before `before` (to the end when null), as
    // many places as that takes, in one undo step; a card stays selected.
    void reorder_item(BaseItem* item, const BaseItem* before, bool from_card);
    // Whether the tree shows an item's branch open: as the user last left it, while the
    // item keeps the status it had then; otherwise open unless the item is Done.
    bool branch_open(const BaseItem& item, const Node* parent, int level);
    // Remembers a branch the user opened or closed.
    void note_branch_toggled(QTreeWidgetItem* node);

    // ---- accessibility (kanban_gui_access.cpp) ----
    // What a screen reader says of a tree row or a card besides its text: the status, the
    // person responsible, the desired end and, when it has passed, that it is overdue.
    QString accessible_description(const BaseItem& item, const std::string& now) const;
    // An item is overdue when its desired end lies before `now` and it is not Done.
    static bool item_overdue(const BaseItem& item, const std::string& now);

    // ---- item commands ----
    QString item_type_label(const Node& item) const;
    QString status_label(int status, bool cancelled = false) const;
    // The state a translated status text names: (status, cancelled); nullopt if none.
    std::optional<std::pair<int, bool>> parse_status_label(const QString& text) const;
    void add_operation();
    void edit_operation();
    void show_details();
    void move_item_up();
    void move_item_down();
    void move_left();
    void move_right();
    void move_status(int direction);
    void cancel_operation();
    void copy_operation();
    void delete_operation();
    // The holders of `node` as the tree last saw them, nearest first, up to its project;
    // empty for a project or the portfolio.
    std::vector<const BaseItem*> holders_of(const Node& node) const;
    // Why `change` cannot be made: a lead text and the check's message, which names the
    // item and what is wrong with it; nullopt when the portfolio can take the change.
    std::optional<QString> refusal_of(const PlannedChange& change) const;
    // False, after a warning box with the refusal, when `change` would leave a portfolio
    // that could not be saved; the command then changes nothing.
    bool change_allowed(const PlannedChange& change);
    // The target's own values once the edit form's values are applied: the date stamps of
    // a change of status, the dates the user set, and for an item with sub-items the
    // status and dates it has (they follow its sub-items).
    ItemFields edited_fields(const BaseItem& target, const ItemFormValues& form) const;

    // ---- change tracking and history ----
    void mark_portfolio_changed();
    void mark_portfolio_saved();
    void update_window_title();
    HistorySnapshot history_snapshot() const;
    void record_undo_state();
    void clear_history();
    bool restore_history_snapshot(const HistorySnapshot& snapshot, const std::string& status_key);
    void undo();
    void redo();

    // ---- recovery ----
    void schedule_recovery_save();
    // Hands the session to the recovery writer's thread at once; the interface waits only
    // for the copy of the portfolio, never for the disk.
    void save_recovery_now();
    // Returns once every recovery write handed over so far is done.
    void wait_for_recovery_writes();
    // Makes the stored session current; false (after a warning box that gives the reason)
    // when its portfolio cannot be built.
    bool restore_recovery_snapshot(const RecoverySnapshot& snapshot);
    // The same with the portfolio already built from it by build_recovered_portfolio.
    bool restore_recovery_snapshot(const RecoverySnapshot& snapshot, RecoveredPortfolio built);
    // The start choice; false when the user cancelled and the program is to end.
    bool show_startup_dialog();

    // The stored session, judged as continuing it would judge it.
    struct StoredSession {
        enum class Kind {
            None,      // no recovery file
            Usable,    // it can be continued
            Unusable,  // it is there but cannot be continued
            InUse,     // another running copy keeps it; it is not read
        };
        Kind kind = Kind::None;
        std::optional<RecoverySnapshot> snapshot;  // as loaded, when it loaded
        RecoveredPortfolio portfolio;              // Usable: built and checked
        std::string problem;  // Unusable: why; Usable: a rule it still breaks, or empty
    };
    StoredSession inspect_stored_session() const;
    // Keeps an unusable recovery file as a dated copy beside it before anything replaces
    // it. When no copy can be kept this window writes no recovery file, so that the stored
    // one stays as it is. `path` is empty when there was no plain file to keep.
    struct KeptRecoveryCopy {
        QString path;
        QString error;  // why no copy could be kept; empty when it was kept
    };
    KeptRecoveryCopy keep_unusable_recovery_file();
    // True when another running copy of the program holds the recovery file.
    bool recovery_held_elsewhere() const { return _recovery_held_elsewhere; }
    // True when this window writes no recovery file (held elsewhere, or not kept).
    bool recovery_off() const { return _recovery_held_elsewhere || _recovery_not_kept; }
    // True when closing without saving keeps the work for the next start, as far as
    // this window can tell: recovery data is written and the latest write succeeded.
    bool recovery_keeps_work();

    // ---- saving ----
    struct SaveDialogOptions {
        QString folder;
        QString file_name;
    };
    SaveDialogOptions save_dialog_options() const;
    // True when the portfolio was written; false when the dialog was cancelled or the
    // write failed (nothing has changed then).
    bool save_portfolio();
    bool save_as_portfolio();
    void shortcut_save();
    void shortcut_save_as();

    // ---- creating, opening and closing ----
    // Each gives true when the current portfolio was replaced.
    bool new_portfolio();
    bool open_portfolio();
    // Opens the file at `path` (a path text, path_text.hpp) as Open does after its file
    // dialog (failures reported the same way).
    bool open_portfolio_path(const QString& path);
    bool open_example_portfolio();
    void rename_portfolio();
    // True when the current portfolio may be replaced now (asks when it has unsaved changes).
    bool confirm_portfolio_replacement();
    // Closes the window unless the user keeps it open at the save question.
    void on_close();

    // ---- fonts and language ----
    void set_language(const std::string& code);
    // Qt's own texts (standard buttons, file dialogs, text fields' menus) in the current
    // language, from the translations installed with Qt; English without them.
    void apply_qt_translations();
    void update_ui_language();
    void save_settings();
    void apply_font_size();
    // Tree rows are font_size × 2 px high.
    void apply_tree_row_height();
    void open_font_size_popup();
    void save_font_size(QDialog* popup, const QString& font_size_var);

    // ---- about ----
    void show_about();

    // ---- export ----
    void export_to_excel();
    // The save dialog's initial folder and file name, as UTF-8 texts.
    std::pair<std::string, std::string> export_dialog_options() const;

    // ---- state ----
    QMainWindow* root;
    AppState& state;
    std::unordered_map<std::string, Node*>& tree_item_to_object;
    std::unordered_map<std::string, BaseItem*>& kanban_item_to_object;
    std::unordered_map<const BaseItem*, Node*>& child_to_parent;
    std::shared_ptr<DialogService> dialogs;

    TranslationTable translations;
    LocaleTable locales;
    std::vector<std::pair<std::string, std::string>> language_options;  // code, display name
    QString original_font_family;
    int original_font_size = 10;
    std::unique_ptr<SettingsStore> settings_store;
    std::unique_ptr<RecoveryStore> recovery_store;
    int tree_content_width = 100;
    std::map<std::string, QImage> icons;
    std::map<std::string, QPixmap> resized_icons;

    // ---- widgets ----
    QSplitter* paned_window = nullptr;
    QWidget* tree_frame = nullptr;
    QTreeWidget* tree = nullptr;
    QWidget* move_button_frame = nullptr;
    QPushButton* move_up_button = nullptr;
    QPushButton* move_down_button = nullptr;
    QWidget* details_frame = nullptr;
    QLabel* todo_label = nullptr;
    QLabel* inprogress_label = nullptr;
    QLabel* done_label = nullptr;
    QListWidget* todo_list = nullptr;
    QListWidget* inprogress_list = nullptr;
    QListWidget* done_list = nullptr;
    // "Add a first project with Add", over the board while the portfolio has no projects.
    QLabel* empty_hint = nullptr;
    // The ring drawn around the board column or the tree that has the keyboard focus.
    QWidget* focus_ring = nullptr;
    QPushButton* move_left_button = nullptr;
    QPushButton* move_right_button = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QMenu* context_menu = nullptr;
    QFrame* status_frame = nullptr;
    QLabel* status_ribbon_label = nullptr;

    // The three board columns in order: To Do, In Progress, Done.
    QListWidget* kanban_lists[3] = {nullptr, nullptr, nullptr};

    // Counts replacements of the portfolio, so a command that waited on a dialog can
    // tell that its target has gone (an undo pressed while the dialog was open).
    std::uint64_t portfolio_generation() const { return _portfolio_generation; }

signals:
    // The main window has really closed: settings and recovery file are written.
    void window_closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The item a command acts on (the selected card's, else the selected tree node's);
    // warns when nothing is selected, and gives null without a word for the portfolio.
    BaseItem* command_target();
    void move_item(int offset);
    // update_kanban without making the portfolio consistent first.
    void fill_kanban();
    // `live_copy`, when given, is a copy of the portfolio as it is now: what the two share
    // is kept as it is instead of being built anew.
    // `failure`, when given, gets the check's message of a snapshot that cannot be restored.
    bool restore_history_state(const HistorySnapshot& snapshot, const std::string& status_key,
                               const PortfolioRecord* live_copy, std::string* failure);
    void step_history(std::vector<HistorySnapshot>& from, std::vector<HistorySnapshot>& to,
                      const std::string& done_key, const std::string& empty_key);
    void build_layout();
    void keep_requested_tree_width();
    void bind_shortcuts();
    void load_icons();
    QPushButton* make_small_button(const std::string& key, QWidget* parent);
    void size_small_button(QPushButton* button);
    void apply_button_texts();
    void apply_accessible_names();
    void place_empty_hint();
    QString menu_label(const std::string& key) const;
    QString ask_save_path();
    bool write_portfolio(const QString& path);
    void report_save_failure(const std::exception& error, const std::string& path);
    std::string ask_save_choice(const std::string& prompt_key, const std::optional<std::string>& note_key);
    void install_portfolio(std::unique_ptr<Portfolio> replacement);
    std::unique_ptr<Portfolio> read_portfolio_file(const QString& path, const char* failure_line);
    QString open_file_filter() const;
    bool confirm_close();
    void write_session_on_close();
    // The window manager's close request: true when the window may close.
    bool handle_close_request();

    // What the tree shows at each node, so a refresh touches only what changed.
    struct TreeNodeRecord {
        std::string id;
        Node* object = nullptr;
        BaseItem* item = nullptr;  // the object when it is an item
        Node* parent = nullptr;    // as entered in child_to_parent
        std::string text;
        int width = -1;  // of the text in the tree's font; -1 when not measured
        int icon = -2;   // status * 2 + cancelled, -1 for none; -2 when not set
        bool open = false;
        std::optional<bool> expanded;  // as last set; unknown after the user toggled it
    };
    // Each tree node carries its record, so a pass over the tree finds it without a look-up.
    struct TreeNode;
    static TreeNodeRecord& tree_record(QTreeWidgetItem* node);
    std::size_t _tree_record_count = 0;  // of the nodes in the tree
    // Shares unchanged records between the undo history's snapshots.
    mutable SnapshotBuilder _snapshots;
    std::unordered_map<const Node*, QTreeWidgetItem*> _tree_node_of;
    std::vector<QTreeWidgetItem*> _tree_nodes_toggled;
    std::uint64_t _tree_generation = ~std::uint64_t{0};
    // Counts the replacements that emptied the look-up tables (an undo step keeps them).
    std::uint64_t _links_generation = 0;
    // The next refresh focuses the portfolio node, whatever the tables say of the current one.
    bool _tree_focus_reset = false;
    std::optional<QFont> _tree_font;
    std::unordered_map<std::string, int> _tree_text_widths;  // in _tree_font
    qint64 _tree_icon_signature = 0;

    // Held while this window keeps the recovery file, so a second copy leaves it alone;
    // released after the writer's last write.
    std::unique_ptr<QLockFile> _recovery_lock;
    bool _recovery_held_elsewhere = false;
    bool _recovery_not_kept = false;        // an unusable file could not be kept as a copy
    bool _recovery_off_reported = false;    // the status line said that no data is kept
    bool _recovery_failure_reported = false;  // ... that the latest write failed
    void take_recovery_lock();
    void report_recovery_write_failure();
    // Declared after recovery_store, so it finishes its last write before the store goes.
    std::unique_ptr<RecoveryWriter> _recovery_writer;
    // A press on a card or a tree node that may become a drag, and the drag under way.
    struct DragState {
        QWidget* viewport = nullptr;  // where the press was
        BaseItem* item = nullptr;
        QString card_text;  // the card's text; empty for a tree node
        int column = -1;    // the card's column; -1 for a tree node
        QPoint press;
        bool started = false;
        std::uint64_t generation = 0;
    };
    std::optional<DragState> _drag;
    bool handle_drag_event(QObject* watched, QEvent* event);
    void start_drag();
    void show_drop_indicator(QWidget* viewport, const QRect& line);
    // The user's own branch states, by item; `status` is status * 2 + cancelled when chosen.
    struct BranchChoice {
        bool open = false;
        int status = 0;
        std::string path;       // title_path, to find the item again after an undo
        std::uint64_t seen = 0;  // the last tree pass that showed the item
    };
    std::unordered_map<const Node*, BranchChoice> _branch_choices;
    // The choices of a replaced portfolio (an undo or redo may rebuild items), by path.
    std::unordered_map<std::string, BranchChoice> _branch_choices_by_path;
    std::uint64_t _branch_pass = 0;
    std::uint64_t _branch_generation = ~std::uint64_t{0};
    void start_branch_pass();
    std::string title_path(const BaseItem& item, const Node* parent) const;
    // Set while the program itself opens branches to show a node: not the user's choice.
    bool _revealing_node = false;

    std::unique_ptr<QTranslator> _qt_translator;  // installed while it holds Qt's texts

    QTimer _recovery_save_job;
    QTimer _status_reset_job;
    QTimer _initial_pane_job;
    enum class PanePlacement { Waiting, Pending, Done } _initial_pane_positioned = PanePlacement::Waiting;
    bool _pane_moved_by_user = false;
    int _next_node_id = 0;
    std::uint64_t _portfolio_generation = 0;
    bool _save_in_progress = false;     // a save is waiting on its dialog or writing
    bool _startup_dialog_open = false;  // no portfolio of the user's is current yet
    bool _close_confirmed = false;      // the close has been decided; the window goes
};

}  // namespace tallyloom
