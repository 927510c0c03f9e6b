// The About command.
#include <QApplication>
#include <QMainWindow>

#include "about_dialog.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {

// Creates the About dialog on root, passing get_text as its text lookup and the application font.
void KanbanGUI::show_about() {
    new AboutDialog(root, [this](const std::string& key) { return get_text(key); }, QApplication::font());
}

}  // namespace tallyloom
