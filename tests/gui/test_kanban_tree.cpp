// The hierarchy tree of the main window: rebuilds from the model, open and closed
// branches, the focused node over a rebuild, the column width, the view after an add, the
// look-ups and the context menu.
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <cmath>

#include "gui_fixture.hpp"
#include "display_text.hpp"
#include "kanban_builders.hpp"
#include "structure.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

int column_width(const KanbanGUI& gui) { return gui.tree()->columnWidth(0); }

// Gives the tree's viewport exactly `width` pixels and returns the column width the tree
// chose for it.
int column_width_at(KanbanGUI& gui, int width) {
    TreeView* tree = gui.tree();
    tree->setFixedWidth(width + tree->width() - tree->viewport()->width());
    QApplication::processEvents();
    EXPECT_EQ(tree->viewport()->width(), width);
    return column_width(gui);
}

// Lets the layout give the tree its width again.
void release_width(KanbanGUI& gui) {
    gui.tree()->setMinimumWidth(0);
    gui.tree()->setMaximumWidth(QWIDGETSIZE_MAX);
}

// Opens every closed branch, as the user would one after another, so that every node has a row.
void open_every_branch(KanbanGUI& gui) {
    TreeRowsModel& rows = gui.tree_rows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const Node* node = rows.node_at(row);
        if (rows.has_children(node) && !rows.is_open(node)) rows.set_open(node, true, true);
    }
}

// Each row's node is found by its row and its row by its node, and each item's row lies in
// its parent's branch, one level deeper: the look-ups describe the tree as it is shown.
void expect_rows_describe_the_tree(KanbanGUI& gui) {
    const TreeRowsModel& rows = gui.tree_rows();
    ASSERT_GT(rows.rowCount(), 0);
    EXPECT_EQ(rows.node_at(0), &gui.portfolio());
    for (int row = 0; row < rows.rowCount(); ++row) {
        const Node* node = rows.node_at(row);
        ASSERT_NE(node, nullptr) << row;
        EXPECT_EQ(rows.row_of(node), row);
        if (row == 0) continue;
        const int depth = rows.index(row, 0).data(TreeRowsModel::DepthRole).toInt();
        int above = row - 1;
        while (above > 0 && rows.index(above, 0).data(TreeRowsModel::DepthRole).toInt() >= depth) --above;
        EXPECT_EQ(rows.index(above, 0).data(TreeRowsModel::DepthRole).toInt(), depth - 1) << row;
        EXPECT_EQ(gui.get_parent(node), rows.node_at(above)) << row;
    }
}

TEST_F(GuiFixture, PortfolioWithoutProjectsIsOneOpenNodeWithoutIcon) {
    const TreeRowsModel& rows = gui->tree_rows();
    ASSERT_EQ(rows.rowCount(), 1);
    const QModelIndex root = rows.index(0, 0);
    EXPECT_EQ(root.data().toString(), "My Portfolio");
    EXPECT_FALSE(rows.has_children(rows.node_at(0)));
    EXPECT_TRUE(rows.is_open(rows.node_at(0)));
    EXPECT_TRUE(root.data(Qt::DecorationRole).isNull());
    EXPECT_EQ(gui->tree()->currentIndex(), root);
    EXPECT_TRUE(gui->tree()->selectionModel()->isSelected(root));
    EXPECT_EQ(rows.node_at(0), &gui->portfolio());
    EXPECT_EQ(gui->get_parent(rows.node_at(0)), nullptr);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int content = QFontMetrics(QApplication::font()).horizontalAdvance("My Portfolio") + 40;
    // max(content, viewport - 4, 100)
    for (const int viewport : {10, content, content + 4, content + 5, 500}) {
        EXPECT_EQ(column_width_at(*gui, viewport), std::max({content, viewport - 4, 100})) << viewport;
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
    EXPECT_EQ(gui->tree()->iconSize(), QSize(icon, icon));
    for (const auto& [status, cancelled] : {std::pair{STATUS_TODO, false}, std::pair{STATUS_IN_PROGRESS, false},
                                            std::pair{STATUS_DONE, false}, std::pair{STATUS_DONE, true}}) {
        const QPixmap pixmap = gui->get_icon(status, cancelled);
        ASSERT_FALSE(pixmap.isNull()) << status << cancelled;
        EXPECT_EQ(pixmap.size(), QSize(icon, icon)) << status << cancelled;
    }

    // Each row needs its text width + level * 20 + icon width + 30; the portfolio row its
    // name width + 40.
    const QFontMetrics metrics(QApplication::font());
    int widest = metrics.horizontalAdvance("Plan") + 40;
    for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
        const int row = metrics.horizontalAdvance(QString::fromStdString(entry.display_text())) + entry.level * 20 +
                        icon + 30;
        widest = std::max(widest, row);
    }

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Narrower viewport: scroll to the end of every row.
    EXPECT_EQ(column_width_at(*gui, widest - 50), widest);
    // Wider viewport: fill it.
    EXPECT_EQ(column_width_at(*gui, widest + 50), widest + 46);
    release_width(*gui);

    // The column follows size changes of the tree.
    for (const int width : {1400, 500}) {
        window->resize(width, 700);
        QApplication::processEvents();
        EXPECT_EQ(column_width(*gui), std::max({widest, gui->tree()->viewport()->width() - 4, 100})) << width;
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
    QModelIndex node(const Node* object) const { return gui->tree_rows().index_of(object); }
    QString text(const Node* object) const { return node(object).data().toString(); }
    bool open(const Node* object) const { return gui->tree_rows().is_open(object); }
    // The node shows its status icon.
    bool has_icon(const Node* object) const { return !node(object).data(Qt::DecorationRole).value<QPixmap>().isNull(); }

    Project *p1, *p2, *p3;
    WorkPackage *mixed, *dropped, *same1, *same2;
    Task *finished, *running;
    Activity* finished_step;
};

TEST_F(Tree, NodesShowLabelsAndIconsAndTablesDescribeTheTree) {
    EXPECT_EQ(text(p1), "P1: Open");
    EXPECT_EQ(text(running), "T1.1.2: Running");
    EXPECT_EQ(text(same2), "WP3.2: Same");
    open_every_branch(*gui);
    EXPECT_EQ(gui->tree_rows().rowCount(), 1 + 14);
    expect_rows_describe_the_tree(*gui);
    EXPECT_EQ(gui->get_parent(p1), &gui->portfolio());
    EXPECT_EQ(gui->get_parent(finished), mixed);
    EXPECT_EQ(gui->get_parent(&gui->portfolio()), nullptr);
    EXPECT_EQ(&sibling_list(*p3), &gui->portfolio().projects);
    EXPECT_EQ(&sibling_list(*running), &mixed->tasks);
    // An item without a parent has no siblings to hand out, so no caller can fill or
    // empty a list that another shares.
    Activity stray(ItemFields{.title = "stray"});
    EXPECT_THROW(sibling_list(stray), std::invalid_argument);
    EXPECT_TRUE(node(&gui->portfolio()).data(Qt::DecorationRole).isNull());
    for (const Node* item : {static_cast<const Node*>(p1), static_cast<const Node*>(finished),
                             static_cast<const Node*>(dropped)}) {
        EXPECT_TRUE(has_icon(item));
    }
}

TEST_F(Tree, DoneBranchesAreClosedUnlessTheUserOpenedThem) {
    auto expect_branches = [&] {
        EXPECT_TRUE(open(&gui->portfolio()));
        EXPECT_TRUE(open(p1));
        EXPECT_TRUE(open(mixed));
        EXPECT_TRUE(open(running));
        EXPECT_TRUE(open(p3));
        EXPECT_FALSE(open(finished));  // Done
        EXPECT_FALSE(open(p2));        // Done by roll-up
        EXPECT_FALSE(open(dropped));   // cancelled
    };
    expect_branches();

    // The user's own opening and closing survives a rebuild (test_kanban_drag has more).
    TreeRowsModel& rows = gui->tree_rows();
    rows.set_open(p2, true, true);
    rows.set_open(finished, true, true);
    rows.set_open(p1, false, true);
    gui->refresh_views();
    EXPECT_TRUE(open(p2));
    EXPECT_TRUE(open(finished));
    EXPECT_FALSE(open(p1));
}

TEST_F(Tree, FocusedObjectIsKeptByIdentityAndFallsBackToThePortfolio) {
    // Two work packages with equal fields: the focus must stay on the very one it was on.
    gui->tree()->setCurrentIndex(node(same2));
    gui->refresh_views();
    EXPECT_EQ(focused_object(*gui), same2);
    EXPECT_EQ(gui->tree()->currentIndex().data().toString(), "WP3.2: Same");
    EXPECT_TRUE(gui->tree()->selectionModel()->isSelected(gui->tree()->currentIndex()));

    // Taken out of the portfolio directly (kept alive until the views have let it go).
    const ItemPtr gone = std::move(p3->work_packages.back());
    p3->work_packages.pop_back();
    gui->refresh_views();
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_TRUE(gui->tree()->selectionModel()->isSelected(gui->tree()->currentIndex()));
    EXPECT_EQ(gui->tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(column_texts(gui->board_list(STATUS_TODO)), std::vector<std::string>({"P3: Waiting"}));
}

// The node with the focus inside a Done branch keeps that branch open over a rebuild:
// a branch never closes over the node that holds the focus.
TEST_F(Tree, FocusInsideADoneBranchKeepsItOpen) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->select_tree_object(finished_step);  // opens T1.1.1 on purpose
    ASSERT_TRUE(open(finished));
    gui->refresh_views();
    EXPECT_TRUE(open(finished));
    EXPECT_EQ(focused_object(*gui), finished_step);
    EXPECT_TRUE(node(finished_step).isValid());
    EXPECT_EQ(gui->tree()->currentIndex(), node(finished_step));
    EXPECT_FALSE(open(p2));  // other Done branches stay closed

    // The same for a rebuild while the window is hidden, once it is shown again.
    window->hide();
    gui->select_tree_object(finished_step);
    gui->refresh_views();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    EXPECT_TRUE(open(finished));
    EXPECT_EQ(focused_object(*gui), finished_step);
    EXPECT_FALSE(open(p2));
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
    ASSERT_FALSE(open(mixed));

    // The user focuses the task inside the closed work package and adds a Done activity.
    gui->select_tree_object(finished);
    ItemFormValues form;
    form.title = "Added";
    form.status = gui->get_text("status_done").toStdString();
    dialogs->form_answers.push_back(form);
    gui->add_operation();
    ASSERT_EQ(finished->activities.size(), 2u);
    const Activity& added = static_cast<const Activity&>(*finished->activities.back());

    // The work package holds the focused task, so it stays open; nothing is opened for
    // the new item.
    EXPECT_TRUE(open(mixed));
    EXPECT_FALSE(open(finished));
    EXPECT_EQ(gui->tree()->currentIndex(), node(finished));
    EXPECT_EQ(gui->tree()->selectionModel()->selectedRows(), QModelIndexList({node(finished)}));
    EXPECT_EQ(column_texts(gui->board_list(STATUS_DONE)), std::vector<std::string>({"A1.1.1.1: Step", "A1.1.1.2: Added"}));
    EXPECT_EQ(selected_texts(gui->board_list(STATUS_DONE)), std::vector<std::string>({"A1.1.1.2: Added"}));
    EXPECT_EQ(gui->status_text(),
              gui->format_text("status_item_added", {{"item_type", gui->item_type_label(added).toStdString()}}));
}

TEST_F(Tree, SelectTreeObjectRevealsTheNodeAndRebuildsTheBoard) {
    gui->select_tree_object(p2->work_packages.front().get());
    EXPECT_TRUE(open(p2));
    EXPECT_EQ(focused_object(*gui), p2->work_packages.front().get());
    EXPECT_EQ(column_texts(gui->board_list(STATUS_DONE)), std::vector<std::string>({"T2.1.1: Same", "T2.1.2: Same"}));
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
        // Below the projects an item can also go under another holder.
        {mixed, {"add_task", "edit_workpackage", "delete_workpackage", "menu_move_to", "show_details", "context_create_copy"}},
        {running, {"add_activity", "edit_task", "delete_task", "menu_move_to", "show_details", "context_create_copy"}},
        {running->activities.front().get(),
         {"edit_activity", "delete_activity", "menu_move_to", "show_details", "context_create_copy"}},
    };
    QMenu* menu = gui->context_menu();
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.object).toStdString());
        gui->tree()->setCurrentIndex(node(&gui->portfolio()));
        QListView* todo = gui->board_list(STATUS_TODO);
        todo->setCurrentIndex(todo->model()->index(0, 0));  // a card selection the menu has to drop
        ASSERT_TRUE(gui->get_selected_kanban_selection().has_value());
        gui->show_context_menu(gui->tree()->visualRect(node(c.object)).center());
        std::vector<std::string> labels;
        for (QAction* action : menu->actions()) labels.push_back(action->text().toStdString());
        std::vector<std::string> expected;
        // A menu bar's label is shown here without its mnemonic.
        for (const std::string& key : c.keys) expected.push_back(without_mnemonic(gui->get_text(key)).toStdString());
        EXPECT_EQ(labels, expected);
        EXPECT_EQ(focused_object(*gui), c.object);
        EXPECT_EQ(gui->get_selected_object(), c.object);
        menu->close();
    }

    // At the far right of a row, past the end of its text, the row is still found.
    const QRect row = gui->tree()->visualRect(node(p1));
    gui->show_context_menu(QPoint(gui->tree()->viewport()->width() - 1, row.center().y()));
    EXPECT_EQ(focused_object(*gui), p1);
    EXPECT_FALSE(menu->actions().isEmpty());
    menu->close();

    // Below the last row: nothing happens.
    Node* before = focused_object(*gui);
    menu->clear();
    gui->show_context_menu(QPoint(5, gui->tree()->viewport()->height() - 2));
    EXPECT_TRUE(menu->actions().isEmpty());
    EXPECT_EQ(focused_object(*gui), before);
}

// Tree rows are twice the font size high, in pixels, at every size.
TEST_F(Tree, RowsAreTwiceTheFontSizeHigh) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const int size : {10, 20}) {
        gui->set_font_size(size);
        gui->apply_font_size();
        QApplication::processEvents();
        for (const Node* object : {static_cast<const Node*>(&gui->portfolio()), static_cast<const Node*>(p1),
                                   static_cast<const Node*>(finished)}) {
            EXPECT_EQ(gui->tree()->visualRect(node(object)).height(), 2 * size) << size;
        }
    }
}

TEST_F(Tree, RefreshAfterStructuralChangesLeavesExactlyTheModelsNodes) {
    // No row may keep a removed item's text, icon or look-up.
    p1->work_packages.erase(p1->work_packages.begin());  // WP1.1 and its five items go
    auto* later = append<Task>(same2->tasks, "Later", STATUS_DONE);
    std::swap(gui->portfolio().projects[0], gui->portfolio().projects[2]);
    gui->refresh_views();
    EXPECT_FALSE(open(same2));  // Done now, by its new task

    open_every_branch(*gui);
    EXPECT_EQ(tree_texts(*gui), (std::vector<std::string>{"My Portfolio", "P1: Waiting", "WP1.1: Same", "WP1.2: Same",
                                                          "T1.2.1: Later", "P2: Closed", "WP2.1: Done", "T2.1.1: Same",
                                                          "T2.1.2: Same", "P3: Open", "WP3.1: Dropped"}));
    expect_rows_describe_the_tree(*gui);
    EXPECT_TRUE(has_icon(later));
}

}  // namespace
