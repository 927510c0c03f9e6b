// Find: the search field and the quick filters over the tree and the board, the count,
// going from one found item to the next, and clearing, which brings the tree back as the
// user left it. Finding changes nothing in the plan.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "board_model.hpp"
#include "find_bar.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
using Texts = std::vector<std::string>;

namespace {

// P1 "Café opening" (Zoé): WP1.1 Menu (T1.1.1 Order beans, Marc, due 2024-04-01, overdue;
// T1.1.2 Paint walls, "Use the BLUE paint", Done), WP1.2 Staff (T1.2.1 Hire barista, zoe).
// P2 Website: WP2.1 Design ("logo and colours", cancelled). The clock stands at 2024-05-02.
class Find : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Café opening");
        p1->responsible = "Zoé";
        menu = append<WorkPackage>(p1->work_packages, "Menu");
        beans = append<Task>(menu->tasks, "Order beans");
        beans->responsible = "Marc";
        beans->desired_end_date = "2024-04-01 09:00";
        walls = append<Task>(menu->tasks, "Paint walls", STATUS_DONE);
        walls->description = "Use the BLUE paint";
        staff = append<WorkPackage>(p1->work_packages, "Staff");
        barista = append<Task>(staff->tasks, "Hire barista", STATUS_IN_PROGRESS);
        barista->responsible = "zoe";
        p2 = append<Project>(portfolio->projects, "Website");
        design = append<WorkPackage>(p2->work_packages, "Design", STATUS_DONE, true);
        design->description = "logo and colours";
        return portfolio;
    }
    void SetUp() override {
        GuiFixture::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    FindBar& bar() { return gui->find_bar(); }
    // Adds a task under "WP1.2: Staff" through the form, as Add does.
    void add_task_to_staff(const std::string& title) {
        gui->select_tree_object(staff);
        ItemFormValues form;
        form.title = title;
        form.status = gui->get_text("status_todo").toStdString();
        dialogs->form_answers.push_back(form);
        gui->add_operation();
        QApplication::processEvents();
    }
    void type(const QString& text) {
        bar().field()->setText(text);
        QApplication::processEvents();
    }
    Texts cards() {
        Texts all;
        for (int c = 0; c < 3; ++c) {
            for (const std::string& text : column_texts(gui->board_list(c))) all.push_back(text);
        }
        return all;
    }
    const BaseItem* selected_card() {
        QApplication::processEvents();
        return gui->selected_card();
    }

    Project *p1, *p2;
    WorkPackage *menu, *staff, *design;
    Task *beans, *walls, *barista;
};

TEST_F(Find, QueriesAndQuickFiltersNarrowTheTreeToFoundItemsAndTheirHolders) {
    struct Case {
        const char* name;
        QString text;
        bool overdue;
        QString person;
        bool hide_finished;
        Texts tree;
        QString count;
    };
    const QString one = gui->format_text("find_count", {{"count", "1"}});
    const QString two = gui->format_text("find_count", {{"count", "2"}});
    const Case cases[] = {
        {"accents", "cafe", false, {}, false, {"My Portfolio", "P1: Café opening"}, one},
        {"case, in a description", "blue", false, {}, false,
         {"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.2: Paint walls"}, one},
        {"responsible, either spelling", "ZOE", false, {}, false,
         {"My Portfolio", "P1: Café opening", "WP1.2: Staff", "T1.2.1: Hire barista"}, two},
        {"every word, in any order", "beans order", false, {}, false,
         {"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.1: Order beans"}, one},
        {"a cancelled item's description", "colours", false, {}, false,
         {"My Portfolio", "P2: Website", "WP2.1: Design"}, one},
        {"no match", "nothing here", false, {}, false, {"My Portfolio"}, gui->get_text("find_none")},
        {"overdue only", "", true, {}, false,
         {"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.1: Order beans"}, one},
        {"one person", "", false, "Marc", false,
         {"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.1: Order beans"}, one},
        {"text and person together", "hire", false, "Zoé", false,
         {"My Portfolio", "P1: Café opening", "WP1.2: Staff", "T1.2.1: Hire barista"}, one},
        // P2 follows its cancelled work package: Done, and hidden with it.
        {"hide Done and cancelled", "", false, {}, true,
         {"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.1: Order beans", "WP1.2: Staff",
          "T1.2.1: Hire barista"},
         gui->format_text("find_count", {{"count", "5"}})},
    };
    const Texts everything = tree_texts(*gui);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar().clear();
        bar().overdue_box()->setChecked(c.overdue);
        bar().finished_box()->setChecked(c.hide_finished);
        if (!c.person.isEmpty()) {
            bar().refresh_people();
            const int at = bar().person_box()->findData(c.person);
            ASSERT_GT(at, 0);
            bar().person_box()->setCurrentIndex(at);
        }
        type(c.text);
        EXPECT_EQ(tree_texts(*gui), c.tree);
        EXPECT_EQ(bar().count_label()->text(), c.count);
    }
    // The people offered: each once, whatever the accents, "everyone" first.
    bar().refresh_people();
    ASSERT_EQ(bar().person_box()->count(), 3);
    EXPECT_EQ(bar().person_box()->itemText(0), gui->get_text("find_everyone"));
    EXPECT_EQ(bar().person_box()->itemText(1), "Marc");
    bar().clear();
    EXPECT_EQ(tree_texts(*gui), everything);
    EXPECT_TRUE(bar().count_label()->text().isEmpty());
    // Nothing of it touched the plan.
    EXPECT_FALSE(state->session.dirty());
    EXPECT_EQ(state->session.history().undo_size(), 0u);
}

TEST_F(Find, TheBoardShowsTheCardsOfFoundItemsAndOfTheirHolders) {
    gui->select_tree_object(menu);
    type("blue");
    EXPECT_EQ(cards(), Texts{"T1.1.2: Paint walls"});
    gui->select_tree_object(&gui->portfolio());
    EXPECT_EQ(cards(), Texts{"P1: Café opening"});  // it holds the found task
    type("");
    EXPECT_EQ(cards(), (Texts{"P1: Café opening", "\u274CP2: Website"}));
}

TEST_F(Find, KeysGoToEachFoundCardInTurnAndEscapeBringsBackTheTreeAsTheUserLeftIt) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The user closed Staff's branch; the search opens it to show what it holds.
    gui->tree_rows().set_open(staff, false, true);
    const Texts before = tree_texts(*gui);
    gui->select_tree_object(menu);

    QTest::keyClick(gui->tree(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(window->focusWidget(), bar().field());
    QTest::keyClicks(bar().field(), "zoe");
    EXPECT_EQ(bar().count_label()->text(), gui->format_text("find_count", {{"count", "2"}}));
    EXPECT_NE(gui->tree_rows().row_of(barista), -1);

    // Enter shows the first found item's card, its holder focused in the tree; the field
    // keeps the keys. The count says which of them it is.
    const auto of_two = [this](int position) {
        return gui->format_text("find_position", {{"position", std::to_string(position)}, {"count", "2"}});
    };
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_EQ(focused_object(*gui), &gui->portfolio());
    EXPECT_EQ(selected_card(), p1);
    EXPECT_EQ(window->focusWidget(), bar().field());
    EXPECT_EQ(bar().count_label()->text(), of_two(1));
    QTest::keyClick(bar().field(), Qt::Key_F3);
    EXPECT_EQ(focused_object(*gui), staff);
    EXPECT_EQ(selected_card(), barista);
    EXPECT_EQ(bar().count_label()->text(), of_two(2));
    // Past the last one it goes round; Shift+F3 goes back, from anywhere in the window.
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_EQ(selected_card(), p1);
    EXPECT_EQ(bar().count_label()->text(), of_two(1));
    QTest::keyClick(gui->tree(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(selected_card(), barista);
    EXPECT_EQ(bar().count_label()->text(), of_two(2));

    QTest::keyClick(gui->tree(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(bar().field(), Qt::Key_Escape);
    EXPECT_TRUE(bar().field()->text().isEmpty());
    EXPECT_EQ(tree_texts(*gui), before);
    EXPECT_FALSE(gui->tree_rows().is_open(staff));
    EXPECT_EQ(window->focusWidget(), gui->tree());
    EXPECT_FALSE(state->session.dirty());
}

// A node the search hides gives the focus to its nearest shown holder, so that no
// command acts on an item out of sight; it has the focus back when the search shows it
// again or ends, unless the user chose another node meanwhile.
TEST_F(Find, AHiddenFocusedNodeGivesWayToItsShownHolderAndComesBack) {
    gui->select_tree_object(beans);
    type("barista");
    EXPECT_EQ(gui->focused_node(), p1);
    EXPECT_EQ(gui->get_selected_object(), p1);
    EXPECT_EQ(cards(), Texts{"WP1.2: Staff"});
    EXPECT_EQ(gui->unavailable_reason(KanbanGUI::ItemCommand::Delete), QString());
    type("b");  // finds the beans again
    EXPECT_EQ(gui->focused_node(), beans);
    type("barista");
    EXPECT_EQ(gui->focused_node(), p1);
    QTest::keyClick(bar().field(), Qt::Key_Escape);
    EXPECT_EQ(gui->focused_node(), beans);

    type("barista");
    ASSERT_EQ(gui->focused_node(), p1);
    gui->select_tree_object(staff);
    QTest::keyClick(bar().field(), Qt::Key_Escape);
    EXPECT_EQ(gui->focused_node(), staff);

    // The holder itself, once pressed, is the user's choice too.
    gui->select_tree_object(beans);
    type("barista");
    ASSERT_EQ(gui->focused_node(), p1);
    QTest::mouseClick(gui->tree()->viewport(), Qt::LeftButton, {},
                      gui->tree()->visualRect(gui->tree_rows().index_of(p1)).center());
    type("b");
    EXPECT_EQ(gui->focused_node(), p1);
    EXPECT_FALSE(state->session.dirty());
}

// The search field taking the focus makes room for the results, and keeps the search
// shown: typing on narrows it as before. The room is made again when the plan has grown.
TEST_F(Find, TakingTheFocusKeepsTheSearchShown) {
    bar().prepare();
    type("e");
    ItemInput input;
    input.title = "Order cups";
    ASSERT_TRUE(add_item(state->session, menu->id(), input).done());
    QApplication::processEvents();  // found again with the new item
    const std::size_t found = bar().result().count();
    ASSERT_GT(found, 0u);
    bar().prepare();  // the field takes the focus again
    EXPECT_EQ(bar().result().count(), found);
    type("order");
    EXPECT_EQ(bar().result().count(), 2u);
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.1: Order beans",
                                       "T1.1.3: Order cups"}));
}

TEST_F(Find, ChangesWhileFilteredAreFoundOrDroppedAtOnce) {
    gui->select_tree_object(menu);
    type("zoe");
    // A found item deleted: its row goes with the command, the count follows.
    ASSERT_TRUE(delete_item(state->session, barista->id()).done());
    QApplication::processEvents();
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Café opening"}));
    EXPECT_EQ(bar().count_label()->text(), gui->format_text("find_count", {{"count", "1"}}));
    // A new item that matches is found without typing again.
    ItemInput input;
    input.title = "Ask Zoë about cups";
    ASSERT_TRUE(add_item(state->session, menu->id(), input).done());
    QApplication::processEvents();
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Café opening", "WP1.1: Menu", "T1.1.3: Ask Zoë about cups"}));
    EXPECT_EQ(cards(), Texts{"T1.1.3: Ask Zoë about cups"});
    // An undo takes it away again.
    gui->undo();
    QApplication::processEvents();
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Café opening"}));
    // Undoing the delete finds the item again.
    gui->undo();
    QApplication::processEvents();
    EXPECT_EQ(bar().result().count(), 2u);
}

// The count follows the selection however it is made: a found item chosen in the tree or
// on the board shows its place, and the next step goes on from it; a holder shown only
// for what it holds has no place.
TEST_F(Find, TheCountNamesTheSelectedFoundItemsPlace) {
    type("e");  // all but Staff, which holds Hire barista
    const auto of_seven = [this](int position) {
        return gui->format_text("find_position", {{"position", std::to_string(position)}, {"count", "7"}});
    };
    const QString seven = gui->format_text("find_count", {{"count", "7"}});
    EXPECT_EQ(bar().count_label()->text(), seven);  // the portfolio is no found item
    gui->select_tree_object(walls);
    EXPECT_EQ(bar().count_label()->text(), of_seven(4));
    gui->select_tree_object(staff);
    EXPECT_EQ(bar().count_label()->text(), seven);
    gui->select_kanban_object(barista);
    EXPECT_EQ(bar().count_label()->text(), of_seven(5));
    bar().step(+1);
    EXPECT_EQ(selected_card(), p2);
    EXPECT_EQ(bar().count_label()->text(), of_seven(6));
    // A narrower search counts anew, the selection kept.
    type("web");
    EXPECT_EQ(bar().count_label()->text(), gui->format_text("find_position", {{"position", "1"}, {"count", "1"}}));
    gui->set_language("de");
    EXPECT_EQ(bar().count_label()->text(), "1 von 1");
}

// An item the user adds while searching stays in sight, found and counted, until the
// search ends; so does a copy. Other searches do not find it for that.
TEST_F(Find, AnItemAddedWhileSearchingIsShownAndCountedUntilTheSearchEnds) {
    type("zoe");
    add_task_to_staff("Buy cups");
    BaseItem* cups = staff->tasks.back().get();
    ASSERT_EQ(cups->title, "Buy cups");
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Café opening", "WP1.2: Staff", "T1.2.1: Hire barista",
                                       "T1.2.2: Buy cups"}));
    EXPECT_EQ(cards(), (Texts{"T1.2.2: Buy cups", "T1.2.1: Hire barista"}));
    EXPECT_EQ(selected_card(), cups);
    EXPECT_EQ(bar().count_label()->text(),
              gui->format_text("find_position", {{"position", "3"}, {"count", "3"}}));

    gui->copy_operation();
    QApplication::processEvents();
    EXPECT_EQ(bar().result().count(), 4u);
    ASSERT_EQ(staff->tasks.size(), 3u);
    EXPECT_EQ(gui->focused_node(), staff->tasks.back().get());  // the copy, in the tree

    // Typing on keeps them; an undo takes the copy away.
    type("zoe ");
    EXPECT_EQ(bar().result().count(), 4u);
    gui->undo();
    QApplication::processEvents();
    EXPECT_EQ(bar().result().count(), 3u);
    // Once the search has ended they are items like any other.
    bar().clear();
    type("zoe");
    EXPECT_EQ(bar().result().count(), 2u);
}

// The items kept in sight are those of the plan they were added to: another plan opened
// while the search lasts starts with none, and its search finds only what it asks for.
TEST_F(Find, ItemsAddedInOnePlanAreNotKeptInSightInTheNext) {
    type("zoe");
    add_task_to_staff("Buy cups");
    ASSERT_EQ(bar().query().also_found.size(), 1u);
    bar().step(+1);

    state->session.replace_portfolio(make_portfolio());
    QApplication::processEvents();
    EXPECT_TRUE(bar().query().also_found.empty());
    EXPECT_EQ(bar().result().count(), 2u);
    EXPECT_EQ(bar().count_label()->text(), gui->format_text("find_count", {{"count", "2"}}));
    // The first step goes to the first found item of the new plan.
    bar().step(+1);
    EXPECT_EQ(selected_card(), p1);
}

}  // namespace
