// Drag and drop on the board and in the tree, the drop indicator, the tree's branches as
// the user left them, and the cards' heights against their painted text.
//
// Offscreen, no window system carries the pointer through Qt's drag loop, so the window's
// drag runner is replaced: the press and the move that start the drag are real mouse
// events, and the runner sends the drag-enter, drag-move and drop events that the loop
// would send to the view under the pointer.
#include <QDrag>
#include <QDropEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "board_model.hpp"
#include "display_text.hpp"
#include "drag_controller.hpp"
#include "gui_fixture.hpp"
#include "item_delegates.hpp"
#include "move_commands.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
using Texts = std::vector<std::string>;

namespace {

// P1 Alpha: WP1.1 Build (tasks Plan, Draw: To Do; Cut: In Progress; Ship: Done; Glue:
// To Do with an activity Sand) and WP1.2 Test (task Check, Done). P2 Beta: WP2.1 Docs.
// P3 Gamma. WP1.1 is focused, so the board shows its tasks.
class Drag : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Alpha");
        build = append<WorkPackage>(p1->work_packages, "Build");
        plan = append<Task>(build->tasks, "Plan");
        draw = append<Task>(build->tasks, "Draw");
        cut = append<Task>(build->tasks, "Cut", STATUS_IN_PROGRESS);
        ship = append<Task>(build->tasks, "Ship", STATUS_DONE);
        glue = append<Task>(build->tasks, "Glue");
        append<Activity>(glue->activities, "Sand");
        test = append<WorkPackage>(p1->work_packages, "Test");
        check = append<Task>(test->tasks, "Check", STATUS_DONE);
        p2 = append<Project>(portfolio->projects, "Beta");
        docs = append<WorkPackage>(p2->work_packages, "Docs");
        p3 = append<Project>(portfolio->projects, "Gamma");
        return portfolio;
    }
    void SetUp() override {
        GuiFixture::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        focus(build);
    }

    void focus(const Node* object) {
        gui->tree()->setCurrentIndex(node(object));
        QApplication::processEvents();  // lays the columns out
    }
    QModelIndex node(const Node* object) const { return gui->tree_rows().index_of(object); }
    QRect node_rect(const Node* object) const { return gui->tree()->visualRect(node(object)); }
    bool open(const Node* object) const { return gui->tree_rows().is_open(object); }
    // The card of an item on the board: its column's list and its index there.
    struct Card {
        QListView* list = nullptr;
        QModelIndex index;
    };
    Card card_of(const BaseItem* item) const {
        const auto [column, row] = gui->board().place_of(item->id());
        if (column < 0) return {};
        return {gui->board_list(column), gui->board().column(column).index(row)};
    }
    Texts column(int status) const { return column_texts(gui->board_list(status)); }
    std::size_t undo_steps() const { return state->session.history().undo_size(); }
    QString message(const char* key, const BaseItem& item, const char* status_key = nullptr) const {
        NamedValues values{{"item_type", gui->item_type_label(item).toStdString()}};
        if (status_key) values.emplace_back("status", gui->get_text(status_key).toStdString());
        return gui->format_text(key, values);
    }

    // What the user saw while the pointer was over the drop place.
    struct Seen {
        bool dragged = false;
        bool enter_accepted = false;
        bool indicator = false;
        QWidget* indicator_parent = nullptr;
        QRect indicator_geometry;
        bool frame = false;  // a row framed: the item would go under it
        QRect frame_geometry;
    };
    // Presses on `from_pos` in `from` (a viewport), moves far enough to start a drag and
    // drops at `to_pos` on the viewport `to`.
    Seen drag(QWidget* from, QPoint from_pos, QWidget* to, QPoint to_pos) {
        Seen seen;
        DragController& controller = gui->drag();
        controller.run_drag = [&](QDrag& drag) {
            seen.dragged = true;
            QDragEnterEvent enter(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &enter);
            seen.enter_accepted = enter.isAccepted();
            QDragMoveEvent move(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &move);
            seen.indicator = controller.drop_indicator()->isVisible();
            seen.indicator_parent = controller.drop_indicator()->parentWidget();
            seen.indicator_geometry = controller.drop_indicator()->geometry();
            seen.frame = controller.drop_frame()->isVisible();
            seen.frame_geometry = controller.drop_frame()->geometry();
            QDropEvent drop(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };
        const QPoint away = from_pos + QPoint(0, QApplication::startDragDistance() + 2);
        QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, from_pos);
        QTest::mouseMove(from, away);
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, away);
        QApplication::processEvents();
        return seen;
    }
    // Drags the card of `item` to `y` (viewport coordinates) in the column `to`.
    Seen drag_card(const BaseItem* item, int to, int y) {
        const Card card = card_of(item);
        EXPECT_NE(card.list, nullptr);
        if (card.list == nullptr) return {};
        return drag(card.list->viewport(), card.list->visualRect(card.index).center(), gui->board_list(to)->viewport(),
                    QPoint(20, y));
    }
    QRect card_rect(const BaseItem* item) const {
        const Card card = card_of(item);
        return card.list->visualRect(card.index);
    }
    Seen drag_node(const Node* item, const Node* onto, bool lower_half) {
        const QRect target = node_rect(onto);
        const QRect own = node_rect(item);
        // Near the rows' left ends: the column can be wider than the view.
        return drag(gui->tree()->viewport(), QPoint(own.left() + 10, own.center().y()), gui->tree()->viewport(),
                    QPoint(target.left() + 10, lower_half ? target.bottom() - 2 : target.top() + 2));
    }
    // Drags a tree node onto the middle of another node's row.
    Seen drag_onto(const Node* item, const Node* onto) {
        const QRect target = node_rect(onto);
        const QRect own = node_rect(item);
        return drag(gui->tree()->viewport(), QPoint(own.left() + 10, own.center().y()), gui->tree()->viewport(),
                    QPoint(target.left() + 10, target.center().y()));
    }
    // Drags the card of `item` onto the tree's row of `onto`.
    Seen drag_card_onto(const BaseItem* item, const Node* onto) {
        const Card card = card_of(item);
        EXPECT_NE(card.list, nullptr);
        if (card.list == nullptr) return {};
        const QRect target = node_rect(onto);
        return drag(card.list->viewport(), card.list->visualRect(card.index).center(), gui->tree()->viewport(),
                    QPoint(target.left() + 10, target.top() + 3));
    }
    const BaseItem* selected_card() {
        QApplication::processEvents();
        const auto selection = gui->get_selected_kanban_selection();
        return selection ? selection->item : nullptr;
    }

    Project *p1, *p2, *p3;
    WorkPackage *build, *test, *docs;
    Task *plan, *draw, *cut, *ship, *glue, *check;
};

TEST_F(Drag, CardDroppedOnTheNextColumnMovesAsTheButtonDoes) {
    set_fixed_now(local_time_point(2024, 5, 2, 11, 0));
    // Plan comes before Cut among the siblings, so it will land above Cut.
    const QRect cut_card = card_rect(cut);
    const Seen seen = drag_card(plan, STATUS_IN_PROGRESS, cut_card.bottom() + 40);
    ASSERT_TRUE(seen.dragged);
    EXPECT_TRUE(seen.enter_accepted);
    EXPECT_TRUE(seen.indicator);
    EXPECT_EQ(seen.indicator_parent, gui->board_list(STATUS_IN_PROGRESS)->viewport());
    EXPECT_NEAR(seen.indicator_geometry.center().y(), cut_card.top(), 3);
    EXPECT_FALSE(gui->drag().drop_indicator()->isVisible());  // gone with the drag

    EXPECT_EQ(plan->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(plan->actual_start_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(column(STATUS_IN_PROGRESS), Texts({"T1.1.1: Plan", "T1.1.3: Cut"}));
    EXPECT_EQ(gui->status_text(), message("status_item_status_changed", *plan, "status_inprogress"));
    EXPECT_EQ(selected_card(), plan);
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_TRUE(state->session.dirty());
    gui->undo();
    focus(gui->portfolio().projects[0]->child_list()->at(0).get());
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.1.1: Plan", "T1.1.2: Draw", "T1.1.5: Glue"}));
}

// Across two columns: both dates, as two button presses would set or clear them, in one step.
TEST_F(Drag, CardDraggedAcrossTwoColumnsTakesBothStepsInOneUndoStep) {
    set_fixed_now(local_time_point(2024, 5, 2, 11, 0));
    ASSERT_TRUE(drag_card(draw, STATUS_DONE, 5).dragged);
    EXPECT_EQ(draw->status, STATUS_DONE);
    EXPECT_EQ(draw->actual_start_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(draw->actual_end_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(gui->status_text(), message("status_item_status_changed", *draw, "status_done"));
    EXPECT_EQ(column(STATUS_DONE), Texts({"T1.1.2: Draw", "T1.1.4: Ship"}));
    EXPECT_EQ(undo_steps(), 1u);

    drag_card(draw, STATUS_TODO, 5);
    EXPECT_EQ(draw->status, STATUS_TODO);
    EXPECT_EQ(draw->actual_start_date, DateText());
    EXPECT_EQ(draw->actual_end_date, DateText());
    EXPECT_EQ(gui->status_text(), message("status_item_status_changed", *draw, "status_todo"));
    EXPECT_EQ(undo_steps(), 2u);

    gui->undo();  // back to Done with both dates, in one step
    const BaseItem& restored = *gui->portfolio().projects[0]->child_list()->at(0)->child_list()->at(1);
    EXPECT_EQ(restored.status, STATUS_DONE);
    EXPECT_EQ(restored.actual_start_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(restored.actual_end_date, DateText("2024-05-02 11:00"));
}

TEST_F(Drag, CardDraggedWithinItsColumnReordersItsSiblings) {
    // Below the last To Do card: after Glue, the last sibling.
    const int below_glue = card_rect(glue).bottom() + 1;
    const Seen seen = drag_card(plan, STATUS_TODO, below_glue - 3);
    EXPECT_TRUE(seen.indicator);
    EXPECT_NEAR(seen.indicator_geometry.center().y(), below_glue, 3);
    EXPECT_EQ(build->tasks.back().get(), plan);
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.1.1: Draw", "T1.1.4: Glue", "T1.1.5: Plan"}));
    EXPECT_EQ(gui->status_text(), message("status_item_moved_down", *plan));
    EXPECT_EQ(selected_card(), plan);
    EXPECT_EQ(undo_steps(), 1u);

    // Into the upper half of the first card: to the top, several places up in one step.
    drag_card(plan, STATUS_TODO, card_rect(draw).top() + 4);
    EXPECT_EQ(build->tasks.front().get(), plan);
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.1.1: Plan", "T1.1.2: Draw", "T1.1.5: Glue"}));
    EXPECT_EQ(gui->status_text(), message("status_item_moved_up", *plan));
    EXPECT_EQ(undo_steps(), 2u);

    // Dropped where it stands: nothing happens.
    gui->reset_status_ribbon();
    drag_card(draw, STATUS_TODO, card_rect(draw).center().y());
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.1.1: Plan", "T1.1.2: Draw", "T1.1.5: Glue"}));
    EXPECT_EQ(gui->status_text(), gui->get_text("statribbon_ready"));
    EXPECT_EQ(undo_steps(), 2u);

    gui->undo();
    focus(gui->portfolio().projects[0]->child_list()->at(0).get());
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.1.1: Draw", "T1.1.4: Glue", "T1.1.5: Plan"}));
}

TEST_F(Drag, TreeNodeDraggedAmongItsSiblingsReorders) {
    focus(&gui->portfolio());
    // The lower half of P2's row: after P2. P2 is open, so the line is under its last
    // row, where P1 will land.
    const int below_docs = node_rect(docs).bottom() + 1;
    Seen seen = drag_node(p1, p2, true);
    EXPECT_TRUE(seen.indicator);
    EXPECT_EQ(seen.indicator_parent, gui->tree()->viewport());
    EXPECT_NEAR(seen.indicator_geometry.center().y(), below_docs, 3);
    ASSERT_EQ(gui->portfolio().projects[1].get(), p1);
    EXPECT_EQ(gui->status_text(), message("status_item_moved_down", *p1));
    EXPECT_EQ(focused_object(*gui), p1);
    EXPECT_EQ(node(p1).data().toString(), "P2: Alpha");
    EXPECT_EQ(undo_steps(), 1u);

    // A row inside a sibling's branch counts as after that sibling: Gamma goes after Beta.
    drag_node(p3, docs, false);
    EXPECT_EQ(gui->portfolio().projects[1].get(), p3);
    EXPECT_EQ(gui->portfolio().projects[2].get(), p1);
    EXPECT_EQ(gui->status_text(), message("status_item_moved_up", *p3));
    // The upper half of the first row: to the top.
    drag_node(p1, p2, false);
    EXPECT_EQ(gui->portfolio().projects[0].get(), p1);
    EXPECT_EQ(undo_steps(), 3u);
    gui->undo();
    EXPECT_EQ(gui->portfolio().projects[0]->title, "Beta");
}

// A parent's card and a node dropped under another parent: the button's message, and no change.
TEST_F(Drag, RefusedDropsShowTheButtonsMessageAndChangeNothing) {
    Seen seen = drag_card(glue, STATUS_DONE, 5);
    ASSERT_TRUE(seen.dragged);
    EXPECT_FALSE(seen.indicator);  // it will not land anywhere
    EXPECT_EQ(gui->status_text(), message("status_item_managed_by_children", *glue));
    EXPECT_EQ(glue->status, STATUS_TODO);

    struct Case {
        const Node* onto;
        bool lower_half;
        const char* key;
    };
    const Case cases[] = {
        {check, false, "status_item_already_last"},  // a task of another work package, below
        {test, true, "status_item_already_last"},    // another work package
        {build, false, "status_item_already_first"}, // its own parent
        {p1, true, "status_item_already_first"},     // higher up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(node(c.onto).data().toString().toStdString());
        focus(build);
        gui->tree_rows().set_open(test, true, true);
        gui->reset_status_ribbon();
        seen = drag_node(draw, c.onto, c.lower_half);
        EXPECT_TRUE(seen.dragged);
        EXPECT_FALSE(seen.indicator);
        EXPECT_EQ(gui->status_text(), message(c.key, *draw));
        EXPECT_EQ(build->tasks[1].get(), draw);
    }
    // A project dropped on the portfolio's row.
    drag_node(p2, &gui->portfolio(), true);
    EXPECT_EQ(gui->status_text(), message("status_item_already_first", *p2));
    EXPECT_EQ(gui->portfolio().projects[1].get(), p2);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_FALSE(state->session.dirty());
}

TEST_F(Drag, OnlyAPressOnAnItemThatMovesFarEnoughStartsADrag) {
    bool dragged = false;
    gui->drag().run_drag = [&](QDrag&) {
        dragged = true;
        return Qt::IgnoreAction;
    };
    QWidget* todo = gui->board_list(STATUS_TODO)->viewport();
    const QPoint on_plan = card_rect(plan).center();
    // A short move keeps the click a click: Plan is selected, nothing is dragged and the
    // pointer does not select another card on its way.
    QTest::mousePress(todo, Qt::LeftButton, Qt::NoModifier, on_plan);
    QTest::mouseMove(todo, on_plan + QPoint(0, QApplication::startDragDistance() - 1));
    QTest::mouseRelease(todo, Qt::LeftButton, Qt::NoModifier, on_plan);
    EXPECT_FALSE(dragged);
    EXPECT_EQ(selected_card(), plan);
    // Empty space below the cards, and the portfolio's node, have nothing to drag.
    const QPoint below(20, card_rect(glue).bottom() + 30);
    QTest::mousePress(todo, Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseMove(todo, below + QPoint(0, 30));
    QTest::mouseRelease(todo, Qt::LeftButton, Qt::NoModifier, below + QPoint(0, 30));
    const QPoint root = node_rect(&gui->portfolio()).center();
    QTest::mousePress(gui->tree()->viewport(), Qt::LeftButton, Qt::NoModifier, root);
    QTest::mouseMove(gui->tree()->viewport(), root + QPoint(0, 30));
    // The pointer moving on selects no other node: the board shows the pressed node's children.
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_EQ(column(STATUS_TODO), Texts({"P2: Beta", "P3: Gamma"}));
    QTest::mouseRelease(gui->tree()->viewport(), Qt::LeftButton, Qt::NoModifier, root + QPoint(0, 30));
    EXPECT_FALSE(dragged);

    // Another program's drag (text) is not taken; a card over the tree is taken, but a
    // project's row is no place for a task.
    QMimeData text;
    text.setText("T1.1.1: Plan");
    QDragEnterEvent foreign(QPoint(20, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gui->board_list(STATUS_DONE)->viewport(), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    focus(build);
    const Seen seen = drag(todo, card_rect(plan).center(), gui->tree()->viewport(), node_rect(p3).center());
    EXPECT_TRUE(seen.dragged);
    EXPECT_TRUE(seen.enter_accepted);
    EXPECT_FALSE(seen.frame);
    EXPECT_EQ(build->tasks[0].get(), plan);
    EXPECT_EQ(undo_steps(), 0u);
}

// The user's opened and closed branches survive rebuilds, follow their item when it moves
// and over an undo; a node whose status changes, and a new node, are open unless Done.
TEST_F(Drag, TreeKeepsTheBranchesTheUserOpenedOrClosed) {
    ASSERT_FALSE(open(test));  // Done
    gui->tree_rows().set_open(test, true, true);
    gui->tree_rows().set_open(p2, false, true);
    // A command elsewhere changes the tree.
    gui->select_kanban_object(plan);
    gui->move_right();
    EXPECT_TRUE(open(test));
    EXPECT_FALSE(open(p2));

    // P2 moves up: its closed branch goes with it (P1's row now shows Beta).
    focus(p2);
    gui->move_item_up();
    ASSERT_EQ(gui->portfolio().projects[0].get(), p2);
    EXPECT_FALSE(open(p2));
    EXPECT_TRUE(open(p1));

    // Over an undo the nodes keep their branches all the same.
    gui->undo();
    Portfolio& restored = gui->portfolio();
    EXPECT_FALSE(open(restored.projects[1].get()));
    EXPECT_TRUE(open(restored.projects[0]->child_list()->at(1).get()));

    // A copy of the closed project is a new node: open, as its status is To Do.
    focus(restored.projects[1].get());
    gui->copy_operation();
    QApplication::processEvents();
    ASSERT_EQ(gui->portfolio().projects.size(), 4u);
    EXPECT_TRUE(open(gui->portfolio().projects[3].get()));
    EXPECT_FALSE(open(gui->portfolio().projects[1].get()));

    // Beta's work package starts: Beta is In Progress now and open again, as the rule has it.
    Project* beta = static_cast<Project*>(gui->portfolio().projects[1].get());
    focus(beta);
    gui->select_kanban_object(beta->work_packages[0].get());
    gui->move_right();
    EXPECT_EQ(beta->status, STATUS_IN_PROGRESS);
    EXPECT_TRUE(open(beta));
    // The user's choice went with the old status: Beta done again is closed by the rule.
    gui->select_kanban_object(beta->work_packages[0].get());
    gui->move_right();
    EXPECT_EQ(beta->status, STATUS_DONE);
    EXPECT_FALSE(open(beta));
}

// A card is as high as the lines its text is painted in, at every column width, and
// stays so when the column's width changes.
TEST_F(Drag, CardsAreAsHighAsTheirPaintedTextAtEveryWidth) {
    const QString words = "Prepare the quarterly review of the supplier contracts with legal and purchasing";
    const QString unbroken = "Averyveryverylongtitlewithoutanyspacesatallthatmustbreakanywhere";
    // The column shows cards of these texts in place of the board's.
    QListView* todo = gui->board_list(STATUS_TODO);
    auto* cards = new QStandardItemModel(todo);
    for (const QString& text : {words, unbroken, QString::fromUtf8("\u274C") + words, QString("Short")}) {
        auto* card = new QStandardItem(text);
        card->setData(gui->get_icon(STATUS_TODO, false), Qt::DecorationRole);
        card->setData(text == "Short" ? QString("Annabelle Maximiliane von Hohenzollern-Sigmaringen") : QString("Dana"),
                      CardDelegate::ResponsibleRole);
        card->setData("2024-05-01", CardDelegate::DesiredEndRole);
        // A narrow column breaks the date over lines of its own.
        card->setData("Due 2024-05-01 09:00", CardDelegate::CardDateRole);
        card->setEditable(false);
        cards->appendRow(card);
    }
    todo->setModel(cards);
    auto* delegate = static_cast<CardDelegate*>(todo->itemDelegate());
    // The style option the list gives its delegate.
    auto list_option = [&] {
        QStyleOptionViewItem option;
        option.initFrom(todo->viewport());
        option.font = todo->font();
        option.widget = todo;
        return option;
    };
    int checked = 0;
    for (int width = 90; width <= 420; width += 7) {
        todo->setFixedWidth(width);
        QApplication::processEvents();
        todo->doItemsLayout();
        for (int row = 0; row < cards->rowCount(); ++row) {
            const QModelIndex index = todo->model()->index(row, 0);
            const QRect rect = todo->visualRect(index);
            QStyleOptionViewItem option = list_option();
            option.rect = rect;
            // The height the painting needs in the rect it is given.
            EXPECT_LE(delegate->card_height(option, index, rect.width()), rect.height())
                << "width " << width << " row " << row;
            // Painted into a taller image, the card leaves everything below its rect blank.
            QImage image(rect.width(), rect.height() * 2 + 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            option.rect = QRect(0, 0, rect.width(), rect.height());
            {
                QPainter painter(&image);
                delegate->paint(&painter, option, index);
            }
            bool blank = true;
            for (int y = rect.height(); y < image.height() && blank; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width() && blank; ++x) blank = qAlpha(line[x]) == 0;
            }
            EXPECT_TRUE(blank) << "width " << width << " row " << row;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);

    // The column lays its cards out again by itself when only its width changes (as when
    // the divider moves): no card keeps the height or the place it had at the old width.
    auto laid_out = [&] {
        for (int row = 0; row < cards->rowCount(); ++row) {
            const QModelIndex index = todo->model()->index(row, 0);
            const QRect rect = todo->visualRect(index);
            QStyleOptionViewItem option = list_option();
            if (delegate->card_height(option, index, rect.width()) > rect.height()) return false;
            if (row > 0 && todo->visualRect(index.siblingAtRow(row - 1)).bottom() >= rect.top()) return false;
        }
        return true;
    };
    for (const int width : {420, 150, 300}) {
        todo->setFixedWidth(width);
        EXPECT_TRUE(QTest::qWaitFor(laid_out, 2000)) << "width " << width;
    }
}

}  // namespace

// ---- moving under another holder ----------------------------------------------------------------

TEST_F(Drag, NodeDroppedOntoAHolderOfTheLevelAboveGoesLastUnderIt) {
    gui->tree_rows().set_open(test, true, true);
    const QRect test_row = node_rect(test);
    Seen seen = drag_onto(draw, test);
    ASSERT_TRUE(seen.dragged);
    // The row is framed; no line between rows.
    EXPECT_TRUE(seen.frame);
    EXPECT_FALSE(seen.indicator);
    EXPECT_EQ(seen.frame_geometry.top(), test_row.top());
    EXPECT_EQ(seen.frame_geometry.height(), test_row.height());
    ASSERT_EQ(test->tasks.size(), 2u);
    EXPECT_EQ(test->tasks[1].get(), draw);
    EXPECT_EQ(node(draw).data().toString(), "T1.2.2: Draw");
    EXPECT_EQ(node(cut).data().toString(), "T1.1.2: Cut");
    // The new holder by its number and its title.
    EXPECT_EQ(gui->status_text(), "Task moved under WP1.2 \"Test\".");
    // Both holders rolled up: Test holds a To Do task beside a Done one now.
    EXPECT_EQ(test->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_TRUE(state->session.dirty());
    gui->undo();
    EXPECT_EQ(build->tasks[1].get(), draw);
    EXPECT_EQ(test->status, STATUS_DONE);
}

TEST_F(Drag, CardDroppedOntoATreeNodeMovesUnderItAndTheBoardStays) {
    Seen seen = drag_card_onto(plan, docs);
    ASSERT_TRUE(seen.dragged);
    EXPECT_TRUE(seen.enter_accepted);
    EXPECT_TRUE(seen.frame);
    ASSERT_EQ(docs->tasks.size(), 1u);
    EXPECT_EQ(docs->tasks[0].get(), plan);
    EXPECT_EQ(focused_object(*gui), build);
    EXPECT_EQ(column(STATUS_TODO), (Texts{"T1.1.1: Draw", "T1.1.4: Glue"}));
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(Drag, DropsOntoANodeOfTheWrongLevelAreRefusedWithoutAMark) {
    const QString wrong = gui->message_text(wrong_parent_message(*draw));
    struct Case {
        const char* name;
        const Node* onto;
        bool card;
    };
    const Case cases[] = {
        {"a task onto a project", p2, false},
        {"a task onto another task", check, false},
        {"a task onto the portfolio", &gui->portfolio(), false},
        {"a card onto a project", p3, true},
        {"a card onto a task of another work package", check, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focus(build);
        gui->tree_rows().set_open(test, true, true);
        gui->reset_status_ribbon();
        const Seen seen = c.card ? drag_card_onto(draw, c.onto) : drag_onto(draw, c.onto);
        EXPECT_TRUE(seen.dragged);
        EXPECT_FALSE(seen.indicator);
        EXPECT_FALSE(seen.frame);
        EXPECT_EQ(gui->status_text(), wrong);
        EXPECT_EQ(build->tasks[1].get(), draw);
    }
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_FALSE(state->session.dirty());
}

// While the pointer is over a row of the wrong level, the status line says why the drop
// would be refused; over a row that takes it, or once the pointer has left, it says so no
// more. A card says it the same way.
TEST_F(Drag, AWrongLevelSaysWhyWhileThePointerIsOverIt) {
    const QString wrong = gui->message_text(wrong_parent_message(*draw));
    const QString ready = gui->get_text("statribbon_ready");
    QWidget* tree = gui->tree()->viewport();
    auto middle = [&](const Node* row) { return QPoint(node_rect(row).left() + 10, node_rect(row).center().y()); };
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "a card" : "a tree node");
        focus(build);
        gui->tree_rows().set_open(test, true, true);
        gui->reset_status_ribbon();
        std::vector<QString> said;
        std::vector<bool> framed;
        gui->drag().run_drag = [&](QDrag& drag) {
            auto over = [&](const QPoint& pos) {
                QDragMoveEvent move(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(tree, &move);
                said.push_back(gui->status_text());
                framed.push_back(gui->drag().drop_frame()->isVisible());
            };
            QDragEnterEvent enter(middle(p2), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree, &enter);
            said.push_back(gui->status_text());
            framed.push_back(gui->drag().drop_frame()->isVisible());
            over(middle(check));  // another task
            over(middle(test));   // a work package: it would go there
            over(middle(p3));     // a project
            QDragLeaveEvent leave;
            QApplication::sendEvent(tree, &leave);
            said.push_back(gui->status_text());
            return Qt::IgnoreAction;
        };
        if (card) {
            const Card from = card_of(draw);
            ASSERT_NE(from.list, nullptr);
            const QPoint at = from.list->visualRect(from.index).center();
            QTest::mousePress(from.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseMove(from.list->viewport(), at + QPoint(0, QApplication::startDragDistance() + 2));
            QTest::mouseRelease(from.list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            const QPoint at = middle(draw);
            QTest::mousePress(tree, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseMove(tree, at + QPoint(0, QApplication::startDragDistance() + 2));
            QTest::mouseRelease(tree, Qt::LeftButton, Qt::NoModifier, at);
        }
        EXPECT_EQ(said, (std::vector<QString>{wrong, wrong, ready, wrong, ready}));
        EXPECT_EQ(framed, (std::vector<bool>{false, false, true, false}));
        EXPECT_EQ(build->tasks[1].get(), draw);
    }
    // Something said meanwhile is not taken back when the pointer leaves.
    gui->drag().run_drag = [&](QDrag& drag) {
        QDragEnterEvent enter(middle(p2), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &enter);
        gui->update_status("Saved elsewhere");
        QDragLeaveEvent leave;
        QApplication::sendEvent(tree, &leave);
        return Qt::IgnoreAction;
    };
    const QPoint at = middle(draw);
    QTest::mousePress(tree, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(tree, at + QPoint(0, QApplication::startDragDistance() + 2));
    QTest::mouseRelease(tree, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(gui->status_text(), "Saved elsewhere");
    EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(Drag, MoveToAsksAmongTheValidHoldersAndMovesThere) {
    // From a card: the dialog lists every other work package; the card is shown under its
    // new holder afterwards.
    gui->select_kanban_object(cut);
    dialogs->move_to_answers = {docs->id()};
    gui->move_to_operation();
    ASSERT_EQ(dialogs->move_to_requests.size(), 1u);
    std::vector<std::string> offered;
    for (const ParentChoice& choice : dialogs->move_to_requests[0].choices) offered.push_back(choice.label + " " + choice.title);
    EXPECT_EQ(offered, (std::vector<std::string>{"WP1.2 Test", "WP2.1 Docs"}));
    ASSERT_EQ(docs->tasks.size(), 1u);
    EXPECT_EQ(focused_object(*gui), docs);
    EXPECT_EQ(selected_card(), cut);
    EXPECT_EQ(undo_steps(), 1u);

    // Cancelled: nothing happens.
    focus(build);
    gui->select_kanban_object(draw);
    gui->move_to_operation();
    EXPECT_EQ(dialogs->move_to_requests.size(), 2u);
    EXPECT_EQ(build->tasks[1].get(), draw);
    EXPECT_EQ(undo_steps(), 1u);

    // A project has nowhere else to go: no dialog, a message.
    focus(p2);
    gui->move_to_operation();
    EXPECT_EQ(dialogs->move_to_requests.size(), 2u);
    EXPECT_EQ(gui->status_text(), message("status_item_no_other_parent", *p2));
}

TEST_F(Drag, TheTreesContextMenuOffersMoveToBelowTheProjects) {
    const QString move_to = without_mnemonic(gui->get_text("menu_move_to"));
    auto offered = [&](const Node* object) {
        gui->show_context_menu(QPoint(10, node_rect(object).center().y()));
        bool found = false;
        for (QAction* action : gui->context_menu()->actions()) found = found || action->text() == move_to;
        gui->context_menu()->hide();
        return found;
    };
    EXPECT_FALSE(offered(&gui->portfolio()));
    EXPECT_FALSE(offered(p1));
    EXPECT_TRUE(offered(build));
    EXPECT_TRUE(offered(draw));
    // Chosen there, it acts on the row's node.
    dialogs->move_to_answers = {test->id()};
    gui->show_context_menu(QPoint(10, node_rect(glue).center().y()));
    for (QAction* action : gui->context_menu()->actions()) {
        if (action->text() == move_to) action->trigger();
    }
    gui->context_menu()->hide();
    EXPECT_EQ(test->tasks.back().get(), glue);
    EXPECT_EQ(focused_object(*gui), glue);
}

// ---- going down into a card and back up -------------------------------------------------------

TEST_F(Drag, ACardWithSubItemsOpensOntoThemAndTheKeysGoBackUp) {
    QListView* todo = gui->board_list(STATUS_TODO);
    QTest::mouseDClick(todo->viewport(), Qt::LeftButton, Qt::NoModifier, card_rect(glue).center());
    EXPECT_EQ(focused_object(*gui), glue);
    EXPECT_EQ(column(STATUS_TODO), Texts{"A1.1.5.1: Sand"});
    EXPECT_TRUE(dialogs->details_requests.empty());

    // Alt+Up from the board: back to the holder, the card just left selected.
    QTest::keyClick(todo, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(focused_object(*gui), build);
    EXPECT_EQ(selected_card(), glue);
    // Backspace on the board goes up too; at the portfolio there is nothing above.
    QTest::keyClick(todo, Qt::Key_Backspace);
    EXPECT_EQ(focused_object(*gui), p1);
    EXPECT_EQ(selected_card(), build);
    QTest::keyClick(gui->board_list(STATUS_IN_PROGRESS), Qt::Key_Backspace);
    QTest::keyClick(gui->tree(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    QTest::keyClick(gui->tree(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());

    // Enter on a card with sub-items goes down; F2 edits it; on a leaf Enter edits.
    focus(build);
    gui->select_kanban_object(glue);
    QTest::keyClick(todo, Qt::Key_Return);
    EXPECT_EQ(focused_object(*gui), glue);
    EXPECT_TRUE(dialogs->form_requests.empty());
    focus(build);
    gui->select_kanban_object(glue);
    QTest::keyClick(todo, Qt::Key_F2);
    EXPECT_EQ(dialogs->form_requests.size(), 1u);
    gui->select_kanban_object(plan);
    QTest::keyClick(todo, Qt::Key_Return);
    EXPECT_EQ(dialogs->form_requests.size(), 2u);
    EXPECT_EQ(focused_object(*gui), build);
}

TEST_F(Drag, ALeafsDetailsOfferEditForThatItem) {
    QListView* todo = gui->board_list(STATUS_TODO);
    gui->select_kanban_object(draw);  // the double click's first press
    QTest::mouseDClick(todo->viewport(), Qt::LeftButton, Qt::NoModifier, card_rect(draw).center());
    ASSERT_EQ(dialogs->details_requests.size(), 1u);
    EXPECT_EQ(dialogs->details_requests[0].values.front().second, "Draw");
    ASSERT_TRUE(dialogs->details_requests[0].edit);
    // Another card chosen meanwhile: Edit still edits the item whose details were shown.
    gui->select_kanban_object(plan);
    dialogs->details_requests[0].edit();
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(dialogs->form_requests[0].fields.front().second, "Draw");
}

