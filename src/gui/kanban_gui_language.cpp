// Interface language, and the user settings file behind it and the font size.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <iostream>
#include <system_error>

#include "kanban_gui.hpp"

namespace tallyloom {

void KanbanGUI::apply_qt_translations() {
    if (_qt_translator) {
        QCoreApplication::removeTranslator(_qt_translator.get());
        _qt_translator.reset();
    }
    // Qt's texts are English to begin with.
    if (current_language() == "en") return;
    auto translator = std::make_unique<QTranslator>();
    // "qtbase_pt_BR" is looked for as it is, then as "qtbase_pt".
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(current_language()),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return;
    }
    // Installed before being moved into the member; the member keeps it alive so the next call can
    // remove it by pointer.
    QCoreApplication::installTranslator(translator.get());
    _qt_translator = std::move(translator);
}

// Unknown codes are ignored: nothing changes and nothing is saved. The language is set before the
// Qt translator and the texts are rebuilt, so both read the new code.
void KanbanGUI::set_language(const std::string& code) {
    auto known = std::find_if(language_options.begin(), language_options.end(),
                              [&](const auto& option) { return option.first == code; });
    if (known == language_options.end()) return;
    set_current_language(code);
    apply_qt_translations();
    update_ui_language();
    // Comes after update_ui_language, which resets the status ribbon; set earlier, this message
    // would be wiped at once.
    update_status(format_text("status_language_changed", {{"language", known->second}}));
    save_settings();
}

void KanbanGUI::update_ui_language() {
    update_window_title();
    create_ribbon();
    populate_tree();
    update_kanban();
    reset_status_ribbon();
    apply_button_texts();
}

// Language and font size are saved together. A std::system_error is only logged, so a failed save
// leaves the new choice in effect without being stored.
void KanbanGUI::save_settings() {
    try {
        settings_store->save(UserSettings{current_language(), font_size()});
    } catch (const std::system_error& e) {
        std::cout << "Could not save application settings: " << e.what() << std::endl;
    }
}

}  // namespace tallyloom
