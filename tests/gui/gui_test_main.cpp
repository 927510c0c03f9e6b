// Shared main of the GUI tests: the real widgets on Qt's offscreen platform, with the
// home and configuration folders pointed at a throw-away folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "c_locale.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    // A fixed system language, so the interface starts in English whatever the machine says.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "en_US.UTF-8");
    QApplication app(argc, argv);
    // As the program does after creating its application object.
    tallyloom::use_c_number_format();
    return RUN_ALL_TESTS();
}
