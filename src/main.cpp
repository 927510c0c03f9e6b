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
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    tallyloom::apply_application_icon(*window);
    window->setWindowTitle(tallyloom::APP_NAME);
    tallyloom::AppState state(std::make_unique<tallyloom::Portfolio>("My Portfolio"));
    std::unique_ptr<tallyloom::KanbanGUI> gui;
    try {
        gui = std::make_unique<tallyloom::KanbanGUI>(window, state);
    } catch (const tallyloom::MissingEnglishTranslationError& e) {
        std::cerr << e.what() << std::endl;
        delete window;
        return 1;
    }
    window->resize(1200, 760);
    window->show();
    QApplication::processEvents();  // draw the main window once before anything else
    const int rc = QApplication::exec();
    gui.reset();
    return rc;
}
