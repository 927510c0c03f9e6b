/*
 * Declares the DialogService implementation used when the program runs for real, where every modal
 * question and file choice goes through an actual window. Each method overrides a virtual of
 * DialogService, so callers such as KanbanGUI hold only that interface and never see this class.
 * Each one that shows a window takes the parent it is placed over. The class keeps no fields of
 * its own, so an instance is just the entry point to these dialogs.
 */
#pragma once
// The dialog service of the running program: Qt's standard dialogs and the program's own.
#include "dialog_service.hpp"

namespace tallyloom {

class QtDialogService : public DialogService {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void error_with_reason(QWidget* parent, const QString& title, const QString& text, const QString& reason) override;
    std::function<void()> error_notice(QWidget* parent, const QString& title, const QString& text,
                                       const QString& reason) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    int ask_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& folder,
                           const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& folder,
                           const QString& suggested_name, const QString& filter) override;
    // Unlike save_file_name, this takes a list of types, and its answer is a SaveFileAnswer rather
    // than a bare path.
    SaveFileAnswer save_file_of_type(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& suggested_name, const QStringList& types) override;
    std::optional<ItemFormValues> item_form(QWidget* parent, const ItemFormRequest& request) override;
    void item_details(QWidget* parent, const DetailsRequest& request) override;
    std::optional<ItemId> choose_parent(QWidget* parent, const MoveToRequest& request) override;
    std::string save_choice(QWidget* parent, const TextLookup& get_text, const std::string& prompt_key,
                            const std::optional<std::string>& note_key) override;
    // `act` has the same shape as the callback StartupDialog takes: it gets each choice and
    // reports whether its action succeeded.
    bool run_startup(QWidget* parent, const StartupRequest& request,
                     const std::function<bool(StartupChoice)>& act) override;
    bool print_setup(QWidget* parent, QPrinter& printer) override;
    // This is the only member without a parent widget, because it opens no window of the program's
    // own.
    bool open_in_browser(const QUrl& url) override;
};

}  // namespace tallyloom
