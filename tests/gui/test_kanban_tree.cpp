// The hierarchy tree of the main window: rebuilds from the model, open and closed
// branches, the focused node over a rebuild, the column width, the view after an add, the
// look-ups and the context menu.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "gui_fixture.hpp"
#include "kanban_builders.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

int column_width(const KanbanGUI& gui) { return gui.tree->header()->sectionSize(0); }

TEST_F(GuiFixture, PortfolioWithoutProjectsIsOneOpenNodeWithoutIcon) {
    ASSERT_EQ(gui->tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = gui->tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "My Portfolio");
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(root->icon(0).isNull());
    EXPECT_EQ(gui->tree->currentItem(), root);
    EXPECT_TRUE(root->isSelected());
    EXPECT_EQ(gui->tree_item_to_object.size(), 1u);
    EXPECT_TRUE(gui->child_to_parent.empty());

    const int content = QFontMetrics(QApplication::font()).horizontalAdvance("My Portfolio") + 40;
    EXPECT_EQ(gui->tree_content_width, content);
    // max(content, viewport - 4, 100)
    for (const int viewport : {10, content, content + 4, content + 5, 500}) {
        gui->update_tree_column_width(viewport);
        EXPECT_EQ(column_width(*gui), std::max({content, viewport - 4, 100})) << viewport;
    }
}

// A tree at font size 14, set in the settings file before the window is built.
class LargeFontTree : public GuiFixture {
protected:
    void prepare_user_folder() override { SettingsStore(APP_SLUG).save(UserSettings{"en", 14}); }
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("Plan");
        auto* project = append<Project>(portfolio->projects, "Short");
        auto* wp = append<WorkPackage>(project->work_packages, "A rather long work package title");
        auto* task = append<Task>(wp->tasks, "Task");
        append<Activity>(task->activities, "The activity with the longest title of them all", STATUS_DONE);
        append<Activity>(task->activities, "Tiny");
        return portfolio;
    }
};

TEST_F(LargeFontTree, ColumnIsAsWideAsTheWidestRowNeeds) {
    ASSERT_EQ(gui->font_size(), 14);
    ASSERT_EQ(QApplication::font().pointSize(), 14);
    const int icon = static_cast<int>(std::lround(1.3333 * 14));  // 19
    EXPECT_EQ(gui->tree->iconSize(), QSize(icon, icon));
    ASSERT_FALSE(gui->resized_icons.empty());
    for (const auto& [name, pixmap] : gui->resized_icons) EXPECT_EQ(pixmap.size(), QSize(icon, icon)) << name;

    // Each row needs its text width + level * 20 + icon width + 30; the portfolio row its
    // name width + 40.
    const QFontMetrics metrics(QApplication::font());
    int widest = metrics.horizontalAdvance("Plan") + 40;
    for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
        const int row = metrics.horizontalAdvance(QString::fromStdString(entry.display_text())) + entry.level * 20 +
                        icon + 30;
        widest = std::max(widest, row);
    }
    EXPECT_EQ(gui->tree_content_width, widest);

    gui->update_tree_column_width(widest - 50);  // narrower viewport: scroll to the end of every row
    EXPECT_EQ(column_width(*gui), widest);
    gui->update_tree_column_width(widest + 50);  // wider viewport: fill it
    EXPECT_EQ(column_width(*gui), widest + 46);

    // The column follows size changes of the tree.
    window->show();
    for (const int width : {1400, 500}) {
        window->resize(width, 700);
        QApplication::processEvents();
        EXPECT_EQ(column_width(*gui), std::max({widest, gui->tree->viewport()->width() - 4, 100})) << width;
    }
}

// P1 Open (In Progress)
//   WP1.1 Mixed: T1.1.1 Finished > A Done; T1.1.2 Running > A In Progress
//   WP1.2 Dropped (cancelled leaf)
// P2 Closed (Done) > WP2.1 Done > T2.1.1 Same, T2.1.2 Same (both Done)
// P3 Waiting (To Do) > WP3.1 Same, WP3.2 Same
class Tree : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Open");
        mixed = append<WorkPackage>(p1->work_packages, "Mixed");
        finished = append<Task>(mixed->tasks, "Finished");
        finished_step = append<Activity>(finished->activities, "Step", STATUS_DONE);
        running = append<Task>(mixed->tasks, "Running");
        append<Activity>(running->activities, "Step", STATUS_IN_PROGRESS);
        dropped = append<WorkPackage>(p1->work_packages, "Dropped", STATUS_DONE, true);
        p2 = append<Project>(portfolio->projects, "Closed");
        auto* done_wp = append<WorkPackage>(p2->work_packages, "Done");
        append<Task>(done_wp->tasks, "Same", STATUS_DONE);
        append<Task>(done_wp->tasks, "Same", STATUS_DONE);
        p3 = append<Project>(portfolio->projects, "Waiting");
        same1 = append<WorkPackage>(p3->work_packages, "Same");
        same2 = append<WorkPackage>(p3->work_packages, "Same");
        return portfolio;
    }
    QTreeWidgetItem* node(const Node* object) const { return gui->tree_node_for_object(object); }

    Project *p1, *p2, *p3;
    WorkPackage *mixed, *dropped, *same1, *same2;
    Task *finished, *running;
    Activity* finished_step;
};

TEST_F(Tree, NodesShowLabelsAndIconsAndTablesDescribeTheTree) {
    EXPECT_EQ(node(p1)->text(0), "P1: Open");
    EXPECT_EQ(node(running)->text(0), "T1.1.2: Running");
    EXPECT_EQ(node(same2)->text(0), "WP3.2: Same");
    EXPECT_EQ(node(finished)->parent(), node(mixed));
    EXPECT_EQ(gui->tree_item_to_object.size(), 1u + 14u);
    EXPECT_EQ(gui->child_to_parent.size(), 14u);
    EXPECT_EQ(gui->get_parent(p1), &gui->portfolio());
    EXPECT_EQ(gui->get_parent(finished), mixed);
    EXPECT_EQ(gui->get_parent(&gui->portfolio()), nullptr);
    EXPECT_EQ(gui->siblings_of(*p3).get(), &gui->portfolio().projects);
    EXPECT_EQ(gui->siblings_of(*running).get(), &mixed->tasks);
    // An item without a parent has a list of its own that a second call cannot disturb.
    Activity stray(ItemFields{.title = "stray"});
    const ChildList first = gui->siblings_of(stray);
    first->push_back(std::make_unique<Activity>(ItemFields{.title = "kept"}));
    const ChildList second = gui->siblings_of(stray);
    EXPECT_FALSE(first.connected());
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(first->size(), 1u);
    EXPECT_TRUE(node(&gui->portfolio())->icon(0).isNull());
    for (const Node* item : {static_cast<const Node*>(p1), static_cast<const Node*>(finished),
                             static_cast<const Node*>(dropped)}) {
        EXPECT_FALSE(node(item)->icon(0).isNull());
    }
}

TEST_F(Tree, DoneBranchesAreClosedUnlessTheUserOpenedThem) {
    auto expect_branches = [&] {
        EXPECT_TRUE(node(&gui->portfolio())->isExpanded());
        EXPECT_TRUE(node(p1)->isExpanded());
        EXPECT_TRUE(node(mixed)->isExpanded());
        EXPECT_TRUE(node(running)->isExpanded());
        EXPECT_TRUE(node(p3)->isExpanded());
        EXPECT_FALSE(node(finished)->isExpanded());  // Done
        EXPECT_FALSE(node(p2)->isExpanded());        // Done by roll-up
        EXPECT_FALSE(node(dropped)->isExpanded());   // cancelled
    };
    expect_branches();

    // The user's own opening and closing survives a rebuild (test_kanban_drag has more).
    node(p2)->setExpanded(true);
    node(finished)->setExpanded(true);
    node(p1)->setExpanded(false);
    gui->refresh_views();
    EXPECT_TRUE(node(p2)->isExpanded());
    EXPECT_TRUE(node(finished)->isExpanded());
    EXPECT_FALSE(node(p1)->isExpanded());
}

TEST_F(Tree, FocusedObjectIsKeptByIdentityAndFallsBackToThePortfolio) {
    // Two work packages with equal fields: the focus must stay on the very one it was on.
    gui->tree->setCurrentItem(node(same2));
    gui->refresh_views();
    EXPECT_EQ(focused_object(*gui), same2);
    EXPECT_EQ(gui->tree->currentItem()->text(0), "WP3.2: Same");
    EXPECT_TRUE(gui->tree->currentItem()->isSelected());

    p3->work_packages.pop_back();  // deletes same2
    gui->refresh_views();
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_TRUE(gui->tree->currentItem()->isSelected());
    EXPECT_EQ(gui->tree->selectedItems().size(), 1);
    EXPECT_EQ(column_texts(gui->todo_list), std::vector<std::string>({"P3: Waiting"}));
}

TEST_F(Tree, FocusInsideAClosedBranchDoesNotOpenIt) {
    // A visible window makes Qt scroll to a new current node, which would open its
    // ancestors; the rebuild must keep the Done branch closed all the same.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->select_tree_object(finished_step);  // opens T1.1.1 on purpose
    ASSERT_TRUE(node(finished)->isExpanded());
    gui->refresh_views();
    EXPECT_FALSE(node(finished)->isExpanded());
    EXPECT_EQ(focused_object(*gui), finished_step);
    EXPECT_FALSE(gui->tree_node_is_revealed(node(finished_step)));
    EXPECT_TRUE(gui->tree_node_is_revealed(node(finished)));

    // A rebuild while the window is hidden must not open the branch when it is shown again.
    window->hide();
    gui->select_tree_object(finished_step);
    gui->refresh_views();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    EXPECT_FALSE(node(finished)->isExpanded());
    EXPECT_EQ(focused_object(*gui), finished_step);
}

TEST_F(Tree, ViewAfterAddingADoneActivityInAClosedBranch) {
    // WP1.1 becomes Done (its last running activity finishes) while P1 stays In Progress
    // through a new work package that is still To Do.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    running->activities.front()->status = STATUS_DONE;
    append<WorkPackage>(p1->work_packages, "Later");
    gui->refresh_views();
    ASSERT_EQ(mixed->status, STATUS_DONE);
    ASSERT_EQ(p1->status, STATUS_IN_PROGRESS);
    ASSERT_FALSE(node(mixed)->isExpanded());

    auto* added = append<Activity>(finished->activities, "Added", STATUS_DONE);
    gui->focus_new_item_after_add(finished, added, "added!");
    EXPECT_FALSE(node(mixed)->isExpanded());
    EXPECT_FALSE(node(finished)->isExpanded());
    EXPECT_EQ(gui->tree->currentItem(), node(finished));
    EXPECT_EQ(gui->tree->selectedItems(), QList<QTreeWidgetItem*>({node(finished)}));
    EXPECT_EQ(column_texts(gui->done_list), std::vector<std::string>({"A1.1.1.1: Step", "A1.1.1.2: Added"}));
    EXPECT_EQ(selected_texts(gui->done_list), std::vector<std::string>({"A1.1.1.2: Added"}));
    EXPECT_EQ(gui->status_text(), "added!");
}

TEST_F(Tree, SelectTreeObjectRevealsTheNodeAndRebuildsTheBoard) {
    gui->select_tree_object(p2->work_packages.front().get());
    EXPECT_TRUE(node(p2)->isExpanded());
    EXPECT_EQ(focused_object(*gui), p2->work_packages.front().get());
    EXPECT_EQ(column_texts(gui->done_list), std::vector<std::string>({"T2.1.1: Same", "T2.1.2: Same"}));
}

TEST_F(Tree, ContextMenuOffersTheEntriesOfTheNodeKind) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Case {
        const Node* object;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {p1, {"add_workpackage", "edit_project", "delete_project", "show_details", "context_create_copy"}},
        {mixed, {"add_task", "edit_workpackage", "delete_workpackage", "show_details", "context_create_copy"}},
        {running, {"add_activity", "edit_task", "delete_task", "show_details", "context_create_copy"}},
        {running->activities.front().get(), {"edit_activity", "delete_activity", "show_details", "context_create_copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(node(c.object)->text(0).toStdString());
        gui->tree->setCurrentItem(node(&gui->portfolio()));
        gui->todo_list->setCurrentRow(0);  // a card selection the menu has to drop
        ASSERT_TRUE(gui->get_selected_kanban_selection().has_value());
        gui->show_context_menu(gui->tree->visualItemRect(node(c.object)).center());
        std::vector<std::string> labels;
        for (QAction* action : gui->context_menu->actions()) labels.push_back(action->text().toStdString());
        std::vector<std::string> expected;
        for (const std::string& key : c.keys) expected.push_back(gui->get_text(key).toStdString());
        EXPECT_EQ(labels, expected);
        EXPECT_EQ(focused_object(*gui), c.object);
        EXPECT_EQ(gui->get_selected_object(), c.object);
        gui->context_menu->close();
    }

    // At the far right of a row, past the end of its text, the row is still found.
    const QRect row = gui->tree->visualItemRect(node(p1));
    gui->show_context_menu(QPoint(gui->tree->viewport()->width() - 1, row.center().y()));
    EXPECT_EQ(focused_object(*gui), p1);
    EXPECT_FALSE(gui->context_menu->actions().isEmpty());
    gui->context_menu->close();

    // Below the last row: nothing happens.
    Node* before = focused_object(*gui);
    gui->context_menu->clear();
    gui->show_context_menu(QPoint(5, gui->tree->viewport()->height() - 2));
    EXPECT_TRUE(gui->context_menu->actions().isEmpty());
    EXPECT_EQ(focused_object(*gui), before);
}

}  // namespace

// Tree rows are twice the font size high, in pixels, at every size.
TEST_F(Tree, RowsAreTwiceTheFontSizeHigh) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const int size : {10, 20}) {
        gui->set_font_size(size);
        gui->apply_font_size();
        gui->populate_tree();
        QApplication::processEvents();
        for (QTreeWidgetItem* row : {node(&gui->portfolio()), node(p1), node(finished)}) {
            EXPECT_EQ(gui->tree->visualItemRect(row).height(), 2 * size) << size;
        }
    }
}

TEST_F(Tree, RefreshAfterStructuralChangesLeavesExactlyTheModelsNodes) {
    // Reused nodes must not keep a removed item's text, icon or table entry.
    p1->work_packages.erase(p1->work_packages.begin());  // WP1.1 and its five items go
    auto* later = append<Task>(same2->tasks, "Later", STATUS_DONE);
    std::swap(gui->portfolio().projects[0], gui->portfolio().projects[2]);
    gui->refresh_views();

    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(gui->tree); *it; ++it) {
        texts.push_back((*it)->text(0).toStdString());
        const Node* object = gui->tree_object(*it);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(gui->tree_node_for_object(object), *it);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"My Portfolio", "P1: Waiting", "WP1.1: Same", "WP1.2: Same",
                                               "T1.2.1: Later", "P2: Closed", "WP2.1: Done", "T2.1.1: Same",
                                               "T2.1.2: Same", "P3: Open", "WP3.1: Dropped"}));
    EXPECT_EQ(gui->tree_item_to_object.size(), texts.size());
    EXPECT_EQ(gui->child_to_parent.size(), texts.size() - 1);
    EXPECT_FALSE(node(same2)->isExpanded());  // Done now, by its new task
    EXPECT_FALSE(node(later)->icon(0).isNull());
}
