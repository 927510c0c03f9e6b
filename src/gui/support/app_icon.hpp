#pragma once
#include <filesystem>

class QWidget;

namespace tallyloom {

// Gives `window` the application icon and makes it the default of every later
// top-level window. Returns false (and changes nothing) when the file is missing or
// cannot be read as an image.
// `icon_file` defaults to the shipped "assets/tallyloom.png".
bool apply_application_icon(QWidget& window, const std::filesystem::path& icon_file = {});

}  // namespace tallyloom
