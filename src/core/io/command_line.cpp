/*
 * Turns the program's arguments into a CommandLine and answers the runs that need no window.
 * parse_command_line walks the arguments once. --help and --version return at once, Qt's options
 * are rewritten to a single dash with the value as the next element, and the one plain argument
 * becomes the file. toolkit_option later reads a value back out of that rewritten list.
 * answer_without_window prints help, version or the error, and returns nullopt only for a run. The
 * parser and toolkit_option share both tables below, so an option put in the wrong one is read
 * differently by the two.
 */
#include "command_line.hpp"

#include <algorithm>
#include <iterator>

#include "app_info.hpp"

namespace tallyloom {
namespace {

// Qt's standard options (QGuiApplication's and QApplication's) that take a value ...
const char* const kToolkitValueOptions[] = {
    "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry",
};
// ... and those that stand alone.
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// True when `name` equals one of the C strings in [first, last) exactly, letter case included.
bool listed(const char* const* first, const char* const* last, const std::string& name) {
    return std::any_of(first, last, [&](const char* option) { return name == option; });
}

// A result holding only the error, with no file and no toolkit arguments, so whatever was gathered
// before the failing argument is dropped.
CommandLine failure(std::string error) { return {CommandLine::Action::error, std::nullopt, std::move(error), {}}; }

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine result;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is taken as a file name, not an option, and after "--" every argument is.
        const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
        if (is_option) {
            if (arg == "--") {
                options_ended = true;
                continue;
            }
            // Returning here skips every later argument, so "--help --bogus" prints help; but an
            // earlier bad argument, as in "--bogus --help", fails first.
            if (arg == "--help" || arg == "-h") return {CommandLine::Action::help, std::nullopt, {}, {}};
            if (arg == "--version") return {CommandLine::Action::version, std::nullopt, {}, {}};
            // Qt's own: "-style fusion", "-style=fusion", "--style=fusion", "-reverse".
            const std::string bare = arg.substr(arg[1] == '-' ? 2 : 1);
            const std::size_t equals = bare.find('=');
            const std::string name = bare.substr(0, equals);
            if (listed(std::begin(kToolkitValueOptions), std::end(kToolkitValueOptions), name)) {
                std::string value;
                if (equals != std::string::npos) {
                    value = bare.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument becomes the value even if it starts with "-", so "-style
                    // --help" sets the style to "--help" and prints no help.
                    value = args[++i];
                } else {
                    return failure("option '" + arg + "' needs a value");
                }
                result.toolkit_arguments.push_back("-" + name);
                result.toolkit_arguments.push_back(std::move(value));
                continue;
            }
            // A flag written with "=" ("-reverse=1") is not accepted and falls through to the
            // error below.
            if (equals == std::string::npos && listed(std::begin(kToolkitFlags), std::end(kToolkitFlags), name)) {
                result.toolkit_arguments.push_back("-" + name);
                continue;
            }
            return failure("unrecognised option '" + arg + "'");
        }
        if (arg.empty()) return failure("the file name is empty");
        // A second plain argument fails, also when it comes after "--".
        if (result.file) return failure("only one file can be opened");
        result.file = arg;
    }
    return result;
}

std::optional<std::string> toolkit_option(const CommandLine& command_line, const std::string& name) {
    const std::vector<std::string>& args = command_line.toolkit_arguments;
    std::optional<std::string> value;  // the last one given counts, as with Qt
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Stored options are "-name", so substr(1) gives the table's spelling; skipping a value
        // option's value keeps a value spelled like an option from being read as one. Trace
        // ["-style", "-platform", "-platform", "x"] with name "-platform": index 0 takes index 1
        // as its value, index 2 matches, and the result is "x".
        const bool takes_value = listed(std::begin(kToolkitValueOptions), std::end(kToolkitValueOptions),
                                        args[i].substr(1));
        const std::string given = takes_value && i + 1 < args.size() ? args[i + 1] : std::string();
        // `name` carries its dash, as "-platform"; a matching flag yields an empty string, so a
        // value means the option was given.
        if (args[i] == name) value = given;
        if (takes_value) ++i;
    }
    return value;
}

std::string help_text() {
    return std::string("Usage: tallyloom [FILE]\n"
                       "  or:  tallyloom --help | --version\n"
                       "\n") +
           TAGLINE +
           "\n"
           "\n"
           "  FILE        open this portfolio file (.json) instead of showing the start dialog\n"
           "  -h, --help  print this help and exit\n"
           "  --version   print the version and exit\n"
           "  --          end of options: the next argument is a file even if it starts with '-'\n"
           "\n"
           "Qt's standard options are passed on to Qt: -style NAME, -stylesheet FILE, -platform NAME,\n"
           "-platformtheme NAME, -reverse and the others (see the Qt documentation); a value may\n"
           "also follow an '=' (-style=fusion).\n"
           "\n"
           "Tallyloom is a desktop program and needs a graphical display. On a machine without\n"
           "one, run it inside a virtual display: xvfb-run -a tallyloom\n";
}

std::string version_text() { return std::string(APP_NAME) + " " + APP_VERSION + "\n"; }

std::optional<int> answer_without_window(const CommandLine& command_line, std::ostream& out, std::ostream& err) {
    switch (command_line.action) {
        case CommandLine::Action::run:
            return std::nullopt;
        case CommandLine::Action::help:
            out << help_text() << std::flush;
            // A failed write, such as to a closed standard output, gives exit status 1 instead of
            // 0.
            return out ? 0 : 1;
        case CommandLine::Action::version:
            out << version_text() << std::flush;
            return out ? 0 : 1;
        case CommandLine::Action::error:
            break;
    }
    // Reached for the error action and for any Action value the switch does not list.
    err << "tallyloom: " << command_line.error << "\nTry 'tallyloom --help' for more information.\n" << std::flush;
    return EXIT_STATUS_USAGE;
}

}  // namespace tallyloom
