#pragma once
// How the program begins once the main window stands: with the file named on the command
// line, or with the start choice.
#include <QString>
#include <optional>

namespace tallyloom {

class KanbanGUI;

// A file given on the command line is opened as Open does and the startup dialog is
// skipped. Without one, when it cannot be opened (after the error box), or when opening
// it would overwrite a stored session that holds unsaved changes or cannot be continued,
// the startup dialog asks. Returns false when the user cancelled there.
bool begin_session(KanbanGUI& gui, const std::optional<QString>& file);

// The command line's file argument as a path text: decoded as the file system encodes
// names, made absolute so that the saved location does not depend on the working folder.
QString command_line_file_path(const std::string& argument);

}  // namespace tallyloom
