/*
 * Checks that apply_application_icon sets the icon on the given window and on the application, and
 * that a file Qt cannot read as an image, or one that does not exist, makes it return false and
 * leave the window's icon and title alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <filesystem>
#include <fstream>

#include "app_icon.hpp"

using namespace tallyloom;

TEST(AppIcon, ShippedIconIsAppliedToTheWindowAndLaterWindows) {
    QMainWindow window;
    ASSERT_TRUE(apply_application_icon(window));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // Made after the call, this window takes the application icon as its default.
    QMainWindow later;
    EXPECT_FALSE(later.windowIcon().isNull());
}

TEST(AppIcon, MissingOrUnreadableFileLeavesTheWindowAsItWas) {
    const std::filesystem::path garbage = std::filesystem::temp_directory_path() / "tallyloom-not-an-image.png";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "this is not a PNG";
    }
    for (const std::filesystem::path& file : {garbage, garbage.parent_path() / "tallyloom-missing.png"}) {
        QMainWindow window;
        window.setWindowTitle("Tallyloom");
        // An equal cache key afterwards means the icon was not replaced.
        const qint64 before = window.windowIcon().cacheKey();
        EXPECT_FALSE(apply_application_icon(window, file)) << file;
        EXPECT_EQ(window.windowIcon().cacheKey(), before);
        EXPECT_EQ(window.windowTitle(), "Tallyloom");
    }
    std::filesystem::remove(garbage);
}
