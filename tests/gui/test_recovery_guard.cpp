// The work of a session kept when things go wrong: a session closed in a state that breaks
// a rule, a second running copy of the program, and recovery writes that fail.
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "path_util.hpp"
#include "resources.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

class RecoveryGuard : public GuiFixture {
protected:
    static fs::path folder() { return user_config_directory(APP_SLUG); }
    static fs::path lock_path() { return folder() / "recovery.lock"; }
    fs::path recovery_path() const { return gui->recovery_store().path; }

    // One command's worth of change: the portfolio renamed by its command.
    void change(const std::string& name) { ASSERT_TRUE(rename_portfolio(gui->session(), name).done()); }
    std::string recovery_bytes() const {
        gui->wait_for_recovery_writes();
        return fs::exists(recovery_path()) ? read_file(recovery_path()) : "<none>";
    }
    // Asks to close the window with unsaved changes; gives the note the save question had.
    std::optional<std::string> note_at_close(const std::string& answer) {
        const std::size_t asked = dialogs->save_choice_requests.size();
        dialogs->save_choices = {answer};
        window->close();
        if (dialogs->save_choice_requests.size() != asked + 1) {
            ADD_FAILURE() << "the save question was not asked";
            return std::nullopt;
        }
        return dialogs->save_choice_requests.back().note_key;
    }
    BaseItem* item(const std::string& label) {
        for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
            if (entry.label == label) return entry.item;
        }
        ADD_FAILURE() << "no item " << label;
        return nullptr;
    }
    // Edits the activity `label` of the focused task through the item form.
    void edit_activity(const std::string& task, const std::string& label, const std::string& start,
                       const std::string& end) {
        BaseItem* node = item(task);
        ASSERT_NE(node, nullptr);
        gui->select_tree_object(node);
        ASSERT_EQ(focused_object(*gui), node);
        BaseItem* activity = item(label);
        ASSERT_NE(activity, nullptr);
        gui->select_kanban_object(activity);
        ASSERT_TRUE(gui->get_selected_kanban_selection());
        ItemFormValues form;
        form.title = activity->title;
        form.status = gui->get_text("status_done").toStdString();
        form.responsible = activity->responsible;
        form.description = activity->description;
        form.desired_start_date = activity->desired_start_date.value_or("");
        form.desired_end_date = activity->desired_end_date.value_or("");
        form.actual_start_date = start;
        form.actual_end_date = end;
        form.actual_dates_modified = true;
        dialogs->form_answers.push_back(form);
        gui->edit_operation();
    }
};

// The edits of the report: in "Product Launch", T1.1.3's first activity Done without an
// actual start, its second Done with a start after the first one's end and no end, so the
// task's rolled-up dates would be reversed. Whether or not the edits are let through, the
// session closed with Don't Save is continued at the next start, as it was left.
TEST_F(RecoveryGuard, ASessionClosedWithDontSaveIsContinuedWhateverItsRolledUpDates) {
    window->show();
    dialogs->open_answers = {QString::fromStdString(path_utf8(examples_path() / "Product Launch.json"))};
    ASSERT_TRUE(gui->open_example_portfolio());
    ASSERT_EQ(item("T1.1.3")->title, "Release build");
    ASSERT_EQ(item("T1.1.3")->child_list()->size(), 2u);
    edit_activity("T1.1.3", "A1.1.3.1", "", "2024-05-02 10:00");
    edit_activity("T1.1.3", "A1.1.3.2", "2027-01-10 09:00", "");
    const Json left = gui->portfolio().to_dict();
    bool breaks_a_rule = false;
    try {
        Portfolio::from_dict(left);
    } catch (const PortfolioValidationError&) {
        breaks_a_rule = true;
    }

    EXPECT_EQ(note_at_close("discard"), std::optional<std::string>("exit_recovery_note"));
    EXPECT_FALSE(window->isVisible());

    restart();
    window->show();
    dialogs->startup_presses = {"continue"};
    ASSERT_TRUE(gui->show_startup_dialog());
    ASSERT_EQ(dialogs->startup_requests.size(), 1u);
    EXPECT_TRUE(dialogs->startup_requests[0].can_continue);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->portfolio().to_dict(), left);
    EXPECT_TRUE(state->session.dirty());
    EXPECT_TRUE(state->session.recovered_session());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Product Launch *");
    // A rule the session still breaks is named, so it can be corrected before saving.
    const QString note = dialogs->startup_requests[0].note;
    EXPECT_EQ(note.contains("actual end precedes actual start"), breaks_a_rule) << note.toStdString();
}

// ---- a second copy of the program ---------------------------------------------------------------

const char* const kFirstCopysSession = R"({"schema_version": 1, "saved_at": "2024-05-02T08:00:00+00:00",
 "original_path": null, "dirty": true, "portfolio": {"format_version": 1, "name": "First", "projects": []}})";

// Another copy in this process holds the lock, as a running program holds it.
class SecondCopy : public RecoveryGuard {
protected:
    void prepare_user_folder() override {
        fs::create_directories(folder());
        write_file(folder() / "recovery.json", kFirstCopysSession);
        held = std::make_unique<QLockFile>(QString::fromStdString(lock_path().string()));
        held->setStaleLockTime(0);
        ASSERT_TRUE(held->tryLock(0));
    }
    void TearDown() override {
        RecoveryGuard::TearDown();
        held.reset();
    }
    std::unique_ptr<QLockFile> held;
};

TEST_F(SecondCopy, LeavesTheFirstCopysSessionAloneAndSaysSo) {
    ASSERT_TRUE(gui->recovery_held_elsewhere());
    window->show();
    dialogs->startup_presses = {"continue", "create"};
    dialogs->text_answers = {"Second"};
    ASSERT_TRUE(gui->show_startup_dialog());
    ASSERT_EQ(dialogs->startup_requests.size(), 1u);
    EXPECT_FALSE(dialogs->startup_requests[0].can_continue);
    EXPECT_EQ(dialogs->startup_requests[0].note, gui->get_text("startup_recovery_in_use"));
    EXPECT_EQ(gui->portfolio().name, "Second");  // continue did nothing

    // No write reaches the file; the status line says so once, after the command whose own
    // status would otherwise cover it.
    QCoreApplication::processEvents();
    EXPECT_EQ(gui->status_text(), gui->get_text("status_recovery_off"));
    gui->save_recovery_now();
    EXPECT_EQ(gui->status_text(), gui->get_text("status_recovery_off"));
    gui->update_status("Something else");
    change("Second, changed");
    gui->save_recovery_now();
    EXPECT_EQ(gui->status_text(), "Something else");
    EXPECT_EQ(recovery_bytes(), kFirstCopysSession);

    // Don't Save keeps nothing here, and the question says so.
    EXPECT_EQ(note_at_close("discard"), std::optional<std::string>("exit_unkept_note"));
    EXPECT_FALSE(window->isVisible());
    gui.reset();
    EXPECT_EQ(read_file(folder() / "recovery.json"), kFirstCopysSession);
    EXPECT_TRUE(held->isLocked());
    EXPECT_TRUE(fs::exists(lock_path()));
}

// The real program, started beside this one: while it runs it holds the recovery file; once
// it has been killed, its lock is stale and the next start takes it over.
class RunningProgram : public RecoveryGuard {
protected:
    void prepare_user_folder() override {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TALLYLOOM_EXECUTABLE), {});
        ASSERT_TRUE(program.waitForStarted(60000));
        // It waits at its startup dialog, holding the lock, once the lock file has its content.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                std::error_code ec;
                return fs::file_size(lock_path(), ec) > 0 && !ec;
            },
            120000))
            << "the program did not take the lock";
    }
    void TearDown() override {
        stop_program();
        RecoveryGuard::TearDown();
    }
    void stop_program() {
        if (program.state() == QProcess::NotRunning) return;
        program.kill();
        program.waitForFinished(60000);
    }
    QProcess program;
};

TEST_F(RunningProgram, HoldsTheRecoveryFileUntilItIsGone) {
    EXPECT_TRUE(gui->recovery_held_elsewhere());
    window->show();
    dialogs->startup_presses = {"create"};
    dialogs->text_answers = {"Beside it"};
    ASSERT_TRUE(gui->show_startup_dialog());
    EXPECT_EQ(dialogs->startup_requests.at(0).note, gui->get_text("startup_recovery_in_use"));
    gui->save_recovery_now();
    EXPECT_EQ(recovery_bytes(), "<none>");

    stop_program();
    ASSERT_TRUE(fs::exists(lock_path())) << "a killed program leaves its lock file";
    restart();
    EXPECT_FALSE(gui->recovery_held_elsewhere());
    std::ifstream lock(lock_path());
    std::string pid;
    std::getline(lock, pid);
    EXPECT_EQ(pid, std::to_string(::getpid()));
    window->show();
    dialogs->startup_presses = {"create"};
    dialogs->text_answers = {"Taken over"};
    ASSERT_TRUE(gui->show_startup_dialog());
    EXPECT_EQ(dialogs->startup_requests.at(0).note, "");
    gui->save_recovery_now();
    EXPECT_NE(recovery_bytes().find("\"Taken over\""), std::string::npos);
}

// ---- recovery writes that fail --------------------------------------------------------------

// Once a recovery write has failed, the status line says so once and the question on closing
// no longer promises that the work is kept; a later write that succeeds brings the promise back.
TEST_F(RecoveryGuard, AFailedRecoveryWriteChangesTheQuestionOnClosing) {
    struct Case {
        const char* what;
        std::function<void()> break_it, mend_it;
    };
    std::vector<Case> cases = {
        {"a folder in the file's place",
         [this] {
             fs::remove(recovery_path());
             fs::create_directories(recovery_path());
         },
         [this] { fs::remove_all(recovery_path()); }},
    };
    if (::geteuid() != 0) {  // root writes into any folder
        cases.push_back({"a read-only folder",
                         [] { fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec); },
                         [] { fs::permissions(folder(), fs::perms::owner_all); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        window->show();
        change("Changed");
        c.break_it();
        ::testing::internal::CaptureStdout();
        gui->save_recovery_now();
        gui->wait_for_recovery_writes();
        QCoreApplication::processEvents();  // the writer's report reaches the interface thread
        EXPECT_EQ(gui->status_text(), gui->get_text("status_recovery_write_failed"));
        gui->update_status("Something else");
        gui->save_recovery_now();
        gui->wait_for_recovery_writes();
        QCoreApplication::processEvents();
        EXPECT_EQ(gui->status_text(), "Something else") << "said once";
        ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(note_at_close("cancel"), std::optional<std::string>("exit_unkept_note"));
        EXPECT_TRUE(window->isVisible());

        c.mend_it();
        gui->save_recovery_now();
        EXPECT_EQ(note_at_close("cancel"), std::optional<std::string>("exit_recovery_note"));
        EXPECT_TRUE(fs::is_regular_file(recovery_path()));

        // A failure after a success is told again.
        gui->update_status("Something else");
        c.break_it();
        ::testing::internal::CaptureStdout();
        gui->save_recovery_now();
        gui->wait_for_recovery_writes();
        ::testing::internal::GetCapturedStdout();
        QCoreApplication::processEvents();
        EXPECT_EQ(gui->status_text(), gui->get_text("status_recovery_write_failed"));
        c.mend_it();
    }
}

}  // namespace
