// The item commands of the main window driven through the controller: the form and the
// questions are answered by the scripted dialog service, the clock is pinned, and the
// model, the selection, the status ribbon and the undo history are checked afterwards.
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "gui_fixture.hpp"
#include "hierarchy.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using tallyloom::testing::GuiFixture;
using tallyloom::testing::selected_texts;

namespace {

// Every fixture item gets this creation date. The details test expects it back as "Creation Date",
// while copies get the pinned clock instead.
constexpr const char* kCreated = "2024-01-01 08:00";

// Builds the fields of one fixture item with the shared creation date. Empty start and end mean
// absent actual dates. The cancelled flag is separate from the status: the Dropped task, for
// example, is STATUS_DONE with cancelled set to true.
ItemFields fields(const std::string& title, int status = STATUS_TODO, DateText start = {}, DateText end = {},
                  bool cancelled = false) {
    ItemFields f;
    f.title = title;
    f.status = status;
    f.creation_date = kCreated;
    f.actual_start_date = std::move(start);
    f.actual_end_date = std::move(end);
    f.cancelled = cancelled;
    return f;
}

// The fold expression moves each argument into the list in the order written, and that order fixes
// the children's numbering. Taking the children by value lets callers pass both make_unique
// temporaries and moved locals.
template <typename... Children>
ItemList items(Children... children) {
    ItemList list;
    (list.push_back(std::move(children)), ...);
    return list;
}

}  // namespace

// P1 Alpha
//   WP1.1 Design: T1.1.1 Todo task, T1.1.2 Doing task (In Progress), T1.1.3 Done task,
//                 T1.1.4 Dropped task (cancelled), T1.1.5 Parent task > A1.1.5.1 Step
//   WP1.2 Build > T1.2.1 Code > A1.2.1.1 Write
//   WP1.3 Test > T1.3.1 Check
//   WP1.4 Ship
// P2 Beta
class ItemCommands : public GuiFixture {
protected:
    // Builds the tree drawn above the class. Labels such as T1.1.5 follow each item's position, so
    // a move, a delete or an insert renumbers the later siblings, as the reorder and delete tests
    // expect.
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        // Only this task has a responsible person, a description and desired dates. The prefill,
        // edit and details tests therefore use T1.1.1 whenever they need filled values.
        ItemFields todo = fields("Todo task");
        todo.responsible = "Ann";
        todo.description = "First line\nsecond line";
        todo.desired_start_date = "2024-05-10 09:00";
        todo.desired_end_date = "2024-05-20 17:00";
        // Design's five tasks cover the board states: To Do, In Progress with a start, Done with
        // both dates, a cancelled Done, and a parent task whose status commands treat as managed
        // by its child.
        auto design = std::make_unique<WorkPackage>(
            fields("Design"),
            items(std::make_unique<Task>(todo),
                  std::make_unique<Task>(fields("Doing task", STATUS_IN_PROGRESS, "2024-04-01 09:00")),
                  std::make_unique<Task>(fields("Done task", STATUS_DONE, "2024-03-01 08:00", "2024-03-05 17:00")),
                  std::make_unique<Task>(
                      fields("Dropped task", STATUS_DONE, "2024-03-01 08:00", "2024-03-05 17:00", true)),
                  std::make_unique<Task>(fields("Parent task"), items(std::make_unique<Activity>(fields("Step"))))));
        auto build = std::make_unique<WorkPackage>(
            fields("Build"),
            items(std::make_unique<Task>(fields("Code"), items(std::make_unique<Activity>(fields("Write"))))));
        auto test = std::make_unique<WorkPackage>(fields("Test"), items(std::make_unique<Task>(fields("Check"))));
        auto ship = std::make_unique<WorkPackage>(fields("Ship"));
        // Alpha holds four work packages, so reorder and delete tests can shift a middle one and
        // watch the later ones renumber. Beta has no children at all.
        portfolio->projects.push_back(std::make_unique<Project>(
            fields("Alpha"), items(std::move(design), std::move(build), std::move(test), std::move(ship))));
        portfolio->projects.push_back(std::make_unique<Project>(fields("Beta")));
        return portfolio;
    }

    // ---- finding things ----
    BaseItem* item(const std::string& label) {
        // The portfolio is walked afresh on each call. A label therefore names whatever item sits
        // at that position now, not the item that held it when the test began.
        for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
            if (entry.label == label) return entry.item;
        }
        // This records a non-fatal failure, so the test goes on and reports every mismatch instead
        // of stopping at the first missing label.
        ADD_FAILURE() << "no item " << label;
        // A stand-in, so that a missing item fails the test instead of crashing the run.
        static Activity missing(ItemFields{.title = "<missing>"});
        return &missing;
    }
    // This is the reverse of item(). The portfolio has no hierarchy entry, so it is checked first.
    // A null pointer gives "none", and a node outside the walked tree gives "unknown", which no
    // expectation in these tests matches.
    std::string label_of(const Node* object) {
        if (object == &gui->portfolio()) return "portfolio";
        for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
            if (entry.item == object) return entry.label;
        }
        return object == nullptr ? "none" : "unknown";
    }
    // Returns the titles in child order. children_of works on any Node, so "portfolio" yields the
    // project titles.
    std::vector<std::string> child_titles(const std::string& label) {
        std::vector<std::string> titles;
        Node* holder = label == "portfolio" ? static_cast<Node*>(&gui->portfolio()) : item(label);
        for (const ItemPtr& child : *children_of(*holder)) titles.push_back(child->title);
        return titles;
    }

    // ---- selecting ----
    // Focuses and selects a tree node like a click; the board follows.
    void focus_tree(const std::string& label) {
        // The portfolio is not found by item(), so its label is mapped to the root node here.
        Node* object = label == "portfolio" ? static_cast<Node*>(&gui->portfolio()) : item(label);
        gui->select_tree_object(object);
        // An ASSERT in a void helper ends only the helper. The calling test keeps running with the
        // failure already recorded.
        ASSERT_EQ(gui->focused_node(), object) << label;
    }
    void select_card(const std::string& label) {
        // The board shows the children of the focused tree node, so tests focus the holder first.
        // A card that is not on the board leaves the selection empty and fails here.
        gui->select_kanban_object(item(label));
        ASSERT_TRUE(gui->get_selected_kanban_selection()) << "no card for " << label;
    }
    // The label of the tree's focused node, checked to be its only selected node as well.
    // Selections may be restored once the event queue is idle: let that happen first.
    static void settle() { QCoreApplication::processEvents(); }
    // Expects exactly one selected tree row, and that row must also be the current index. It
    // returns the focused node's label even when these checks fail, so the caller's comparison
    // still reports something useful.
    std::string tree_selection() {
        settle();
        const QModelIndexList selected = gui->tree()->selectionModel()->selectedRows();
        EXPECT_EQ(selected.size(), 1);
        if (selected.size() == 1) {
            EXPECT_EQ(selected.first(), gui->tree()->currentIndex());
        }
        return label_of(gui->focused_node());
    }
    // Returns "none" when no card is selected, the value expected after deletes, cancels and moves
    // of tree nodes.
    std::string board_selection() {
        settle();
        const auto selection = gui->get_selected_kanban_selection();
        return selection ? label_of(selection->item) : "none";
    }
    // Column index (0 To Do, 1 In Progress, 2 Done) and row of a card text, or {-1, -1}.
    std::pair<int, int> card_place(const QString& text) {
        for (int column = 0; column < 3; ++column) {
            const QAbstractItemModel* cards = gui->board_list(column)->model();
            for (int row = 0; row < cards->rowCount(); ++row) {
                if (cards->index(row, 0).data().toString() == text) return {column, row};
            }
        }
        return {-1, -1};
    }

    // ---- answers and texts ----
    void pin(int hour, int minute) { set_fixed_now(local_time_point(2024, 5, 2, hour, minute)); }
    std::string text(const char* key) { return gui->get_text(key).toStdString(); }
    // Fills the item_type placeholder of a message with the translated type name, for example the
    // task name in "status_item_saved".
    QString typed(const char* message_key, const char* type_key) {
        return gui->format_text(message_key, {{"item_type", text(type_key)}});
    }
    // The form as it would come back saved unchanged for `target`.
    ItemFormValues unchanged_form(const BaseItem& target) {
        // The status goes through status_label with the cancelled flag, so a cancelled item shows
        // the cancelled label. Absent dates become "". actual_dates_modified keeps its default, so
        // an edit stamps dates by the status change unless a test sets the flag.
        ItemFormValues values;
        values.title = target.title;
        values.status = gui->status_label(target.status, target.cancelled).toStdString();
        values.responsible = target.responsible;
        values.description = target.description;
        values.desired_start_date = target.desired_start_date.value_or("");
        values.actual_start_date = target.actual_start_date.value_or("");
        values.desired_end_date = target.desired_end_date.value_or("");
        values.actual_end_date = target.actual_end_date.value_or("");
        return values;
    }
    // Only the desired start is filled. The desired end stays "", which the add test expects to
    // become null on creation.
    ItemFormValues new_item_form(const std::string& title, const char* status_key) {
        ItemFormValues values;
        values.title = title;
        values.status = text(status_key);
        values.responsible = "Rita";
        values.description = "Notes";
        values.desired_start_date = "2024-06-01 09:00";
        return values;
    }

    // ---- model and history ----
    Json model() { return gui->portfolio().to_dict(); }
    // Equal in content and key order; a failure shows the difference as a JSON patch.
    void expect_model(const Json& expected) {
        // The diff is only worked out and shown when the comparison fails.
        const Json actual = model();
        EXPECT_TRUE(actual == expected) << Json::diff(expected, actual).dump();
    }
    // Reads the history from the session directly, independent of what the window shows.
    std::size_t undo_steps() { return state->session.history().undo_size(); }
    // A refused command: same model, no undo step, not marked changed.
    void expect_refused(const Json& before) {
        // A refusal must also leave the window title without the " *" unsaved marker.
        expect_model(before);
        EXPECT_EQ(undo_steps(), 0u);
        EXPECT_FALSE(state->session.dirty());
        EXPECT_FALSE(window->windowTitle().endsWith(" *"));
    }
    // A completed command: one more undo step, marked changed, and undo brings back `before`.
    void expect_one_step_then_undo(const Json& before, std::size_t steps_before = 0) {
        // steps_before lets a test check a step stacked on earlier ones;
        // CancelKeepsTheDatesAndTheSelection passes 1. The undo runs inside this helper, so the
        // model is back at `before` when it returns.
        EXPECT_EQ(undo_steps(), steps_before + 1);
        EXPECT_TRUE(state->session.dirty());
        EXPECT_TRUE(window->windowTitle().endsWith(" *"));
        gui->undo();
        expect_model(before);
        EXPECT_EQ(undo_steps(), steps_before);
    }
    void expect_warning(const char* key) {
        // Only the last message is checked. Earlier messages stay in the list, which is why some
        // tests count them.
        ASSERT_FALSE(dialogs->messages.empty());
        EXPECT_EQ(dialogs->messages.back().kind, "warning");
        EXPECT_EQ(dialogs->messages.back().title, gui->get_text("title_warning"));
        EXPECT_EQ(dialogs->messages.back().text, gui->get_text(key));
    }
    // Neither a node nor a card selected: the commands have no target at all.
    void select_nothing() {
        // Both are cleared because either a selected card or a focused tree node can be a
        // command's target. The null selected object confirms that neither is left.
        gui->tree()->selectionModel()->clear();
        gui->clear_card_selection();
        ASSERT_EQ(gui->get_selected_object(), nullptr);
    }
};

// ---------------------------------------------------------------------------------------
// Editing

TEST_F(ItemCommands, EditStampsActualDatesByStatusChange) {
    // Each row edits one task through the form with a new status and gives the actual dates and
    // cancelled flag expected afterwards.
    struct Row {
        std::string label;
        const char* new_state;
        DateText preset_start;  // written into the model before the edit, when set
        DateText start, end;
        bool cancelled;
    };
    // This matches pin(11, 17) below.
    const DateText now = "2024-05-02 11:17";
    const DateText started = "2024-04-01 09:00", done_start = "2024-03-01 08:00", done_end = "2024-03-05 17:00";
    const DateText stale = "2024-02-01 08:00", none;
    // For example, T1.1.2 edited from In Progress to Done keeps its start "2024-04-01 09:00" and
    // gets "now" as its end. Back to To Do, both dates are cleared. T1.1.4 going from cancelled to
    // Done keeps both dates and loses the flag.
    const Row rows[] = {
        {"T1.1.1", "status_inprogress", none, now, none, false},
        {"T1.1.1", "status_inprogress", stale, now, none, false},  // a stale start is replaced
        {"T1.1.1", "status_done", none, now, now, false},
        {"T1.1.1", "status_done", stale, stale, now, false},
        {"T1.1.1", "status_cancelled", none, now, now, true},
        {"T1.1.2", "status_done", none, started, now, false},
        {"T1.1.2", "status_todo", none, none, none, false},
        {"T1.1.2", "status_inprogress", none, started, none, false},  // unchanged state
        {"T1.1.3", "status_inprogress", none, done_start, none, false},
        {"T1.1.3", "status_todo", none, none, none, false},
        {"T1.1.3", "status_cancelled", none, done_start, done_end, true},
        {"T1.1.4", "status_done", none, done_start, done_end, false},
        {"T1.1.4", "status_inprogress", none, done_start, none, false},
        {"T1.1.4", "status_todo", none, none, none, false},
    };
    pin(11, 17);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label + " -> " + row.new_state);
        // Focus is set again in every row, because the undo at the end of the previous row may
        // have moved the selection.
        focus_tree("WP1.1");
        // The preset is written straight into the model, outside the history, and refresh_views
        // makes the board show it. `before` is taken afterwards, so the undo check includes the
        // preset.
        if (row.preset_start) {
            item(row.label)->actual_start_date = row.preset_start;
            gui->refresh_views();
        }
        const Json before = model();
        select_card(row.label);
        ItemFormValues answer = unchanged_form(*item(row.label));
        answer.status = text(row.new_state);
        dialogs->form_answers.push_back(answer);

        // The edit takes the answer queued above. The scripted service hands out queued answers in
        // order.
        gui->edit_operation();

        const BaseItem* edited = item(row.label);
        EXPECT_EQ(edited->actual_start_date, row.start);
        EXPECT_EQ(edited->actual_end_date, row.end);
        EXPECT_EQ(edited->cancelled, row.cancelled);
        EXPECT_EQ(gui->status_label(edited->status, edited->cancelled).toStdString(), text(row.new_state));
        EXPECT_EQ(gui->status_text(), typed("status_item_saved", "item_task"));
        EXPECT_EQ(tree_selection(), "WP1.1");
        EXPECT_EQ(board_selection(), row.label);  // the edited card stays selected
        // The undo brings back `before`, so the next row starts from the fixture dates, apart from
        // a preset, which is removed just below.
        expect_one_step_then_undo(before);
        // The preset is cleared the same way it was written, again outside the history.
        if (row.preset_start) {
            item(row.label)->actual_start_date.reset();
            gui->refresh_views();
        }
    }
}

// With actual_dates_modified set, the dates typed in the form are kept as given, even where the
// status change would stamp "now".
TEST_F(ItemCommands, EditedActualDatesOverrideTheStamping) {
    pin(11, 17);
    struct Row {
        std::string label;
        const char* new_state;
        std::string form_start, form_end;
        DateText start, end;
    };
    const Row rows[] = {
        // Done back to To Do with a new end: the item keeps both dates from the form.
        {"T1.1.3", "status_todo", "2024-03-01 08:00", "2024-03-06 12:00", "2024-03-01 08:00", "2024-03-06 12:00"},
        // To Do to In Progress with the day before as start: no "now".
        {"T1.1.1", "status_inprogress", "2024-05-01 10:00", "", "2024-05-01 10:00", DateText()},
        // Dates cleared in the form become null, also when the status would stamp them.
        {"T1.1.2", "status_done", "", "", DateText(), DateText()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // No card is selected, so the edit falls back to the focused tree node.
        focus_tree(row.label);  // the tree node is the target when no card is selected
        ItemFormValues answer = unchanged_form(*item(row.label));
        answer.status = text(row.new_state);
        answer.actual_start_date = row.form_start;
        answer.actual_end_date = row.form_end;
        // Without this flag the form's actual dates would be replaced by the stamping rules of the
        // previous test.
        answer.actual_dates_modified = true;
        dialogs->form_answers.push_back(answer);
        gui->edit_operation();
        EXPECT_EQ(item(row.label)->actual_start_date, row.start);
        EXPECT_EQ(item(row.label)->actual_end_date, row.end);
        EXPECT_EQ(tree_selection(), row.label);
    }
}

TEST_F(ItemCommands, EditPrefillsTheFormAndCancellingChangesNothing) {
    focus_tree("WP1.1");
    select_card("T1.1.3");
    const Json before = model();
    // The scripted service answers with a cancel when no form answer is queued.
    gui->edit_operation();  // no answer queued: the form is cancelled

    // The form is still requested once, even though it is then cancelled. The request records what
    // was offered.
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    const ItemFormRequest& request = dialogs->form_requests.back();
    EXPECT_EQ(request.title, typed("title_edit_item", "item_task"));
    EXPECT_TRUE(request.show_actual_dates);
    ASSERT_TRUE(request.original_actual_dates);
    EXPECT_EQ(*request.original_actual_dates, std::make_pair(std::string("2024-03-01 08:00"), std::string("2024-03-05 17:00")));
    // The fields come in a fixed order: title, status, responsible, description, then desired and
    // actual start, then desired and actual end.
    const TextPairs expected{{"title", "Done task"},
                             {"status", text("status_done")},
                             {"responsible", ""},
                             {"description", ""},
                             {"desired_start_date", ""},
                             {"actual_start_date", "2024-03-01 08:00"},
                             {"desired_end_date", ""},
                             {"actual_end_date", "2024-03-05 17:00"}};
    EXPECT_EQ(request.fields, expected);
    expect_refused(before);
    EXPECT_TRUE(dialogs->messages.empty());

    // Filled values of the To Do task, and an absent actual date given as "".
    select_card("T1.1.1");
    gui->edit_operation();
    const ItemFormRequest& second = dialogs->form_requests.back();
    // The To Do task has no actual dates, so the original pair holds two empty strings.
    EXPECT_EQ(*second.original_actual_dates, std::make_pair(std::string(), std::string()));
    const TextPairs filled{{"title", "Todo task"},
                           {"status", text("status_todo")},
                           {"responsible", "Ann"},
                           {"description", "First line\nsecond line"},
                           {"desired_start_date", "2024-05-10 09:00"},
                           {"actual_start_date", ""},
                           {"desired_end_date", "2024-05-20 17:00"},
                           {"actual_end_date", ""}};
    EXPECT_EQ(second.fields, filled);
    // A second cancelled form also adds no step and no unsaved marker.
    expect_refused(before);
}

TEST_F(ItemCommands, EditWritesTheFieldsAndKeepsAClearedDesiredDateEmpty) {
    focus_tree("T1.1.1");
    ItemFormValues answer = unchanged_form(*item("T1.1.1"));
    answer.title = "Renamed";
    answer.responsible = "Bob";
    answer.description = "Changed";
    // Clearing a desired date in the form must store it as absent; the save below checks that it
    // is written as JSON null.
    answer.desired_start_date = "";
    dialogs->form_answers.push_back(answer);
    gui->edit_operation();

    const BaseItem* edited = item("T1.1.1");
    EXPECT_EQ(edited->title, "Renamed");
    EXPECT_EQ(edited->responsible, "Bob");
    EXPECT_EQ(edited->description, "Changed");
    EXPECT_EQ(edited->desired_start_date, DateText());
    // The untouched desired end stays as it was.
    EXPECT_EQ(edited->desired_end_date, DateText("2024-05-20 17:00"));
    EXPECT_EQ(tree_selection(), "T1.1.1");
    // Tree rows show the label, a colon and the title.
    EXPECT_EQ(gui->tree()->currentIndex().data().toString(), "T1.1.1: Renamed");

    // QTemporaryDir removes its folder when it goes out of scope, so the saved file does not
    // outlast the test.
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/plan.json").toStdString();
    gui->portfolio().save_to_json(path);
    const Json saved = parse_json_text(read_file_bytes(path));
    // The saved file nests tasks under projects and work_packages, by position.
    const Json& task = saved["projects"][0]["work_packages"][0]["tasks"][0];
    EXPECT_EQ(task["title"], "Renamed");
    EXPECT_EQ(task["desired_start_date"], Json(nullptr));
}

// Saving the form unchanged still counts as an edit: one undo step and the unsaved marker.
TEST_F(ItemCommands, EditSavedUnchangedIsStillOneStep) {
    focus_tree("P2");
    const Json before = model();
    dialogs->form_answers.push_back(unchanged_form(*item("P2")));
    gui->edit_operation();
    // The form gives absent dates back as "", which stay absent.
    expect_model(before);
    EXPECT_EQ(gui->status_text(), typed("status_item_saved", "item_project"));
    expect_one_step_then_undo(before);
}

// WP1.2's status follows its only task, which is To Do. The edit changes the title, but the Done
// status is rolled back to To Do and no actual dates are stamped.
TEST_F(ItemCommands, EditingAParentToDoneIsUndoneByTheRollUp) {
    focus_tree("WP1.2");  // its only task is To Do
    ItemFormValues answer = unchanged_form(*item("WP1.2"));
    answer.title = "Build it";
    answer.status = text("status_done");
    dialogs->form_answers.push_back(answer);
    gui->edit_operation();
    const BaseItem* edited = item("WP1.2");
    EXPECT_EQ(edited->title, "Build it");
    EXPECT_EQ(edited->status, STATUS_TODO);
    EXPECT_EQ(edited->actual_start_date, DateText());
    EXPECT_EQ(edited->actual_end_date, DateText());
    EXPECT_EQ(gui->status_text(), typed("status_item_saved", "item_workpackage"));
}

TEST_F(ItemCommands, EditWithoutTargetWarnsAndOnThePortfolioDoesNothing) {
    const Json before = model();
    // With the portfolio focused, edit does nothing: no form and no warning. A missing target, by
    // contrast, warns.
    focus_tree("portfolio");
    gui->edit_operation();
    EXPECT_TRUE(dialogs->form_requests.empty());
    EXPECT_TRUE(dialogs->messages.empty());

    select_nothing();
    gui->edit_operation();
    expect_warning("warning_no_item_selected");
    EXPECT_TRUE(dialogs->form_requests.empty());
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Adding

TEST_F(ItemCommands, AddSetsTheActualDatesByTheChosenState) {
    // Each row gives the state chosen in the add form and the status, flag and dates expected on
    // the new task.
    struct Row {
        const char* state;
        int status;
        bool cancelled;
        bool started, ended;
    };
    const Row rows[] = {
        {"status_todo", STATUS_TODO, false, false, false},
        {"status_inprogress", STATUS_IN_PROGRESS, false, true, false},
        {"status_done", STATUS_DONE, false, true, true},
        {"status_cancelled", STATUS_DONE, true, true, true},
    };
    pin(12, 34);
    const DateText now = "2024-05-02 12:34";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // WP1.1 has five tasks, so the new task is T1.1.6. The undo at the end of each row removes
        // it, and the label comes free for the next row.
        focus_tree("WP1.1");
        const Json before = model();
        dialogs->form_answers.push_back(new_item_form("Fresh", row.state));
        gui->add_operation();

        const BaseItem* added = item("T1.1.6");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->kind(), NodeKind::Task);
        EXPECT_EQ(added->title, "Fresh");
        EXPECT_EQ(added->responsible, "Rita");
        EXPECT_EQ(added->description, "Notes");
        // creation_date is a plain string while DateText is optional, hence the dereference of
        // `now`.
        EXPECT_EQ(added->creation_date, *now);
        EXPECT_EQ(added->desired_start_date, DateText("2024-06-01 09:00"));
        EXPECT_EQ(added->desired_end_date, DateText());  // an empty text becomes null on creation
        EXPECT_EQ(added->status, row.status);
        EXPECT_EQ(added->cancelled, row.cancelled);
        EXPECT_EQ(added->actual_start_date, row.started ? now : DateText());
        EXPECT_EQ(added->actual_end_date, row.ended ? now : DateText());
        expect_one_step_then_undo(before);
    }
}

TEST_F(ItemCommands, AddUnderEachKindTitlesTheFormAndSelectsTheNewCard) {
    struct Row {
        std::string parent;
        const char* title_key;
        std::string new_label;
        const char* type_key;
    };
    // One row per parent kind: the portfolio gets a project, a project a work package, a work
    // package a task, and a task an activity.
    const Row rows[] = {
        {"portfolio", "add_project", "P3", "item_project"},
        {"P2", "add_workpackage", "WP2.1", "item_workpackage"},
        {"WP1.4", "add_task", "T1.4.1", "item_task"},
        {"T1.3.1", "add_activity", "A1.3.1.1", "item_activity"},
    };
    // Nothing is undone in this loop, so the undo steps add up, one per row.
    std::size_t steps = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parent);
        focus_tree(row.parent);
        dialogs->form_answers.push_back(new_item_form("New " + row.new_label, "status_todo"));
        gui->add_operation();

        // The add form has its own title per kind, shows no actual dates and is not prefilled.
        const ItemFormRequest& request = dialogs->form_requests.back();
        EXPECT_EQ(request.title, gui->get_text(row.title_key));
        EXPECT_FALSE(request.show_actual_dates);
        EXPECT_FALSE(request.original_actual_dates);
        EXPECT_TRUE(request.fields.empty());

        EXPECT_EQ(item(row.new_label)->title, "New " + row.new_label);
        EXPECT_EQ(child_titles(row.parent).back(), "New " + row.new_label);  // appended last
        // The tree focus stays on the parent, while the new item is selected as a card on the
        // board.
        EXPECT_EQ(tree_selection(), row.parent);
        EXPECT_EQ(board_selection(), row.new_label);
        EXPECT_EQ(gui->status_text(), typed("status_item_added", row.type_key));
        EXPECT_EQ(undo_steps(), ++steps);
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ItemCommands, AddWithACardSelectedCreatesASiblingOfTheCard) {
    focus_tree("WP1.1");
    // With a card selected, add creates a sibling of that card in the same holder, not a child.
    // The card's own activity list stays unchanged.
    select_card("T1.1.5");  // a task that has an activity
    dialogs->form_answers.push_back(new_item_form("Sibling", "status_inprogress"));
    gui->add_operation();
    EXPECT_EQ(dialogs->form_requests.back().title, gui->get_text("add_task"));
    EXPECT_EQ(item("T1.1.6")->title, "Sibling");
    EXPECT_EQ(child_titles("T1.1.5"), std::vector<std::string>{"Step"});
    EXPECT_EQ(tree_selection(), "WP1.1");
    EXPECT_EQ(board_selection(), "T1.1.6");
    // The new task's In Progress state places it in that column.
    EXPECT_EQ(card_place("T1.1.6: Sibling").first, STATUS_IN_PROGRESS);
}

TEST_F(ItemCommands, AddIsRefusedUnderAnActivityAndCancelledFormsChangeNothing) {
    const Json before = model();
    focus_tree("A1.1.5.1");
    // Activities take no children: the error comes before any form is opened.
    gui->add_operation();
    EXPECT_TRUE(dialogs->form_requests.empty());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "error");
    EXPECT_EQ(dialogs->messages[0].title, gui->get_text("title_error"));
    EXPECT_EQ(dialogs->messages[0].text, gui->get_text("error_cannot_add_child"));
    expect_refused(before);

    focus_tree("WP1.1");
    gui->add_operation();  // form cancelled
    // A cancelled form counts as a request but shows no message.
    EXPECT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(dialogs->messages.size(), 1u);
    expect_refused(before);

    gui->tree()->setCurrentIndex(QModelIndex());  // no focused node at all
    // With no current tree index, add gives the same error as under an activity and opens no form.
    gui->add_operation();
    EXPECT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(dialogs->messages.back().text, gui->get_text("error_cannot_add_child"));
    expect_refused(before);
}

// An undo while the form or the question is open changes the portfolio that the dialog
// showed; the answer is then dropped instead of being applied to a state that is gone.
TEST_F(ItemCommands, AnswersArrivingAfterAnUndoAreDropped) {
    focus_tree("T1.1.1");
    const Json original = model();
    // Cancelling T1.1.1 makes one history step, so there is something to undo while a dialog is
    // open.
    gui->cancel_operation();
    const Json cancelled = model();
    // This hook runs while each dialog is showing, so the undo falls between the question and its
    // answer.
    dialogs->while_asking = [this] { gui->undo(); };
    const std::function<void()> commands[] = {
        [this] {
            focus_tree("WP1.1");
            dialogs->form_answers.push_back(new_item_form("Late", "status_done"));
            gui->add_operation();
        },
        [this] {
            focus_tree("T1.1.2");
            ItemFormValues answer = unchanged_form(*item("T1.1.2"));
            answer.title = "Late";
            dialogs->form_answers.push_back(answer);
            gui->edit_operation();
        },
        [this] {
            focus_tree("T1.1.2");
            dialogs->yes_no_answers.push_back(true);
            gui->delete_operation();
        },
    };
    // In each command the undo takes back the cancel, giving `original`, and the late answer is
    // dropped. The redo then puts the cancel back, so the next command starts again with one step
    // to undo.
    for (const auto& command : commands) {
        command();
        expect_model(original);  // the undo happened, the answer did not
        EXPECT_EQ(undo_steps(), 0u);
        ASSERT_EQ(state->session.history().redo_size(), 1u);
        gui->redo();
        expect_model(cancelled);
    }
}

// ---------------------------------------------------------------------------------------
// Moving across the board

TEST_F(ItemCommands, MovingACardStampsDatesAndKeepsItSelectedWithFocus) {
    // The window must be active for keyboard focus to be checked. If activation fails, the focus
    // check is skipped and the expectation at the end records it.
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool active = QTest::qWaitForWindowActive(window.get());

    focus_tree("WP1.1");
    select_card("T1.1.1");
    struct Step {
        int direction, hour, minute;
        int column;
        DateText start, end;
    };
    // One task goes right twice and left twice, then right again. Going back from Done keeps the
    // start, going to To Do clears both dates, and the last move stamps a fresh start at 11:20.
    const Step steps[] = {
        {+1, 11, 0, STATUS_IN_PROGRESS, "2024-05-02 11:00", DateText()},
        {+1, 11, 5, STATUS_DONE, "2024-05-02 11:00", "2024-05-02 11:05"},
        {-1, 11, 10, STATUS_IN_PROGRESS, "2024-05-02 11:00", DateText()},
        {-1, 11, 15, STATUS_TODO, DateText(), DateText()},
        {+1, 11, 20, STATUS_IN_PROGRESS, "2024-05-02 11:20", DateText()},  // a new start
    };
    const char* column_keys[] = {"status_todo", "status_inprogress", "status_done"};
    // Holds the model before each move. After the first move states has 1 entry and there is 1
    // undo step, so the two sizes stay equal until a state is appended.
    std::vector<Json> states{model()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.minute);
        pin(step.hour, step.minute);
        step.direction > 0 ? gui->move_right() : gui->move_left();

        const BaseItem* moved = item("T1.1.1");
        EXPECT_EQ(moved->status, step.column);
        EXPECT_EQ(moved->actual_start_date, step.start);
        EXPECT_EQ(moved->actual_end_date, step.end);
        EXPECT_EQ(gui->status_text(),
                  gui->format_text("status_item_status_changed",
                                   {{"item_type", text("item_task")}, {"status", text(column_keys[step.column])}}));
        EXPECT_EQ(undo_steps(), states.size());
        EXPECT_EQ(tree_selection(), "WP1.1");

        // The card is selected in its new column, and that column has the keyboard focus.
        QListView* list = gui->board_list(step.column);
        const auto place = card_place("T1.1.1: Todo task");
        EXPECT_EQ(place.first, step.column);
        EXPECT_EQ(list->currentIndex().row(), place.second);
        EXPECT_EQ(selected_texts(list), std::vector<std::string>{"T1.1.1: Todo task"});
        EXPECT_EQ(board_selection(), "T1.1.1");
        if (active) {
            EXPECT_EQ(QApplication::focusWidget(), list);
        }
        states.push_back(model());
    }
    EXPECT_TRUE(active) << "the window could not be activated; focus was not checked";

    // Each undo goes back exactly one move.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        gui->undo();
        expect_model(states[i - 1]);
    }
    EXPECT_EQ(undo_steps(), 0u);
}

// Each move sets one date and leaves the other as it was, whatever it held.
TEST_F(ItemCommands, MovesTouchOnlyTheirOwnDate) {
    struct Row {
        std::string label;
        int direction;
        DateText preset_start, preset_end;
        DateText start, end;
    };
    const DateText now = "2024-05-02 11:45", old_start = "2024-02-01 08:00", old_end = "2024-02-02 08:00";
    // Each row presets both dates directly, makes one move and gives the dates expected
    // afterwards. For example, T1.1.3 moved back from Done keeps old_start and loses its end.
    const Row rows[] = {
        {"T1.1.1", +1, old_start, DateText(), now, DateText()},      // a stale start is replaced
        {"T1.1.2", +1, DateText(), DateText(), DateText(), now},     // into Done without a start
        {"T1.1.2", -1, old_start, old_end, DateText(), old_end},     // back to To Do keeps the end
        {"T1.1.3", -1, old_start, old_end, old_start, DateText()},   // back to In Progress keeps the start
    };
    pin(11, 45);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The preset goes into the model outside the history, so the undo at the end of the row
        // returns to the preset state, not to the fixture state.
        BaseItem* target = item(row.label);
        target->actual_start_date = row.preset_start;
        target->actual_end_date = row.preset_end;
        gui->refresh_views();
        focus_tree("WP1.1");
        select_card(row.label);
        row.direction > 0 ? gui->move_right() : gui->move_left();
        EXPECT_EQ(item(row.label)->actual_start_date, row.start);
        EXPECT_EQ(item(row.label)->actual_end_date, row.end);
        gui->undo();
    }
}

// A cancelled Done task moved left goes to In Progress: the flag is dropped, the end cleared, and
// the original start kept.
TEST_F(ItemCommands, MovingLeftOutOfCancelledKeepsTheStartAndDropsTheFlag) {
    focus_tree("WP1.1");
    select_card("T1.1.4");
    pin(11, 30);
    gui->move_left();
    const BaseItem* moved = item("T1.1.4");
    EXPECT_EQ(moved->status, STATUS_IN_PROGRESS);
    EXPECT_FALSE(moved->cancelled);
    EXPECT_EQ(moved->actual_start_date, DateText("2024-03-01 08:00"));
    EXPECT_EQ(moved->actual_end_date, DateText());
    EXPECT_EQ(card_place("T1.1.4: Dropped task").first, STATUS_IN_PROGRESS);
    EXPECT_EQ(board_selection(), "T1.1.4");
}

TEST_F(ItemCommands, RefusedMovesLeaveNoTrace) {
    const Json before = model();
    focus_tree("WP1.1");
    // Builds the "already in this column" text for a task in the named column.
    auto message = [&](const char* key, const char* column_key) {
        return gui->format_text(key, {{"item_type", text("item_task")}, {"status", text(column_key)}});
    };
    // A parent is refused before the edge test, in both directions.
    select_card("T1.1.5");
    // T1.1.5 would be moved by its child's status, so both directions are refused with the same
    // text, even though Left from To Do would also hit the edge.
    gui->move_left();
    EXPECT_EQ(gui->status_text(), typed("status_item_managed_by_children", "item_task"));
    select_card("T1.1.5");
    gui->move_right();
    EXPECT_EQ(gui->status_text(), typed("status_item_managed_by_children", "item_task"));

    select_card("T1.1.1");
    gui->move_left();
    EXPECT_EQ(gui->status_text(), message("status_item_already_status", "status_todo"));
    select_card("T1.1.3");
    gui->move_right();
    EXPECT_EQ(gui->status_text(), message("status_item_already_status", "status_done"));
    // The cancelled task sits in Done, so a move right is refused as already Done.
    select_card("T1.1.4");  // cancelled, in Done
    gui->move_right();
    EXPECT_EQ(gui->status_text(), message("status_item_already_status", "status_done"));
    EXPECT_TRUE(dialogs->messages.empty());
    expect_refused(before);

    // A selected tree node is no card.
    focus_tree("T1.1.1");
    // A focused tree node without a card is no target for board moves, so each direction warns.
    gui->move_right();
    expect_warning("warning_no_item_selected");
    gui->move_left();
    expect_warning("warning_no_item_selected");
    EXPECT_EQ(dialogs->messages.size(), 2u);
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Reordering

TEST_F(ItemCommands, ReorderingSwapsSiblingsAcrossColumns) {
    focus_tree("WP1.1");
    select_card("T1.1.2");  // In Progress; its previous sibling is To Do
    const Json before = model();
    gui->move_item_up();
    EXPECT_EQ(child_titles("WP1.1"),
              (std::vector<std::string>{"Doing task", "Todo task", "Done task", "Dropped task", "Parent task"}));
    EXPECT_EQ(card_place("T1.1.1: Doing task"), std::make_pair(int{STATUS_IN_PROGRESS}, 0));
    EXPECT_EQ(card_place("T1.1.2: Todo task"), std::make_pair(int{STATUS_TODO}, 0));
    // No card keeps the old pairing of label and title.
    EXPECT_EQ(card_place("T1.1.2: Doing task").first, -1);
    EXPECT_EQ(gui->status_text(), typed("status_item_moved_up", "item_task"));
    EXPECT_EQ(tree_selection(), "WP1.1");
    // The selection follows the moved item to its new label.
    EXPECT_EQ(board_selection(), "T1.1.1");  // the moved card, under its new number
    expect_one_step_then_undo(before);

    // A work package moved down takes its sub-tree with it to the new number.
    focus_tree("WP1.2");
    // Moving a focused tree node leaves the board with no selected card, hence "none" below.
    gui->move_item_down();
    EXPECT_EQ(item("WP1.3")->title, "Build");
    EXPECT_EQ(item("T1.3.1")->title, "Code");
    EXPECT_EQ(item("A1.3.1.1")->title, "Write");
    EXPECT_EQ(item("T1.2.1")->title, "Check");
    EXPECT_EQ(gui->status_text(), typed("status_item_moved_down", "item_workpackage"));
    EXPECT_EQ(tree_selection(), "WP1.3");  // the same object, now under its new number
    EXPECT_EQ(board_selection(), "none");
    expect_one_step_then_undo(before);
}

// Pressing a reorder button again moves the same item further: the moved card stays
// selected on the board, the moved node in the tree, so the parent is never moved instead.
TEST_F(ItemCommands, RepeatedReorderKeepsMovingTheSameItem) {
    focus_tree("P1");
    // The selected card is the one moved, not the focused project, so each click moves the same
    // work package again.
    select_card("WP1.3");
    gui->move_up_button()->click();
    EXPECT_EQ(board_selection(), "WP1.2");
    gui->move_up_button()->click();
    EXPECT_EQ(child_titles("portfolio"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(child_titles("P1"), (std::vector<std::string>{"Test", "Design", "Build", "Ship"}));
    EXPECT_EQ(board_selection(), "WP1.1");
    EXPECT_EQ(tree_selection(), "P1");
    gui->move_down_button()->click();
    EXPECT_EQ(child_titles("P1"), (std::vector<std::string>{"Design", "Test", "Build", "Ship"}));
    EXPECT_EQ(board_selection(), "WP1.2");
    EXPECT_EQ(undo_steps(), 3u);

    focus_tree("WP1.4");
    // Here the focused tree node is moved, and the tree focus follows it from WP1.4 to WP1.2.
    gui->move_up_button()->click();
    gui->move_up_button()->click();
    EXPECT_EQ(child_titles("P1"), (std::vector<std::string>{"Design", "Ship", "Test", "Build"}));
    EXPECT_EQ(tree_selection(), "WP1.2");
    EXPECT_EQ(board_selection(), "none");
}

TEST_F(ItemCommands, ReorderingAtTheEdgesIsRefused) {
    const Json before = model();
    focus_tree("WP1.1");
    select_card("T1.1.1");
    gui->move_item_up();
    EXPECT_EQ(gui->status_text(), typed("status_item_already_first", "item_task"));
    select_card("T1.1.5");
    gui->move_item_down();
    EXPECT_EQ(gui->status_text(), typed("status_item_already_last", "item_task"));
    focus_tree("T1.3.1");  // an only child
    gui->move_item_up();
    EXPECT_EQ(gui->status_text(), typed("status_item_already_first", "item_task"));
    gui->move_item_down();
    EXPECT_EQ(gui->status_text(), typed("status_item_already_last", "item_task"));
    // With the portfolio focused, reorder does nothing at all, not even a status text, so the
    // marker stays.
    focus_tree("portfolio");
    gui->update_status("marker");
    gui->move_item_up();
    gui->move_item_down();
    EXPECT_EQ(gui->status_text(), "marker");
    EXPECT_TRUE(dialogs->messages.empty());
    select_nothing();
    gui->move_item_down();
    expect_warning("warning_no_item_selected");
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Cancelling

TEST_F(ItemCommands, CancelKeepsTheDatesAndTheSelection) {
    focus_tree("WP1.1");
    select_card("T1.1.2");
    const Json before = model();
    // Cancelling moves the task to Done with the flag set. It keeps its start, stamps no end, and
    // clears the card selection.
    gui->cancel_operation();
    const BaseItem* cancelled = item("T1.1.2");
    EXPECT_EQ(cancelled->status, STATUS_DONE);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(cancelled->actual_start_date, DateText("2024-04-01 09:00"));
    EXPECT_EQ(cancelled->actual_end_date, DateText());
    EXPECT_EQ(card_place(QString::fromUtf8("\u274CT1.1.2: Doing task")).first, STATUS_DONE);
    EXPECT_EQ(gui->status_text(), typed("status_item_cancelled", "item_task"));
    EXPECT_EQ(tree_selection(), "WP1.1");
    EXPECT_EQ(board_selection(), "none");
    expect_one_step_then_undo(before);

    // Through the tree node, from To Do: no dates; and an already cancelled item is one step too.
    focus_tree("T1.1.1");
    gui->cancel_operation();
    EXPECT_TRUE(item("T1.1.1")->cancelled);
    EXPECT_EQ(item("T1.1.1")->actual_start_date, DateText());
    EXPECT_EQ(item("T1.1.1")->actual_end_date, DateText());
    EXPECT_EQ(tree_selection(), "T1.1.1");
    // Cancelling an item that is already cancelled leaves the model equal but still adds a step.
    // The helper is given 1 for the earlier cancel.
    const Json once = model();
    gui->cancel_operation();
    expect_model(once);
    expect_one_step_then_undo(once, 1);
}

TEST_F(ItemCommands, CancelIsRefusedForParentsAndIgnoredForThePortfolio) {
    const Json before = model();
    focus_tree("T1.1.5");
    gui->cancel_operation();
    EXPECT_EQ(gui->status_text(), typed("status_item_managed_by_children", "item_task"));
    focus_tree("portfolio");
    gui->update_status("marker");
    gui->cancel_operation();
    EXPECT_EQ(gui->status_text(), "marker");
    EXPECT_TRUE(dialogs->messages.empty());
    select_nothing();
    gui->cancel_operation();
    expect_warning("warning_no_item_selected");
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Copying

TEST_F(ItemCommands, CopyingAProjectAppendsAResetCopyAndSelectsIt) {
    // The copy's creation date must be this pinned time.
    pin(14, 2);
    focus_tree("portfolio");
    select_card("P1");
    const Json before = model();
    gui->copy_operation();

    BaseItem* copy = item("P3");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind(), NodeKind::Project);
    // The copy gets the translated suffix in parentheses, while the source keeps its title.
    EXPECT_EQ(copy->title, "Alpha (" + text("copy_title_suffix") + ")");
    EXPECT_EQ(item("P1")->title, "Alpha");
    EXPECT_EQ(child_titles("P3"), child_titles("P1"));
    int copied = 0;
    // Walks the copy recursively: every copied item is reset to To Do, not cancelled, without
    // actual dates, and created now.
    std::function<void(const BaseItem&)> check = [&](const BaseItem& copied_item) {
        ++copied;
        SCOPED_TRACE(copied_item.title);
        EXPECT_EQ(copied_item.status, STATUS_TODO);
        EXPECT_FALSE(copied_item.cancelled);
        EXPECT_EQ(copied_item.actual_start_date, DateText());
        EXPECT_EQ(copied_item.actual_end_date, DateText());
        EXPECT_EQ(copied_item.creation_date, "2024-05-02 14:02");
        if (const ItemList* children = copied_item.child_list()) {
            for (const ItemPtr& child : *children) check(*child);
        }
    };
    check(*copy);
    // The project, its four work packages, seven tasks (five, one, one and none) and two
    // activities make 14 copied items.
    EXPECT_EQ(copied, 1 + 4 + 7 + 2);
    EXPECT_EQ(item("T1.1.2")->status, STATUS_IN_PROGRESS);  // the source is untouched
    EXPECT_EQ(gui->status_text(), typed("status_item_copied", "item_project"));
    EXPECT_EQ(tree_selection(), "P3");
    EXPECT_EQ(board_selection(), "none");
    // The copy is focused in the tree, so the board shows its work packages, all reset to To Do.
    EXPECT_EQ(card_place("WP3.1: Design").first, STATUS_TODO);  // the board shows the copy's children
    expect_one_step_then_undo(before);

    // A copy goes to the end of the list, not next to its source.
    focus_tree("T1.1.3");
    gui->copy_operation();
    // The copied task is appended as T1.1.6, and the tasks after its source keep their labels.
    EXPECT_EQ(item("T1.1.6")->title, "Done task (" + text("copy_title_suffix") + ")");
    EXPECT_EQ(item("T1.1.4")->title, "Dropped task");
    EXPECT_EQ(tree_selection(), "T1.1.6");
}

TEST_F(ItemCommands, CopyWithoutAnItemWarns) {
    const Json before = model();
    // Unlike edit and details, copy warns when the portfolio is focused, with its own warning
    // text.
    focus_tree("portfolio");
    gui->copy_operation();
    expect_warning("warning_select_copy_item");
    select_nothing();
    gui->copy_operation();
    expect_warning("warning_select_copy_item");
    EXPECT_EQ(dialogs->messages.size(), 2u);
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Deleting

TEST_F(ItemCommands, DeletingAWorkPackageRenumbersTheLaterOnes) {
    focus_tree("WP1.2");
    const Json before = model();
    dialogs->yes_no_answers.push_back(true);
    gui->delete_operation();

    // The only message is the confirmation question, with the title of the item to be deleted.
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "question");
    EXPECT_EQ(dialogs->messages[0].title, gui->get_text("title_confirm_delete"));
    EXPECT_EQ(dialogs->messages[0].text, gui->format_text("confirm_delete", {{"title", "Build"}}));
    EXPECT_EQ(child_titles("P1"), (std::vector<std::string>{"Design", "Test", "Ship"}));
    // Test moves up to WP1.2, so its task is now T1.2.1.
    EXPECT_EQ(item("T1.2.1")->title, "Check");
    for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
        EXPECT_NE(entry.item->title, "Code");
        EXPECT_NE(entry.item->title, "Write");
    }
    EXPECT_EQ(gui->status_text(), typed("status_item_deleted", "item_workpackage"));
    // The deleted node had the focus: its parent takes it, and the board shows the parent's
    // remaining children.
    EXPECT_EQ(tree_selection(), "P1");
    EXPECT_EQ(board_selection(), "none");
    // The board shows P1's remaining children: Design at In Progress through its task, Test at To
    // Do.
    EXPECT_EQ(card_place("WP1.1: Design").first, STATUS_IN_PROGRESS);
    EXPECT_EQ(card_place("WP1.2: Test").first, STATUS_TODO);
    expect_one_step_then_undo(before);
}

TEST_F(ItemCommands, DeletingACardKeepsTheTreeSelection) {
    focus_tree("WP1.1");
    select_card("T1.1.2");
    dialogs->yes_no_answers.push_back(true);
    gui->delete_operation();
    EXPECT_EQ(child_titles("WP1.1"), (std::vector<std::string>{"Todo task", "Done task", "Dropped task", "Parent task"}));
    EXPECT_EQ(tree_selection(), "WP1.1");
    EXPECT_EQ(board_selection(), "none");
    // Deleting a card keeps the tree focus. The later tasks renumber, so Parent task is now
    // T1.1.4.
    EXPECT_EQ(card_place("T1.1.4: Parent task").first, STATUS_TODO);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(ItemCommands, DeleteQuestionShortensALongTitle) {
    // The title is set directly and the views refreshed, so the question shows the long title.
    item("WP1.4")->title = std::string(5000, 'x');
    gui->refresh_views();
    focus_tree("WP1.4");
    // No answer is queued, but the question is still asked. Its text holds the first 200
    // characters of the title followed by an ellipsis.
    gui->delete_operation();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text,
              gui->format_text("confirm_delete", {{"title", std::string(200, 'x') + "\u2026"}}));
}

TEST_F(ItemCommands, DeleteAnsweredNoOrWithoutTargetChangesNothing) {
    const Json before = model();
    focus_tree("P1");
    dialogs->yes_no_answers.push_back(false);
    // A "no" answer leaves the model and the tree focus as they were.
    gui->delete_operation();
    EXPECT_EQ(dialogs->messages.back().kind, "question");
    EXPECT_EQ(tree_selection(), "P1");
    expect_refused(before);

    focus_tree("portfolio");
    gui->delete_operation();
    // With the portfolio focused, delete asks nothing, so the count stays at the single earlier
    // question.
    EXPECT_EQ(dialogs->messages.size(), 1u);  // not even a question

    select_nothing();
    gui->delete_operation();
    expect_warning("warning_no_item_selected");
    expect_refused(before);
}

// ---------------------------------------------------------------------------------------
// Details

TEST_F(ItemCommands, ShowDetailsListsTheNineValuesInOrder) {
    focus_tree("WP1.1");
    select_card("T1.1.4");
    gui->show_details();
    ASSERT_EQ(dialogs->details_requests.size(), 1u);
    EXPECT_EQ(dialogs->details_requests[0].title, gui->get_text("details_task"));
    // Nine label and value pairs in a fixed order. A cancelled item shows the cancelled label, and
    // absent dates show as "".
    const TextPairs expected{{"Title", "Dropped task"},
                             {"Status", text("status_cancelled")},
                             {"Responsible", ""},
                             {"Description", ""},
                             {"Creation Date", kCreated},
                             {"Desired Start Date", ""},
                             {"Actual Start Date", "2024-03-01 08:00"},
                             {"Desired End Date", ""},
                             {"Actual End Date", "2024-03-05 17:00"}};
    EXPECT_EQ(dialogs->details_requests[0].values, expected);

    // Each kind has its own details title. The first value is always the title.
    const std::pair<std::string, const char*> kinds[] = {
        {"P1", "details_project"}, {"WP1.1", "details_workpackage"}, {"A1.1.5.1", "details_activity"}};
    for (const auto& [label, key] : kinds) {
        focus_tree(label);
        gui->show_details();
        EXPECT_EQ(dialogs->details_requests.back().title, gui->get_text(key));
        EXPECT_EQ(dialogs->details_requests.back().values[0].second, item(label)->title);
    }
    focus_tree("T1.1.1");
    gui->show_details();
    // By index: 1 is the status, 2 the responsible person, 3 the description, 5 the desired start
    // and 7 the desired end.
    const TextPairs& values = dialogs->details_requests.back().values;
    EXPECT_EQ(values[1].second, text("status_todo"));
    EXPECT_EQ(values[2].second, "Ann");
    EXPECT_EQ(values[3].second, "First line\nsecond line");
    EXPECT_EQ(values[5].second, "2024-05-10 09:00");
    EXPECT_EQ(values[7].second, "2024-05-20 17:00");
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(ItemCommands, ShowDetailsOfThePortfolioOrOfNothing) {
    focus_tree("portfolio");
    // The portfolio has no details and gets no warning. Only a missing target warns.
    gui->show_details();
    EXPECT_TRUE(dialogs->details_requests.empty());
    EXPECT_TRUE(dialogs->messages.empty());
    select_nothing();
    gui->show_details();
    EXPECT_TRUE(dialogs->details_requests.empty());
    expect_warning("warning_no_item_selected");
}

TEST_F(ItemCommands, DoubleClickInAColumnShowsDetailsOnce) {
    focus_tree("WP1.1");
    QListView* done = gui->board_list(STATUS_DONE);
    // On a card: the card's item, one window.
    select_card("T1.1.3");
    // Row 0 of the Done column holds Done task, the card selected just above.
    const QRect card = done->visualRect(done->model()->index(0, 0));
    QTest::mouseDClick(done->viewport(), Qt::LeftButton, {}, card.center());
    ASSERT_EQ(dialogs->details_requests.size(), 1u);
    EXPECT_EQ(dialogs->details_requests[0].values[0].second, "Done task");

    // Below the cards of an empty selection: the focused tree node's item.
    gui->clear_card_selection();
    QListView* todo = gui->board_list(STATUS_TODO);
    // The point is five pixels above the bottom edge of the To Do viewport, away from its cards.
    QTest::mouseDClick(todo->viewport(), Qt::LeftButton, {}, QPoint(10, todo->viewport()->height() - 5));
    ASSERT_EQ(dialogs->details_requests.size(), 2u);
    EXPECT_EQ(dialogs->details_requests[1].values[0].second, "Design");
}
