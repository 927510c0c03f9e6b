#pragma once
// The program's command line: `tallyloom [FILE]`, `tallyloom --help`, `tallyloom --version`,
// and Qt's standard options (-style, -platform, -reverse, ...), which are passed on to Qt.
// Read before the window system is touched, so that help, version and usage errors work
// without a display.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallyloom {

struct CommandLine {
    enum class Action {
        run,      // start the program, opening `file` when one was given
        help,     // print help_text() and end
        version,  // print version_text() and end
        error,    // print `error` and a hint to --help on the error output and end
    };
    Action action = Action::run;
    std::optional<std::string> file;  // as given, not yet checked
    std::string error;                // one line, without the program name
    // Qt's own options, for Qt's command line: each with a single dash, and a value as the
    // argument after its option ("-style=fusion" becomes "-style", "fusion").
    std::vector<std::string> toolkit_arguments;
};

// The value of Qt's option `name` ("-platform") among `toolkit_arguments`, when given.
std::optional<std::string> toolkit_option(const CommandLine& command_line, const std::string& name);

// `args` are the arguments after the program name. The first of --help and --version
// wins over everything after it, as with the usual tools; "--" ends the options, so a
// file whose name starts with "-" can still be opened. Qt's options are taken with one
// dash or two, their values after "=" or as the next argument.
CommandLine parse_command_line(const std::vector<std::string>& args);

// What --help and --version print, each ending in a line break.
std::string help_text();
std::string version_text();

// The exit status of a run that ends on a usage error, as with the usual tools.
inline constexpr int EXIT_STATUS_USAGE = 2;

// Answers help, version and usage errors on `out` and `err` and returns the exit status;
// returns nullopt, printing nothing, when the program is to start.
std::optional<int> answer_without_window(const CommandLine& command_line, std::ostream& out, std::ostream& err);

}  // namespace tallyloom
