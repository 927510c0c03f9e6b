// Change tracking, the undo history and the recovery writes of the main window.
#include <QListView>
#include <QTest>
#include <filesystem>
#include <functional>

#include "board_commands.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "structure.hpp"
#include "tree_view.hpp"

// Inside the namespace, so that the fixture's name comes before the session's History.
namespace tallyloom::testing {
namespace {

namespace fs = std::filesystem;

// P1 Alpha > WP1.1 Build > T1.1.1 Code (In Progress); P2 Beta
class History : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio", "/data/plan.json");
        auto* alpha = append<Project>(portfolio->projects, "Alpha");
        auto* build = append<WorkPackage>(alpha->work_packages, "Build");
        append<Task>(build->tasks, "Code", STATUS_IN_PROGRESS);
        append<Project>(portfolio->projects, "Beta");
        return portfolio;
    }

    // One command, run on the session and shown as the window shows what a command reports.
    void run(const CommandResult& result) {
        ASSERT_TRUE(result.done()) << result.message.key << " " << result.problem;
        gui->present(result);
    }
    Session& session() const { return gui->session(); }
    const tallyloom::History& history() const { return gui->session().history(); }
    // What the item form gives back for `item` unchanged, apart from what a test sets.
    static ItemInput input_of(const BaseItem& item) {
        ItemInput input;
        input.title = item.title;
        input.status = item.status;
        input.cancelled = item.cancelled;
        input.responsible = item.responsible;
        input.description = item.description;
        input.desired_start_date = item.desired_start_date.value_or("");
        input.desired_end_date = item.desired_end_date.value_or("");
        return input;
    }
    void retitle(const BaseItem& item, const std::string& title) {
        ItemInput input = input_of(item);
        input.title = title;
        run(edit_item(session(), item.id(), input));
    }
    void retitle_first_project(const std::string& title) { retitle(*gui->portfolio().projects.front(), title); }
    std::string first_project_title() const { return gui->portfolio().projects.front()->title; }
    QString text(const char* key) const { return gui->get_text(key); }
    // Recovery writes run on their own thread: what was handed over is waited for first.
    bool recovery_exists() const {
        gui->wait_for_recovery_writes();
        return fs::exists(gui->recovery_store().path);
    }
    Json recovery_file() const {
        gui->wait_for_recovery_writes();
        return parse_json_text(read_file_bytes(gui->recovery_store().path.string()));
    }
};

TEST_F(History, HundredOneChangesAllowHundredUndos) {
    for (int i = 1; i <= 101; ++i) retitle_first_project("Step " + std::to_string(i));
    EXPECT_EQ(history().undo_size(), 100u);
    for (int i = 1; i <= 100; ++i) {
        gui->undo();
        ASSERT_EQ(gui->status_text(), text("status_undo_completed")) << i;
        ASSERT_LE(history().undo_size() + history().redo_size(), 100u);
    }
    // The state before the first change is gone: the oldest reachable one is after it.
    EXPECT_EQ(first_project_title(), "Step 1");
    gui->undo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_undo"));
    EXPECT_EQ(first_project_title(), "Step 1");
    EXPECT_EQ(history().redo_size(), 100u);
}

TEST_F(History, NewChangeAfterUndoEmptiesRedo) {
    retitle_first_project("First");
    retitle_first_project("Second");
    gui->undo();
    EXPECT_EQ(history().redo_size(), 1u);
    retitle_first_project("Other");
    EXPECT_TRUE(!history().can_redo());
    gui->redo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_redo"));
    EXPECT_EQ(first_project_title(), "Other");
}

TEST_F(History, SavingEmptiesTheHistory) {
    retitle_first_project("Changed");
    gui->mark_portfolio_saved();
    EXPECT_TRUE(!history().can_undo());
    gui->undo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_undo"));
    EXPECT_EQ(first_project_title(), "Changed");
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio");
}

TEST_F(History, ThreeUndosAndThreeRedosGiveTheSameState) {
    gui->mark_portfolio_saved();
    run(rename_portfolio(session(), "Renamed"));
    run(delete_item(session(), gui->portfolio().projects.back()->id()));
    const BaseItem& code = *gui->portfolio().projects.front()->child_list()->front()->child_list()->front();
    run(add_item(session(), code.id(), ItemInput{.title = "New", .status = STATUS_DONE}));
    const Json before = gui->portfolio().to_dict();
    const QString title = window->windowTitle();
    EXPECT_EQ(title, "Tallyloom - Renamed *");

    for (int i = 0; i < 3; ++i) gui->undo();
    EXPECT_EQ(gui->portfolio().name, "My Portfolio");
    EXPECT_EQ(gui->portfolio().projects.size(), 2u);
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio");
    for (int i = 0; i < 3; ++i) gui->redo();
    EXPECT_EQ(gui->portfolio().to_dict(), before);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(gui->portfolio().save_location, std::optional<std::string>("/data/plan.json"));
    EXPECT_EQ(history().undo_size(), 3u);
    EXPECT_FALSE(history().can_redo());
}

// Undo and redo change only what the step changed: the other objects stay, and the tree
// shows exactly the live items, each on its own row, with their holders.
TEST_F(History, UndoKeepsTheUnchangedObjectsAndTheTreeLinksStayExact) {
    BaseItem* alpha = gui->portfolio().projects.front().get();
    BaseItem* beta = gui->portfolio().projects.back().get();
    retitle(*alpha->child_list()->front(), "Built");
    run(move_among_siblings(session(), beta->id(), -1));
    run(delete_item(session(), alpha->child_list()->front()->id()));  // Alpha's only child
    auto check_links = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::vector<HierarchyEntry> entries = walk_portfolio(gui->portfolio());
        const TreeRowsModel& rows = gui->tree_rows();
        ASSERT_EQ(Structure::size(gui->portfolio()), entries.size());
        ASSERT_EQ(rows.rowCount(), static_cast<int>(entries.size()) + 1);
        std::vector<std::string> shown{gui->portfolio().name};
        for (const HierarchyEntry& entry : entries) {
            EXPECT_EQ(entry.item->parent(), entry.parent) << entry.label;
            EXPECT_EQ(session().find_item(entry.item->id()), entry.item) << entry.label;
            const int row = rows.row_of(entry.item);
            ASSERT_GT(row, 0) << entry.label;
            EXPECT_EQ(rows.node_at(row), entry.item) << entry.label;
            shown.push_back(entry.display_text());
        }
        EXPECT_EQ(tree_texts(*gui), shown);
        EXPECT_EQ(rows.node_at(0), &gui->portfolio());
    };
    for (int i = 0; i < 3; ++i) {
        gui->undo();
        check_links("undo");
    }
    EXPECT_EQ(gui->portfolio().projects.back().get(), beta);  // never changed: the same object
    EXPECT_EQ(gui->portfolio().projects.front()->child_list()->front()->title, "Build");
    for (int i = 0; i < 3; ++i) {
        gui->redo();
        check_links("redo");
    }
    EXPECT_EQ(gui->portfolio().projects.front().get(), beta);
    EXPECT_TRUE(gui->portfolio().projects.back()->child_list()->empty());
}

TEST_F(History, UndoBringsBackTheUnsavedMarkerExactlyAsItWas) {
    gui->mark_portfolio_saved();
    ASSERT_TRUE(recovery_exists());
    retitle_first_project("Changed");
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio *");

    gui->undo();
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio");
    EXPECT_FALSE(session().dirty());
    EXPECT_EQ(first_project_title(), "Alpha");
    // The undo asks for a recovery write of its own, with the restored flag.
    fs::remove(gui->recovery_store().path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recovery_exists(); }, 2000));
    EXPECT_EQ(recovery_file()["dirty"], false);
    EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Alpha");

    gui->redo();
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio *");
    EXPECT_TRUE(session().dirty());
    EXPECT_EQ(first_project_title(), "Changed");
}

// The user keeps their place: undo and redo show the card of the item they changed
// (its holder focused in the tree), or, when that item is gone, its nearest ancestor.
TEST_F(History, UndoSelectsTheChangedItemsCard) {
    BaseItem* alpha = gui->portfolio().projects.front().get();
    gui->select_tree_object(alpha);
    gui->select_kanban_object(alpha->child_list()->front().get());
    retitle_first_project("Changed");
    gui->undo();
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    const auto selection = gui->get_selected_kanban_selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->item, alpha);
    EXPECT_EQ(selection->column, 1);
    EXPECT_EQ(selected_texts(gui->board_list(1)), std::vector<std::string>({"P1: Alpha"}));
    EXPECT_EQ(column_texts(gui->board_list(1)), std::vector<std::string>({"P1: Alpha"}));
    EXPECT_EQ(column_texts(gui->board_list(0)), std::vector<std::string>({"P2: Beta"}));
    // Every row of the tree shows a node of the restored portfolio.
    for (int row = 0; row < gui->tree_rows().rowCount(); ++row) {
        const Node* node = gui->tree_rows().node_at(row);
        EXPECT_TRUE(node == &gui->portfolio() || session().find_item(static_cast<const BaseItem*>(node)->id()) == node);
    }
}

TEST_F(History, UndoAndRedoRevealTheChangedItemOrItsNearestAncestor) {
    BaseItem* alpha = gui->portfolio().projects.front().get();
    BaseItem* build = alpha->child_list()->front().get();
    BaseItem* code = build->child_list()->front().get();
    retitle(*code, "Coding");
    run(add_item(session(), code->id(), ItemInput{.title = "Review"}));
    const ItemId review = code->child_list()->front()->id();
    // The user looks elsewhere, with the changed branch closed.
    gui->select_tree_object(gui->portfolio().projects.back().get());
    gui->tree_rows().set_open(alpha, false, true);
    ASSERT_EQ(gui->tree_rows().row_of(code), -1);

    gui->undo();  // the added activity is gone: its task is shown
    EXPECT_EQ(focused_object(*gui), build);
    EXPECT_EQ(gui->selected_card(), code);
    EXPECT_GT(gui->tree_rows().row_of(code), 0);
    gui->undo();
    EXPECT_EQ(focused_object(*gui), build);
    EXPECT_EQ(gui->selected_card(), code);
    EXPECT_EQ(selected_texts(gui->board_list(1)), std::vector<std::string>({"T1.1.1: Code"}));

    gui->select_tree_object(&gui->portfolio());
    gui->tree_rows().set_open(alpha, false, true);
    gui->redo();
    EXPECT_EQ(focused_object(*gui), build);
    EXPECT_EQ(gui->selected_card(), code);
    gui->redo();
    EXPECT_EQ(focused_object(*gui), code);
    ASSERT_NE(gui->selected_card(), nullptr);
    EXPECT_EQ(gui->selected_card()->id(), review);
    EXPECT_EQ(gui->tree()->currentIndex().row(), gui->tree_rows().row_of(code));
}

// ---- recovery writes -------------------------------------------------------------------

TEST_F(History, BurstOfChangesGivesOneRecoveryWrite) {
    for (int i = 1; i <= 5; ++i) {
        if (i > 1) QTest::qWait(300);
        retitle_first_project("Burst " + std::to_string(i));
        ASSERT_FALSE(recovery_exists()) << "written before change " << i;
    }
    QTest::qWait(450);
    EXPECT_FALSE(recovery_exists()) << "written before 750 ms after the last change";
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_exists(); }, 1500));
    const Json file = recovery_file();
    EXPECT_EQ(file["dirty"], true);
    EXPECT_EQ(file["original_path"], "/data/plan.json");
    EXPECT_EQ(file["portfolio"]["projects"][0]["title"], "Burst 5");
    // Nothing else is pending.
    fs::remove(gui->recovery_store().path);
    QTest::qWait(900);
    EXPECT_FALSE(recovery_exists());
}

TEST_F(History, ImmediateWritesCancelThePendingOne) {
    retitle_first_project("Changed");
    gui->save_recovery_now();
    ASSERT_TRUE(recovery_exists());
    EXPECT_EQ(recovery_file()["dirty"], true);
    fs::remove(gui->recovery_store().path);

    // A save shortly after a change writes the clean state at once, and no dirty write follows.
    retitle_first_project("Again");
    gui->mark_portfolio_saved();
    ASSERT_TRUE(recovery_exists());
    EXPECT_EQ(recovery_file()["dirty"], false);
    QTest::qWait(900);
    EXPECT_EQ(recovery_file()["dirty"], false);
    EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Again");
}

TEST_F(History, FailedRecoveryWritePrintsOneLineAndTheSessionGoesOn) {
    fs::create_directories(gui->recovery_store().path);  // a folder where the file should be
    ::testing::internal::CaptureStdout();
    retitle_first_project("Changed");
    gui->save_recovery_now();
    gui->wait_for_recovery_writes();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Could not save portfolio recovery data: ";
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    EXPECT_GT(out.size(), prefix.size() + 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio *");
    EXPECT_TRUE(session().dirty());

    // The timed write fails the same way, quietly apart from its line.
    ::testing::internal::CaptureStdout();
    retitle_first_project("Again");
    QTest::qWait(900);
    gui->wait_for_recovery_writes();
    const std::string timed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(timed.rfind(prefix, 0), 0u) << timed;
    EXPECT_EQ(std::count(timed.begin(), timed.end(), '\n'), 1) << timed;

    gui->undo();
    EXPECT_EQ(first_project_title(), "Changed");
    fs::remove_all(gui->recovery_store().path);
    gui->save_recovery_now();
    gui->wait_for_recovery_writes();
    ASSERT_TRUE(fs::is_regular_file(gui->recovery_store().path));
    EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Changed");
}

}  // namespace
}  // namespace tallyloom::testing
