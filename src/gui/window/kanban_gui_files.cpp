// Keeping work across sessions as the user reaches it: Save and Save As, New, Rename,
// Open, Open Example, the question before unsaved work is dropped, closing the window,
// and the start choice with the continued session.
#include <QFileInfo>
#include <QMainWindow>
#include <iostream>
#include <new>
#include <system_error>

#include "exit_dialog.hpp"
#include "file_commands.hpp"
#include "file_names.hpp"
#include "item_commands.hpp"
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
        FlagGuard busy(save_in_progress_);
        return write_portfolio(QString::fromStdString(*location));
    }
    return save_as_portfolio();
}

bool KanbanGUI::write_portfolio(const QString& path) {
    const CommandResult result = save_to(session(), path.toStdString());
    if (!result.done()) {
        dialogs_->error(root_, get_text("title_error"), get_text("error_portfolio_save_failed"));
        std::cout << "Could not save portfolio: " << result.problem << std::endl;
        return false;
    }
    update_status(message_text(result.message));
    return true;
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
    if (!name || name->isEmpty()) {
        dialogs_->information(root_, get_text("title_cancelled"), get_text("message_creation_cancelled"));
        return false;
    }
    if (generation != session().generation()) return false;
    if (!confirm_portfolio_replacement()) return false;
    after_replacement(tallyloom::new_portfolio(session(), name->toStdString()));
    return true;
}

void KanbanGUI::rename_portfolio() {
    const std::uint64_t generation = session().generation();
    const std::optional<QString> name = dialogs_->ask_text(root_, get_text("title_rename_portfolio"),
                                                           get_text("prompt_portfolio_name"),
                                                           QString::fromStdString(portfolio().name));
    if (!name || name->isEmpty() || generation != session().generation()) return;
    present(tallyloom::rename_portfolio(session(), name->toStdString()));
}

std::unique_ptr<Portfolio> KanbanGUI::read_portfolio_file(const QString& path, const char* failure_line) {
    try {
        return Portfolio::load_from_json(path.toStdString());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        dialogs_->error(root_, get_text("title_error"), get_text("error_portfolio_open_failed"));
        std::cout << failure_line << e.what() << std::endl;
        return nullptr;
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
    std::unique_ptr<Portfolio> loaded = read_portfolio_file(path, "Could not open portfolio: ");
    if (!loaded || !confirm_portfolio_replacement()) return false;
    after_replacement(install_opened(session(), std::move(loaded), path.toStdString()));
    return true;
}

bool KanbanGUI::open_example_portfolio() {
    const std::uint64_t generation = session().generation();
    const QString path = dialogs_->open_file_name(root_, get_text("menu_open_example"),
                                                  QString::fromStdString(path_utf8(examples_path())),
                                                  open_file_filter());
    if (path.isEmpty() || generation != session().generation()) return false;
    std::unique_ptr<Portfolio> loaded = read_portfolio_file(path, "Could not open example portfolio: ");
    if (!loaded || !confirm_portfolio_replacement()) return false;
    after_replacement(install_example(session(), std::move(loaded)));
    return true;
}

QString KanbanGUI::open_file_filter() const {
    return get_text("filetype_json") + " (*.json);;" + get_text("filetype_all") + " (*)";
}

// ---- closing --------------------------------------------------------------------------------

bool KanbanGUI::confirm_close() {
    if (!session().dirty()) return true;
    const std::uint64_t generation = session().generation();
    const std::string choice = ask_save_choice("exit_save_prompt", std::string("exit_recovery_note"));
    if (generation != session().generation()) return false;
    return exit_choice_allows_close(choice, [this] { return save_portfolio(); });
}

void KanbanGUI::write_session_on_close() {
    status_reset_job_.stop();
    initial_pane_job_.stop();
    save_settings();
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
    std::unique_ptr<Portfolio> restored;
    try {
        restored = Portfolio::from_dict(snapshot.portfolio_data);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        dialogs_->warning(root_, get_text("title_warning"), get_text("warning_recovery_unavailable"));
        return false;
    }
    after_replacement(install_recovered(session(), std::move(restored), snapshot.original_path, snapshot.dirty));
    return true;
}

bool KanbanGUI::show_startup_dialog() {
    FlagGuard open(startup_dialog_open_);
    StartupDialog dialog(*this);
    return dialog.show();
}

}  // namespace tallyloom
