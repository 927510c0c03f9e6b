// Keeping work across sessions: Save and Save As, New, Rename, Open, Open Example, the
// guard before the portfolio is replaced, closing the window, and the start choice with
// the continued session.
#include <QMainWindow>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

#include "display_text.hpp"
#include "exit_dialog.hpp"
#include "file_io.hpp"
#include "file_names.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "startup_dialog.hpp"

namespace tallyloom {
namespace {

// Sets a flag for as long as it lives.
class FlagGuard {
public:
    // The flag is set on construction and set to false on destruction, so every return path and
    // every exception leaving the guarded scope clears it; copies are deleted so only one guard
    // resets it.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

enum class FileAction { open, save };

// Why a file could not be opened or saved, for the error box: which file, and why, in
// the user's words where the reason is a common one.
QString failure_reason(const KanbanGUI& gui, const std::exception& e, const std::string& path, FileAction action) {
    const bool saving = action == FileAction::save;
    // Validation errors are matched before system errors; on saving, only the error text is shown,
    // because the path is not the problem.
    if (dynamic_cast<const PortfolioValidationError*>(&e) != nullptr) {
        if (saving) return gui.format_text("error_reason_invalid_portfolio", {{"error", e.what()}});
        return gui.format_text("error_reason_invalid_file", {{"path", path}, {"error", e.what()}});
    }
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    // Any other exception is taken to mean the file's content could not be read as a portfolio.
    if (system == nullptr) {
        // Reading: not UTF-8, not JSON, a wrong structure, missing or unknown fields.
        return gui.format_text("error_reason_not_portfolio", {{"path", path}, {"error", e.what()}});
    }
    const std::error_code code = system->code();
    // The project's own not_a_regular_file code is compared through make_error_code so it matches
    // only in its own error category.
    if (code == make_error_code(FileError::not_a_regular_file))
        return gui.format_text("error_reason_not_regular_file", {{"path", path}});
    if (code == std::errc::is_a_directory) return gui.format_text("error_reason_is_folder", {{"path", path}});
    if (code == std::errc::no_such_file_or_directory) {
        if (!saving) return gui.format_text("error_reason_file_missing", {{"path", path}});
        // What is missing when a file is written is its folder.
        return gui.format_text("error_reason_folder_missing", {{"path", path_utf8(utf8_path(path).parent_path())}});
    }
    // Both EACCES and EPERM count as missing permission; the message depends on whether the file
    // was being read or written.
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return gui.format_text(saving ? "error_reason_no_write_permission" : "error_reason_no_read_permission",
                               {{"path", path}});
    if (code == std::errc::file_too_large || code == std::errc::not_enough_memory)
        return gui.format_text("error_reason_too_large", {{"path", path}});
    // Anything else in the system's words: a full disk, a read-only file system, ...
    return gui.format_text("error_reason_file_system", {{"path", path}, {"error", code.message()}});
}

}  // namespace

// ---- saving -------------------------------------------------------------------------------

KanbanGUI::SaveDialogOptions KanbanGUI::save_dialog_options() const {
    // With a known save location, the dialog starts in that file's folder with its name; otherwise
    // it starts in the documents folder with a name suggested from the portfolio name.
    if (const auto& location = portfolio().save_location) {
        const std::filesystem::path file = utf8_path(*location);
        return {path_text(path_utf8(file.parent_path())), path_text(path_utf8(file.filename()))};
    }
    return {path_text(path_utf8(user_documents_directory())),
            QString::fromStdString(suggested_portfolio_filename(portfolio().name))};
}

QString KanbanGUI::ask_save_path() {
    const SaveDialogOptions options = save_dialog_options();
    return dialogs->save_file_name(root, get_text("file_save"), options.folder, options.file_name,
                                   get_text("filetype_json") + " (*.json)");
}

bool KanbanGUI::save_as_portfolio() {
    // A second save started while the dialog of an earlier one is still open returns false at
    // once; the guard clears the flag on every exit.
    if (_save_in_progress) return false;
    FlagGuard busy(_save_in_progress);
    const std::uint64_t generation = _portfolio_generation;
    const QString path = ask_save_path();
    if (path.isEmpty()) {
        std::cout << "Saving cancelled." << std::endl;
        return false;
    }
    // The portfolio the dialog was asked for has been replaced meanwhile.
    if (generation != _portfolio_generation) return false;
    return write_portfolio(path);
}

bool KanbanGUI::save_portfolio() {
    // A recovered session always goes through Save As, so restored work is never written to its
    // original path without the user choosing it.
    if (state.recovered_session) return save_as_portfolio();
    if (const auto& location = portfolio().save_location) {
        // The same flag is checked on this path, which writes without showing a dialog.
        if (_save_in_progress) return false;
        FlagGuard busy(_save_in_progress);
        return write_portfolio(path_text(*location));
    }
    return save_as_portfolio();
}

bool KanbanGUI::write_portfolio(const QString& path) {
    const std::string target = path_bytes(path);
    // A read-only file is replaced only when the user says so; it stays read-only.
    if (is_read_only_file(utf8_path(target))) {
        const std::uint64_t generation = _portfolio_generation;
        const bool replace = dialogs->ask_yes_no(root, get_text("title_read_only_file"),
                                                 format_text("confirm_replace_read_only", {{"path", target}}));
        // The yes/no box is modal as well, so a portfolio replaced while it was open is not
        // written.
        if (!replace || generation != _portfolio_generation) {
            std::cout << "Saving cancelled." << std::endl;
            return false;
        }
    }
    // Only system errors and PortfolioError become an error box and a false result; any other
    // exception passes to the caller.
    try {
        portfolio().save_to_json(target);
    } catch (const std::system_error& e) {
        report_save_failure(e, target);
        return false;
    } catch (const PortfolioError& e) {
        report_save_failure(e, target);
        return false;
    }
    // The location, the status text and the saved mark change only after the write succeeds, so a
    // failed save leaves the old location and the unsaved state as they were.
    portfolio().save_location = target;
    update_status(format_text("status_portfolio_saved", {{"path", target}}));
    mark_portfolio_saved();
    return true;
}

void KanbanGUI::report_save_failure(const std::exception& error, const std::string& path) {
    dialogs->error_with_reason(root, get_text("title_error"), get_text("error_portfolio_save_failed"),
                               failure_reason(*this, error, path, FileAction::save));
    std::cout << "Could not save portfolio: " << error.what() << std::endl;
}

void KanbanGUI::shortcut_save() {
    // Save shortcuts do nothing while the start dialog is open.
    if (_startup_dialog_open) return;
    save_portfolio();
}

void KanbanGUI::shortcut_save_as() {
    if (_startup_dialog_open) return;
    save_as_portfolio();
}

// ---- replacing and renaming -----------------------------------------------------------------

std::string KanbanGUI::ask_save_choice(const std::string& prompt_key, const std::optional<std::string>& note_key) {
    return dialogs->save_choice(root, [this](const std::string& key) { return get_text(key); }, prompt_key,
                                note_key);
}

bool KanbanGUI::confirm_portfolio_replacement() {
    // A portfolio with no unsaved changes is replaced without asking.
    if (!state.portfolio_dirty) return true;
    const std::uint64_t generation = _portfolio_generation;
    const std::string choice = ask_save_choice("switch_save_prompt", std::nullopt);
    if (generation != _portfolio_generation) return false;
    // The user's choice and a callback that runs save_portfolio go to save_choice_allows_action,
    // whose answer decides whether the replacement goes on.
    return save_choice_allows_action(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::install_portfolio(std::unique_ptr<Portfolio> replacement) {
    // The new portfolio is set first, then the history is cleared, so undo cannot bring back the
    // old one; the tree and the board are then rebuilt from the replacement.
    set_portfolio(std::move(replacement));
    clear_history();
    populate_tree();
    update_kanban();
}

bool KanbanGUI::new_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const std::optional<QString> name = dialogs->ask_text(root, get_text("title_new_portfolio"),
                                                          get_text("prompt_portfolio_name"),
                                                          get_text("default_portfolio_name"));
    if (!name || name->isEmpty()) {
        dialogs->information(root, get_text("title_cancelled"), get_text("message_creation_cancelled"));
        return false;
    }
    if (generation != _portfolio_generation) return false;
    // The new portfolio is built before the save prompt. If the user cancels there, it is dropped
    // and the current portfolio stays.
    auto created = std::make_unique<Portfolio>(name->toStdString());
    if (!confirm_portfolio_replacement()) return false;
    install_portfolio(std::move(created));
    state.recovered_session = false;
    update_status(format_text("status_portfolio_created", {{"name", elide_for_display(*name).toStdString()}}));
    // A new portfolio has never been saved, so it is marked as changed.
    mark_portfolio_changed();
    return true;
}

void KanbanGUI::rename_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const std::optional<QString> name = dialogs->ask_text(root, get_text("title_rename_portfolio"),
                                                          get_text("prompt_portfolio_name"),
                                                          QString::fromStdString(portfolio().name));
    // Cancelling, an empty name, or a portfolio replaced while the box was open leaves the name
    // untouched and records no undo step.
    if (!name || name->isEmpty() || generation != _portfolio_generation) return;
    // The undo state is taken before the name changes, so undo brings back the old name.
    record_undo_state();
    portfolio().name = name->toStdString();
    refresh_views(format_text("status_portfolio_renamed", {{"name", elide_for_display_utf8(portfolio().name)}}));
    mark_portfolio_changed();
}

std::unique_ptr<Portfolio> KanbanGUI::read_portfolio_file(const QString& path, const char* failure_line) {
    const std::string file = path_bytes(path);
    try {
        return Portfolio::load_from_json(file);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        dialogs->error_with_reason(root, get_text("title_error"), get_text("error_portfolio_open_failed"),
                                   failure_reason(*this, e, file, FileAction::open));
        std::cout << failure_line << e.what() << std::endl;
        return nullptr;
    }
}

bool KanbanGUI::open_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const QString path = dialogs->open_file_name(root, get_text("file_open"), QString(), open_file_filter());
    if (path.isEmpty()) {
        std::cout << "The file path is empty." << std::endl;
        return false;
    }
    if (generation != _portfolio_generation) return false;
    return open_portfolio_path(path);
}

bool KanbanGUI::open_portfolio_path(const QString& path) {
    std::unique_ptr<Portfolio> loaded = read_portfolio_file(path, "Could not open portfolio: ");
    // The file is read before the replacement prompt, so a file that cannot be read never asks the
    // user to save the current work.
    if (!loaded || !confirm_portfolio_replacement()) return false;
    // The opened path becomes the save location, and the portfolio is marked saved because it
    // matches the file.
    loaded->save_location = path_bytes(path);
    install_portfolio(std::move(loaded));
    update_status(format_text("status_portfolio_loaded", {{"path", *portfolio().save_location}}));
    mark_portfolio_saved();
    return true;
}

bool KanbanGUI::open_example_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const QString path = dialogs->open_file_name(root, get_text("menu_open_example"),
                                                 path_text(path_utf8(examples_path())),
                                                 open_file_filter());
    if (path.isEmpty() || generation != _portfolio_generation) return false;
    std::unique_ptr<Portfolio> loaded = read_portfolio_file(path, "Could not open example portfolio: ");
    if (!loaded || !confirm_portfolio_replacement()) return false;
    // The name is copied before the move, because loaded is empty afterwards.
    const std::string name = loaded->name;
    install_portfolio(std::move(loaded));
    // Unlike open_portfolio_path, no save location is set here, and the example is marked as
    // changed, so it counts as unsaved work.
    state.recovered_session = false;
    update_status(format_text("status_example_loaded", {{"name", name}}));
    mark_portfolio_changed();
    return true;
}

QString KanbanGUI::open_file_filter() const {
    return get_text("filetype_json") + " (*.json);;" + get_text("filetype_all") + " (*)";
}

// ---- closing --------------------------------------------------------------------------------

bool KanbanGUI::confirm_close() {
    if (!state.portfolio_dirty) return true;
    const std::uint64_t generation = _portfolio_generation;
    // Don't Save keeps the work only while the recovery file is written.
    const std::string note = recovery_keeps_work() ? "exit_recovery_note" : "exit_unkept_note";
    const std::string choice = ask_save_choice("exit_save_prompt", note);
    if (generation != _portfolio_generation) return false;
    return exit_choice_allows_close(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::write_session_on_close() {
    // Both jobs are stopped before the settings and the recovery data are written.
    _status_reset_job.stop();
    _initial_pane_job.stop();
    save_settings();
    save_recovery_now();
    // The program may end as soon as the window has closed.
    wait_for_recovery_writes();
    // Once set, later close requests pass on_close and handle_close_request without asking again.
    _close_confirmed = true;
}

void KanbanGUI::on_close() {
    // on_close closes the window itself; handle_close_request only answers whether a close already
    // under way may go on.
    if (_close_confirmed || !confirm_close()) return;
    write_session_on_close();
    root->close();
}

bool KanbanGUI::handle_close_request() {
    if (_close_confirmed) return true;
    // The start choice decides first; its own cancel ends the program.
    if (_startup_dialog_open) return false;
    if (!confirm_close()) return false;
    write_session_on_close();
    return true;
}

// ---- the start choice -----------------------------------------------------------------------

bool KanbanGUI::restore_recovery_snapshot(const RecoverySnapshot& snapshot) {
    return restore_recovery_snapshot(snapshot, build_recovered_portfolio(snapshot.portfolio_data));
}

bool KanbanGUI::restore_recovery_snapshot(const RecoverySnapshot& snapshot, RecoveredPortfolio built) {
    // If the recovered portfolio could not be built, a warning gives the reason and the current
    // portfolio stays.
    if (!built.portfolio) {
        dialogs->warning(root, get_text("title_warning"),
                         get_text("warning_recovery_unavailable") + "\n" +
                             format_text("warning_recovery_reason", {{"reason", built.problem}}));
        return false;
    }
    std::unique_ptr<Portfolio> restored = std::move(built.portfolio);
    // The original path is kept, and recovered_session is set, so Save goes through Save As. The
    // unsaved state is taken from the snapshot, not set to true.
    restored->save_location = snapshot.original_path;
    set_portfolio(std::move(restored));
    state.portfolio_dirty = snapshot.dirty;
    state.recovered_session = true;
    update_window_title();
    clear_history();
    refresh_views(get_text("status_recovery_loaded"));
    return true;
}

KanbanGUI::StoredSession KanbanGUI::inspect_stored_session() const {
    StoredSession session;
    // When _recovery_held_elsewhere is set, the session is reported as InUse without reading the
    // file.
    if (_recovery_held_elsewhere) {
        session.kind = StoredSession::Kind::InUse;
        return session;
    }
    RecoveryLoadResult loaded = recovery_store->load_with_reason();
    // No recovery file leaves the session at its default kind.
    if (!loaded.file_exists) return session;
    session.snapshot = std::move(loaded.snapshot);
    if (!session.snapshot) {
        session.kind = StoredSession::Kind::Unusable;
        session.problem = std::move(loaded.problem);
        return session;
    }
    session.portfolio = build_recovered_portfolio(session.snapshot->portfolio_data);
    // Both a snapshot that cannot be read and a portfolio that cannot be built give Unusable, with
    // the problem text for the start dialog.
    session.kind = session.portfolio.portfolio ? StoredSession::Kind::Usable : StoredSession::Kind::Unusable;
    session.problem = session.portfolio.problem;
    return session;
}

KanbanGUI::KeptRecoveryCopy KanbanGUI::keep_unusable_recovery_file() {
    KeptRecoveryCopy kept;
    try {
        // keep_copy may return nothing. The path then stays empty, and no error is recorded.
        if (const auto copy = recovery_store->keep_copy()) kept.path = QString::fromStdString(path_utf8(*copy));
    } catch (const std::exception& e) {
        kept.error = QString::fromStdString(e.what());
        // A failed copy is remembered in _recovery_not_kept as well as returned with its message.
        _recovery_not_kept = true;
    }
    return kept;
}

bool KanbanGUI::show_startup_dialog() {
    // The flag stays set while the start dialog runs, which makes the save shortcuts and close
    // requests return early.
    FlagGuard open(_startup_dialog_open);
    StartupDialog dialog(*this);
    return dialogs->run_startup_dialog(dialog);
}

}  // namespace tallyloom
