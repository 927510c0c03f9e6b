#include <QApplication>
#include <QMainWindow>
#include <iostream>

#include "app_icon.hpp"
#include "app_info.hpp"
#include "kanban_gui.hpp"
#include "state.hpp"
#include "translations.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window outlives the controller that drives it: declared first, destroyed last.
    QMainWindow window;
    tallyloom::apply_application_icon(window);
    window.setWindowTitle(tallyloom::APP_NAME);
    tallyloom::AppState state(std::make_unique<tallyloom::Portfolio>("My Portfolio"));
    std::unique_ptr<tallyloom::KanbanGUI> gui;
    try {
        gui = std::make_unique<tallyloom::KanbanGUI>(&window, state);
    } catch (const tallyloom::MissingEnglishTranslationError& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    // The program ends when the main window really closes, whatever other window is open.
    QObject::connect(gui.get(), &tallyloom::KanbanGUI::window_closed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    window.resize(1200, 760);
    window.show();
    QApplication::processEvents();  // lay out and draw the main window once
    if (!gui->show_startup_dialog()) {
        // Cancelled: the program ends here, writing neither the settings nor the recovery file.
        gui.reset();
        return 0;
    }
    const int rc = QApplication::exec();
    gui.reset();
    return rc;
}
