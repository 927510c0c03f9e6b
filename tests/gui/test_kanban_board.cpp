// The Kanban board of the main window: what it shows for the focused tree node, the one
// card selection across the three columns, and which object a command acts on.
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include "gui_fixture.hpp"
#include "item_delegates.hpp"
#include "kanban_builders.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
using Texts = std::vector<std::string>;

namespace {

// P1 Alpha (derived In Progress)
//   WP1.1 Build: T1.1.1 Design > A Sketch (Done); T1.1.2 Code > A Write (In Progress),
//                A Test (To Do), A Review (cancelled)
//   WP1.2 Ship: T1.2.1 One, T1.2.2 Two (In Progress), T1.2.3 Title (cancelled)
// P2 Beta (To Do)
// P3 Gamma (derived Done): WP3.1 Wrap, WP3.2 Wrap, both Done
// P4 Delta (cancelled)
class Board : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        // Stored as To Do: the board has to show the status derived from the children.
        p1 = append<Project>(portfolio->projects, "Alpha");
        auto* build = append<WorkPackage>(p1->work_packages, "Build");
        auto* design = append<Task>(build->tasks, "Design");
        append<Activity>(design->activities, "Sketch", STATUS_DONE);
        code = append<Task>(build->tasks, "Code");
        write = append<Activity>(code->activities, "Write", STATUS_IN_PROGRESS);
        test = append<Activity>(code->activities, "Test");
        review = append<Activity>(code->activities, "Review", STATUS_DONE, true);
        ship = append<WorkPackage>(p1->work_packages, "Ship");
        append<Task>(ship->tasks, "One");
        two = append<Task>(ship->tasks, "Two", STATUS_IN_PROGRESS);
        title_task = append<Task>(ship->tasks, "Title", STATUS_DONE, true);
        p2 = append<Project>(portfolio->projects, "Beta");
        p3 = append<Project>(portfolio->projects, "Gamma");
        wrap1 = append<WorkPackage>(p3->work_packages, "Wrap", STATUS_DONE);
        wrap2 = append<WorkPackage>(p3->work_packages, "Wrap", STATUS_DONE);
        p4 = append<Project>(portfolio->projects, "Delta", STATUS_DONE, true);
        return portfolio;
    }

    // Gives a node the tree's focus the way a click does: through the selection signal.
    void focus(const Node* object) {
        QTreeWidgetItem* node = gui->tree_node_for_object(object);
        ASSERT_NE(node, nullptr);
        gui->tree->setCurrentItem(node);
    }
    Texts column(int status) const { return column_texts(gui->kanban_lists[status]); }

    Project *p1, *p2, *p3, *p4;
    WorkPackage *ship, *wrap1, *wrap2;
    Task *code, *two, *title_task;
    Activity *write, *test, *review;
};

TEST_F(Board, PortfolioNodeShowsProjectsInTheColumnOfTheirDerivedStatus) {
    EXPECT_EQ(column(STATUS_TODO), Texts({"P2: Beta"}));
    EXPECT_EQ(column(STATUS_IN_PROGRESS), Texts({"P1: Alpha"}));
    EXPECT_EQ(column(STATUS_DONE), Texts({"P3: Gamma", "\u274CP4: Delta"}));
    EXPECT_EQ(gui->kanban_item_to_object.size(), 4u);
    EXPECT_EQ(gui->kanban_item_to_object.at("P1: Alpha"), p1);
    EXPECT_EQ(gui->kanban_item_to_object.at("\u274CP4: Delta"), p4);
}

TEST_F(Board, BoardFollowsTheFocusedNode) {
    struct Case {
        const char* name;
        const Node* focused;
        Texts todo, in_progress, done;
        std::vector<std::pair<std::string, const BaseItem*>> lookups;
    };
    const std::vector<Case> cases = {
        {"work package", ship, {"T1.2.1: One"}, {"T1.2.2: Two"}, {"\u274CT1.2.3: Title"},
         {{"T1.2.2: Two", two}, {"\u274CT1.2.3: Title", title_task}}},
        {"task", code, {"A1.1.2.2: Test"}, {"A1.1.2.1: Write"}, {"\u274CA1.1.2.3: Review"},
         {{"A1.1.2.1: Write", write}, {"A1.1.2.2: Test", test}, {"\u274CA1.1.2.3: Review", review}}},
        // Equal titles stay two cards, told apart by their labels.
        {"project with equal titles", p3, {}, {}, {"WP3.1: Wrap", "WP3.2: Wrap"},
         {{"WP3.1: Wrap", wrap1}, {"WP3.2: Wrap", wrap2}}},
        {"activity", write, {}, {}, {}, {}},
        {"portfolio again", &gui->portfolio(), {"P2: Beta"}, {"P1: Alpha"}, {"P3: Gamma", "\u274CP4: Delta"},
         {{"P2: Beta", p2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus(c.focused);
        EXPECT_EQ(column(STATUS_TODO), c.todo);
        EXPECT_EQ(column(STATUS_IN_PROGRESS), c.in_progress);
        EXPECT_EQ(column(STATUS_DONE), c.done);
        EXPECT_EQ(gui->kanban_item_to_object.size(), c.todo.size() + c.in_progress.size() + c.done.size());
        for (const auto& [text, item] : c.lookups) {
            auto it = gui->kanban_item_to_object.find(text);
            ASSERT_NE(it, gui->kanban_item_to_object.end()) << text;
            EXPECT_EQ(it->second, item) << text;
        }
    }
}

TEST_F(Board, OneCardSelectionAcrossTheColumns) {
    window->show();
    focus(code);
    QListWidget* todo = gui->todo_list;
    QListWidget* done = gui->done_list;
    QTest::mouseClick(todo->viewport(), Qt::LeftButton, {}, todo->visualItemRect(todo->item(0)).center());
    EXPECT_EQ(selected_texts(todo), Texts({"A1.1.2.2: Test"}));
    QTest::mouseClick(done->viewport(), Qt::LeftButton, {}, done->visualItemRect(done->item(0)).center());
    EXPECT_TRUE(todo->selectedItems().isEmpty());
    EXPECT_TRUE(gui->inprogress_list->selectedItems().isEmpty());
    EXPECT_EQ(selected_texts(done), Texts({"\u274CA1.1.2.3: Review"}));

    const auto selection = gui->get_selected_kanban_selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->list, done);
    EXPECT_EQ(selection->row, 0);
    EXPECT_EQ(selection->item, review);

    // Another tree node rebuilds the board and drops the card selection.
    focus(ship);
    EXPECT_FALSE(gui->get_selected_kanban_selection().has_value());
}

TEST_F(Board, SelectedCardWinsOverTheTreeNode) {
    focus(ship);
    EXPECT_EQ(gui->get_selected_object(), ship);
    gui->inprogress_list->setCurrentRow(0);
    EXPECT_EQ(gui->get_selected_object(), two);
    gui->inprogress_list->clearSelection();
    EXPECT_EQ(gui->get_selected_object(), ship);

    // The portfolio itself is a valid target when its node is selected.
    focus(&gui->portfolio());
    EXPECT_EQ(gui->get_selected_object(), &gui->portfolio());
    gui->tree->clearSelection();
    EXPECT_EQ(gui->get_selected_object(), nullptr);
}

TEST_F(Board, SelectKanbanObjectSelectsItsCardAndFocusesTheColumn) {
    window->show();
    focus(code);
    gui->todo_list->setCurrentRow(0);
    gui->select_kanban_object(review);
    EXPECT_TRUE(gui->todo_list->selectedItems().isEmpty());
    EXPECT_EQ(selected_texts(gui->done_list), Texts({"\u274CA1.1.2.3: Review"}));
    EXPECT_EQ(gui->done_list->currentRow(), 0);
    EXPECT_EQ(window->focusWidget(), gui->done_list);

    // An object without a card on this board leaves the board without a selection.
    gui->restore_kanban_selection(two);
    EXPECT_FALSE(gui->get_selected_kanban_selection().has_value());
}

TEST_F(Board, RebuildReDerivesStatusesFromTheModel) {
    focus(code);
    // A change made directly in the model shows after the next rebuild, with the parent's
    // derived status following it.
    test->status = STATUS_DONE;
    write->status = STATUS_DONE;
    gui->refresh_views();
    EXPECT_EQ(column(STATUS_DONE), Texts({"A1.1.2.1: Write", "A1.1.2.2: Test", "\u274CA1.1.2.3: Review"}));
    EXPECT_EQ(code->status, STATUS_DONE);
    EXPECT_FALSE(code->cancelled);
}

}  // namespace

TEST_F(Board, ClickingTheSelectedTreeNodeAgainDropsTheCardSelection) {
    window->show();
    focus(ship);
    gui->select_kanban_object(two);
    ASSERT_EQ(gui->get_selected_object(), two);
    QTreeWidgetItem* node = gui->tree_node_for_object(ship);
    const QRect row = gui->tree->visualItemRect(node);
    QTest::mouseClick(gui->tree->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(gui->get_selected_object(), ship);

    // A Ctrl+click on the selected node does not leave the tree without a selection.
    QTest::mouseClick(gui->tree->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
    ASSERT_EQ(gui->tree->selectedItems().size(), 1);
    EXPECT_EQ(gui->tree->selectedItems().first(), node);
    EXPECT_EQ(gui->get_selected_object(), ship);
}

// Clicks and keys on the tree that would leave it without a selected node, while the
// board still shows that node's children: the node stays selected and the commands keep
// their target.
TEST_F(Board, EmptySpaceAndCtrlSpaceKeepTheSelectedTreeNode) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    focus(ship);
    QTreeWidgetItem* node = gui->tree_node_for_object(ship);
    QWidget* viewport = gui->tree->viewport();
    const QPoint below_rows(10, viewport->height() - 5);
    ASSERT_EQ(gui->tree->itemAt(below_rows), nullptr);

    auto expect_ship_selected = [&](const char* what) {
        ASSERT_EQ(gui->tree->selectedItems().size(), 1) << what;
        EXPECT_EQ(gui->tree->selectedItems().first(), node) << what;
        EXPECT_EQ(gui->get_selected_object(), ship) << what;
        EXPECT_EQ(column(STATUS_TODO), Texts({"T1.2.1: One"})) << what;
    };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below_rows);
    expect_ship_selected("left click");
    QTest::mouseClick(viewport, Qt::RightButton, {}, below_rows);
    expect_ship_selected("right click");
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below_rows);
    expect_ship_selected("double click");
    gui->tree->setFocus();
    QTest::keyClick(gui->tree, Qt::Key_Space, Qt::ControlModifier);
    expect_ship_selected("Ctrl+Space");

    // The commands still act on the node: Copy warns about nothing.
    gui->copy_operation();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(p1->work_packages.size(), 3u);

    // A click on a row still selects it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, gui->tree->visualItemRect(gui->tree_node_for_object(p2)).center());
    EXPECT_EQ(gui->get_selected_object(), p2);
}

// Many systems have no font with the cancel mark: the card shows the tree's cancelled
// icon in its place, while its text, and the look-up by it, keep the mark.
TEST_F(Board, CancelledCardShowsTheCancelledIconInPlaceOfTheMark) {
    focus(ship);
    const QString cancelled = QString::fromUtf8("\u274CT1.2.3: Title");
    ASSERT_EQ(column(STATUS_DONE), Texts({cancelled.toStdString()}));
    EXPECT_EQ(gui->kanban_item_to_object.at(cancelled.toStdString()), title_task);

    auto drawn = [&](QListWidget* list, int row) {
        auto* delegate = dynamic_cast<CardDelegate*>(list->itemDelegate());
        EXPECT_NE(delegate, nullptr);
        QStyleOptionViewItem option;
        option.font = list->font();
        if (delegate) delegate->initStyleOption(&option, list->model()->index(row, 0));
        return option;
    };
    const QStyleOptionViewItem card = drawn(gui->done_list, 0);
    EXPECT_EQ(card.text, "T1.2.3: Title");
    const QPixmap icon = gui->get_icon(STATUS_DONE, true);
    ASSERT_FALSE(icon.isNull());
    ASSERT_FALSE(card.icon.isNull());
    EXPECT_EQ(card.icon.pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              icon.toImage().convertToFormat(QImage::Format_ARGB32));
    // The row is tall enough for the icon.
    EXPECT_GE(gui->done_list->visualItemRect(gui->done_list->item(0)).height(), icon.height());

    const QStyleOptionViewItem plain = drawn(gui->inprogress_list, 0);
    EXPECT_EQ(plain.text, "T1.2.2: Two");
    EXPECT_TRUE(plain.icon.isNull());

    // Without the icon file a drawn cross stands in for it.
    gui->resized_icons.clear();
    const QStyleOptionViewItem fallback = drawn(gui->done_list, 0);
    EXPECT_EQ(fallback.text, "T1.2.3: Title");
    EXPECT_FALSE(fallback.icon.isNull());
}
