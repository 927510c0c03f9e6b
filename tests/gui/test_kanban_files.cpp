// Keeping work across sessions through the controller, with scripted dialogs: Save and
// Save As, New, Rename, Open, Open Example, the replacement guard, closing the window,
// restoring the stored session, and the shipped examples.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <set>

#include "display_text.hpp"
#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "resources.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

// P1 Alpha > WP1.1 Build; P2 Beta
std::unique_ptr<Portfolio> sample_portfolio(const std::string& name = "Plan") {
    // Alpha comes first and holds the only work package; change() and many tests rely on
    // projects.front() being Alpha.
    auto portfolio = std::make_unique<Portfolio>(name);
    auto* alpha = append<Project>(portfolio->projects, "Alpha");
    append<WorkPackage>(alpha->work_packages, "Build");
    append<Project>(portfolio->projects, "Beta");
    return portfolio;
}

// Fixture that drives the controller through ScriptedDialogs; a dialog with no scripted answer is
// treated as cancelled, which many tests rely on.
class Files : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override { return sample_portfolio(); }

    // One command's worth of change: the first project retitled by the edit command.
    void change(const std::string& title = "Changed") {
        const BaseItem& alpha = *gui->portfolio().projects.front();
        // Status and cancelled are copied from Alpha so only the title differs; going through
        // edit_item records an undo step and marks the session dirty.
        const ItemInput input{.title = title, .status = alpha.status, .cancelled = alpha.cancelled};
        ASSERT_TRUE(edit_item(gui->session(), alpha.id(), input).done());
    }
    // A portfolio file in the temporary folder.
    std::string write_portfolio_file(const std::string& file_name, const std::string& name = "From File") {
        // Paths go through utf8_path and path_utf8 so file names with non-ASCII characters reach
        // the file system unchanged.
        const std::string path = path_utf8(tmp.path() / utf8_path(file_name));
        sample_portfolio(name)->save_to_json(path);
        return path;
    }
    QString text(const char* key) const { return gui->get_text(key); }
    // Recovery writes run on their own thread: what was handed over is waited for first.
    bool recovery_exists() const {
        gui->wait_for_recovery_writes();
        return fs::exists(gui->recovery_store().path);
    }
    Json recovery_file() const {
        gui->wait_for_recovery_writes();
        // Parsed after pending writes finish, so a test reads what the last handed-over write
        // left.
        return parse_json_text(read_file_bytes(gui->recovery_store().path));
    }
    std::string recovery_bytes() const { return recovery_exists() ? read_file(gui->recovery_store().path) : "<none>"; }
    bool settings_exist() const { return fs::exists(gui->settings_store().path); }
    std::size_t messages(const std::string& kind) const {
        return static_cast<std::size_t>(std::count_if(dialogs->messages.begin(), dialogs->messages.end(),
                                                      [&](const auto& m) { return m.kind == kind; }));
    }

    // Everything a refused command must leave as it was.
    struct Fingerprint {
        // The portfolio's address catches a replaced object even when its data is equal; the
        // defaulted == compares every field, so any one change fails the comparison.
        const Portfolio* object;
        Json data;
        std::optional<std::string> save_location;
        bool dirty, recovered;
        std::size_t undo, redo;
        QString title;
        std::string recovery;
        std::uint64_t generation;
        bool operator==(const Fingerprint&) const = default;
        // Readable when a comparison fails.
        friend void PrintTo(const Fingerprint& f, std::ostream* out) {
            *out << "{portfolio " << f.object << ", dirty " << f.dirty << ", recovered " << f.recovered << ", undo "
                 << f.undo << ", redo " << f.redo << ", title \"" << f.title.toStdString() << "\", generation "
                 << f.generation << ", save location " << f.save_location.value_or("<none>") << ",\n data "
                 << f.data.dump() << ",\n recovery " << f.recovery << "}";
        }
    };
    // recovery_bytes waits for pending recovery writes, so a write still queued when the command
    // returns still shows up in the comparison.
    Fingerprint fingerprint() const {
        const Session& session = state->session;
        return {&gui->portfolio(),          gui->portfolio().to_dict(),   gui->portfolio().save_location,
                session.dirty(),            session.recovered_session(),  session.history().undo_size(),
                session.history().redo_size(), window->windowTitle(),     recovery_bytes(),
                session.generation()};
    }

    // Lives as long as the fixture object, including across the TearDown/SetUp pairs in the close
    // cases.
    TempDir tmp;
};

// ---- the state after each command --------------------------------------------------------------

TEST_F(Files, NewGivesAnEmptyUnsavedPortfolioWithTheTypedName) {
    // The recovery file is written here with name "Plan", so the delayed write after New can be
    // told apart below.
    change();
    gui->save_recovery_now();
    dialogs->text_answers = {"  Next Plan "};
    dialogs->save_choices = {"discard"};
    // The name prompt gets "  Next Plan " and the save question gets "discard"; true means the
    // portfolio was replaced.
    ASSERT_TRUE(gui->new_portfolio());

    ASSERT_EQ(dialogs->text_requests.size(), 1u);
    EXPECT_EQ(dialogs->text_requests[0].title, text("title_new_portfolio"));
    EXPECT_EQ(dialogs->text_requests[0].folder_or_label, text("prompt_portfolio_name"));
    EXPECT_EQ(dialogs->text_requests[0].initial, text("default_portfolio_name"));
    ASSERT_EQ(dialogs->save_choice_requests.size(), 1u);  // after the name prompt
    EXPECT_EQ(dialogs->save_choice_requests[0].prompt_key, "switch_save_prompt");
    EXPECT_FALSE(dialogs->save_choice_requests[0].note_key.has_value());

    EXPECT_EQ(gui->portfolio().name, "  Next Plan ");  // as typed, not trimmed
    EXPECT_TRUE(gui->portfolio().projects.empty());
    EXPECT_FALSE(gui->portfolio().save_location);
    EXPECT_TRUE(state->session.dirty());
    EXPECT_FALSE(state->session.recovered_session());
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_FALSE(state->session.history().can_redo());
    // Title is "Tallyloom - " + name, plus " *" when dirty; the untrimmed name yields the double
    // spaces.
    EXPECT_EQ(window->windowTitle(), "Tallyloom -   Next Plan  *");
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_created", {{"name", "  Next Plan "}}));
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_EQ(recovery_file()["portfolio"]["name"], "Plan");  // not at once
    // New's recovery write is delayed, so the test polls up to 1500 ms for the new name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_file()["portfolio"]["name"] == "  Next Plan "; }, 1500));
    EXPECT_EQ(recovery_file()["dirty"], true);

    // A second New asks again: the new portfolio counts as unsaved. Spaces are a name.
    dialogs->text_answers = {"   "};
    dialogs->save_choices = {"discard"};
    // Spaces are a name, and the unsaved new portfolio raises the save question again; no box is
    // shown.
    ASSERT_TRUE(gui->new_portfolio());
    EXPECT_EQ(dialogs->save_choice_requests.size(), 2u);
    EXPECT_EQ(gui->portfolio().name, "   ");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Files, RenameRecordsAStepAndKeepsTheSaveLocation) {
    gui->portfolio().save_location = "/data/plan.json";
    // Marks the session as recovered while keeping the dirty flag, so the test can check Rename
    // leaves that flag alone.
    state->session.set_flags(state->session.dirty(), true);
    Portfolio* before = &gui->portfolio();
    dialogs->text_answers = {"Plan"};  // the same name still counts as a change
    gui->rename_portfolio();
    ASSERT_EQ(dialogs->text_requests.size(), 1u);
    EXPECT_EQ(dialogs->text_requests[0].title, text("title_rename_portfolio"));
    EXPECT_EQ(dialogs->text_requests[0].initial, "Plan");
    EXPECT_EQ(state->session.history().undo_size(), 1u);
    dialogs->text_answers = {"Renamed"};
    // The second rename adds a second undo step on the same portfolio object.
    gui->rename_portfolio();

    EXPECT_EQ(&gui->portfolio(), before);
    EXPECT_EQ(gui->portfolio().name, "Renamed");
    EXPECT_EQ(gui->portfolio().save_location, "/data/plan.json");
    EXPECT_TRUE(state->session.dirty());
    EXPECT_TRUE(state->session.recovered_session());  // unchanged
    EXPECT_EQ(state->session.history().undo_size(), 2u);
    EXPECT_EQ(tree_texts(*gui).at(0), "Renamed");
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_renamed", {{"name", "Renamed"}}));
    // Like New, Rename writes recovery later, so nothing exists at once and the test waits for it.
    EXPECT_FALSE(recovery_exists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_exists(); }, 1500));
    EXPECT_EQ(recovery_file()["portfolio"]["name"], "Renamed");
    // One undo goes back over the second rename only, to the name "Plan" of the first step.
    gui->undo();
    EXPECT_EQ(gui->portfolio().name, "Plan");
}

TEST_F(Files, RenameIsOfferedOnThePortfolioNodeOnly) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The row centre from visualRect is where the context menu is asked for, as a right click
    // there would.
    const QRect portfolio_row = gui->tree()->visualRect(gui->tree_rows().index_of(&gui->portfolio()));
    gui->show_context_menu(portfolio_row.center());
    ASSERT_FALSE(gui->context_menu()->actions().isEmpty());
    EXPECT_EQ(gui->context_menu()->actions()[0]->text(), text("context_rename"));
    dialogs->text_answers = {"From Menu"};
    gui->context_menu()->actions()[0]->trigger();
    // Closed after each use so the next show_context_menu starts from a closed menu.
    gui->context_menu()->close();
    EXPECT_EQ(gui->portfolio().name, "From Menu");

    const Node* alpha = gui->portfolio().projects.front().get();
    const QRect project_row = gui->tree()->visualRect(gui->tree_rows().index_of(alpha));
    gui->show_context_menu(project_row.center());
    // On a project row no entry may carry the rename label.
    for (QAction* action : gui->context_menu()->actions()) EXPECT_NE(action->text(), text("context_rename"));
    gui->context_menu()->close();
}

TEST_F(Files, OpenMakesTheFileCurrentAndClean) {
    change();
    const std::string path = write_portfolio_file("opened.json");
    dialogs->open_answers = {QString::fromStdString(path)};
    dialogs->save_choices = {"discard"};
    ASSERT_TRUE(gui->open_portfolio());

    ASSERT_EQ(dialogs->open_requests.size(), 1u);
    EXPECT_EQ(dialogs->open_requests[0].title, text("file_open"));
    // An empty folder leaves the starting folder to the dialog itself.
    EXPECT_TRUE(dialogs->open_requests[0].folder_or_label.isEmpty());
    EXPECT_EQ(dialogs->open_requests[0].filter, text("filetype_json") + " (*.json);;" + text("filetype_all") + " (*)");
    EXPECT_EQ(gui->portfolio().name, "From File");
    EXPECT_EQ(gui->portfolio().save_location, path);
    EXPECT_FALSE(state->session.dirty());
    EXPECT_FALSE(state->session.recovered_session());
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - From File");
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    // Unlike New and Rename, Open writes the recovery file at once, marked clean and pointing at
    // the opened file.
    ASSERT_TRUE(recovery_exists());  // at once
    EXPECT_EQ(recovery_file()["dirty"], false);
    EXPECT_EQ(recovery_file()["original_path"], path);
    EXPECT_EQ(recovery_file()["portfolio"]["name"], "From File");
    // Saved at once means the status message came first and the save marking after.
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_loaded", {{"path", path}}));
}

// A file dragged from the file manager onto the window: it opens as Open opens it, after
// the save question, wherever on the window it is let go; other drags are left alone.
TEST_F(Files, AFileDroppedOnTheWindowOpensAfterTheSaveQuestion) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const std::string path = write_portfolio_file("dropped.json", "Dropped");
    // Drags the data onto `target` and lets go there; gives whether the window took it.
    const auto drop = [&](QWidget* target, QMimeData& data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused drag enter means the window never sees the drop, as with a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();  // the opening comes after the drop
        return dropped.isAccepted() && dropped.dropAction() == Qt::CopyAction;
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});

    // With unsaved changes the question comes first; cancelling it keeps everything.
    change();
    dialogs->save_choices = {"cancel"};
    // Dropped on the tree viewport while dirty; the cancelled question leaves the old portfolio
    // and dirty flag.
    ASSERT_TRUE(drop(gui->tree()->viewport(), file));
    ASSERT_EQ(dialogs->save_choice_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_choice_requests[0].prompt_key, "switch_save_prompt");
    EXPECT_EQ(gui->portfolio().name, "Plan");
    EXPECT_TRUE(state->session.dirty());

    dialogs->save_choices = {"discard"};
    // The second drop lands on a board list, showing any part of the window accepts it; "discard"
    // lets it open clean.
    ASSERT_TRUE(drop(gui->board_list(1)->viewport(), file));
    EXPECT_EQ(dialogs->save_choice_requests.size(), 2u);
    EXPECT_EQ(gui->portfolio().name, "Dropped");
    EXPECT_EQ(gui->portfolio().save_location, path);
    EXPECT_FALSE(state->session.dirty());
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_loaded", {{"path", path}}));

    // Text, several files or a web address are not a portfolio to open.
    QMimeData words;
    words.setText("Dropped");
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(path)), QUrl::fromLocalFile("/tmp/other.json")});
    QMimeData web;
    web.setUrls({QUrl("https://example.org/plan.json")});
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(path_utf8(fs::path(path).parent_path())))});
    // Plain text, two files, a web address and a folder are all refused at drag enter, so none
    // reaches the save question.
    for (QMimeData* data : {&words, &two, &web, &folder}) EXPECT_FALSE(drop(window->centralWidget(), *data));
    // A drag that offers only a move would have the file manager take the file as moved away.
    EXPECT_FALSE(drop(window->centralWidget(), file, Qt::MoveAction));
    // Still two questions: none of the refused drags asked.
    EXPECT_EQ(dialogs->save_choice_requests.size(), 2u);
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Files, OpenExampleGivesAnUnsavedCopyWithoutALocation) {
    const std::string path = write_portfolio_file("example.json", "Example Plan");
    dialogs->open_answers = {QString::fromStdString(path)};
    // The recovered flag is set to show that loading an example clears it.
    state->session.set_flags(state->session.dirty(), true);
    ASSERT_TRUE(gui->open_example_portfolio());  // clean before: no question

    EXPECT_TRUE(dialogs->save_choice_requests.empty());
    ASSERT_EQ(dialogs->open_requests.size(), 1u);
    EXPECT_EQ(dialogs->open_requests[0].title, menu_entry_title(text("menu_open_example")));
    EXPECT_EQ(dialogs->open_requests[0].folder_or_label.toStdString(), path_utf8(examples_path()));
    EXPECT_EQ(gui->portfolio().name, "Example Plan");
    EXPECT_FALSE(gui->portfolio().save_location);
    // An example is an unsaved copy: dirty, without a save location, and its recovery write comes
    // later with no original path.
    EXPECT_TRUE(state->session.dirty());
    EXPECT_FALSE(state->session.recovered_session());
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Example Plan *");
    EXPECT_EQ(gui->status_text(), gui->format_text("status_example_loaded", {{"name", "Example Plan"}}));
    EXPECT_FALSE(recovery_exists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_exists(); }, 1500));
    EXPECT_EQ(recovery_file()["dirty"], true);
    EXPECT_TRUE(recovery_file()["original_path"].is_null());

    // Save on the example asks for a file in the documents folder and never writes the example.
    const std::string example_bytes = read_file(path);
    // Save on a copy without a location opens Save As; with no answer scripted it is cancelled and
    // returns false.
    ASSERT_FALSE(gui->save_portfolio());
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_requests[0].folder_or_label.toStdString(), path_utf8(user_documents_directory()));
    EXPECT_EQ(dialogs->save_requests[0].initial, "Example Plan.json");
    EXPECT_EQ(read_file(path), example_bytes);
}

// ---- closing ---------------------------------------------------------------------------------

TEST_F(Files, CleanCloseAsksNothingAndWritesSettingsAndRecovery) {
    window->show();
    QSignalSpy closed(gui.get(), &KanbanGUI::window_closed);
    // A clean window closes without a question and writes both settings and a clean recovery file.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs->save_choice_requests.empty());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(settings_exist());
    ASSERT_TRUE(recovery_exists());
    EXPECT_EQ(recovery_file()["dirty"], false);
}

TEST_F(Files, CloseWithChangesFollowsTheSaveChoice) {
    struct Case {
        std::string choice;
        bool has_location;
        std::vector<QString> save_answers;
        bool closes;
        bool dirty_written;
    };
    // Columns: the save choice, whether a file location is set, the Save As answers, whether the
    // window closes, and the dirty flag expected in recovery.
    const Case cases[] = {
        {"discard", true, {}, true, true},
        {"save", true, {}, true, false},             // written in place
        {"save", false, {"<tmp>/closing.json"}, true, false},
        {"save", false, {}, false, false},           // the save dialog was cancelled
        {"cancel", true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice + (c.has_location ? " with a file" : " without a file"));
        // Rebuilds the GUI and scripted dialogs for each case; tmp is a member that survives, so
        // the file is removed by hand next.
        TearDown();
        SetUp();
        window->show();
        const std::string file = path_utf8(tmp.path() / "plan.json");
        fs::remove(file);
        if (c.has_location) gui->portfolio().save_location = file;
        change();
        dialogs->save_choices = {c.choice};
        for (const QString& answer : c.save_answers) {
            // "<tmp>" stands for the temporary folder, filled in here because the case table is
            // built before tmp's path is used.
            dialogs->save_answers.push_back(QString(answer).replace("<tmp>", QString::fromStdString(path_utf8(tmp.path()))));
        }
        QSignalSpy closed(gui.get(), &KanbanGUI::window_closed);
        const Fingerprint before = fingerprint();
        window->close();

        ASSERT_EQ(dialogs->save_choice_requests.size(), 1u);
        EXPECT_EQ(dialogs->save_choice_requests[0].prompt_key, "exit_save_prompt");
        EXPECT_EQ(dialogs->save_choice_requests[0].note_key, std::optional<std::string>("exit_recovery_note"));
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        EXPECT_EQ(window->isVisible(), !c.closes);
        // Settings are written only when the window really closes.
        EXPECT_EQ(settings_exist(), c.closes);
        if (c.closes) {
            ASSERT_TRUE(recovery_exists());
            // "discard" keeps the unsaved work marked dirty for the next start; a save writes it
            // clean.
            EXPECT_EQ(recovery_file()["dirty"], c.dirty_written);
            EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Changed");
        } else {
            // A refused close must leave everything, recovery bytes included, as it was.
            EXPECT_EQ(fingerprint(), before);
        }
        // Only "save" with a known location writes plan.json; Save As writes closing.json instead.
        EXPECT_EQ(fs::exists(file), c.choice == "save" && c.has_location);
    }
}

TEST_F(Files, ExitMenuEntryClosesLikeTheWindowManager) {
    window->show();
    QSignalSpy closed(gui.get(), &KanbanGUI::window_closed);
    change();
    QMenu* file = window->menuBar()->actions()[0]->menu();
    // Exit is the last File entry; its label carries the key text.
    QAction* exit = file->actions().back();
    ASSERT_EQ(exit->text(), text("menu_exit") + "\tCtrl+Q");
    // No save choice is scripted, so the question counts as cancelled and the window stays.
    exit->trigger();  // cancel by default
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->isVisible());
    dialogs->save_choices = {"discard"};
    exit->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(dialogs->save_choice_requests.size(), 2u);  // asked once per request, not again on closing
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(recovery_file()["dirty"], true);
}

TEST_F(Files, CtrlQQuitsThroughTheSaveQuestion) {
    window->show();
    QSignalSpy closed(gui.get(), &KanbanGUI::window_closed);
    change();
    // Ctrl+Q sent to the tree goes through the same save question as Exit.
    QTest::keyClick(gui->tree(), Qt::Key_Q, Qt::ControlModifier);  // the question is cancelled
    EXPECT_EQ(dialogs->save_choice_requests.size(), 1u);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->isVisible());
    dialogs->save_choices = {"discard"};
    QTest::keyClick(gui->tree(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(dialogs->save_choice_requests.size(), 2u);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(recovery_file()["dirty"], true);  // the work is kept for the next start
}

TEST_F(Files, ContinuedSessionWithChangesAnsweredWithSaveShowsSaveAs) {
    window->show();
    gui->portfolio().save_location = path_utf8(tmp.path() / "plan.json");
    // A recovered session with a location still goes to Save As on "save"; cancelling it keeps the
    // window and writes no file.
    state->session.set_flags(state->session.dirty(), true);
    change();
    dialogs->save_choices = {"save"};  // and the Save As dialog is cancelled
    window->close();
    EXPECT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(fs::exists(tmp.path() / "plan.json"));
}

// ---- refused and cancelled commands change nothing ------------------------------------------

TEST_F(Files, RefusedOrCancelledCommandsChangeNothing) {
    // Each case scripts the dialogs, runs one command that must report failure, and names the box
    // kind, the stdout line prefix and the number of save questions it expects.
    struct Case {
        const char* what;
        std::function<void(ScriptedDialogs&, const std::string& good, const std::string& bad)> script;
        std::function<bool(KanbanGUI&)> command;
        const char* message_kind;  // the one box expected, or null
        const char* line;          // the diagnostic line expected, or null
        std::size_t save_questions;
    };
    const Case cases[] = {
        // The user who cancelled the prompt is told nothing; an empty name is worth a box.
        {"New, prompt cancelled", [](auto&, auto&, auto&) {}, [](KanbanGUI& g) { return g.new_portfolio(); },
         nullptr, nullptr, 0},
        {"New, empty name", [](auto& d, auto&, auto&) { d.text_answers = {""}; },
         [](KanbanGUI& g) { return g.new_portfolio(); }, "information", nullptr, 0},
        {"New, save question cancelled", [](auto& d, auto&, auto&) { d.text_answers = {"Other"}; },
         [](KanbanGUI& g) { return g.new_portfolio(); }, nullptr, nullptr, 1},
        {"New, save chosen and its dialog cancelled",
         [](auto& d, auto&, auto&) {
             d.text_answers = {"Other"};
             d.save_choices = {"save"};
         },
         [](KanbanGUI& g) { return g.new_portfolio(); }, nullptr, "Saving cancelled.\n", 1},
        {"Rename cancelled", [](auto&, auto&, auto&) {}, [](KanbanGUI& g) { g.rename_portfolio(); return false; },
         nullptr, nullptr, 0},
        {"Rename to nothing", [](auto& d, auto&, auto&) { d.text_answers = {""}; },
         [](KanbanGUI& g) { g.rename_portfolio(); return false; }, nullptr, nullptr, 0},
        {"Open, dialog cancelled", [](auto&, auto&, auto&) {}, [](KanbanGUI& g) { return g.open_portfolio(); },
         nullptr, "The file path is empty.\n", 0},
        {"Open, invalid file", [](auto& d, auto&, auto& bad) { d.open_answers = {QString::fromStdString(bad)}; },
         [](KanbanGUI& g) { return g.open_portfolio(); }, "error", "Could not open portfolio: ", 0},
        {"Open, missing file",
         [](auto& d, auto& good, auto&) { d.open_answers = {QString::fromStdString(good + ".gone")}; },
         [](KanbanGUI& g) { return g.open_portfolio(); }, "error", "Could not open portfolio: ", 0},
        {"Open, save question cancelled",
         [](auto& d, auto& good, auto&) { d.open_answers = {QString::fromStdString(good)}; },
         [](KanbanGUI& g) { return g.open_portfolio(); }, nullptr, nullptr, 1},
        {"Open Example, dialog cancelled", [](auto&, auto&, auto&) {},
         [](KanbanGUI& g) { return g.open_example_portfolio(); }, nullptr, "", 0},
        {"Open Example, invalid file",
         [](auto& d, auto&, auto& bad) { d.open_answers = {QString::fromStdString(bad)}; },
         [](KanbanGUI& g) { return g.open_example_portfolio(); }, "error", "Could not open example portfolio: ", 0},
        {"Open Example, save question cancelled",
         [](auto& d, auto& good, auto&) { d.open_answers = {QString::fromStdString(good)}; },
         [](KanbanGUI& g) { return g.open_example_portfolio(); }, nullptr, nullptr, 1},
        {"Close, save question cancelled", [](auto&, auto&, auto&) {}, [](KanbanGUI& g) { g.on_close(); return false; },
         nullptr, nullptr, 1},
        {"Save As, dialog cancelled", [](auto&, auto&, auto&) {}, [](KanbanGUI& g) { return g.save_as_portfolio(); },
         nullptr, "Saving cancelled.\n", 0},
    };
    const std::string good = write_portfolio_file("good.json");
    const std::string bad = path_utf8(tmp.path() / "bad.json");
    // A "Task" directly under projects makes the file unreadable as a portfolio.
    write_file(bad, R"({"format_version": 1, "name": "Bad", "projects": [{"type": "Task"}]})");
    window->show();
    // The session starts dirty with recovery flushed, so every command that may replace the
    // portfolio first asks the save question.
    change();
    gui->save_recovery_now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counters are cleared per case so each case is checked on its own.
        dialogs->messages.clear();
        dialogs->save_choice_requests.clear();
        c.script(*dialogs, good, bad);
        const Fingerprint before = fingerprint();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(c.command(*gui));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fingerprint(), before);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(dialogs->save_choice_requests.size(), c.save_questions);
        ASSERT_EQ(dialogs->messages.size(), c.message_kind ? 1u : 0u);
        if (c.message_kind) {
            EXPECT_EQ(dialogs->messages[0].kind, c.message_kind);
            if (std::string(c.message_kind) == "error") {
                EXPECT_EQ(dialogs->messages[0].title, text("title_error"));
                EXPECT_EQ(dialogs->messages[0].text, text("error_portfolio_open_failed"));
            } else {
                EXPECT_EQ(dialogs->messages[0].title, text("title_cancelled"));
                EXPECT_EQ(dialogs->messages[0].text, text("message_creation_cancelled"));
            }
        }
        if (c.line) {
            EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
            // A non-empty expected line must be the only line; "" requires no line at all.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), *c.line ? 1 : 0) << out;
        }
        // Answers a case did not use are dropped so they cannot answer the next case's dialogs.
        dialogs->text_answers.clear();
        dialogs->open_answers.clear();
        dialogs->save_choices.clear();
    }
}

TEST_F(Files, SaveChosenAtTheQuestionSavesBeforeReplacing) {
    const std::string target = path_utf8(tmp.path() / "kept.json");
    change("Kept");
    dialogs->text_answers = {"Fresh"};
    dialogs->save_choices = {"save"};
    dialogs->save_answers = {QString::fromStdString(target)};
    // Choosing "save" writes the old work to the target before the new portfolio replaces it.
    ASSERT_TRUE(gui->new_portfolio());
    EXPECT_EQ(Portfolio::load_from_json(target)->projects.front()->title, "Kept");
    EXPECT_EQ(gui->portfolio().name, "Fresh");
    EXPECT_TRUE(state->session.dirty());
}

// A command that waited on a dialog drops its work when the portfolio was replaced meanwhile.
TEST_F(Files, CommandsStopWhenThePortfolioWasReplacedDuringTheirDialog) {
    const std::string good = write_portfolio_file("good.json");
    const std::string target = path_utf8(tmp.path() / "never.json");
    // Each command returns true only if it went ahead; rename checks the name because it returns
    // nothing.
    const std::function<bool()> commands[] = {
        [&] { dialogs->text_answers = {"Other"}; return gui->new_portfolio(); },
        [&] { dialogs->text_answers = {"Other"}; gui->rename_portfolio(); return gui->portfolio().name == "Other"; },
        [&] { dialogs->open_answers = {QString::fromStdString(good)}; return gui->open_portfolio(); },
        [&] { dialogs->open_answers = {QString::fromStdString(good)}; return gui->open_example_portfolio(); },
        [&] { dialogs->save_answers = {QString::fromStdString(target)}; return gui->save_as_portfolio(); },
    };
    // Undo changes the portfolio in place; what replaces it is a session continued meanwhile
    // (here the one as it was after "One").
    auto replace_with = [&](const Json& data) {
        return [this, data] {
            // Restores a dirty snapshot without a file path, replacing the portfolio object while
            // the command's dialog is open.
            ASSERT_TRUE(gui->restore_recovery_snapshot({"2024-05-02T08:00:00+00:00", std::nullopt, true, data}));
        };
    };
    // Each round edits to "One", keeps that data, edits to "Two", then lets the dialog restore
    // "One"; the command must then give up, leaving "One", name "Plan" and no written file.
    for (const auto& command : commands) {
        change("One");
        const Json one = gui->portfolio().to_dict();
        change("Two");
        dialogs->while_choosing = replace_with(one);
        EXPECT_FALSE(command());
        dialogs->while_choosing = nullptr;
        EXPECT_EQ(gui->portfolio().projects.front()->title, "One");
        EXPECT_EQ(gui->portfolio().name, "Plan");
        EXPECT_FALSE(fs::exists(target));
    }
    // The close question as well: the window stays.
    window->show();
    change("Three");
    dialogs->save_choices = {"discard"};
    dialogs->while_choosing = replace_with(gui->portfolio().to_dict());
    window->close();
    // The close question is interrupted the same way, so the window does not close.
    EXPECT_TRUE(window->isVisible());
}

// ---- saving ----------------------------------------------------------------------------------

TEST_F(Files, SaveDialogProposesTheFileOrASafeNameInTheDocumentsFolder) {
    const std::pair<std::string, std::string> names[] = {
        {"  Budget.JSON  ", "Budget.json"}, {"con", "con-portfolio.json"}, {"a/b:c", "a-b-c.json"},
        {" . ", "Portfolio.json"},         {"Bürö 计划", "Bürö 计划.json"}};
    for (const auto& [name, proposal] : names) {
        gui->portfolio().name = name;
        const auto options = gui->save_dialog_options();
        EXPECT_EQ(options.folder.toStdString(), path_utf8(user_documents_directory()));
        EXPECT_EQ(options.file_name.toStdString(), proposal);
    }
    // A set location wins over the name: its folder and its file name, non-ASCII characters kept.
    gui->portfolio().save_location = "/data/Ünï/plan file.json";
    const auto options = gui->save_dialog_options();
    EXPECT_EQ(options.folder, QString::fromUtf8("/data/Ünï"));
    EXPECT_EQ(options.file_name, "plan file.json");

    gui->save_as_portfolio();
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_requests[0].title, text("file_save"));
    EXPECT_EQ(dialogs->save_requests[0].folder_or_label, options.folder);
    EXPECT_EQ(dialogs->save_requests[0].initial, options.file_name);
    EXPECT_EQ(dialogs->save_requests[0].filter, text("filetype_json") + " (*.json)");
}

TEST_F(Files, SaveAsksOnceThenWritesInPlace) {
    change();
    const std::string path = path_utf8(tmp.path() / "Ünïcödé 计划" / "Bürö.json");
    // The non-ASCII folder is created first so the save can succeed.
    fs::create_directory(utf8_path(path).parent_path());
    dialogs->save_answers = {QString::fromStdString(path)};
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_EQ(gui->portfolio().save_location, path);
    EXPECT_FALSE(state->session.dirty());
    // A successful save clears the undo history.
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Plan");
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_saved", {{"path", path}}));
    EXPECT_EQ(recovery_file()["dirty"], false);
    EXPECT_EQ(recovery_file()["original_path"], path);
    EXPECT_EQ(Portfolio::load_from_json(path)->projects.front()->title, "Changed");

    change("Again");
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_EQ(dialogs->save_requests.size(), 1u);  // no dialog this time
    EXPECT_EQ(Portfolio::load_from_json(path)->projects.front()->title, "Again");
    // Save As always asks.
    EXPECT_FALSE(gui->save_as_portfolio());
    EXPECT_EQ(dialogs->save_requests.size(), 2u);
}

TEST_F(Files, FailedSaveLeavesFileLocationFlagsTitleAndHistory) {
    const std::string path = write_portfolio_file("plan.json", "On Disk");
    gui->portfolio().save_location = path;
    const std::string on_disk = read_file(path);
    change();
    // Recovery is flushed so the fingerprint's recovery bytes do not change under a pending write.
    gui->save_recovery_now();

    struct Case {
        const char* what;
        std::function<bool()> save;
    };
    fs::create_directory(tmp.path() / "locked");
    const Case cases[] = {
        {"validation fault",
         [&] {
             // The dates are broken only for this save and put back afterwards, so the later cases
             // start from a valid portfolio.
             BaseItem& alpha = *gui->portfolio().projects.front();
             const DateText start = alpha.desired_start_date;
             const DateText end = alpha.desired_end_date;
             alpha.desired_start_date = "2024-05-02 10:00";
             alpha.desired_end_date = "2024-05-01 10:00";
             const bool saved = gui->save_portfolio();
             alpha.desired_start_date = start;
             alpha.desired_end_date = end;
             return saved;
         }},
        {"missing folder",
         [&] {
             dialogs->save_answers = {QString::fromStdString(path_utf8(tmp.path() / "gone" / "plan.json"))};
             return gui->save_as_portfolio();
         }},
        {"target is a folder",
         [&] {
             dialogs->save_answers = {QString::fromStdString(path_utf8(tmp.path() / "locked"))};
             return gui->save_as_portfolio();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->messages.clear();
        const Fingerprint before = fingerprint();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(c.save());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fingerprint(), before);
        // The file at the save location keeps its earlier bytes in every case.
        EXPECT_EQ(read_file(path), on_disk);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].kind, "error");
        EXPECT_EQ(dialogs->messages[0].title, text("title_error"));
        EXPECT_EQ(dialogs->messages[0].text, text("error_portfolio_save_failed"));
        EXPECT_EQ(out.rfind("Could not save portfolio: ", 0), 0u) << out;
        // Something must follow the prefix, the error's own description.
        EXPECT_GT(out.size(), std::string("Could not save portfolio: \n").size());
    }

    // A read-only folder, where the file system enforces it (not for the super-user).
    const fs::path read_only = tmp.path() / "read-only";
    fs::create_directory(read_only);
    const std::string kept = path_utf8(read_only / "plan.json");
    sample_portfolio("Kept")->save_to_json(kept);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    // If the probe file can still be created, permissions are not enforced here and the check is
    // skipped.
    const bool enforced = !std::ofstream(read_only / "probe");
    if (enforced) {
        gui->portfolio().save_location = kept;
        const Fingerprint before = fingerprint();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(gui->save_portfolio());
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fingerprint(), before);
        EXPECT_EQ(Portfolio::load_from_json(kept)->name, "Kept");
    }
    // Permissions are restored so the temporary folder can be deleted.
    fs::permissions(read_only, fs::perms::owner_all);
}

// The error boxes keep their text and add which file, and why.
TEST_F(Files, SaveAndOpenErrorsSayWhichFileAndWhy) {
    const bool root = ::geteuid() == 0;  // permissions do not bind the super-user
    const fs::path folder = tmp.path() / "folder";
    fs::create_directory(folder);
    const fs::path pipe = tmp.path() / "pipe.json";
    // A named pipe exists in the file system but is not a regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path locked = tmp.path() / "locked";
    fs::create_directory(locked);
    const std::string unreadable = write_portfolio_file("unreadable.json");
    const std::string not_json = path_utf8(tmp.path() / "notes.json");
    write_file(not_json, "Shopping list: milk, eggs");
    const std::string invalid = path_utf8(tmp.path() / "invalid.json");
    // A status of 7 and a title given as the number 5 each break a rule of the file format.
    write_file(invalid, R"({"name": "Broken", "projects": [{"title": "Launch", "status": 7,)"
                        R"( "responsible": "", "description": ""}]})");
    const std::string numbered = path_utf8(tmp.path() / "numbered.json");
    write_file(numbered, R"({"name": "Numbered", "projects": [{"title": 5, "status": 0,)"
                         R"( "responsible": "", "description": ""}]})");
    // Over the size limit, sparse: refused from its size before anything is read.
    const std::string huge = path_utf8(tmp.path() / "huge.json");
    write_file(huge, "{");
    // Resizing to one byte over the limit makes a sparse file, so the size check is reached
    // without writing that much data.
    fs::resize_file(huge, PortfolioLimits{}.max_file_bytes + 1);
    auto path_of = [](const fs::path& p) { return path_utf8(p); };
    struct Case {
        const char* what;
        bool saving;
        std::string path;
        std::string reason;
        bool needs_permissions;
    };
    const std::string gone = path_of(tmp.path() / "gone" / "plan.json");
    const std::string missing = path_of(tmp.path() / "missing.json");
    const std::string in_locked = path_of(locked / "plan.json");
    // Builds the expected reason text from the same translation keys the GUI uses.
    auto reason = [&](const char* key, const NamedValues& values) { return gui->format_text(key, values).toStdString(); };
    const Case cases[] = {
        {"save: a folder missing", true, gone,
         reason("error_reason_folder_missing", {{"path", path_of(tmp.path() / "gone")}}), false},
        {"save: a folder as the file", true, path_of(folder), reason("error_reason_is_folder", {{"path", path_of(folder)}}),
         false},
        {"save: a pipe", true, path_of(pipe), reason("error_reason_not_regular_file", {{"path", path_of(pipe)}}), false},
        {"save: no permission", true, in_locked, reason("error_reason_no_write_permission", {{"path", in_locked}}), true},
        {"open: a missing file", false, missing, reason("error_reason_file_missing", {{"path", missing}}), false},
        {"open: a folder", false, path_of(folder), reason("error_reason_is_folder", {{"path", path_of(folder)}}), false},
        {"open: a pipe", false, path_of(pipe), reason("error_reason_not_regular_file", {{"path", path_of(pipe)}}), false},
        {"open: no permission", false, unreadable, reason("error_reason_no_read_permission", {{"path", unreadable}}), true},
        {"open: not a portfolio", false, not_json,
         reason("error_reason_not_portfolio", {{"path", not_json}, {"error", "The file does not hold JSON text"}}), false},
        {"open: a rule broken", false, invalid,
         reason("error_reason_invalid_file", {{"path", invalid}, {"error", "Launch has an invalid status"}}), false},
        {"open: a title that is a number", false, numbered,
         reason("error_reason_invalid_file", {{"path", numbered}, {"error", "An item has a title that is not text: 5"}}),
         false},
        {"open: over the size limit", false, huge,
         reason("error_reason_over_size_limit", {{"path", huge}, {"limit", "512 MiB"}}), false},
    };
    // Permissions are taken away only after the files exist and are put back after the loop.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(unreadable, fs::perms::none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Permission cases are skipped for the super-user, since permissions do not bind it.
        if (c.needs_permissions && root) continue;
        dialogs->messages.clear();
        ::testing::internal::CaptureStdout();
        if (c.saving) {
            dialogs->save_answers = {QString::fromStdString(c.path)};
            EXPECT_FALSE(gui->save_as_portfolio());
        } else {
            dialogs->open_answers = {QString::fromStdString(c.path)};
            EXPECT_FALSE(gui->open_portfolio());
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(dialogs->messages.size(), 1u);
        const auto& box = dialogs->messages[0];
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, text("title_error"));
        EXPECT_EQ(box.text, text(c.saving ? "error_portfolio_save_failed" : "error_portfolio_open_failed"));
        EXPECT_EQ(box.reason.toStdString(), c.reason);
        // The diagnostic line keeps the error's own description.
        EXPECT_EQ(out.rfind(c.saving ? "Could not save portfolio: " : "Could not open portfolio: ", 0), 0u) << out;
    }
    fs::permissions(locked, fs::perms::owner_all);
    fs::permissions(unreadable, fs::perms::owner_read | fs::perms::owner_write);

    // A portfolio that breaks a rule names the item in the save box.
    dialogs->messages.clear();
    BaseItem& alpha = *gui->portfolio().projects.front();
    // An end before the start fails validation; the reason names the item by its title.
    alpha.desired_start_date = "2024-05-02 10:00";
    alpha.desired_end_date = "2024-05-01 10:00";
    dialogs->save_answers = {QString::fromStdString(path_of(tmp.path() / "plan.json"))};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(gui->save_as_portfolio());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, text("error_portfolio_save_failed"));
    EXPECT_EQ(dialogs->messages[0].reason,
              gui->format_text("error_reason_invalid_portfolio", {{"error", "Alpha: desired end precedes desired start"}}));
}

// Save does not replace a read-only file without asking, and keeps it read-only.
TEST_F(Files, AReadOnlyFileIsReplacedOnlyWhenTheUserSaysSo) {
    const std::string path = write_portfolio_file("plan.json", "On Disk");
    // Mode 0444 makes the file read-only for everyone, which triggers the replace question.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string on_disk = read_file(path);
    gui->portfolio().save_location = path;
    change("Changed");
    const QString question = gui->format_text("confirm_replace_read_only", {{"path", path}});

    dialogs->yes_no_answers = {false};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(gui->save_portfolio());
    // Answering no cancels the save, prints "Saving cancelled." and leaves the file and the dirty
    // flag.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving cancelled.\n");
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "question");
    EXPECT_EQ(dialogs->messages[0].title, text("title_read_only_file"));
    EXPECT_EQ(dialogs->messages[0].text, question);
    EXPECT_EQ(read_file(path), on_disk);
    EXPECT_TRUE(state->session.dirty());

    dialogs->messages.clear();
    dialogs->yes_no_answers = {true};
    EXPECT_TRUE(gui->save_portfolio());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, question);
    EXPECT_EQ(Portfolio::load_from_json(path)->projects.front()->title, "Changed");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Replacing the file keeps its read-only mode.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(state->session.dirty());

    // A file that may be written is replaced without a question.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    dialogs->messages.clear();
    change("Again");
    EXPECT_TRUE(gui->save_portfolio());
    EXPECT_TRUE(dialogs->messages.empty());
}

// A name that is not UTF-8, chosen in the file dialog, opens and is saved back in place.
TEST_F(Files, AFileWhoseNameIsNotUtf8OpensFromTheDialogAndSavesInPlace) {
    const std::string path = write_portfolio_file("Pl\xe4n.json", "Latin");
    // path_text turns the raw file name into the QString the dialog would return.
    dialogs->open_answers = {path_text(path)};
    ASSERT_TRUE(gui->open_portfolio());
    EXPECT_EQ(gui->portfolio().name, "Latin");
    EXPECT_EQ(gui->portfolio().save_location, path);
    change("Changed");
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_TRUE(dialogs->save_requests.empty());
    EXPECT_EQ(Portfolio::load_from_json(path)->projects.front()->title, "Changed");
    // The folder still holds only the original file, so the save went back to the same name.
    EXPECT_EQ(folder_names(tmp.path()), std::vector<std::string>{"Pl\xe4n.json"});
    // Save As proposes the same file, whose name survives the dialog.
    ASSERT_FALSE(gui->save_as_portfolio());
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    // path_bytes turns the proposal back into raw bytes, which must equal the original name.
    EXPECT_EQ(path_bytes(dialogs->save_requests[0].initial), "Pl\xe4n.json");
    EXPECT_EQ(path_bytes(dialogs->save_requests[0].folder_or_label), path_utf8(tmp.path()));
}

TEST_F(Files, SaveInAContinuedSessionAlwaysAsks) {
    const std::string path = write_portfolio_file("plan.json", "Continued");
    // A clean snapshot that still names the file marks the session as recovered.
    RecoverySnapshot snapshot{"2024-05-02T08:00:00+00:00", path, false,
                              Portfolio::load_from_json(path)->to_dict()};
    ASSERT_TRUE(gui->restore_recovery_snapshot(snapshot));
    EXPECT_FALSE(state->session.dirty());
    // A recovered session always asks, even without changes; the proposal is the remembered file.
    EXPECT_FALSE(gui->save_portfolio());  // asks even without changes; cancelled
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_requests[0].folder_or_label.toStdString(), path_utf8(tmp.path()));
    EXPECT_EQ(dialogs->save_requests[0].initial, "plan.json");
    EXPECT_TRUE(state->session.recovered_session());

    dialogs->save_answers = {QString::fromStdString(path)};
    // Saving once clears the recovered flag, so the next Save writes in place without a dialog.
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_FALSE(state->session.recovered_session());
    ASSERT_TRUE(gui->save_portfolio());  // in place from now on
    EXPECT_EQ(dialogs->save_requests.size(), 2u);
}

TEST_F(Files, CtrlSAndCtrlShiftSWorkEverywhereAndSaveOnce) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    change();
    // A modal dialog with a focused line edit checks that the save keys still reach the main
    // window.
    QDialog dialog(window.get());
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();

    const std::string path = path_utf8(tmp.path() / "keys.json");
    dialogs->save_answers = {QString::fromStdString(path)};
    // Ctrl+S pressed again while the save dialog is open starts no second save.
    dialogs->while_choosing = [&] { QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier); };
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    dialogs->while_choosing = nullptr;
    EXPECT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(state->session.dirty());
    EXPECT_TRUE(edit->text().isEmpty());  // the key did not reach the line edit

    // The file is removed so the in-place save must write it anew.
    fs::remove(path);
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);  // in place, no dialog
    EXPECT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_TRUE(fs::exists(path));

    QTest::keyClick(gui->tree(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs->save_requests.size(), 2u);  // Save As asks although there is a file
}

TEST_F(Files, FileMenuEntriesInOrderWithTheirLabels) {
    QMenu* file = window->menuBar()->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(window->menuBar()->actions()[0]->text(), text("menu_file"));
    std::vector<QString> labels;
    // Separators are recorded as "-", so the expected list fixes their places too.
    for (QAction* action : file->actions()) labels.push_back(action->isSeparator() ? "-" : action->text());
    const std::vector<QString> expected = {
        text("menu_new") + "\tCtrl+N",  text("menu_open") + "\tCtrl+O", text("menu_open_recent"),
        text("menu_open_example"), text("menu_rename"), "-", text("menu_save") + "\tCtrl+S",
        text("menu_save_as") + "\tCtrl+Shift+S", text("menu_export"), text("menu_export_timeline"),
        text("menu_print_timeline"), "-", text("menu_exit") + "\tCtrl+Q"};
    EXPECT_EQ(labels, expected);
    // Every entry's label shows its key, but none carries a QAction shortcut; the keys above work
    // without one.
    for (QAction* action : file->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
}

// ---- restoring the stored session ------------------------------------------------------------

TEST_F(Files, RestoreMakesTheStoredSessionCurrentWithoutWriting) {
    auto stored = sample_portfolio("Stored");
    stored->projects.front()->title = "Ünïcödé";
    // A dirty snapshot that names a file that may no longer exist.
    RecoverySnapshot snapshot{"2024-05-02T08:00:00+00:00", std::string("/moved/away.json"), true, stored->to_dict()};
    ASSERT_TRUE(gui->restore_recovery_snapshot(snapshot));
    EXPECT_EQ(gui->portfolio().name, "Stored");
    EXPECT_EQ(gui->portfolio().projects.front()->title, "Ünïcödé");
    EXPECT_EQ(gui->portfolio().save_location, "/moved/away.json");
    EXPECT_TRUE(state->session.dirty());
    EXPECT_TRUE(state->session.recovered_session());
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Stored *");
    EXPECT_EQ(gui->status_text(), text("status_recovery_loaded"));
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    // After 900 ms there is still no recovery file: restoring writes nothing.
    QTest::qWait(900);
    EXPECT_FALSE(recovery_exists());  // restoring writes nothing

    Json broken = snapshot.portfolio_data;
    // A "Task" in place of a project makes the restore fail with a warning; the fingerprint proves
    // nothing changed.
    broken["projects"][0]["type"] = "Task";
    const Fingerprint before = fingerprint();
    EXPECT_FALSE(gui->restore_recovery_snapshot({"x", std::nullopt, false, broken}));
    EXPECT_EQ(fingerprint(), before);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "warning");
    // The box says why, in the reader's words.
    EXPECT_EQ(dialogs->messages[0].text,
              text("warning_recovery_unavailable") + "\n" +
                  gui->format_text("warning_recovery_reason", {{"reason", "Expected Project, found Task"}}));
}

// ---- the shipped examples --------------------------------------------------------------------

TEST_F(Files, EveryShippedExampleOpensAndSavesAgain) {
    std::vector<fs::path> examples;
    for (const auto& entry : fs::directory_iterator(examples_path())) examples.push_back(entry.path());
    // At least three shipped examples are expected.
    ASSERT_GE(examples.size(), 3u);
    bool any_non_ascii = false;
    for (const fs::path& example : examples) {
        SCOPED_TRACE(path_utf8(example.filename()));
        dialogs->open_answers = {QString::fromStdString(path_utf8(example))};
        dialogs->save_choices = {"discard"};
        ASSERT_TRUE(gui->open_example_portfolio());
        const Json opened = gui->portfolio().to_dict();
        const std::string copy = path_utf8(tmp.path() / example.filename());
        dialogs->save_answers = {QString::fromStdString(copy)};
        ASSERT_TRUE(gui->save_portfolio());
        // Each example survives a save and reload unchanged.
        EXPECT_EQ(Portfolio::load_from_json(copy)->to_dict(), opened);

        // Realistic and varied: every state, planned and actual dates, people, descriptions.
        std::set<std::string> states;
        bool planned = false, actual = false, people = false, described = false;
        std::function<void(const ItemList&)> walk = [&](const ItemList& items) {
            for (const ItemPtr& item : items) {
                // Cancelled items count as one state, the rest by status number; four distinct
                // states are required.
                states.insert(item->cancelled ? "cancelled" : std::to_string(item->status));
                planned |= item->desired_start_date.has_value() && item->desired_end_date.has_value();
                actual |= item->actual_start_date.has_value() && item->actual_end_date.has_value();
                people |= !item->responsible.empty();
                described |= !item->description.empty();
                if (const ItemList* children = item->child_list()) walk(*children);
            }
        };
        walk(gui->portfolio().projects);
        EXPECT_EQ(states.size(), 4u);
        EXPECT_TRUE(planned && actual && people && described);
        // Dumped without ASCII escapes, so non-ASCII characters show as raw bytes above 127.
        const std::string bytes = opened.dump(-1, ' ', false);
        any_non_ascii |= std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    }
    // At least one example must hold non-ASCII text.
    EXPECT_TRUE(any_non_ascii);
}

}  // namespace
