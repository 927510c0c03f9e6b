#include <QApplication>
#include <QMainWindow>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app_icon.hpp"
#include "app_info.hpp"
#include "begin_session.hpp"
#include "command_line.hpp"
#include "kanban_gui.hpp"
#include "state.hpp"
#include "translations.hpp"

int main(int argc, char** argv) {
    // Help, version and usage errors are answered before the window system is touched,
    // so they work without a display.
    const tallyloom::CommandLine command_line =
        tallyloom::parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (const auto status = tallyloom::answer_without_window(command_line, std::cout, std::cerr)) return *status;

    // Qt sees the program name only: every other argument has been read above, and a file
    // named like one of Qt's own options (after "--") must not change how Qt starts.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    // Lets the desktop match the window to its desktop entry and icon (Wayland's app id).
    QGuiApplication::setDesktopFileName("org.tallyloom.Tallyloom");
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
    std::optional<QString> file;
    if (command_line.file) file = tallyloom::command_line_file_path(*command_line.file);
    if (!tallyloom::begin_session(*gui, file)) {
        // Cancelled: the program ends here, writing neither the settings nor the recovery file.
        gui.reset();
        return 0;
    }
    const int rc = QApplication::exec();
    gui.reset();
    return rc;
}
