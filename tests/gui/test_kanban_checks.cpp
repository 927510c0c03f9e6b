// Every command leaves a portfolio that can be saved: a change that would break a rule of
// the file (here, through the roll-up of the parents) is refused with a warning that
// names the item and the fault, and nothing changes. The item form refuses such a change
// itself and stays open; an item with sub-items shows its status and actual dates
// read-only; Ctrl+S in the form applies the form before it saves the file.
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>

#include "board_model.hpp"
#include "drag_controller.hpp"
#include "gui_fixture.hpp"
#include "item_dialog.hpp"
#include "kanban_builders.hpp"
#include "path_util.hpp"
#include "resources.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

constexpr const char* kJan = "2024-01-10 08:00";
constexpr const char* kFeb = "2024-02-10 08:00";
constexpr const char* kMar = "2024-03-10 08:00";
// After the pinned clock (2024-05-02 10:00): a start the user gave by hand.
constexpr const char* kJun = "2024-06-10 08:00";

void set_progress(BaseItem& item, int status, DateText start = std::nullopt, DateText end = std::nullopt) {
    item.status = status;
    item.actual_start_date = std::move(start);
    item.actual_end_date = std::move(end);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The scripted service, except that the item form is the real one: `on_form` runs once
// the form is open and waiting, and may fill it in and press its buttons. With
// `scripted_form` the form is answered from the queue instead, as a form that hands back
// values without running its own checks.
class RealFormDialogs : public ScriptedDialogs {
public:
    std::function<void(CustomDialog&)> on_form;
    bool form_stayed_open = false;
    bool scripted_form = false;

    std::optional<ItemFormValues> item_form(QWidget* parent, const ItemFormRequest& request) override {
        if (scripted_form) return ScriptedDialogs::item_form(parent, request);
        form_requests.push_back(request);
        QTimer::singleShot(0, [this] {
            CustomDialog* form = CustomDialog::form_of(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            if (on_form) on_form(*form);
            // Whatever the script left open is closed, so that the command goes on.
            form_stayed_open = form->is_open();
            form->cancel();
        });
        return CustomDialog::open_and_wait(parent, request, *this);
    }
};

// Launch > Build > (Release build > Compile, Package; Docs); Launch > Test. Docs and Test
// stay To Do, so that the work package and the project stay open and the task is the
// first item a fault of its dates shows in. Release build is
// focused: the board shows its two activities. The cases set their dates.
class Checks : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        gui.reset();
        real_dialogs = std::make_shared<RealFormDialogs>();
        dialogs = real_dialogs;
        gui = std::make_unique<KanbanGUI>(window.get(), *state, dialogs);
    }
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        launch = append<Project>(portfolio->projects, "Launch");
        build = append<WorkPackage>(launch->work_packages, "Build");
        release = append<Task>(build->tasks, "Release build");
        compile = append<Activity>(release->activities, "Compile");
        package = append<Activity>(release->activities, "Package");
        append<Task>(build->tasks, "Docs");
        append<WorkPackage>(launch->work_packages, "Test");
        return portfolio;
    }
    // Shows the model as it is now, with the task focused and a clean history.
    void show_task() {
        gui->refresh_views();
        gui->clear_history();
        state->session.set_flags(false, false);
        gui->update_window_title();
        gui->select_tree_object(release);
        QApplication::processEvents();
    }
    QString refusal(const std::string& message) const {
        return gui->get_text("warning_change_refused") + "\n\n" + QString::fromStdString(message);
    }
    // The card of `item` pressed, dragged and dropped on the column `to`, as the drag loop
    // delivers it (see the drag tests).
    void drop_card(const BaseItem* item, int to) {
        const auto [column, row] = gui->board().place_of(item->id());
        ASSERT_GE(column, 0);
        QListView* list = gui->board_list(column);
        QWidget* from = list->viewport();
        QWidget* target = gui->board_list(to)->viewport();
        const QPoint press = list->visualRect(list->model()->index(row, 0)).center();
        gui->drag().run_drag = [&](QDrag& drag) {
            const QPoint pos(20, 5);
            QDragEnterEvent enter(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent drop(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            return Qt::MoveAction;
        };
        const QPoint away = press + QPoint(0, QApplication::startDragDistance() + 2);
        QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseMove(from, away);
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, away);
    }

    std::shared_ptr<RealFormDialogs> real_dialogs;
    Project* launch;
    WorkPackage* build;
    Task* release;
    Activity* compile;
    Activity* package;
};

// Each command of the board and the tree, in a state where its change would leave the
// task (or the copy) breaking a rule: refused with the rule's message, and nothing
// changes: not the portfolio, not the history, not the unsaved flag or the title.
TEST_F(Checks, RefusedCommandsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> command;
        std::string message;
    };
    const std::string reversed = "Release build: actual end precedes actual start";
    const Case cases[] = {
        {"delete of the child that held the earliest start",
         [&] {
             set_progress(*compile, STATUS_DONE, kJan, kMar);
             set_progress(*package, STATUS_DONE, kJun);
             set_progress(*append<Activity>(release->activities, "Sign"), STATUS_DONE, std::nullopt, kFeb);
         },
         [&] {
             dialogs->yes_no_answers.push_back(true);
             gui->select_kanban_object(compile);
             gui->delete_operation();
         },
         reversed},
        {"move into Done before a start given by hand",
         [&] {
             set_progress(*compile, STATUS_DONE, std::nullopt, kJan);
             set_progress(*package, STATUS_IN_PROGRESS, kJun);
         },
         [&] {
             gui->select_kanban_object(package);
             gui->move_right();
         },
         reversed},
        {"the same move as a drop",
         [&] {
             set_progress(*compile, STATUS_DONE, std::nullopt, kJan);
             set_progress(*package, STATUS_IN_PROGRESS, kJun);
         },
         [&] { drop_card(package, STATUS_DONE); },
         reversed},
        {"cancel of the last open child",
         [&] {
             set_progress(*compile, STATUS_DONE, std::nullopt, kJan);
             set_progress(*package, STATUS_IN_PROGRESS, kJun);
         },
         [&] {
             gui->select_kanban_object(package);
             gui->cancel_operation();
         },
         reversed},
        // A copy is To Do and cannot upset the roll-up; its sub-tree is checked all the
        // same, shown here with a source that no file could have held.
        {"copy whose sub-tree breaks a rule",
         [&] {
             package->desired_start_date = kFeb;
             package->desired_end_date = kJan;
         },
         [&] {
             gui->select_kanban_object(package);
             gui->copy_operation();
         },
         "Package (" + gui->get_text("copy_title_suffix").toStdString() + "): desired end precedes desired start"},
    };
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->session.replace_portfolio(make_portfolio());
        c.setup();
        show_task();
        dialogs->messages.clear();
        const Json before = gui->portfolio().to_dict();
        const QString title = window->windowTitle();

        c.command();
        QApplication::processEvents();
        ASSERT_FALSE(dialogs->messages.empty());
        EXPECT_EQ(dialogs->messages.back().kind, "warning");
        EXPECT_EQ(dialogs->messages.back().title, gui->get_text("title_warning"));
        EXPECT_EQ(dialogs->messages.back().text, refusal(c.message));
        EXPECT_EQ(gui->portfolio().to_dict(), before);
        EXPECT_FALSE(state->session.history().can_undo());
        EXPECT_FALSE(state->session.dirty());
        EXPECT_EQ(window->windowTitle(), title);
    }
}

// In another language the refusal is worded in it, with the item named by its title, by
// the board and by the item form alike; the rule's English message is for diagnostics.
TEST_F(Checks, RefusalsAreWordedInTheWindowsLanguage) {
    gui->set_language("de");
    set_progress(*compile, STATUS_DONE, std::nullopt, kJan);
    set_progress(*package, STATUS_IN_PROGRESS, kJun);
    show_task();
    const QString expected = gui->get_text("warning_change_refused") + "\n\n" +
                             "Release build: Das tatsächliche Enddatum liegt vor dem tatsächlichen Startdatum";
    dialogs->messages.clear();
    gui->select_kanban_object(package);
    gui->move_right();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, expected);

    dialogs->messages.clear();
    gui->select_kanban_object(package);
    real_dialogs->on_form = [&](CustomDialog& form) {
        form.status_combo()->setCurrentText(gui->get_text("status_done"));
        form.save();
    };
    gui->edit_operation();
    EXPECT_TRUE(real_dialogs->form_stayed_open);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, expected);
    EXPECT_EQ(package->status, STATUS_IN_PROGRESS);
}

// The same commands where the result passes go through as before.
TEST_F(Checks, ChangesThatKeepThePortfolioValidAreMade) {
    set_progress(*compile, STATUS_DONE, kJan, kFeb);
    set_progress(*package, STATUS_IN_PROGRESS, kMar);
    show_task();
    gui->select_kanban_object(package);
    gui->move_right();
    EXPECT_EQ(package->status, STATUS_DONE);
    EXPECT_EQ(release->actual_end_date, "2024-05-02 10:00");
    EXPECT_EQ(state->session.history().undo_size(), 1u);
    EXPECT_TRUE(dialogs->messages.empty());
}

// The example "Product Launch": first activity of T1.1.3 Done without an actual start,
// then the second Done with an actual start later than the first one's end and no end.
// The second edit would reverse the task's dates: it is refused and names the task, and
// the portfolio saves as it stood.
TEST_F(Checks, ReplayOfTheLostSessionIsRefusedAndStaysSaveable) {
    state->session.replace_portfolio(Portfolio::load_from_json(path_utf8(examples_path() / "Product Launch.json")));
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/launch.json").toStdString();
    gui->portfolio().save_location = path;
    gui->refresh_views();
    auto* task = static_cast<Task*>(gui->portfolio().projects[0]->child_list()->at(0)->child_list()->at(2).get());
    ASSERT_EQ(task->activities.size(), 2u);
    const std::string task_title = task->title;
    gui->select_tree_object(task);
    QApplication::processEvents();

    // Done, with its actual start cleared: the end stays at the edit's minute.
    gui->select_kanban_object(task->activities[0].get());
    real_dialogs->on_form = [&](CustomDialog& form) {
        form.status_combo()->setCurrentText(gui->get_text("status_done"));
        form.set_field("actual_end_date", "2024-05-02 10:00");
        dialogs->yes_no_answers.push_back(true);  // the changed actual dates are confirmed
        form.save();
    };
    gui->edit_operation();
    ASSERT_EQ(task->activities[0]->status, STATUS_DONE);
    ASSERT_FALSE(task->activities[0]->actual_start_date);
    ASSERT_TRUE(gui->save_portfolio());
    const std::string saved = file_text(path);

    // Done with a start after the first one's end, and no end of its own: the form says
    // why and stays open, so the user can put the dates right.
    gui->select_tree_object(task);
    QApplication::processEvents();
    gui->select_kanban_object(task->activities[1].get());
    dialogs->messages.clear();
    real_dialogs->on_form = [&](CustomDialog& form) {
        form.status_combo()->setCurrentText(gui->get_text("status_done"));
        form.set_field("actual_start_date", "2027-01-10 09:00");
        dialogs->yes_no_answers.push_back(true);
        form.save();
    };
    gui->edit_operation();
    EXPECT_TRUE(real_dialogs->form_stayed_open);
    ASSERT_EQ(dialogs->messages.size(), 2u);  // the confirmation, then the refusal
    EXPECT_EQ(dialogs->messages[1].kind, "warning");
    EXPECT_EQ(dialogs->messages[1].text, refusal(task_title + ": actual end precedes actual start"));
    EXPECT_EQ(task->activities[1]->status, STATUS_TODO);
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_FALSE(state->session.dirty());
    EXPECT_NO_THROW(gui->portfolio().validate());

    // A form that hands the same change back (the check inside the form left out) meets
    // the same refusal in the command.
    real_dialogs->on_form = nullptr;
    dialogs->messages.clear();
    real_dialogs->scripted_form = true;
    dialogs->form_answers.push_back(ItemFormValues{task->activities[1]->title, gui->get_text("status_done").toStdString(),
                                                   "", "", "", "2027-01-10 09:00", "", "", true});
    gui->edit_operation();
    real_dialogs->scripted_form = false;
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, refusal(task_title + ": actual end precedes actual start"));
    EXPECT_EQ(task->activities[1]->status, STATUS_TODO);

    EXPECT_TRUE(gui->save_portfolio());
    EXPECT_EQ(file_text(path), saved);
}

// ---- the item form ----------------------------------------------------------------------

// An item with sub-items shows its status and actual dates, but they follow the sub-items
// and cannot be changed; a leaf's can. An edit of the parent keeps what the sub-items give.
TEST_F(Checks, ParentShowsItsStatusAndActualDatesReadOnly) {
    set_progress(*compile, STATUS_DONE, kJan, kFeb);
    show_task();
    struct Seen {
        bool status_enabled = true, start_buttons = true, end_buttons = true;
        std::string status, start;
    };
    Seen seen;
    real_dialogs->on_form = [&](CustomDialog& form) {
        seen.status_enabled = form.status_combo()->isEnabled();
        seen.start_buttons = form.select_button("actual_start_date")->isEnabled() &&
                             form.clear_button("actual_start_date")->isEnabled();
        seen.end_buttons = form.select_button("actual_end_date")->isEnabled() &&
                           form.clear_button("actual_end_date")->isEnabled();
        seen.status = form.field("status");
        seen.start = form.field("actual_start_date");
        EXPECT_TRUE(form.title_edit()->isEnabled());
        EXPECT_TRUE(form.select_button("desired_end_date")->isEnabled());
        form.set_field("title", "Release candidate");
        form.save();
    };
    gui->select_tree_object(build);
    gui->select_kanban_object(release);
    gui->edit_operation();
    EXPECT_FALSE(seen.status_enabled);
    EXPECT_FALSE(seen.start_buttons);
    EXPECT_FALSE(seen.end_buttons);
    EXPECT_EQ(seen.status, gui->get_text("status_inprogress").toStdString());
    EXPECT_EQ(seen.start, kJan);
    EXPECT_TRUE(real_dialogs->form_requests.back().derived_progress);
    EXPECT_EQ(release->title, "Release candidate");
    EXPECT_EQ(release->status, STATUS_IN_PROGRESS);

    // A leaf's are open to change.
    real_dialogs->on_form = [&](CustomDialog& form) {
        seen.status_enabled = form.status_combo()->isEnabled();
        seen.start_buttons = form.select_button("actual_start_date")->isEnabled();
        form.cancel();
    };
    gui->select_tree_object(release);
    gui->select_kanban_object(package);
    gui->edit_operation();
    EXPECT_TRUE(seen.status_enabled);
    EXPECT_TRUE(seen.start_buttons);
    EXPECT_FALSE(real_dialogs->form_requests.back().derived_progress);

    // Whatever values a form hands back for a parent, it keeps its derived status and
    // dates, so "saved" never reports a change that was dropped.
    real_dialogs->scripted_form = true;
    dialogs->form_answers.push_back(ItemFormValues{"Release", gui->get_text("status_done").toStdString(), "", "", "",
                                                   kMar, "", kMar, true});
    gui->select_tree_object(build);
    gui->select_kanban_object(release);
    gui->edit_operation();
    real_dialogs->scripted_form = false;
    EXPECT_EQ(release->title, "Release");
    EXPECT_EQ(release->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(release->actual_start_date, kJan);
    EXPECT_FALSE(release->actual_end_date);
}

// Ctrl+S in the item form: the form's Save with all its checks first, then the file.
TEST_F(Checks, CtrlSInTheItemFormAppliesTheFormThenSavesTheFile) {
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/plan.json").toStdString();
    gui->portfolio().save_location = path;
    show_task();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->select_kanban_object(package);

    real_dialogs->on_form = [&](CustomDialog& form) {
        form.title_edit()->setFocus();
        form.set_field("title", "Package and sign");
        QTest::keyClick(form.title_edit(), Qt::Key_S, Qt::ControlModifier);
    };
    gui->edit_operation();
    EXPECT_FALSE(real_dialogs->form_stayed_open);
    EXPECT_EQ(package->title, "Package and sign");
    EXPECT_EQ(state->session.history().undo_size(), 0u);  // saving empties the history
    EXPECT_FALSE(state->session.dirty());
    EXPECT_NE(file_text(path).find("Package and sign"), std::string::npos);
}

// A form that refuses its values, by its own checks or because the plan cannot take
// them, saves nothing: the form stays open and the file stays as it was.
TEST_F(Checks, CtrlSInARefusedItemFormSavesNothing) {
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/plan.json").toStdString();
    set_progress(*compile, STATUS_DONE, std::nullopt, kJan);
    gui->portfolio().save_location = path;
    show_task();
    ASSERT_TRUE(gui->save_portfolio());
    const std::string saved = file_text(path);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const std::function<void(CustomDialog&)> refusals[] = {
        [](CustomDialog& form) { form.set_field("title", "  "); },
        [&](CustomDialog& form) {
            form.status_combo()->setCurrentText(gui->get_text("status_done"));
            form.set_field("actual_start_date", kJun);
            dialogs->yes_no_answers.push_back(true);
        },
    };
    for (const auto& fill : refusals) {
        dialogs->messages.clear();
        gui->select_kanban_object(package);
        real_dialogs->on_form = [&](CustomDialog& form) {
            fill(form);
            form.title_edit()->setFocus();
            QTest::keyClick(form.title_edit(), Qt::Key_S, Qt::ControlModifier);
        };
        gui->edit_operation();
        EXPECT_TRUE(real_dialogs->form_stayed_open);
        ASSERT_FALSE(dialogs->messages.empty());
        EXPECT_EQ(dialogs->messages.back().kind, "warning");
        EXPECT_EQ(package->title, "Package");
        EXPECT_FALSE(state->session.dirty());
        EXPECT_EQ(file_text(path), saved);
    }
}

}  // namespace
