// Change tracking, the undo history and the recovery writes of the main window.
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "gui_fixture.hpp"
#include "kanban_builders.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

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

    // One command's worth of change, made the way the commands make it.
    void change(const std::function<void(Portfolio&)>& edit) {
        gui->record_undo_state();
        edit(gui->portfolio());
        gui->refresh_views();
        gui->mark_portfolio_changed();
    }
    void retitle_first_project(const std::string& title) {
        change([&](Portfolio& p) { p.projects.front()->title = title; });
    }
    std::string first_project_title() const { return gui->portfolio().projects.front()->title; }
    QString text(const char* key) const { return gui->get_text(key); }
    // Recovery writes run on their own thread: what was handed over is waited for first.
    bool recovery_exists() const {
        gui->wait_for_recovery_writes();
        return fs::exists(gui->recovery_store->path);
    }
    Json recovery_file() const {
        gui->wait_for_recovery_writes();
        return parse_json_text(read_file_bytes(gui->recovery_store->path.string()));
    }
};

TEST_F(History, HundredOneChangesAllowHundredUndos) {
    for (int i = 1; i <= 101; ++i) retitle_first_project("Step " + std::to_string(i));
    EXPECT_EQ(state->undo_stack.size(), 100u);
    for (int i = 1; i <= 100; ++i) {
        gui->undo();
        ASSERT_EQ(gui->status_text(), text("status_undo_completed")) << i;
        ASSERT_LE(state->undo_stack.size() + state->redo_stack.size(), 100u);
    }
    // The state before the first change is gone: the oldest reachable one is after it.
    EXPECT_EQ(first_project_title(), "Step 1");
    gui->undo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_undo"));
    EXPECT_EQ(first_project_title(), "Step 1");
    EXPECT_EQ(state->redo_stack.size(), 100u);
}

TEST_F(History, NewChangeAfterUndoEmptiesRedo) {
    retitle_first_project("First");
    retitle_first_project("Second");
    gui->undo();
    EXPECT_EQ(state->redo_stack.size(), 1u);
    retitle_first_project("Other");
    EXPECT_TRUE(state->redo_stack.empty());
    gui->redo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_redo"));
    EXPECT_EQ(first_project_title(), "Other");
}

TEST_F(History, SavingEmptiesTheHistory) {
    retitle_first_project("Changed");
    gui->mark_portfolio_saved();
    EXPECT_TRUE(state->undo_stack.empty());
    gui->undo();
    EXPECT_EQ(gui->status_text(), text("status_nothing_to_undo"));
    EXPECT_EQ(first_project_title(), "Changed");
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio");
}

TEST_F(History, ThreeUndosAndThreeRedosGiveTheSameState) {
    gui->mark_portfolio_saved();
    change([](Portfolio& p) { p.name = "Renamed"; });
    change([](Portfolio& p) { p.projects.pop_back(); });
    change([](Portfolio& p) {
        BaseItem& build = *p.projects.front()->child_list()->front();
        BaseItem& code = *build.child_list()->front();
        append<Activity>(*code.child_list(), "New", STATUS_DONE);
    });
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
    EXPECT_EQ(state->undo_stack.size(), 3u);
    EXPECT_TRUE(state->redo_stack.empty());
}

// Undo and redo rebuild only the changed part: the other objects stay, and the tree's
// look-ups, kept across the step, name exactly the live items and their parents.
TEST_F(History, UndoKeepsTheUnchangedObjectsAndTheTreeLinksStayExact) {
    BaseItem* beta = gui->portfolio().projects.back().get();
    change([](Portfolio& p) { p.projects.front()->child_list()->front()->title = "Built"; });
    change([](Portfolio& p) { std::swap(p.projects.front(), p.projects.back()); });
    change([](Portfolio& p) { p.projects.back()->child_list()->clear(); });  // Alpha's
    auto check_links = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::vector<HierarchyEntry> entries = walk_portfolio(gui->portfolio());
        ASSERT_EQ(gui->child_to_parent.size(), entries.size());
        ASSERT_EQ(gui->tree_item_to_object.size(), entries.size() + 1);
        for (const HierarchyEntry& entry : entries) {
            EXPECT_EQ(gui->child_to_parent.at(entry.item), entry.parent) << entry.label;
            const QTreeWidgetItem* node = gui->tree_node_for_object(entry.item);
            ASSERT_NE(node, nullptr) << entry.label;
            EXPECT_EQ(gui->tree_object(node), entry.item) << entry.label;
            EXPECT_EQ(node->text(0).toStdString(), entry.display_text());
        }
        EXPECT_EQ(gui->tree_object(gui->tree->topLevelItem(0)), &gui->portfolio());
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
    EXPECT_FALSE(state->portfolio_dirty);
    EXPECT_EQ(first_project_title(), "Alpha");
    // The undo asks for a recovery write of its own, with the restored flag.
    fs::remove(gui->recovery_store->path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recovery_exists(); }, 2000));
    EXPECT_EQ(recovery_file()["dirty"], false);
    EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Alpha");

    gui->redo();
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio *");
    EXPECT_TRUE(state->portfolio_dirty);
    EXPECT_EQ(first_project_title(), "Changed");
}

TEST_F(History, UndoFocusesThePortfolioNodeWithNoCardSelected) {
    gui->tree->setCurrentItem(gui->tree_node_for_object(gui->portfolio().projects.front().get()));
    gui->todo_list->setCurrentRow(0);
    retitle_first_project("Changed");
    gui->undo();
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_FALSE(gui->get_selected_kanban_selection().has_value());
    EXPECT_EQ(column_texts(gui->inprogress_list), std::vector<std::string>({"P1: Alpha"}));
    EXPECT_EQ(column_texts(gui->todo_list), std::vector<std::string>({"P2: Beta"}));
    // Every table entry points into the restored portfolio.
    for (const auto& [id, object] : gui->tree_item_to_object) {
        EXPECT_TRUE(object == &gui->portfolio() || gui->child_to_parent.count(static_cast<BaseItem*>(object)));
    }
}

TEST_F(History, SnapshotThatFailsTheChecksLeavesEverythingConsistent) {
    retitle_first_project("Changed");
    Portfolio broken("Broken");
    append<Project>(broken.projects, "");  // an empty title does not pass the checks
    state->undo_stack.push_back(HistorySnapshot{broken.to_dict(), std::nullopt, false, false});
    const Portfolio* current = &gui->portfolio();
    const QString title = window->windowTitle();

    gui->undo();
    EXPECT_EQ(&gui->portfolio(), current);
    EXPECT_EQ(first_project_title(), "Changed");
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(state->portfolio_dirty);
    ASSERT_EQ(state->undo_stack.size(), 2u);
    EXPECT_EQ(state->undo_stack.back().portfolio_data["name"], "Broken");
    EXPECT_TRUE(state->redo_stack.empty());
    // The ribbon says which item broke which rule.
    EXPECT_EQ(gui->status_text(), text("status_history_step_unavailable") + " An item has an empty title");
    // The tree still shows the current portfolio and its look-ups are intact.
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_EQ(gui->tree->topLevelItem(0)->child(0)->text(0), "P1: Changed");
    EXPECT_TRUE(dialogs->messages.empty());

    // The same on the redo side.
    state->undo_stack.pop_back();
    gui->undo();
    ASSERT_EQ(first_project_title(), "Alpha");
    state->redo_stack.push_back(HistorySnapshot{broken.to_dict(), std::nullopt, true, false});
    gui->redo();
    EXPECT_EQ(first_project_title(), "Alpha");
    EXPECT_EQ(state->redo_stack.size(), 2u);
    EXPECT_EQ(state->undo_stack.size(), 0u);
    EXPECT_EQ(gui->status_text(), text("status_history_step_unavailable") + " An item has an empty title");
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
    fs::remove(gui->recovery_store->path);
    QTest::qWait(900);
    EXPECT_FALSE(recovery_exists());
}

TEST_F(History, ImmediateWritesCancelThePendingOne) {
    retitle_first_project("Changed");
    gui->save_recovery_now();
    ASSERT_TRUE(recovery_exists());
    EXPECT_EQ(recovery_file()["dirty"], true);
    fs::remove(gui->recovery_store->path);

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
    fs::create_directories(gui->recovery_store->path);  // a folder where the file should be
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
    EXPECT_TRUE(state->portfolio_dirty);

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
    fs::remove_all(gui->recovery_store->path);
    gui->save_recovery_now();
    gui->wait_for_recovery_writes();
    ASSERT_TRUE(fs::is_regular_file(gui->recovery_store->path));
    EXPECT_EQ(recovery_file()["portfolio"]["projects"][0]["title"], "Changed");
}

}  // namespace
