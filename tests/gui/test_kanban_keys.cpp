// The board and the tree driven from the keyboard: every key runs the command of its
// button, with the same refusals, messages and one undo step.
#include <QListView>
#include <QTest>

#include "gui_fixture.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
using Texts = std::vector<std::string>;

namespace {

// P1 Alpha, P2 Beta (To Do); P3 Gamma (To Do, derived from WP3.1 Parts); P4 Delta (Done).
// The portfolio node is focused, so the board shows the projects: In Progress is empty.
class BoardKeys : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Alpha");
        p2 = append<Project>(portfolio->projects, "Beta");
        p3 = append<Project>(portfolio->projects, "Gamma");
        parts = append<WorkPackage>(p3->work_packages, "Parts");
        p4 = append<Project>(portfolio->projects, "Delta", STATUS_DONE);
        return portfolio;
    }

    // Selects the card of `item` and returns its column, the widget that gets the keys.
    QListView* card(const BaseItem* item) {
        gui->select_kanban_object(item);
        const auto selection = gui->get_selected_kanban_selection();
        EXPECT_TRUE(selection && selection->item == item);
        return gui->board_list(selection ? selection->column : STATUS_TODO);
    }
    // The column of the selected card.
    QListView* selected_list() const {
        const auto selection = gui->get_selected_kanban_selection();
        EXPECT_TRUE(selection);
        return gui->board_list(selection ? selection->column : STATUS_TODO);
    }
    const BaseItem* selected_card() {
        QCoreApplication::processEvents();
        const auto selection = gui->get_selected_kanban_selection();
        return selection ? selection->item : nullptr;
    }
    Texts column(int status) const { return column_texts(gui->board_list(status)); }
    std::size_t undo_steps() const { return state->session.history().undo_size(); }
    QString typed(const char* message_key, const char* type_key) {
        return gui->format_text(message_key, {{"item_type", gui->get_text(type_key).toStdString()}});
    }

    Project *p1, *p2, *p3, *p4;
    WorkPackage* parts;
};

TEST_F(BoardKeys, EnterF2DeleteAndInsertRunTheItemCommands) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
        SCOPED_TRACE(key);
        dialogs->form_requests.clear();
        QTest::keyClick(card(p2), key);
        ASSERT_EQ(dialogs->form_requests.size(), 1u);
        EXPECT_TRUE(dialogs->form_requests.back().show_actual_dates);
        EXPECT_EQ(dialogs->form_requests.back().title, gui->format_text("title_edit_item", {{"item_type", gui->item_type_label(*p2).toStdString()}}));
        EXPECT_EQ(dialogs->form_requests.back().fields.front().second, "Beta");
    }

    // Insert adds below the focused node (the portfolio), beside the selected card.
    dialogs->form_requests.clear();
    QTest::keyClick(card(p2), Qt::Key_Insert);
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(dialogs->form_requests.back().title, gui->get_text("add_project"));
    EXPECT_FALSE(dialogs->form_requests.back().show_actual_dates);

    // Delete asks first; "no" changes nothing, "yes" removes the card's item in one step.
    QTest::keyClick(card(p2), Qt::Key_Delete);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages.back().kind, "question");
    EXPECT_EQ(dialogs->messages.back().text, gui->format_text("confirm_delete", {{"title", "Beta"}}));
    EXPECT_EQ(gui->portfolio().projects.size(), 4u);
    dialogs->yes_no_answers.push_back(true);
    QTest::keyClick(card(p2), Qt::Key_Delete);
    EXPECT_EQ(gui->portfolio().projects.size(), 3u);
    EXPECT_EQ(gui->status_text(), typed("status_item_deleted", "item_project"));
    EXPECT_EQ(undo_steps(), 1u);
    gui->undo();
    EXPECT_EQ(gui->portfolio().projects.size(), 4u);
    EXPECT_EQ(undo_steps(), 0u);
}

// In the tree the keys mean the tree's node, even while a card is still selected.
TEST_F(BoardKeys, KeysInTheTreeActOnTheNodeNotOnASelectedCard) {
    gui->select_tree_object(p3);
    gui->select_kanban_object(parts);
    ASSERT_TRUE(gui->get_selected_kanban_selection());
    QTest::keyClick(gui->tree(), Qt::Key_F2);
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(dialogs->form_requests.back().fields.front().second, "Gamma");

    dialogs->yes_no_answers.push_back(true);
    QTest::keyClick(gui->tree(), Qt::Key_Delete);
    EXPECT_EQ(dialogs->messages.back().text, gui->format_text("confirm_delete", {{"title", "Gamma"}}));
    EXPECT_EQ(gui->portfolio().projects.size(), 3u);
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
}

// Home and End go to the tree's first and last rows, with or without Ctrl.
TEST_F(BoardKeys, HomeAndEndGoToTheFirstAndLastRowsOfTheTree) {
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        gui->select_tree_object(p2);
        QTest::keyClick(gui->tree(), Qt::Key_End, modifiers);
        EXPECT_EQ(focused_object(*gui), p4);
        QTest::keyClick(gui->tree(), Qt::Key_Home, modifiers);
        EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    }
}

TEST_F(BoardKeys, CtrlLeftAndRightMoveTheCardWithTheButtonsDates) {
    set_fixed_now(local_time_point(2024, 5, 2, 11, 0));
    QTest::keyClick(card(p1), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(p1->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(p1->actual_start_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(gui->status_text(),
              gui->format_text("status_item_status_changed", {{"item_type", gui->get_text("item_project").toStdString()},
                                                              {"status", gui->get_text("status_inprogress").toStdString()}}));
    // The card stays selected in its new column, so the next key moves it on.
    ASSERT_EQ(selected_card(), p1);
    set_fixed_now(local_time_point(2024, 5, 2, 11, 5));
    QTest::keyClick(selected_list(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(p1->status, STATUS_DONE);
    EXPECT_EQ(p1->actual_start_date, DateText("2024-05-02 11:00"));
    EXPECT_EQ(p1->actual_end_date, DateText("2024-05-02 11:05"));
    EXPECT_EQ(undo_steps(), 2u);
    QTest::keyClick(selected_list(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(p1->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(p1->actual_end_date, DateText());
    EXPECT_EQ(undo_steps(), 3u);
    gui->undo();
    EXPECT_EQ(gui->portfolio().projects.front()->status, STATUS_DONE);
}

TEST_F(BoardKeys, RefusedKeyMovesLeaveNoTrace) {
    QTest::keyClick(card(p2), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(gui->status_text(),
              gui->format_text("status_item_already_status", {{"item_type", gui->get_text("item_project").toStdString()},
                                                              {"status", gui->get_text("status_todo").toStdString()}}));
    QTest::keyClick(card(p3), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(gui->status_text(), typed("status_item_managed_by_children", "item_project"));
    QTest::keyClick(card(p1), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(gui->status_text(), typed("status_item_already_first", "item_project"));
    // With only the tree node selected, Ctrl+Right in a column warns as the button does.
    gui->clear_card_selection();
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages.back().text, gui->get_text("warning_no_item_selected"));
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_FALSE(state->session.dirty());
    EXPECT_EQ(p2->status, STATUS_TODO);
}

TEST_F(BoardKeys, CtrlUpAndDownReorderTheCardAndKeepItSelected) {
    QTest::keyClick(card(p2), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(column(STATUS_TODO), Texts({"P1: Alpha", "P2: Gamma", "P3: Beta"}));
    EXPECT_EQ(gui->status_text(), typed("status_item_moved_down", "item_project"));
    ASSERT_EQ(selected_card(), p2);
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(column(STATUS_TODO), Texts({"P1: Beta", "P2: Alpha", "P3: Gamma"}));
    EXPECT_EQ(selected_card(), p2);
    EXPECT_EQ(undo_steps(), 3u);

    // In the tree, Ctrl+Down moves the node.
    gui->select_tree_object(p1);
    QTest::keyClick(gui->tree(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(gui->portfolio().projects[2].get(), p1);
    EXPECT_EQ(focused_object(*gui), p1);
    EXPECT_EQ(undo_steps(), 4u);
}

// Up and Down stay in a column; Left and Right go to the nearest column with cards, at
// the same row or the last one there, and that column takes the keyboard focus.
TEST_F(BoardKeys, ArrowKeysMoveTheSelectionBetweenCardsAndColumns) {
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool active = QTest::qWaitForWindowActive(window.get());

    QTest::keyClick(card(p1), Qt::Key_Down);
    EXPECT_EQ(selected_card(), p2);
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_Right);  // In Progress is empty: on to Done
    EXPECT_EQ(selected_card(), p4);
    EXPECT_TRUE(selected_texts(gui->board_list(STATUS_TODO)).empty());
    if (active) {
        EXPECT_EQ(QApplication::focusWidget(), gui->board_list(STATUS_DONE));
    }
    QTest::keyClick(gui->board_list(STATUS_DONE), Qt::Key_Right);  // no column further right
    EXPECT_EQ(selected_card(), p4);
    QTest::keyClick(gui->board_list(STATUS_DONE), Qt::Key_Left);
    EXPECT_EQ(selected_card(), p1);
    if (active) {
        EXPECT_EQ(QApplication::focusWidget(), gui->board_list(STATUS_TODO));
    }
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_Left);
    EXPECT_EQ(selected_card(), p1);
    EXPECT_EQ(undo_steps(), 0u);
}

}  // namespace
