// The command line: a file to open, --help, --version, Qt's own options and usage errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace tallyloom {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// One expected parse: the arguments after the program name, and the action, file, error text and
// Qt arguments that parse_command_line must give back for them. `toolkit` defaults to empty, so
// only the cases that pass Qt options need to list it.
struct Case {
    const char* name;
    Args args;
    Action action;
    std::optional<std::string> file;
    std::string error;
    Args toolkit = {};  // what Qt is given after the program name
};

// Each Case becomes its own test, so a failing parse is reported by its case name.
class CommandLineCases : public ::testing::TestWithParam<Case> {};

// All four fields are compared on every case, so an error case also proves that no file and no Qt
// arguments leaked out of the failed parse.
TEST_P(CommandLineCases, Parses) {
    const Case& c = GetParam();
    const CommandLine parsed = parse_command_line(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.file, c.file);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.toolkit_arguments, c.toolkit);
}

// The last lambda turns each Case's `name` into the test's suffix; gtest needs these names to be
// unique and to hold only letters, digits and underscores, so a new case needs a fresh name of
// that kind.
INSTANTIATE_TEST_SUITE_P(
    All, CommandLineCases,
    ::testing::Values(
        Case{"Nothing", {}, Action::run, std::nullopt, ""},
        Case{"OneFile", {"plan.json"}, Action::run, "plan.json", ""},
        Case{"FileWithSpaces", {"/home/a/My Plans/Office Move.json"}, Action::run,
             "/home/a/My Plans/Office Move.json", ""},
        Case{"LoneDashIsAFile", {"-"}, Action::run, "-", ""},
        Case{"Help", {"--help"}, Action::help, std::nullopt, ""},
        Case{"ShortHelp", {"-h"}, Action::help, std::nullopt, ""},
        Case{"Version", {"--version"}, Action::version, std::nullopt, ""},
        // The first of help and version wins, even after a file or before a bad option.
        Case{"HelpAfterFile", {"plan.json", "--help"}, Action::help, std::nullopt, ""},
        Case{"VersionBeforeBadOption", {"--version", "--bogus"}, Action::version, std::nullopt, ""},
        Case{"HelpBeforeVersion", {"--help", "--version"}, Action::help, std::nullopt, ""},
        Case{"UnknownLongOption", {"--bogus"}, Action::error, std::nullopt, "unrecognised option '--bogus'"},
        Case{"UnknownShortOption", {"-x", "plan.json"}, Action::error, std::nullopt, "unrecognised option '-x'"},
        Case{"OptionsAreExact", {"--Help"}, Action::error, std::nullopt, "unrecognised option '--Help'"},
        Case{"TwoFiles", {"a.json", "b.json"}, Action::error, std::nullopt, "only one file can be opened"},
        Case{"EmptyFileName", {""}, Action::error, std::nullopt, "the file name is empty"},
        // After "--" everything is a file name, options included.
        Case{"DashDashThenDashFile", {"--", "--help"}, Action::run, "--help", ""},
        Case{"DashDashThenDashDash", {"--", "--"}, Action::run, "--", ""},
        Case{"FileThenDashDash", {"plan.json", "--"}, Action::run, "plan.json", ""},
        Case{"DashDashThenTwoFiles", {"--", "a", "b"}, Action::error, std::nullopt, "only one file can be opened"},
        // Qt's standard options go to Qt, a value given with "=" or as the next argument.
        Case{"ToolkitStyle", {"-style", "fusion", "plan.json"}, Action::run, "plan.json", "", {"-style", "fusion"}},
        Case{"ToolkitStyleWithEquals", {"-style=fusion"}, Action::run, std::nullopt, "", {"-style", "fusion"}},
        Case{"ToolkitPlatformTheme", {"plan.json", "-platformtheme=gtk3", "-reverse"}, Action::run, "plan.json", "",
             {"-platformtheme", "gtk3", "-reverse"}},
        Case{"ToolkitTwoDashes", {"--platformtheme", "xdgdesktopportal", "--reverse"}, Action::run, std::nullopt, "",
             {"-platformtheme", "xdgdesktopportal", "-reverse"}},
        Case{"ToolkitValueLikeAnOption", {"-qwindowtitle", "-reverse"}, Action::run, std::nullopt, "",
             {"-qwindowtitle", "-reverse"}},
        Case{"ToolkitValueMissing", {"plan.json", "-style"}, Action::error, std::nullopt,
             "option '-style' needs a value"},
        Case{"ToolkitFlagTakesNoValue", {"-reverse=yes"}, Action::error, std::nullopt,
             "unrecognised option '-reverse=yes'"},
        Case{"ToolkitNamesAreExact", {"-Style=fusion"}, Action::error, std::nullopt,
             "unrecognised option '-Style=fusion'"},
        // After "--" a Qt option is a file name like any other.
        Case{"DashDashThenToolkitOption", {"-reverse", "--", "-style"}, Action::run, "-style", "", {"-reverse"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The arguments are read left to right: "-platform xcb" sets xcb, then "-qwindowtitle" takes the
// next argument "-platform" as its value even though it looks like an option, and
// "-platform=offscreen" comes last, so it wins. A flag that was given yields "", while an option
// that was never given yields nullopt.
TEST(CommandLineToolkit, TheLastValueOfAnOptionCounts) {
    const CommandLine parsed = parse_command_line({"-platform", "xcb", "-qwindowtitle", "-platform", "-platform=offscreen"});
    EXPECT_EQ(toolkit_option(parsed, "-platform"), "offscreen");
    EXPECT_EQ(toolkit_option(parsed, "-qwindowtitle"), "-platform");
    EXPECT_EQ(toolkit_option(parsed, "-display"), std::nullopt);
    EXPECT_EQ(toolkit_option(parse_command_line({"-reverse"}), "-reverse"), "");
}

// The version text is matched exactly. The help only has to begin with the usage line (rfind at
// position 0), name each listed option or word somewhere, and end with a newline.
TEST(CommandLineTexts, VersionAndHelp) {
    EXPECT_EQ(version_text(), "Tallyloom 1.0\n");
    const std::string help = help_text();
    EXPECT_EQ(help.rfind("Usage: tallyloom [FILE]\n", 0), 0u);
    for (const char* word : {"--help", "--version", "FILE", "xvfb-run", "-style", "-platformtheme", "-reverse"}) EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(help.back(), '\n');
}

// A status of nullopt means nothing was printed and the program should go on to open its window.
TEST(CommandLineAnswer, PrintsAndEndsOrLetsTheProgramStart) {
    struct Run {
        Args args;
        std::optional<int> status;
        std::string out, err;
    };
    // Version and help print to `out` and end with 0; a usage error prints to `err` only, with the
    // program name in front and a pointer to --help, and ends with EXIT_STATUS_USAGE.
    const Run runs[] = {
        {{}, std::nullopt, "", ""},
        {{"plan.json"}, std::nullopt, "", ""},
        {{"--version"}, 0, "Tallyloom 1.0\n", ""},
        {{"--help"}, 0, help_text(), ""},
        {{"--bogus"}, EXIT_STATUS_USAGE, "",
         "tallyloom: unrecognised option '--bogus'\nTry 'tallyloom --help' for more information.\n"},
    };
    // Fresh streams for every run, so text left over from one run cannot show up in the next run's
    // output.
    for (const Run& run : runs) {
        std::ostringstream out, err;
        EXPECT_EQ(answer_without_window(parse_command_line(run.args), out, err), run.status);
        EXPECT_EQ(out.str(), run.out);
        EXPECT_EQ(err.str(), run.err);
    }
}

TEST(CommandLineAnswer, AFailedWriteIsNotSuccess) {
    // `tallyloom --version > /dev/full` must not report success.
    std::ostringstream out, err;
    // Setting badbit makes the write of the version text fail. The answer must then be 1 and not
    // the 0 that a successful --version returns.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(answer_without_window(parse_command_line({"--version"}), out, err), 1);
}

}  // namespace
}  // namespace tallyloom
