#include "command_line.hpp"

#include "app_info.hpp"

namespace tallyloom {

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine result;
    bool options_ended = false;
    for (const std::string& arg : args) {
        const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
        if (is_option) {
            if (arg == "--") {
                options_ended = true;
            } else if (arg == "--help" || arg == "-h") {
                return {CommandLine::Action::help, std::nullopt, {}};
            } else if (arg == "--version") {
                return {CommandLine::Action::version, std::nullopt, {}};
            } else {
                return {CommandLine::Action::error, std::nullopt, "unrecognised option '" + arg + "'"};
            }
            continue;
        }
        if (arg.empty()) return {CommandLine::Action::error, std::nullopt, "the file name is empty"};
        if (result.file) return {CommandLine::Action::error, std::nullopt, "only one file can be opened"};
        result.file = arg;
    }
    return result;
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
            return out ? 0 : 1;
        case CommandLine::Action::version:
            out << version_text() << std::flush;
            return out ? 0 : 1;
        case CommandLine::Action::error:
            break;
    }
    err << "tallyloom: " << command_line.error << "\nTry 'tallyloom --help' for more information.\n" << std::flush;
    return EXIT_STATUS_USAGE;
}

}  // namespace tallyloom
