#pragma once
// KanbanGUI: the controller of the main window. It builds the window, shows the session
// through the tree's and the board's models, and turns the user's gestures into the
// session's commands: it asks what a command needs (through the dialog service), runs
// it, and shows what it reports. The commands themselves, the history and the rules live
// in the session (the core); the views follow the session change by change.
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_result.hpp"
#include "dialog_service.hpp"
#include "item_commands.hpp"
#include "progress.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "settled_read.hpp"
#include "state.hpp"
#include "state_store.hpp"
#include "translations.hpp"

class QDialog;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QListView;
class QLockFile;
class QTranslator;
class QMainWindow;
class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QWidget;
class QButtonGroup;

namespace tallyloom {

class Board;
struct ResourceLayout;
class DiskWatch;
class StartupDialog;
class BoardPane;
class DragController;
class FindBar;
class PortfolioModel;
class TimelineView;
class TreeRowsModel;
class TreeView;

class KanbanGUI : public QObject, private SessionObserver {
    Q_OBJECT

public:
    // `dialogs` answers every modal question; null means Qt's standard dialogs.
    KanbanGUI(QMainWindow* root, AppState& state, std::shared_ptr<DialogService> dialogs = nullptr);
    ~KanbanGUI() override;

    // ---- state ----
    Session& session() const { return state_.session; }
    Portfolio& portfolio() const { return state_.session.portfolio(); }
    AppState& state() const { return state_; }
    QMainWindow* root() const { return root_; }
    DialogService& dialogs() const { return *dialogs_; }
    const std::string& current_language() const { return state_.current_language; }
    void set_current_language(const std::string& code) { state_.current_language = code; }
    int font_size() const { return state_.font_size.value_or(original_font_size_); }
    void set_font_size(int size) { state_.font_size = size; }
    int original_font_size() const { return original_font_size_; }
    // The size "restore" in the font size popup offers; taken from the system at start.
    void set_original_font_size(int size) { original_font_size_ = size; }
    const QString& original_font_family() const { return original_font_family_; }
    const TranslationTable& translations() const { return translations_; }
    const std::vector<std::pair<std::string, std::string>>& language_options() const { return language_options_; }
    SettingsStore& settings_store() const { return *settings_store_; }
    const RecoveryStore& recovery_store() const { return *recovery_store_; }

    // ---- texts ----
    QString get_text(const std::string& key) const;
    QString format_text(const std::string& key, const NamedValues& values) const;
    // A command's message in the current language.
    QString message_text(const Message& message) const;
    // A broken rule in the current language, with its named values; a rule without a
    // translation keeps its own English message.
    QString rule_text(PortfolioRule rule, const NamedValues& values, const std::string& message) const;

    // ---- views ----
    PortfolioModel& portfolio_model() const { return *portfolio_model_; }
    TreeRowsModel& tree_rows() const { return *tree_rows_; }
    TreeView* tree() const { return tree_; }
    Board& board() const { return *board_; }
    // The column of a status: 0 To Do, 1 In Progress, 2 Done.
    QListView* board_list(int column) const;
    QLabel* board_heading(int column) const;
    QLabel* empty_hint() const;
    QWidget* focus_ring() const { return focus_ring_; }
    QSplitter* paned_window() const { return paned_window_; }
    QWidget* tree_frame() const { return tree_frame_; }
    QWidget* details_frame() const { return details_frame_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* copy_button() const { return copy_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* move_up_button() const { return move_up_button_; }
    QPushButton* move_down_button() const { return move_down_button_; }
    QPushButton* move_left_button() const { return move_left_button_; }
    QPushButton* move_right_button() const { return move_right_button_; }
    QMenu* context_menu() const { return context_menu_; }
    // The menu of a card, opened on it by the right button.
    QMenu* card_menu() const { return card_menu_; }
    DragController& drag() const { return *drag_; }
    FindBar& find_bar() const { return *find_bar_; }

    // ---- the timeline (kanban_gui_timeline.cpp) ----
    // It takes the board's place; both show the focused node's children.
    TimelineView* timeline() const { return timeline_; }
    bool timeline_shown() const;
    void show_board();
    void show_timeline();
    // Asks for a PNG or PDF file and writes the whole timeline to it.
    void export_timeline();
    // Writes the timeline to `path`: PNG by default, PDF for a ".pdf" name; false (after
    // an error box) when it could not be written.
    bool write_timeline(const QString& path);
    // The same, as a PDF when `pdf` is true and a PNG otherwise, whatever the name.
    bool write_timeline(const QString& path, bool pdf);
    // Prints the timeline through the print dialog.
    void print_timeline();

    // ---- window frame ----
    // The views follow the session change by change; this shows the whole portfolio anew
    // after it was changed by other means than the session's commands (its derived fields
    // made consistent, every row rebuilt, the focus kept where it can be), then shows
    // `status_message` when there is one.
    void refresh_views(const QString& status_message = QString());
    void update_status(const QString& message, int duration = 3000);
    void reset_status_ribbon();
    QString status_text() const;
    void create_ribbon();
    void set_initial_pane_position(int width = -1);
    void apply_initial_pane_position();
    // The x of the visible 1 px divider line, or -1 before the panes are laid out.
    int sash_line_x() const;
    void update_window_title();

    // ---- selection ----
    // The node the tree's focus is on (whose children the board shows), or null.
    Node* focused_node() const;
    // The item of the selected card, or null.
    BaseItem* selected_card() const;
    // The selected card: its column, its row and its item; nullopt when no card is selected.
    struct KanbanSelection {
        int column;
        int row;
        BaseItem* item;
    };
    std::optional<KanbanSelection> get_selected_kanban_selection() const;
    // The holder of `node` (the portfolio for a project); null for the portfolio.
    Node* get_parent(const Node* node) const { return node ? node->parent() : nullptr; }
    // What a command acts on: the selected card's item, else the focused node.
    Node* get_selected_object() const;
    // Focuses `node` in the tree (opening the branches above it) and gives the tree the
    // keyboard focus; the board shows its children.
    void select_tree_object(const Node* node);
    // Selects the card of `node` on the board, if it has one.
    void select_kanban_object(const Node* node);
    void clear_card_selection();
    // Shows `item`'s card: its holder focused in the tree, its card selected.
    void show_item_card(const BaseItem& item);
    // The tree's context menu for the row at `viewport_pos` (viewport coordinates).
    void show_context_menu(const QPoint& viewport_pos);
    // The status icon by status and cancelled flag; null when there is none.
    QPixmap get_icon(int status, bool cancelled = false) const;

    // ---- accessibility ----
    // What a screen reader says of a tree row or a card besides its text: the status, the
    // person responsible, the desired end and, when it has passed, that it is overdue.
    QString accessible_description(const BaseItem& item, const std::string& now) const;
    // The date a card shows, said with what it is: "Due …", "Started …", "Done …" or
    // "Cancelled …"; empty when the card shows none.
    QString card_date_text(const BaseItem& item, const MinuteStamp& now) const;
    // An item is overdue when its desired end lies before `now` and it is not Done.
    static bool item_overdue(const BaseItem& item, const std::string& now);

    // ---- item commands ----
    QString item_type_label(const Node& item) const;
    QString status_label(int status, bool cancelled = false) const;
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
    // Asks where the selected item goes, among the holders of the level above, and
    // moves it there.
    void move_to_operation();
    // Focuses `item` in the tree, so that the board shows its sub-items.
    void drill_down(const BaseItem& item);
    // Focuses the holder of the focused node, its card selected; nothing at the portfolio.
    void go_up();
    // Shows a command's outcome: its message, the box of a refused change, the selection.
    void present(const CommandResult& result);

    // ---- which commands can act (command_states.cpp) ----
    enum class ItemCommand { Add, Edit, Details, Left, Right, Up, Down, Copy, Cancel, Delete, MoveTo };
    // Why `command` cannot act on the current selection, in the current language; empty
    // when it can.
    QString unavailable_reason(ItemCommand command) const;
    // Enables the buttons whose commands can act now; the others say why in their tooltip.
    void update_command_states();
    // The card menu for the card at `viewport_pos` of board column `column`.
    void show_card_menu(int column, const QPoint& viewport_pos);
    // The board's and the tree's keys; true when the key was one of them and is used up.
    bool handle_view_key(QObject* watched, const QKeyEvent& key);

    // ---- change tracking and history ----
    void mark_portfolio_changed() { session().mark_changed(); }
    void mark_portfolio_saved() { session().mark_saved(); }
    void clear_history() { session().history().clear(); }
    void undo();
    void redo();

    // ---- recovery ----
    void schedule_recovery_save() { session().schedule_recovery_save(); }
    // Writes the recovery file now; a window that keeps none says so instead (once).
    void save_recovery_now() {
        report_recovery_off();
        session().save_recovery_now();
    }
    void wait_for_recovery_writes() { session().wait_for_recovery_writes(); }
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
    // What the startup dialog shows and what its choices do. Preparing it judges the
    // stored session and keeps a copy of one that cannot be continued.
    struct StartChoice {
        StartupRequest request;
        std::function<bool(StartupChoice)> act;
    };
    StartChoice prepare_start_choice();
    // True when another running copy of the program holds the recovery file.
    bool recovery_held_elsewhere() const { return recovery_held_elsewhere_; }
    // True when this window writes no recovery file (held elsewhere, or not kept).
    bool recovery_off() const { return recovery_held_elsewhere_ || recovery_not_kept_; }
    // True when closing without saving keeps the work for the next start, as far as
    // this window can tell: recovery data is written and the latest write succeeded.
    bool recovery_keeps_work();

    // ---- saving ----
    struct SaveDialogOptions {
        QString folder;
        QString file_name;
    };
    SaveDialogOptions save_dialog_options() const;
    bool save_portfolio();
    bool save_as_portfolio();
    void shortcut_save();
    void shortcut_save_as();
    void shortcut_new() { new_portfolio(); }
    void shortcut_open() { open_portfolio(); }
    // Opens the menu bar's first menu, as F10 does.
    void open_menu_bar();

    // ---- creating, opening and closing ----
    bool new_portfolio();
    bool open_portfolio();
    bool open_portfolio_path(const QString& path);
    bool open_example_portfolio();
    // A file dragged onto the window from outside: one local file is taken and, once the
    // drop is over, opened as Open opens it. False for anything else, left to others.
    bool take_file_drop(QDropEvent& event);
    void rename_portfolio();
    bool confirm_portfolio_replacement();
    void on_close();

    // ---- remembering how the user left the program (recent_menu.cpp) ----
    const UserState& user_state() const { return user_state_; }
    const StateStore& state_store() const { return *state_store_; }
    // Writes the state file; a failure is only a diagnostic line.
    void save_user_state();
    // File > Open Recent, filled whenever it opens.
    QMenu* recent_menu() const { return recent_menu_; }
    void fill_recent_menu();
    // Opens a listed portfolio; one that is no longer there leaves the list, with a message.
    bool open_recent_file(const QString& path);
    void clear_recent_files();
    // The focus in a listed file is noted in the state file once it has rested for
    // FOCUS_RECORD_DELAY_MS, so that a crash does not lose it; the timer of that wait
    // (tests give one they fire by hand).
    static constexpr int FOCUS_RECORD_DELAY_MS = 1000;
    void set_focus_record_timer(std::unique_ptr<Timer> timer) { focus_record_timer_ = std::move(timer); }
    // Puts the window where, and as large as, it was left (kept on a screen that is there
    // now), with its divider, and shows it.
    void show_main_window();
    // The window's place, size, maximized state and divider as they are now.
    WindowGeometry window_geometry() const;

    // ---- other programs changing the open file (disk_watch.cpp) ----
    // How files are read: settled, never half-written (tests give a read that changes the
    // file meanwhile).
    SettledReadOptions& file_read_options() { return file_read_options_; }
    // The file system reported a change of the open file, or the program was told so. A
    // file read again after such a report that cannot be read is looked at once more when
    // it has stood still for DISK_SETTLE_MS (another program may still be writing it); only
    // then is it reported, by a box that goes as soon as a later reading succeeds.
    void on_disk_change();
    static constexpr int DISK_SETTLE_MS = 5000;
    // The timer of that wait (tests give one they fire by hand).
    void set_disk_settle_timer(std::unique_ptr<Timer> timer) { disk_settle_timer_ = std::move(timer); }
    bool disk_settle_pending() const { return disk_settle_timer_ && disk_settle_timer_->active(); }
    // Reads the open file again, keeping the focused node and the open branches where
    // they still are; false (after an error box) when it cannot be read.
    bool reload_from_disk();
    // The bar above the board that offers Reload and Keep Mine; null until first shown.
    QWidget* reload_bar() const { return reload_bar_; }
    QPushButton* reload_button() const { return reload_button_; }
    QPushButton* keep_mine_button() const { return keep_mine_button_; }
    void reload_discarding_changes();
    void keep_my_changes();

    // ---- a second copy of the program (single_instance.cpp) ----
    // Another start handed its command line over: the window comes to the front and, given
    // a file, opens it after the usual question about unsaved work.
    void receive_command_line(const std::optional<QString>& file);

    // ---- fonts and language ----
    void set_language(const std::string& code);
    // Qt's own texts (standard buttons, file dialogs, text fields' menus) in the current
    // language, from the translations installed with Qt; English without them.
    void apply_qt_translations();
    void update_ui_language();
    void save_settings();
    void apply_font_size();
    void open_font_size_popup();
    void save_font_size(QDialog* popup, const QString& font_size_var);

    // ---- help (help_menu.cpp) ----
    // The list of every key, opened once and raised again (F1).
    void show_keys();
    QWidget* keys_window() const { return keys_window_; }
    // The manual in the desktop's browser; an error box when it is missing.
    void open_manual();
    static std::filesystem::path manual_file();
    // Where the manual of a program with `layout` is: among its resources when installed,
    // else where the build wrote it.
    static std::filesystem::path manual_file(const ResourceLayout& layout);

    // ---- about and export ----
    void show_about();
    void export_to_excel();
    std::pair<std::string, std::string> export_dialog_options() const;

signals:
    // The main window has really closed: settings and recovery file are written.
    void window_closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The session tells the window of new flags and of a new portfolio.
    void state_changed() override;
    void portfolio_replaced() override;
    void portfolio_about_to_be_replaced() override;

    // What the startup dialog says about the stored session; empty when nothing.
    QString stored_session_note(const StoredSession& session);

    // ---- construction (window_layout.cpp) ----
    void build_layout();
    void create_status_ribbon();
    void bind_shortcuts();
    void apply_button_texts();
    void apply_accessible_names();
    QPushButton* make_small_button(const std::string& key, QWidget* parent);
    void size_small_button(QPushButton* button);
    void keep_requested_tree_width();
    QString menu_label(const std::string& key) const;
    // The timeline, its stack with the board and the switch above them, in `frame`.
    QWidget* build_timeline(QWidget* frame);
    // The View menu of the menu bar: board or timeline, and the zoom.
    void add_view_menu(QMenuBar* bar, const QFont& menu_font);
    // The Help menu: keys, manual, About.
    void add_help_menu(QMenuBar* bar, const QFont& menu_font);
    void apply_timeline_texts();
    // Keeps the timeline's selection and the board's card selection in step.
    void follow_board_selection();
    void load_icons();
    void resize_icons();


    // ---- commands (kanban_gui_commands.cpp) ----
    // What the item form's values ask of a command; `fallback` is the state when the form's
    // status text names none.
    ItemInput form_input(const ItemFormValues& form, std::pair<int, bool> fallback) const;
    // The form's refusal of a change that a trial run found would break the rules.
    std::optional<QString> refusal_text(const CommandResult& trial) const;
    // The item a command acts on; warns when nothing is selected, null without a word for
    // the portfolio.
    BaseItem* command_target();
    void move_item(int offset);

    // ---- files (kanban_gui_files.cpp) ----
    QString ask_save_path();
    // `missing`: the file went away since it was read, and is written again.
    bool write_portfolio(const QString& path, bool missing = false);
    void report_save_failure(const std::exception& error, const std::string& path);
    void take_recovery_lock();
    void report_recovery_write_failure();
    void report_recovery_off();
    std::string ask_save_choice(const std::string& prompt_key, const std::optional<std::string>& note_key);
    // Why a file could not be read: the error box's reason and the diagnostic line.
    struct ReadFailure {
        QString reason;
        std::string line;
    };
    // Reads a portfolio file settled; no portfolio (after an error box) when it cannot be
    // read. Given `failure`, that is filled in instead of any box or line.
    ReadPortfolio read_portfolio_file(const QString& path, const char* failure_line, ReadFailure* failure = nullptr);
    QString open_file_filter() const;
    bool confirm_close();
    void write_session_on_close();
    bool handle_close_request();
    void after_replacement(const CommandResult& result);
    // ---- remembered state (recent_menu.cpp) ----
    void load_user_state();
    // The open file was opened or saved just now: first in the recent list.
    void remember_file(const std::string& path);
    // Notes where the focus is in the open file, when it is a listed one.
    void record_focus();
    void restore_focus(const std::string& path);
    void schedule_focus_record();
    // ---- disk changes (disk_watch.cpp) ----
    void watch_open_file();
    // `settled`: the file has stood still since the last report; a failed reading is told.
    void react_to_disk_change(bool settled);
    // How a reading that fails is told: at once by a box that waits, quietly (a look when
    // the file has settled follows), or by a box that does not wait.
    enum class ReadReport { box, quiet, notice };
    bool reload_file(ReadReport report);
    void withdraw_disk_error();
    void hide_reload_bar();
    void show_reload_bar();
    void apply_reload_bar_texts();
    // Save's question when another program changed the file: true to write over it.
    enum class ConflictAnswer { overwrite, save_as, cancel };
    ConflictAnswer ask_save_conflict(const std::string& path);

    QMainWindow* root_;
    AppState& state_;
    std::shared_ptr<DialogService> dialogs_;

    TranslationTable translations_;
    LocaleTable locales_;
    std::vector<std::pair<std::string, std::string>> language_options_;
    QString original_font_family_;
    int original_font_size_ = 10;
    std::unique_ptr<SettingsStore> settings_store_;
    std::unique_ptr<RecoveryStore> recovery_store_;
    std::map<std::string, QImage> icons_;
    std::map<std::string, QPixmap> resized_icons_;

    std::unique_ptr<PortfolioModel> portfolio_model_;
    std::unique_ptr<TreeRowsModel> tree_rows_;
    std::unique_ptr<Board> board_;

    QSplitter* paned_window_ = nullptr;
    QWidget* tree_frame_ = nullptr;
    TreeView* tree_ = nullptr;
    QWidget* details_frame_ = nullptr;
    BoardPane* board_pane_ = nullptr;
    QWidget* focus_ring_ = nullptr;
    QPushButton* move_up_button_ = nullptr;
    QPushButton* move_down_button_ = nullptr;
    QPushButton* move_left_button_ = nullptr;
    QPushButton* move_right_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QMenu* context_menu_ = nullptr;
    // Edit menu entries that follow the selection and the history.
    QAction* undo_action_ = nullptr;
    QAction* redo_action_ = nullptr;
    QAction* move_to_action_ = nullptr;
    QMenu* card_menu_ = nullptr;
    QWidget* status_frame_ = nullptr;
    QLabel* status_ribbon_label_ = nullptr;
    DragController* drag_ = nullptr;
    FindBar* find_bar_ = nullptr;
    TimelineView* timeline_ = nullptr;
    QStackedWidget* view_stack_ = nullptr;
    QButtonGroup* view_switch_ = nullptr;

    // Held while this window keeps the recovery file, so a second copy leaves it alone;
    // released after the writer's last write (the session, a member of the state, outlives
    // the window controller), unless the program's start holds it too.
    std::shared_ptr<QLockFile> recovery_lock_;
    bool recovery_held_elsewhere_ = false;
    bool recovery_not_kept_ = false;          // an unusable file could not be kept as a copy
    bool recovery_off_reported_ = false;      // the status line said that no data is kept
    bool recovery_failure_reported_ = false;  // ... that the latest write failed
    std::unique_ptr<QTranslator> qt_translator_;  // installed while it holds Qt's texts

    std::unique_ptr<StateStore> state_store_;
    UserState user_state_;
    QMenu* recent_menu_ = nullptr;
    std::unique_ptr<Timer> focus_record_timer_;
    std::optional<int> restored_divider_;  // the tree pane's width as the user left it
    SettledReadOptions file_read_options_;
    DiskWatch* disk_watch_ = nullptr;
    std::unique_ptr<Timer> disk_settle_timer_;
    std::function<void()> withdraw_disk_error_;  // takes the box of an unreadable file away
    QWidget* reload_bar_ = nullptr;
    QLabel* reload_label_ = nullptr;
    QPushButton* reload_button_ = nullptr;
    QPushButton* keep_mine_button_ = nullptr;
    // While the start choice is shown: its window, and how to close it as chosen.
    QPointer<QWidget> startup_window_;
    // The list of keys while it is open.
    QPointer<QWidget> keys_window_;
    std::function<void()> startup_finish_;
    // The tree's focus as last seen: while the portfolio is being replaced the tree no
    // longer has it, and the file being left keeps it for its next opening.
    ItemId last_focus_ = 0;

    QTimer status_reset_job_;
    QTimer initial_pane_job_;
    enum class PanePlacement { Waiting, Pending, Done } initial_pane_positioned_ = PanePlacement::Waiting;
    bool pane_moved_by_user_ = false;
    bool save_in_progress_ = false;     // a save is waiting on its dialog or writing
    bool startup_dialog_open_ = false;  // no portfolio of the user's is current yet
    bool close_confirmed_ = false;      // the close has been decided; the window goes
};

}  // namespace tallyloom
