#include "dialog_service.hpp"

namespace tallyloom {

void DialogService::error_with_reason(QWidget* parent, const QString& title, const QString& text,
                                      const QString& reason) {
    error(parent, title, reason.isEmpty() ? text : text + "\n\n" + reason);
}

std::function<void()> DialogService::error_notice(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& reason) {
    error_with_reason(parent, title, text, reason);
    return [] {};
}

std::string DialogService::save_choice(QWidget*, const TextLookup&, const std::string&,
                                       const std::optional<std::string>&) {
    return EXIT_CANCEL;
}

int DialogService::ask_choice(QWidget*, const QString&, const QString&, const QStringList&) { return -1; }

bool DialogService::run_startup(QWidget*, const StartupRequest&, const std::function<bool(StartupChoice)>&) {
    return false;
}

bool save_choice_allows_action(const std::string& choice, const std::function<bool()>& save_callback) {
    if (choice == EXIT_DISCARD) return true;
    if (choice == EXIT_SAVE) return save_callback && save_callback();
    return false;
}

}  // namespace tallyloom
