/*
 * Loads an icon image from the given file, or from the shipped asset when none is given, and sets
 * it both on one window and as the application's default window icon.
 */
#include "app_icon.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <filesystem>

#include "path_util.hpp"
#include "resources.hpp"

namespace tallyloom {

bool apply_application_icon(QWidget& window, const std::filesystem::path& requested_file) {
    const std::filesystem::path icon_file =
        requested_file.empty() ? resource_path({"assets", "tallyloom.png"}) : requested_file;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing, so the function
    // returns false before anything is set.
    if (!std::filesystem::is_regular_file(icon_file, ec)) return false;
    QImage image;
    if (!image.load(QString::fromStdString(path_utf8(icon_file)))) return false;
    const QIcon icon(QPixmap::fromImage(image));
    window.setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    return true;
}

}  // namespace tallyloom
