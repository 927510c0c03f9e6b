// Keeping work across sessions: Save and Save As, New, Rename, Open, Open Example, the
// guard before the portfolio is replaced, closing the window, and the start choice with
// the continued session.
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <iostream>
#include <new>
#include <system_error>

#include "display_text.hpp"
#include "exit_dialog.hpp"
#include "file_names.hpp"
#include "kanban_gui.hpp"
#include "path_util.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "startup_dialog.hpp"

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

}  // namespace

// ---- saving -------------------------------------------------------------------------------

KanbanGUI::SaveDialogOptions KanbanGUI::save_dialog_options() const {
    if (const auto& location = portfolio().save_location) {
        const QFileInfo file(QString::fromStdString(*location));
        return {file.path(), file.fileName()};
    }
    return {QString::fromStdString(path_utf8(user_documents_directory())),
            QString::fromStdString(suggested_portfolio_filename(portfolio().name))};
}

QString KanbanGUI::ask_save_path() {
    const SaveDialogOptions options = save_dialog_options();
    return dialogs->save_file_name(root, get_text("file_save"), options.folder, options.file_name,
                                   get_text("filetype_json") + " (*.json)");
}

bool KanbanGUI::save_as_portfolio() {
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
    if (state.recovered_session) return save_as_portfolio();
    if (const auto& location = portfolio().save_location) {
        if (_save_in_progress) return false;
        FlagGuard busy(_save_in_progress);
        return write_portfolio(QString::fromStdString(*location));
    }
    return save_as_portfolio();
}

bool KanbanGUI::write_portfolio(const QString& path) {
    const std::string target = path.toStdString();
    try {
        portfolio().save_to_json(target);
    } catch (const std::system_error& e) {
        report_save_failure(e.what());
        return false;
    } catch (const PortfolioError& e) {
        report_save_failure(e.what());
        return false;
    }
    portfolio().save_location = target;
    update_status(format_text("status_portfolio_saved", {{"path", target}}));
    mark_portfolio_saved();
    return true;
}

void KanbanGUI::report_save_failure(const std::string& detail) {
    dialogs->error(root, get_text("title_error"), get_text("error_portfolio_save_failed"));
    std::cout << "Could not save portfolio: " << detail << std::endl;
}

void KanbanGUI::shortcut_save() {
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
    if (!state.portfolio_dirty) return true;
    const std::uint64_t generation = _portfolio_generation;
    const std::string choice = ask_save_choice("switch_save_prompt", std::nullopt);
    if (generation != _portfolio_generation) return false;
    return save_choice_allows_action(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::install_portfolio(std::unique_ptr<Portfolio> replacement) {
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
    auto created = std::make_unique<Portfolio>(name->toStdString());
    if (!confirm_portfolio_replacement()) return false;
    install_portfolio(std::move(created));
    state.recovered_session = false;
    update_status(format_text("status_portfolio_created", {{"name", elide_for_display(*name).toStdString()}}));
    mark_portfolio_changed();
    return true;
}

void KanbanGUI::rename_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const std::optional<QString> name = dialogs->ask_text(root, get_text("title_rename_portfolio"),
                                                          get_text("prompt_portfolio_name"),
                                                          QString::fromStdString(portfolio().name));
    if (!name || name->isEmpty() || generation != _portfolio_generation) return;
    record_undo_state();
    portfolio().name = name->toStdString();
    refresh_views(format_text("status_portfolio_renamed", {{"name", elide_for_display_utf8(portfolio().name)}}));
    mark_portfolio_changed();
}

std::unique_ptr<Portfolio> KanbanGUI::read_portfolio_file(const QString& path, const char* failure_line) {
    try {
        return Portfolio::load_from_json(path.toStdString());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        dialogs->error(root, get_text("title_error"), get_text("error_portfolio_open_failed"));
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
    if (!loaded || !confirm_portfolio_replacement()) return false;
    loaded->save_location = path.toStdString();
    install_portfolio(std::move(loaded));
    update_status(format_text("status_portfolio_loaded", {{"path", path.toStdString()}}));
    mark_portfolio_saved();
    return true;
}

bool KanbanGUI::open_example_portfolio() {
    const std::uint64_t generation = _portfolio_generation;
    const QString path = dialogs->open_file_name(root, get_text("menu_open_example"),
                                                 QString::fromStdString(path_utf8(examples_path())),
                                                 open_file_filter());
    if (path.isEmpty() || generation != _portfolio_generation) return false;
    std::unique_ptr<Portfolio> loaded = read_portfolio_file(path, "Could not open example portfolio: ");
    if (!loaded || !confirm_portfolio_replacement()) return false;
    const std::string name = loaded->name;
    install_portfolio(std::move(loaded));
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
    const std::string choice = ask_save_choice("exit_save_prompt", std::string("exit_recovery_note"));
    if (generation != _portfolio_generation) return false;
    return exit_choice_allows_close(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::write_session_on_close() {
    _status_reset_job.stop();
    _initial_pane_job.stop();
    save_settings();
    save_recovery_now();
    // The program may end as soon as the window has closed.
    wait_for_recovery_writes();
    _close_confirmed = true;
}

void KanbanGUI::on_close() {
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
    std::unique_ptr<Portfolio> restored;
    try {
        restored = Portfolio::from_dict(snapshot.portfolio_data);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        dialogs->warning(root, get_text("title_warning"), get_text("warning_recovery_unavailable"));
        return false;
    }
    restored->save_location = snapshot.original_path;
    set_portfolio(std::move(restored));
    state.portfolio_dirty = snapshot.dirty;
    state.recovered_session = true;
    update_window_title();
    clear_history();
    refresh_views(get_text("status_recovery_loaded"));
    return true;
}

bool KanbanGUI::show_startup_dialog() {
    FlagGuard open(_startup_dialog_open);
    StartupDialog dialog(*this);
    return dialog.show();
}

}  // namespace tallyloom
