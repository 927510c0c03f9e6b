// The startup dialog over a real main window: its window, the four choices, and the
// warning for a recovery file that cannot be used, which is kept beside itself.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "kanban_builders.hpp"
#include "readable_colour.hpp"
#include "startup_dialog.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

// A recovery record that loads and can be continued; the tests build their broken variants from it
// by replacing one substring, so everything else in it stays valid.
const char* const kValidRecovery = R"({
    "schema_version": 1,
    "saved_at": "2024-05-02T08:00:00+00:00",
    "original_path": "/data/kept.json",
    "dirty": true,
    "portfolio": {"format_version": 1, "name": "Kept", "projects": [
        {"type": "Project", "title": "Kept project", "status": 0, "responsible": "", "description": "",
         "creation_date": "2024-01-01 08:00", "desired_start_date": null, "actual_start_date": null,
         "desired_end_date": null, "actual_end_date": null, "cancelled": false, "work_packages": []}]}
})";

// The recovery file's content is set per test before the window is built.
class Startup : public GuiFixture {
protected:
    // Runs while the fixture is built, so a test that sets recovery_content and then calls
    // TearDown and SetUp gets the file in place before the window looks for it; with no content
    // set, no recovery file is written and the dialog starts without one.
    void prepare_user_folder() override {
        if (!recovery_content) return;
        const fs::path folder = user_config_directory(APP_SLUG);
        fs::create_directories(folder);
        write_file(folder / "recovery.json", *recovery_content);
    }
    // A failed assertion here returns only from this helper, so the calling test goes on.
    void show_window() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The dialog as the window would show it, held open by the test.
    std::unique_ptr<StartupDialog> open_dialog() {
        // The start choice is kept in a member, not a local, so it stays alive as long as the
        // fixture, after this call returns.
        start = gui->prepare_start_choice();
        return std::make_unique<StartupDialog>(window.get(), start.request, start.act);
    }
    // Tests read the recovery file before and after an action and compare the bytes, which shows
    // whether anything was written.
    std::string recovery_bytes() const { return read_file(gui->recovery_store().path); }
    bool settings_exist() const { return fs::exists(gui->settings_store().path); }
    std::optional<std::string> recovery_content;
    KanbanGUI::StartChoice start;
};

TEST_F(Startup, WindowWithoutARecoveryFile) {
    show_window();
    auto dialog = open_dialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
    // Minimum and maximum size being equal means the dialog cannot be resized away from 560 by
    // 330.
    EXPECT_EQ(dialog->window()->size(), QSize(560, 330));
    EXPECT_EQ(dialog->window()->minimumSize(), dialog->window()->maximumSize());
    EXPECT_EQ(dialog->window()->windowTitle(), gui->get_text("startup_title"));
    EXPECT_EQ(dialog->window()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->window()->parentWidget(), window.get());
    EXPECT_EQ(dialog->prompt_label()->text(), gui->get_text("startup_prompt"));
    EXPECT_LE(dialog->prompt_label()->width(), 480);

    QPushButton* buttons[] = {dialog->continue_button(), dialog->create_button(), dialog->open_button(),
                              dialog->cancel_button()};
    const char* keys[] = {"startup_continue", "startup_create_new", "startup_open_existing", "dialog_cancel"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->text(), gui->get_text(keys[i]));
        // Width minus 60 leaves a 30 pixel margin on each side of every button.
        EXPECT_EQ(buttons[i]->width(), dialog->window()->width() - 60);  // full width inside the margins
        if (i > 0) {
            // QRect::bottom() is top plus height minus one, hence the extra minus one: a button at
            // y 100 with height 30 ends at 129, so the next one at 138 leaves a gap of 138 - 129 -
            // 1 = 8.
            EXPECT_EQ(buttons[i]->y() - buttons[i - 1]->geometry().bottom() - 1, 8);
        }
    }
    EXPECT_GE(buttons[0]->y() - dialog->prompt_label()->geometry().bottom() - 1, 22);
    // Without a recovery file there is nothing to continue, so create new takes the focus and the
    // default instead.
    EXPECT_FALSE(dialog->continue_button()->isEnabled());
    EXPECT_EQ(dialog->warning_label(), nullptr);
    EXPECT_TRUE(dialog->create_button()->hasFocus());
    EXPECT_TRUE(dialog->create_button()->isDefault());
    // Everything fits: the last button ends inside the window.
    EXPECT_LE(buttons[3]->geometry().bottom(), dialog->window()->height() - 30);
}

// A file that cannot be continued is kept beside itself before any choice can replace it,
// and the warning says why and where.
TEST_F(Startup, UnusableRecoveryFilesShowTheDarkRedWarning) {
    // Each case pairs a file's content with a piece of text the reason line must contain. 19 is
    // the length of "schema_version": 1 with its quotes and 9 that of "Project" with its quotes,
    // so each replace swaps exactly that token.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(kValidRecovery).replace(std::string(kValidRecovery).find("\"schema_version\": 1"), 19,
                                             "\"schema_version\": 2"),
         "another version"},
        {"not json", "does not hold a recovery record"},
        {"{\"schema_version\": 1, ", "parse error"},
        {"{\"schema_version\": 1, \"saved_at\": \"x\", \"dirty\": 1, \"portfolio\": {}}", "unsaved-changes flag"},
        {std::string("{\"a\": \"\xff\xfe\"}"), "UTF-8"},
        {std::string(kValidRecovery).replace(std::string(kValidRecovery).find("\"Project\""), 9, "\"Task\""),
         "Expected Project, found Task"},
    };
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content.substr(0, 30));
        recovery_content = content;
        // Each case rebuilds the fixture so that its content is written before the new window is
        // created.
        TearDown();
        SetUp();
        show_window();
        auto dialog = open_dialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
        EXPECT_FALSE(dialog->continue_button()->isEnabled());
        ASSERT_NE(dialog->warning_label(), nullptr);
        const QStringList lines = dialog->warning_label()->text().split('\n');
        // The warning has three lines: the heading, the reason and where the file was kept.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], gui->get_text("warning_recovery_unavailable"));
        // Formatting the reason text with an empty reason gives its fixed prefix, which the second
        // line must start with.
        EXPECT_TRUE(lines[1].startsWith(gui->format_text("warning_recovery_reason", {{"reason", ""}})));
        EXPECT_TRUE(lines[1].contains(QString::fromStdString(reason))) << lines[1].toStdString();
        const fs::path kept = gui->recovery_store().directory / "recovery-2024-05-02T10-00-00.json";
        EXPECT_EQ(lines[2], gui->format_text("warning_recovery_kept", {{"path", kept.string()}}));
        // The copy beside the file must hold the unusable content byte for byte, and the original
        // must also be left as it was.
        EXPECT_EQ(read_file(kept), content);
        EXPECT_EQ(recovery_bytes(), content);
        EXPECT_EQ(dialog->warning_label()->palette().color(QPalette::WindowText), QColor("#8b0000"));
        // The warning sits at least 12 pixels below the cancel button and still inside the window.
        EXPECT_GE(dialog->warning_label()->y() - dialog->cancel_button()->geometry().bottom() - 1, 12);
        EXPECT_LE(dialog->warning_label()->geometry().bottom(), dialog->window()->height());
    }
}

// On a dark palette the dark red would be unreadable: the warning takes a red light
// enough for the dialog's background.
TEST_F(Startup, TheWarningStaysReadableOnADarkPalette) {
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor("#353535"));
    dark.setColor(QPalette::WindowText, QColor("#eeeeee"));
    QApplication::setPalette(dark);
    recovery_content = "not json";
    TearDown();
    SetUp();
    show_window();
    {
        auto dialog = open_dialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
        ASSERT_NE(dialog->warning_label(), nullptr);
        const QColor text = dialog->warning_label()->palette().color(QPalette::WindowText);
        const QColor background = dialog->window()->palette().color(QPalette::Window);
        EXPECT_EQ(background, QColor("#353535"));
        EXPECT_GE(contrast_ratio(text, background), 4.5) << text.name().toStdString();
        // A contrast ratio of 4.5 alone could be met by a pale grey; the red channel leading green
        // by more than 40 keeps the colour a red.
        EXPECT_GT(text.red(), text.green() + 40) << text.name().toStdString();
    }
    QApplication::setPalette(before);
}

TEST_F(Startup, ContinueRestoresTheStoredSession) {
    recovery_content = kValidRecovery;
    TearDown();
    SetUp();
    show_window();
    const std::string before = recovery_bytes();
    auto dialog = open_dialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->window()));
    EXPECT_TRUE(dialog->continue_button()->isEnabled());
    EXPECT_EQ(dialog->warning_label(), nullptr);
    EXPECT_TRUE(dialog->continue_button()->hasFocus());
    EXPECT_TRUE(dialog->continue_button()->isDefault());
    // Enter takes the default choice.
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_Return); });
    EXPECT_TRUE(dialog->show());
    EXPECT_EQ(gui->portfolio().name, "Kept");
    EXPECT_EQ(gui->portfolio().save_location, "/data/kept.json");
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Kept *");
    EXPECT_TRUE(state->session.recovered_session());
    // Continuing takes the session from the file and must leave the file's bytes as they were.
    EXPECT_EQ(recovery_bytes(), before);  // continuing writes nothing
}

// A stored portfolio that fails the checks is judged before continue is offered; creating a
// new portfolio then replaces the file, and the kept copy still holds the old session.
TEST_F(Startup, BrokenStoredPortfolioIsKeptAndTheOtherChoicesStillWork) {
    // Turning the project into a Task gives a file that parses but fails the portfolio checks.
    const std::string broken =
        std::string(kValidRecovery).replace(std::string(kValidRecovery).find("\"Project\""), 9, "\"Task\"");
    recovery_content = broken;
    TearDown();
    SetUp();
    show_window();
    auto dialog = open_dialog();
    EXPECT_FALSE(dialog->continue_button()->isEnabled());
    // A click on a disabled button does nothing: the dialog stays open, shows no message and keeps
    // the default portfolio.
    QTest::mouseClick(dialog->continue_button(), Qt::LeftButton);
    EXPECT_TRUE(dialog->is_open());
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->portfolio().name, "My Portfolio");

    // The queued answer stands for the name the user types into the create prompt.
    dialogs->text_answers = {"Fresh"};
    QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
    EXPECT_FALSE(dialog->is_open());
    EXPECT_TRUE(dialog->result());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Fresh *");
    EXPECT_TRUE(dialogs->save_choice_requests.empty());
    // Forces a recovery write and waits for it, so the file can be read back with the new
    // portfolio in it.
    gui->save_recovery_now();
    gui->wait_for_recovery_writes();
    EXPECT_NE(recovery_bytes().find("\"Fresh\""), std::string::npos);
    // The kept copy still holds the broken session after the recovery file has been replaced.
    EXPECT_EQ(read_file(gui->recovery_store().directory / "recovery-2024-05-02T10-00-00.json"), broken);
}

// A session whose only fault is a parent's actual dates, reversed by the roll-up of its
// sub-items, is what the user left: it is continued, with a note on what to correct.
TEST_F(Startup, ReversedDerivedDatesAreContinuedWithANote) {
    Portfolio stored("Launch");
    auto* task = append<Task>(append<WorkPackage>(append<Project>(stored.projects, "Beacon")->work_packages,
                                                  "Readiness")->tasks,
                              "Release build");
    append<Activity>(task->activities, "Sign", STATUS_DONE)->actual_end_date = "2024-05-02 10:00";
    append<Activity>(task->activities, "Submit", STATUS_DONE)->actual_start_date = "2027-01-10 09:00";
    // The roll-up gives Beacon an actual end before its actual start, and the throw confirms that
    // the stored session fails validation.
    stored.make_consistent();
    ASSERT_THROW(stored.validate(), PortfolioValidationError);
    const fs::path folder = user_config_directory(APP_SLUG);
    RecoveryStore(folder).save(stored, true);
    const std::string before = recovery_bytes();

    show_window();
    auto dialog = open_dialog();
    ASSERT_TRUE(dialog->continue_button()->isEnabled());
    ASSERT_NE(dialog->warning_label(), nullptr);
    // For this fault the warning is a single line naming the item and what to correct, not the
    // three-line warning for an unusable file.
    EXPECT_EQ(dialog->warning_label()->text(),
              gui->format_text("warning_recovery_needs_fix", {{"reason", "Beacon: actual end precedes actual start"}}));
    QTimer::singleShot(0, [&] { QTest::mouseClick(dialog->continue_button(), Qt::LeftButton); });
    EXPECT_TRUE(dialog->show());
    EXPECT_EQ(gui->portfolio().to_dict(), stored.to_dict());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Launch *");
    EXPECT_TRUE(state->session.recovered_session());
    EXPECT_EQ(recovery_bytes(), before);
    // rfind with position 0 tests only for the prefix: no file in the folder may start with
    // "recovery-", so nothing was kept aside.
    for (const std::string& name : folder_names(folder)) EXPECT_NE(name.rfind("recovery-", 0), 0u) << "kept " << name;
}

TEST_F(Startup, CancelledCreateOrOpenKeepsTheDialogOpen) {
    show_window();
    auto dialog = open_dialog();
    // No text answer is queued, so the name prompt counts as cancelled.
    QTest::mouseClick(dialog->create_button(), Qt::LeftButton);  // name prompt cancelled: no box
    EXPECT_TRUE(dialog->is_open());
    EXPECT_TRUE(dialogs->messages.empty());
    dialogs->text_answers = {""};
    QTest::mouseClick(dialog->create_button(), Qt::LeftButton);  // an empty name
    EXPECT_TRUE(dialog->is_open());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "information");
    EXPECT_EQ(dialogs->messages[0].text, gui->get_text("message_creation_cancelled"));

    ::testing::internal::CaptureStdout();
    QTest::mouseClick(dialog->open_button(), Qt::LeftButton);  // file dialog cancelled
    // With no open answer queued, the file dialog returns an empty path, which is reported only on
    // standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The file path is empty.\n");
    EXPECT_TRUE(dialog->is_open());
    EXPECT_EQ(dialogs->messages.size(), 1u);

    TempDir tmp;
    const fs::path file = tmp.path() / "opened.json";
    Portfolio("Opened").save_to_json(file.string());
    dialogs->open_answers = {QString::fromStdString(file.string())};
    // The click is queued so it runs inside show(); a successful open ends the dialog, which
    // returns true.
    QTimer::singleShot(0, [&] { QTest::mouseClick(dialog->open_button(), Qt::LeftButton); });
    EXPECT_TRUE(dialog->show());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Opened");
}

TEST_F(Startup, CancelEscapeAndTheWindowManagerEndTheProgramWithoutWriting) {
    recovery_content = kValidRecovery;
    // The three ways of closing each start from a freshly built fixture with the same valid
    // recovery file.
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way == 0 ? "cancel button" : way == 1 ? "window manager" : "escape");
        TearDown();
        SetUp();
        show_window();
        const std::string before = recovery_bytes();
        auto dialog = open_dialog();
        QTimer::singleShot(0, [&] {
            if (way == 0) {
                QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
            } else if (way == 1) {
                dialog->window()->close();
            } else {
                QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_Escape);
            }
        });
        // Every way ends the dialog with false, writes nothing and leaves the default portfolio in
        // place.
        EXPECT_FALSE(dialog->show());
        EXPECT_EQ(recovery_bytes(), before);
        EXPECT_EQ(gui->portfolio().name, "My Portfolio");
    }
}

// The save keys and the main window's close request do nothing before a portfolio has been
// chosen: saving or closing the empty start portfolio would overwrite the stored session.
TEST_F(Startup, SaveKeysAndClosingWaitForTheStartChoice) {
    recovery_content = kValidRecovery;
    TearDown();
    SetUp();
    show_window();
    const std::string before = recovery_bytes();
    // Runs inside show_startup_dialog's modal loop, where the dialog is the active modal widget
    // that receives the keys.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(dialog, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // The main window refuses to close while the start choice is still open.
        EXPECT_FALSE(window->close());
        // Closing the dialog itself is what ends the choice, so show_startup_dialog returns false.
        dialog->close();
    });
    EXPECT_FALSE(gui->show_startup_dialog());
    EXPECT_TRUE(dialogs->save_requests.empty());
    EXPECT_EQ(recovery_bytes(), before);
    // No settings file exists afterwards, so closing before a choice stored no settings either.
    EXPECT_FALSE(settings_exist());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
