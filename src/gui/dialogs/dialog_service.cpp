/*
 * Supplies DialogService's fallback answers and the helpers that map between a save path and a
 * file type. The program's own dialogs answer as cancelled or refused, and error_with_reason and
 * error_notice fall back on the plain error box. save_file_of_type joins the types into one filter
 * for save_file_name, takes the type from the typed extension, and adds that type's extension to a
 * bare name.
 */
#include "dialog_service.hpp"

#include <QFileInfo>
#include <QRegularExpression>

namespace tallyloom {

void DialogService::error_with_reason(QWidget* parent, const QString& title, const QString& text,
                                      const QString& reason) {
    error(parent, title, reason.isEmpty() ? text : text + "\n\n" + reason);
}

std::function<void()> DialogService::error_notice(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& reason) {
    error_with_reason(parent, title, text, reason);
    // The box has already been waited for, so the function given back has nothing left to take
    // away.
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

QString file_type_extension(const QString& type) {
    // Captures the text after "(*." up to a space, semicolon or ")": "Text (*.txt *.log)" gives
    // "txt", so only a type's first pattern counts.
    const QRegularExpressionMatch pattern = QRegularExpression(R"(\(\*\.([^ ;)]+))").match(type);
    return pattern.hasMatch() ? pattern.captured(1) : QString();
}

QString with_file_type_extension(const QString& path, const QStringList& types, int chosen) {
    if (path.isEmpty() || chosen < 0 || chosen >= types.size()) return path;
    // As the file chooser's default suffix: only a name without any extension gets one,
    // so the name the chooser asked about replacing is the name written.
    if (!QFileInfo(path).suffix().isEmpty()) return path;
    const QString extension = file_type_extension(types[chosen]);
    return extension.isEmpty() ? path : path + '.' + extension;
}

int file_type_of(const QString& path, const QStringList& types, int chosen) {
    const QString suffix = QFileInfo(path).suffix();
    for (int i = 0; i < types.size(); ++i) {
        // A path without a suffix matches no type, not even one without an extension, and keeps
        // `chosen`.
        if (!suffix.isEmpty() && suffix.compare(file_type_extension(types[i]), Qt::CaseInsensitive) == 0) return i;
    }
    return chosen;
}

DialogService::SaveFileAnswer DialogService::save_file_of_type(QWidget* parent, const QString& title,
                                                               const QString& folder, const QString& suggested_name,
                                                               const QStringList& types) {
    SaveFileAnswer answer{save_file_name(parent, title, folder, suggested_name, types.join(";;")), 0};
    // The chooser's chosen filter is not known here, so the path's extension alone picks the type,
    // else the first one; a cancelled, empty path stays empty.
    answer.type = file_type_of(answer.path, types, 0);
    answer.path = with_file_type_extension(answer.path, types, answer.type);
    return answer;
}

}  // namespace tallyloom
