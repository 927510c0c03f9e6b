// Keeping work across sessions as the user reaches it: Save and Save As, New, Rename,
// Open, Open Example, the question before unsaved work is dropped, closing the window,
// and the start choice with the continued session.
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLockFile>
#include <QMainWindow>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

#include "display_text.hpp"
#include "file_commands.hpp"
#include "file_io.hpp"
#include "file_names.hpp"
#include "item_commands.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "portfolio_file.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "single_instance.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

// Sets a flag for as long as it lives.
class FlagGuard {
public:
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
    if (dynamic_cast<const FileUnsettledError*>(&e) != nullptr)
        return gui.format_text("error_reason_file_unsettled", {{"path", path}});
    // The rule in the user's words where it has them.
    const auto* breach = dynamic_cast<const PortfolioError*>(&e);
    const std::string reason =
        breach != nullptr ? gui.rule_text(breach->rule(), breach->values(), e.what()).toStdString() : e.what();
    if (dynamic_cast<const PortfolioValidationError*>(&e) != nullptr) {
        if (saving) return gui.format_text("error_reason_invalid_portfolio", {{"error", reason}});
        return gui.format_text("error_reason_invalid_file", {{"path", path}, {"error", reason}});
    }
    if (const auto* over = dynamic_cast<const FileTooLargeError*>(&e))
        return gui.format_text("error_reason_over_size_limit", {{"path", path}, {"limit", byte_size_text(over->limit())}});
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    if (system == nullptr) {
        // Reading: not UTF-8, not JSON, a wrong structure, missing or unknown fields.
        return gui.format_text("error_reason_not_portfolio", {{"path", path}, {"error", reason}});
    }
    const std::error_code code = system->code();
    if (code == make_error_code(FileError::not_a_regular_file))
        return gui.format_text("error_reason_not_regular_file", {{"path", path}});
    if (code == std::errc::is_a_directory) return gui.format_text("error_reason_is_folder", {{"path", path}});
    if (code == std::errc::no_such_file_or_directory) {
        if (!saving) return gui.format_text("error_reason_file_missing", {{"path", path}});
        // What is missing when a file is written is its folder.
        return gui.format_text("error_reason_folder_missing", {{"path", path_utf8(utf8_path(path).parent_path())}});
    }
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
    if (const auto& location = portfolio().save_location) {
        const std::filesystem::path file = utf8_path(*location);
        return {path_text(path_utf8(file.parent_path())), path_text(path_utf8(file.filename()))};
    }
    return {path_text(path_utf8(user_documents_directory())),
            QString::fromStdString(suggested_portfolio_filename(portfolio().name))};
}

QString KanbanGUI::ask_save_path() {
    const SaveDialogOptions options = save_dialog_options();
    return dialogs_->save_file_name(root_, get_text("file_save"), options.folder, options.file_name,
                                    get_text("filetype_json") + " (*.json)");
}

bool KanbanGUI::save_as_portfolio() {
    if (save_in_progress_) return false;
    FlagGuard busy(save_in_progress_);
    const std::uint64_t generation = session().generation();
    const QString path = ask_save_path();
    if (path.isEmpty()) {
        std::cout << "Saving cancelled." << std::endl;
        return false;
    }
    // The portfolio the dialog was asked for has been replaced meanwhile.
    if (generation != session().generation()) return false;
    return write_portfolio(path);
}

bool KanbanGUI::save_portfolio() {
    if (session().recovered_session()) return save_as_portfolio();
    if (const auto& location = portfolio().save_location) {
        if (save_in_progress_) return false;
        const std::string path = *location;
        DiskState disk = DiskState::same;
        ConflictAnswer answer = ConflictAnswer::overwrite;
        {
            FlagGuard busy(save_in_progress_);
            try {
                disk = session().file_watch().check_before_save(path);
            } catch (const std::filesystem::filesystem_error&) {
                // There but unreadable: the write itself tells what is wrong.
            }
            if (disk == DiskState::changed) {
                const std::uint64_t generation = session().generation();
                answer = ask_save_conflict(path);
                if (generation != session().generation()) answer = ConflictAnswer::cancel;
            }
        }
        if (answer == ConflictAnswer::cancel) {
            std::cout << "Saving cancelled." << std::endl;
            return false;
        }
        if (answer == ConflictAnswer::save_as) return save_as_portfolio();
        FlagGuard busy(save_in_progress_);
        return write_portfolio(path_text(path), disk == DiskState::missing);
    }
    return save_as_portfolio();
}

bool KanbanGUI::write_portfolio(const QString& path, bool missing) {
    const std::string target = path_bytes(path);
    // A read-only file is replaced only when the user says so; it stays read-only.
    if (is_read_only_file(utf8_path(target))) {
        const std::uint64_t generation = session().generation();
        const bool replace = dialogs_->ask_yes_no(root_, get_text("title_read_only_file"),
                                                  format_text("confirm_replace_read_only", {{"path", target}}));
        if (!replace || generation != session().generation()) {
            std::cout << "Saving cancelled." << std::endl;
            return false;
        }
    }
    FileFingerprint written;
    try {
        written = save_portfolio_file(portfolio(), target);
    } catch (const std::system_error& e) {
        report_save_failure(e, target);
        return false;
    } catch (const PortfolioError& e) {
        report_save_failure(e, target);
        return false;
    }
    const Message saved = mark_written(session(), target, written);
    remember_file(target);
    hide_reload_bar();
    update_status(missing ? format_text("status_portfolio_saved_again", {{"path", target}}) : message_text(saved));
    return true;
}

void KanbanGUI::report_save_failure(const std::exception& error, const std::string& path) {
    dialogs_->error_with_reason(root_, get_text("title_error"), get_text("error_portfolio_save_failed"),
                                failure_reason(*this, error, path, FileAction::save));
    std::cout << "Could not save portfolio: " << error.what() << std::endl;
}

void KanbanGUI::shortcut_save() {
    if (startup_dialog_open_) return;
    save_portfolio();
}

void KanbanGUI::shortcut_save_as() {
    if (startup_dialog_open_) return;
    save_as_portfolio();
}

// ---- replacing and renaming -----------------------------------------------------------------

std::string KanbanGUI::ask_save_choice(const std::string& prompt_key, const std::optional<std::string>& note_key) {
    return dialogs_->save_choice(root_, [this](const std::string& key) { return get_text(key); }, prompt_key, note_key);
}

bool KanbanGUI::confirm_portfolio_replacement() {
    if (!session().dirty()) return true;
    const std::uint64_t generation = session().generation();
    const std::string choice = ask_save_choice("switch_save_prompt", std::nullopt);
    if (generation != session().generation()) return false;
    return save_choice_allows_action(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::after_replacement(const CommandResult& result) {
    select_tree_object(&portfolio());
    update_status(message_text(result.message));
}

bool KanbanGUI::new_portfolio() {
    const std::uint64_t generation = session().generation();
    const std::optional<QString> name = dialogs_->ask_text(root_, get_text("title_new_portfolio"),
                                                           get_text("prompt_portfolio_name"),
                                                           get_text("default_portfolio_name"));
    // The user who cancelled the prompt knows that nothing was made: no box says so. An
    // empty name is not a name, and that is worth telling.
    if (!name) return false;
    if (name->isEmpty()) {
        dialogs_->information(root_, get_text("title_cancelled"), get_text("message_creation_cancelled"));
        return false;
    }
    if (generation != session().generation()) return false;
    if (!confirm_portfolio_replacement()) return false;
    CommandResult result = tallyloom::new_portfolio(session(), name->toStdString());
    // A name of any length: the message shows its start.
    result.message.values = {{"name", elide_for_display(*name).toStdString()}};
    after_replacement(result);
    return true;
}

void KanbanGUI::rename_portfolio() {
    const std::uint64_t generation = session().generation();
    const std::optional<QString> name = dialogs_->ask_text(root_, get_text("title_rename_portfolio"),
                                                           get_text("prompt_portfolio_name"),
                                                           QString::fromStdString(portfolio().name));
    if (!name || name->isEmpty() || generation != session().generation()) return;
    CommandResult result = tallyloom::rename_portfolio(session(), name->toStdString());
    if (result.done()) result.message.values = {{"name", elide_for_display_utf8(portfolio().name)}};
    present(result);
}

ReadPortfolio KanbanGUI::read_portfolio_file(const QString& path, const char* failure_line, ReadFailure* failure) {
    const std::string file = path_bytes(path);
    try {
        // The settled read waits for a plain file; anything else in its place is told at once.
        std::error_code ec;
        const std::filesystem::file_status kind = std::filesystem::status(utf8_path(file), ec);
        if (!ec && std::filesystem::is_directory(kind))
            throw std::system_error(std::make_error_code(std::errc::is_a_directory), file);
        if (!ec && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind))
            throw std::system_error(make_error_code(FileError::not_a_regular_file), file);
        return read_portfolio_settled(file, file_read_options_);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        const QString reason = failure_reason(*this, e, file, FileAction::open);
        if (failure != nullptr) {
            *failure = {reason, failure_line + std::string(e.what())};
            return {};
        }
        dialogs_->error_with_reason(root_, get_text("title_error"), get_text("error_portfolio_open_failed"), reason);
        std::cout << failure_line << e.what() << std::endl;
        return {};
    }
}

bool KanbanGUI::open_portfolio() {
    const std::uint64_t generation = session().generation();
    const QString path = dialogs_->open_file_name(root_, get_text("file_open"), QString(), open_file_filter());
    if (path.isEmpty()) {
        std::cout << "The file path is empty." << std::endl;
        return false;
    }
    if (generation != session().generation()) return false;
    return open_portfolio_path(path);
}

bool KanbanGUI::open_portfolio_path(const QString& path) {
    ReadPortfolio loaded = read_portfolio_file(path, "Could not open portfolio: ");
    if (!loaded.portfolio || !confirm_portfolio_replacement()) return false;
    const std::string file = path_bytes(path);
    after_replacement(install_opened(session(), std::move(loaded.portfolio), file, loaded.fingerprint));
    restore_focus(file);
    remember_file(file);
    return true;
}

bool KanbanGUI::take_file_drop(QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
        return false;
    }
    // The file stays where it is: it is read, not moved. A drag that offers only a move is
    // refused, or the file manager would take the file as moved away; a folder is not a plan.
    if (!(event.possibleActions() & Qt::CopyAction) || !QFileInfo(data->urls().front().toLocalFile()).isFile()) {
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    if (event.type() == QEvent::Drop) {
        // The program that dragged waits until the drop returns: the save question and the
        // reading come after it.
        const QString path = QDir::toNativeSeparators(data->urls().front().toLocalFile());
        QTimer::singleShot(0, this, [this, path] { open_portfolio_path(path); });
    }
    return true;
}

bool KanbanGUI::open_example_portfolio() {
    const std::uint64_t generation = session().generation();
    const QString path = dialogs_->open_file_name(root_, menu_entry_title(get_text("menu_open_example")),
                                                  path_text(path_utf8(examples_path())),
                                                  open_file_filter());
    if (path.isEmpty() || generation != session().generation()) return false;
    ReadPortfolio loaded = read_portfolio_file(path, "Could not open example portfolio: ");
    if (!loaded.portfolio || !confirm_portfolio_replacement()) return false;
    after_replacement(install_example(session(), std::move(loaded.portfolio)));
    return true;
}

QString KanbanGUI::open_file_filter() const {
    return get_text("filetype_json") + " (*.json);;" + get_text("filetype_all") + " (*)";
}

// ---- closing --------------------------------------------------------------------------------

bool KanbanGUI::confirm_close() {
    if (!session().dirty()) return true;
    const std::uint64_t generation = session().generation();
    // Don't Save keeps the work only while the recovery file is written.
    const std::string note = recovery_keeps_work() ? "exit_recovery_note" : "exit_unkept_note";
    const std::string choice = ask_save_choice("exit_save_prompt", note);
    if (generation != session().generation()) return false;
    return exit_choice_allows_close(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::write_session_on_close() {
    status_reset_job_.stop();
    initial_pane_job_.stop();
    if (focus_record_timer_) focus_record_timer_->stop();  // noted now, with the rest
    save_settings();
    record_focus();
    user_state_.window = window_geometry();
    save_user_state();
    save_recovery_now();
    // The program may end as soon as the window has closed.
    wait_for_recovery_writes();
    close_confirmed_ = true;
}

void KanbanGUI::on_close() {
    if (close_confirmed_ || !confirm_close()) return;
    write_session_on_close();
    root_->close();
}

bool KanbanGUI::handle_close_request() {
    if (close_confirmed_) return true;
    // The start choice decides first; its own cancel ends the program.
    if (startup_dialog_open_) return false;
    if (!confirm_close()) return false;
    write_session_on_close();
    return true;
}

// ---- the start choice -----------------------------------------------------------------------

bool KanbanGUI::restore_recovery_snapshot(const RecoverySnapshot& snapshot) {
    return restore_recovery_snapshot(snapshot, build_recovered_portfolio(snapshot.portfolio_data));
}

bool KanbanGUI::restore_recovery_snapshot(const RecoverySnapshot& snapshot, RecoveredPortfolio built) {
    if (!built.portfolio) {
        const std::string reason = rule_text(built.rule, built.rule_values, built.problem).toStdString();
        dialogs_->warning(root_, get_text("title_warning"),
                          get_text("warning_recovery_unavailable") + "\n" +
                              format_text("warning_recovery_reason", {{"reason", reason}}));
        return false;
    }
    after_replacement(install_recovered(session(), std::move(built.portfolio), snapshot.original_path, snapshot.dirty));
    // The session's file brings back its focus, as opening it does.
    if (snapshot.original_path) restore_focus(*snapshot.original_path);
    return true;
}

KanbanGUI::StoredSession KanbanGUI::inspect_stored_session() const {
    StoredSession stored;
    if (recovery_held_elsewhere_) {
        stored.kind = StoredSession::Kind::InUse;
        return stored;
    }
    RecoveryLoadResult loaded = recovery_store_->load_with_reason();
    if (!loaded.file_exists) return stored;
    stored.snapshot = std::move(loaded.snapshot);
    if (!stored.snapshot) {
        stored.kind = StoredSession::Kind::Unusable;
        stored.problem = std::move(loaded.problem);
        return stored;
    }
    stored.portfolio = build_recovered_portfolio(stored.snapshot->portfolio_data);
    stored.kind = stored.portfolio.portfolio ? StoredSession::Kind::Usable : StoredSession::Kind::Unusable;
    stored.problem = stored.portfolio.problem;
    return stored;
}

KanbanGUI::KeptRecoveryCopy KanbanGUI::keep_unusable_recovery_file() {
    KeptRecoveryCopy kept;
    try {
        if (const auto copy = recovery_store_->keep_copy()) kept.path = QString::fromStdString(path_utf8(*copy));
    } catch (const std::exception& e) {
        kept.error = QString::fromStdString(e.what());
        // The stored file stays as it is: this window writes none over it.
        recovery_not_kept_ = true;
        session().detach_recovery();
    }
    return kept;
}

QString KanbanGUI::stored_session_note(const StoredSession& session) {
    using Kind = StoredSession::Kind;
    // A broken rule in the user's words; a file that cannot be read in its own.
    const std::string reason =
        rule_text(session.portfolio.rule, session.portfolio.rule_values, session.problem).toStdString();
    switch (session.kind) {
        case Kind::None:
            return {};
        case Kind::InUse:
            return get_text("startup_recovery_in_use");
        case Kind::Usable:
            if (session.problem.empty()) return {};
            return format_text("warning_recovery_needs_fix", {{"reason", reason}});
        case Kind::Unusable:
            break;
    }
    // Before any choice can replace the file, it is kept beside itself.
    const KeptRecoveryCopy kept = keep_unusable_recovery_file();
    QString note = get_text("warning_recovery_unavailable") + "\n" +
                   format_text("warning_recovery_reason", {{"reason", reason}});
    if (!kept.path.isEmpty()) {
        note += "\n" + format_text("warning_recovery_kept", {{"path", kept.path.toStdString()}});
    } else if (!kept.error.isEmpty()) {
        note += "\n" + format_text("warning_recovery_not_kept", {{"error", kept.error.toStdString()}});
    }
    return note;
}

KanbanGUI::StartChoice KanbanGUI::prepare_start_choice() {
    auto stored = std::make_shared<StoredSession>(inspect_stored_session());
    StartChoice start;
    start.request.get_text = [this](const std::string& key) { return get_text(key); };
    start.request.can_continue = stored->kind == StoredSession::Kind::Usable;
    start.request.note = stored_session_note(*stored);
    for (const RecentFile& entry : user_state().recent_files.entries()) start.request.recent_files << path_text(entry.path);
    start.request.open_recent = [this](const QString& path) { return open_recent_file(path); };
    start.request.attach = [this](QWidget* window, std::function<void()> finish) {
        startup_window_ = window;
        startup_finish_ = std::move(finish);
    };
    start.act = [this, stored](StartupChoice choice) {
        switch (choice) {
            case StartupChoice::Continue:
                if (stored->kind != StoredSession::Kind::Usable || !stored->snapshot) return false;
                // The portfolio built to judge the session is the one continued; should it
                // have gone (a first attempt that failed), it is built again.
                return stored->portfolio.portfolio
                           ? restore_recovery_snapshot(*stored->snapshot, std::move(stored->portfolio))
                           : restore_recovery_snapshot(*stored->snapshot);
            case StartupChoice::New:
                return new_portfolio();
            case StartupChoice::Open:
                return open_portfolio();
            case StartupChoice::Cancel:
                break;
        }
        return false;
    };
    return start;
}

bool KanbanGUI::show_startup_dialog() {
    FlagGuard open(startup_dialog_open_);
    const StartChoice start = prepare_start_choice();
    return dialogs_->run_startup(root_, start.request, start.act);
}

// ---- the recovery file's lock and its writes ---------------------------------------------------

void KanbanGUI::take_recovery_lock() {
    // The program's start took it already (single_instance.hpp); this shares it then.
    InstanceLock lock = take_instance_lock(recovery_store_->directory);
    recovery_lock_ = std::move(lock.file);
    recovery_held_elsewhere_ = lock.state == InstanceLock::State::held_elsewhere;
}

void KanbanGUI::report_recovery_write_failure() {
    if (recovery_failure_reported_) return;
    recovery_failure_reported_ = true;
    update_status(get_text("status_recovery_write_failed"));
}

bool KanbanGUI::recovery_keeps_work() {
    if (recovery_off() || !session().has_recovery()) return false;
    wait_for_recovery_writes();
    const bool failed = session().recovery_write_failed();
    // A failure is told once, until a later write has succeeded.
    if (!failed) recovery_failure_reported_ = false;
    return !failed;
}

}  // namespace tallyloom
