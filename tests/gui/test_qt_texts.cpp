// Qt's own texts (standard buttons, its file dialog) follow the interface language, from
// the translations installed with Qt.
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

// Looks only for the catalogue file of the given code in the translations folder Qt reports; the
// skip below uses German to stand for all of them.
bool qt_translation_installed(const char* code) {
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" + code + ".qm");
}

// When the German catalogue is missing, the calling test is skipped and the message names the
// folder searched, so a machine without Qt's translations reports a skip rather than failing the
// German checks. It must come first in a test, because GTEST_SKIP returns from it.
#define SKIP_WITHOUT_QT_TRANSLATIONS()                                                                     \
    if (!qt_translation_installed("de"))                                                                  \
    GTEST_SKIP() << "Qt's own translations are not installed (Debian package qt6-translations-l10n, "    \
                    "installed by scripts/install-deps); looked in "                                     \
                 << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()

struct Buttons {
    QString yes, no, ok, cancel;
};

// Builds a new box on each call, so the four texts are read in whatever language is installed at
// that moment; the title and text are placeholders and the box is never shown.
Buttons standard_buttons() {
    QMessageBox box(QMessageBox::Question, "t", "x",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
}

// The label of Qt's own file dialog in front of its folder box.
QString file_dialog_look_in() {
    QFileDialog dialog(nullptr, "t");
    // Forces Qt's widget dialog, since a platform dialog has no lookInLabel child to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>("lookInLabel");
    // A missing label gives a text that no language has, so the comparison fails instead of
    // dereferencing null.
    return label != nullptr ? label->text() : QString("<no label>");
}

class QtTexts : public GuiFixture {};

// A settings file that chose German before the window is built.
class QtTextsFromSettings : public GuiFixture {
protected:
    // This runs before the fixture builds the window, so the saved language is read at startup.
    void prepare_user_folder() override {
        const std::filesystem::path folder = user_config_directory(APP_SLUG);
        std::filesystem::create_directories(folder);
        write_file(folder / "settings.json", R"({"language": "de", "font_size": 10})");
    }
};

}  // namespace

TEST_F(QtTexts, FollowTheLanguageBothWays) {
    SKIP_WITHOUT_QT_TRANSLATIONS();
    const Buttons english = standard_buttons();
    EXPECT_EQ(english.yes, "&Yes");
    EXPECT_EQ(english.cancel, "Cancel");
    const QString english_look_in = file_dialog_look_in();
    EXPECT_EQ(english_look_in, "Look in:");

    // Switching the interface language also has to swap Qt's own catalogue, which the freshly
    // built box and file dialog below then show in German.
    gui->set_language("de");
    const Buttons german = standard_buttons();
    EXPECT_EQ(german.yes, "&Ja");
    EXPECT_EQ(german.no, "&Nein");
    EXPECT_EQ(german.cancel, "Abbrechen");
    EXPECT_EQ(file_dialog_look_in(), "Suchen in:");

    gui->set_language("en");
    const Buttons back = standard_buttons();
    EXPECT_EQ(back.yes, "&Yes");
    EXPECT_EQ(back.cancel, "Cancel");
    // The result is compared with the first reading rather than a literal, so going back to
    // English must restore exactly what was there at the start.
    EXPECT_EQ(file_dialog_look_in(), english_look_in);
}

TEST_F(QtTexts, EveryShippedLanguageHasQtsTexts) {
    SKIP_WITHOUT_QT_TRANSLATIONS();
    const struct {
        const char* code;
        const char* cancel;
    } languages[] = {{"fr", "Annuler"}, {"es", "Cancelar"}, {"pt_BR", "Cancelar"}, {"zh_CN", "取消"}, {"de", "Abbrechen"}};
    for (const auto& language : languages) {
        // Names the language in any failure, since one loop covers all five.
        SCOPED_TRACE(language.code);
        gui->set_language(language.code);
        EXPECT_EQ(standard_buttons().cancel, QString::fromUtf8(language.cancel));
    }
}

TEST_F(QtTextsFromSettings, StartInTheSavedLanguage) {
    SKIP_WITHOUT_QT_TRANSLATIONS();
    // German here comes only from the settings file, because this test makes no set_language call.
    ASSERT_EQ(gui->current_language(), "de");
    EXPECT_EQ(standard_buttons().cancel, "Abbrechen");
    // Closing the window's controller leaves Qt in English again.
    gui.reset();
    EXPECT_EQ(standard_buttons().cancel, "Cancel");
}
