#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app_icon.hpp"
#include "app_info.hpp"
#include "begin_session.hpp"
#include "c_locale.hpp"
#include "command_line.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "single_instance.hpp"
#include "state.hpp"
#include "translations.hpp"

namespace {

void report_no_display() {
    std::cerr << "No display found. On a headless machine, run the program under xvfb-run." << std::endl;
}

// Qt aborts with a text about platform plugins when the desktop has no display; the
// program says what is missing instead. Only the X11 and Wayland desktops need a display
// named in the environment or on the command line: a platform chosen through -platform or
// QT_QPA_PLATFORM (offscreen, for instance) does not, and Windows and macOS always have one.
bool display_named(const tallyloom::CommandLine& command_line) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const std::optional<std::string> chosen = tallyloom::toolkit_option(command_line, "-platform");
    const QByteArray platform = chosen ? QByteArray::fromStdString(*chosen) : qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
    if (tallyloom::toolkit_option(command_line, "-display")) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    (void)command_line;
    return true;
#endif
}

// A text in the user's language, for the one message shown without a main window.
QString user_text(const std::string& key) {
    try {
        const tallyloom::LoadedTranslations loaded =
            tallyloom::load_translation_directory(tallyloom::resource_path({"translations"}));
        std::vector<std::string> codes;
        for (const tallyloom::LocaleInfo& info : loaded.locales) codes.push_back(info.code);
        const std::string system_language =
            tallyloom::match_supported_language(tallyloom::detected_system_locale(), codes);
        const std::string language = tallyloom::SettingsStore(tallyloom::APP_SLUG).load(system_language, 10, codes).language;
        return QString::fromStdString(tallyloom::translated_text(loaded.translations, language, key));
    } catch (const std::exception&) {
        return QString::fromStdString(key);
    }
}

// The running copy holds the lock but did not take this start's command line in time.
void report_not_answered(const std::optional<QString>& file) {
    std::cerr << "Tallyloom is already running but did not answer within "
              << tallyloom::HAND_OVER_WAIT_MS / 1000 << " seconds"
              << (file ? "; " + tallyloom::path_bytes(*file) + " was not opened." : std::string(".")) << std::endl;
    QMessageBox::warning(nullptr, tallyloom::APP_NAME, user_text("error_running_copy_not_answering"));
}

// A display that is named but cannot be reached shows up only while the QApplication is
// built, as warnings followed by Qt's fatal message. Qt's messages of that moment are held
// back: a failure to reach the display ends in the one line above, anything else passes
// the messages on as they came.
struct HeldMessage {
    QtMsgType type;
    // Qt's logging categories, files and functions are static texts: the pointers stay valid.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

QtMessageHandler qt_handler = nullptr;
std::vector<HeldMessage> held_messages;
bool display_unreachable = false;

void pass_on_held_messages() {
    for (const HeldMessage& m : held_messages) {
        qt_handler(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
    }
    held_messages.clear();
}

void startup_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("could not connect to display", Qt::CaseInsensitive) ||
        message.contains("Failed to create wl_display", Qt::CaseInsensitive)) {
        display_unreachable = true;
    }
    if (type != QtFatalMsg) {
        held_messages.push_back({type, context.file, context.line, context.function, context.category, message});
        return;
    }
    if (display_unreachable) {
        report_no_display();
        std::_Exit(1);
    }
    pass_on_held_messages();
    qt_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    // Help, version and usage errors are answered before the window system is touched,
    // so they work without a display.
    const tallyloom::CommandLine command_line =
        tallyloom::parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (const auto status = tallyloom::answer_without_window(command_line, std::cout, std::cerr)) return *status;

    if (!display_named(command_line)) {
        report_no_display();
        return 1;
    }
    // Qt sees the program name and its own options only: every other argument has been
    // read above, and a file named like one of Qt's options (after "--") must not change
    // how Qt starts.
    std::vector<std::string> qt_arguments{argc > 0 ? std::string(argv[0]) : std::string("tallyloom")};
    qt_arguments.insert(qt_arguments.end(), command_line.toolkit_arguments.begin(),
                        command_line.toolkit_arguments.end());
    std::vector<char*> qt_argv;
    for (std::string& argument : qt_arguments) qt_argv.push_back(argument.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_arguments.size());
    qt_handler = qInstallMessageHandler(startup_message_handler);
    QApplication app(qt_argc, qt_argv.data());
    // Qt has just set the process locale from the environment; numbers in files keep
    // their decimal point on every desktop.
    tallyloom::use_c_number_format();
    qInstallMessageHandler(qt_handler);
    pass_on_held_messages();
    // Lets the desktop match the window to its desktop entry and icon (Wayland's app id).
    QGuiApplication::setDesktopFileName("org.tallyloom.Tallyloom");

    std::optional<QString> file;
    if (command_line.file) file = tallyloom::command_line_file_path(*command_line.file);
    // One copy runs for this user, the one holding the lock; any other start hands its
    // command line to it and ends.
    const std::filesystem::path config_directory = tallyloom::user_config_directory(tallyloom::APP_SLUG);
    const QString instance_name = tallyloom::instance_server_name(config_directory);
    const tallyloom::StartDecision start = tallyloom::decide_start(config_directory, instance_name, file);
    if (start.kind == tallyloom::StartDecision::Kind::handed_over) return 0;
    if (start.kind == tallyloom::StartDecision::Kind::not_answered) {
        report_not_answered(file);
        return 1;
    }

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
    // Later starts hand over from now on, the start choice included.
    tallyloom::InstanceServer instance_server;
    instance_server.on_command_line = [&gui](const std::optional<QString>& handed) {
        if (gui) gui->receive_command_line(handed);
    };
    // The server stops taking files once the window has closed: a file handed over then
    // would be answered and never opened.
    QObject::connect(gui.get(), &tallyloom::KanbanGUI::window_closed, &instance_server,
                     &tallyloom::InstanceServer::close);
    window.resize(1200, 760);
    gui->show_main_window();
    QApplication::processEvents();  // lay out and draw the main window once
    // Listening begins with nothing between it and this copy's own file, so a file handed
    // over at the same moment opens after that one instead of being replaced by it.
    instance_server.listen(instance_name);
    if (!tallyloom::begin_session(*gui, file)) {
        // Cancelled: the program ends here, writing neither the settings nor the recovery file.
        gui.reset();
        return 0;
    }
    const int rc = QApplication::exec();
    gui.reset();
    return rc;
}
