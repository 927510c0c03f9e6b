// What the window offers before a command runs: a parent's card shows how far its
// sub-items are, a card's date says what it is, a card has a menu of its own, commands
// that cannot act are disabled with the reason in their tooltip, and the menus are
// reached from the keyboard.
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <map>
#include <set>

#include "board_model.hpp"
#include "display_text.hpp"
#include "find_bar.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "item_delegates.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

// P1 Alpha
//   WP1.1 Build: T1.1.1 Design (its activity Done), T1.1.2 Code (In Progress)
//   WP1.2 Ship: T1.2.1 One, T1.2.2 Two (In Progress), T1.2.3 Three (cancelled)
// P2 Beta (no work packages)
class Affordances : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Alpha");
        build = append<WorkPackage>(p1->work_packages, "Build");
        auto* design = append<Task>(build->tasks, "Design");
        sketch = append<Activity>(design->activities, "Sketch", STATUS_DONE);
        code = append<Task>(build->tasks, "Code");
        append<Activity>(code->activities, "Write", STATUS_IN_PROGRESS);
        ship = append<WorkPackage>(p1->work_packages, "Ship");
        one = append<Task>(ship->tasks, "One");
        two = append<Task>(ship->tasks, "Two", STATUS_IN_PROGRESS);
        three = append<Task>(ship->tasks, "Three", STATUS_DONE, true);
        p2 = append<Project>(portfolio->projects, "Beta");
        return portfolio;
    }

    // Gives a node the tree's focus, opening the branches above it.
    void focus(const Node* object) {
        gui->select_tree_object(object);
        ASSERT_EQ(gui->focused_node(), object);
    }
    // The card of `item` on the board now.
    QModelIndex card(const BaseItem* item) const {
        const auto [column, row] = gui->board().place_of(item->id());
        if (column < 0) return {};
        return gui->board_list(column)->model()->index(row, 0);
    }
    void select_card(const BaseItem* item) {
        gui->select_kanban_object(item);
        ASSERT_EQ(gui->selected_card(), item);
    }
    QString typed(const char* key, const BaseItem& item) const {
        return gui->format_text(key, {{"item_type", gui->item_type_label(item).toStdString()}});
    }
    // "Task is already in Done." in the English of the fixture.
    QString already_in(const BaseItem& item, const std::string& column) const {
        return gui->format_text("status_item_already_status",
                                {{"item_type", gui->item_type_label(item).toStdString()}, {"status", column}});
    }
    // Opens the card menu the way the right button does: a context menu event on the
    // column's viewport at the card.
    QMenu* right_click(const BaseItem* item) {
        const QModelIndex index = card(item);
        if (!index.isValid()) return nullptr;
        QListView* list = gui->board_list(gui->board().place_of(item->id()).first);
        const QPoint at = list->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        return gui->card_menu();
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    Project *p1, *p2;
    WorkPackage *build, *ship;
    Task *code, *one, *two, *three;
    Activity* sketch;
};

// ---- parents look like parents ----------------------------------------------------------------

TEST_F(Affordances, ParentCardsCountTheirFinishedSubItemsAndFollowChangesBelowThem) {
    focus(p1);
    EXPECT_EQ(CardDelegate::progress_text(card(build)), "1/2");  // Design is Done, Code is not
    EXPECT_EQ(CardDelegate::progress_text(card(ship)), "1/3");   // cancelled counts as finished
    focus(&gui->portfolio());
    EXPECT_EQ(CardDelegate::progress_text(card(p1)), "0/2");
    EXPECT_EQ(CardDelegate::progress_text(card(p2)), "");  // no sub-items: no count, no bar
    EXPECT_FALSE(card(p2).data(CardDelegate::ProgressRole).isValid());

    // A new sub-item of a card's item, below the focused node, changes the card although
    // the card's own status stays as it was.
    focus(p1);
    ItemInput input;
    input.title = "Test";
    ASSERT_TRUE(add_item(gui->session(), build->id(), input).done());
    EXPECT_EQ(build->status, STATUS_IN_PROGRESS);
    EXPECT_EQ(CardDelegate::progress_text(card(build)), "1/3");
    ASSERT_TRUE(delete_item(gui->session(), build->tasks.back()->id()).done());
    EXPECT_EQ(CardDelegate::progress_text(card(build)), "1/2");

}

// The count and the bar take room of their own: a card with them is taller than the same
// card without, so that the bar never covers the text.
TEST_F(Affordances, ACountedCardMakesRoomForItsBar) {
    QStandardItemModel cards(2, 1);
    for (int row = 0; row < 2; ++row) cards.setData(cards.index(row, 0), "WP1.1: Build");
    cards.setData(cards.index(1, 0), QPoint(1, 2), CardDelegate::ProgressRole);
    CardDelegate delegate([] { return QPixmap(); });
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    const int plain = delegate.card_height(option, cards.index(0, 0), 300);
    const int counted = delegate.card_height(option, cards.index(1, 0), 300);
    EXPECT_GT(counted, plain + QFontMetrics(option.font).height() / 2);
}

TEST_F(Affordances, CardDatesSayWhatTheyAre) {
    struct Row {
        BaseItem* item;
        DateText desired_end, actual_start, actual_end;
        std::string responsible;
        const char* key;  // of the date shown, or null for none
        const char* date;
    };
    const Row rows[] = {
        {one, "2024-05-01 09:00", std::nullopt, std::nullopt, "Ann", "card_due", "2024-05-01 09:00"},
        {two, std::nullopt, "2024-04-20 08:00", std::nullopt, "", "card_started", "2024-04-20 08:00"},
        {two, "2024-06-01 09:00", "2024-04-20 08:00", std::nullopt, "", "card_due", "2024-06-01 09:00"},
        {three, "2024-06-01 09:00", std::nullopt, "2024-04-30 17:00", "Bob", "card_cancelled", "2024-04-30 17:00"},
        {one, std::nullopt, std::nullopt, std::nullopt, "Ann", nullptr, nullptr},
    };
    focus(ship);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item->title);
        row.item->desired_end_date = row.desired_end;
        row.item->actual_start_date = row.actual_start;
        row.item->actual_end_date = row.actual_end;
        row.item->responsible = row.responsible;
        gui->board().refresh();
        const QString date = row.key ? gui->format_text(row.key, {{"date", row.date}}) : QString();
        EXPECT_EQ(card(row.item).data(CardDelegate::CardDateRole).toString(), date);
        const QString person = QString::fromStdString(row.responsible);
        const QString line = person.isEmpty() ? date : date.isEmpty() ? person : person + QString::fromUtf8(" \u00B7 ") + date;
        EXPECT_EQ(CardDelegate::second_line(card(row.item)), line);
    }
    // A Done card says when it was done, in the current language.
    sketch->actual_end_date = "2024-04-29 12:00";
    focus(build->tasks.front().get());
    gui->set_language("de");
    EXPECT_EQ(card(sketch).data(CardDelegate::CardDateRole).toString(), "Erledigt 2024-04-29 12:00");
}

// ---- the card menu ---------------------------------------------------------------------------

TEST_F(Affordances, RightClickOnACardOffersTheItemCommandsForThatCard) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    focus(p1);
    select_card(ship);  // the menu acts on the card under the pointer, not this one
    QMenu* menu = right_click(build);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(gui->selected_card(), build);
    std::vector<QString> labels;
    for (QAction* action : menu->actions()) labels.push_back(action->isSeparator() ? "-" : action->text());
    const auto arrow = [&](const char* a, const char* b) { return gui->get_text(a) + "  " + gui->get_text(b); };
    const std::vector<QString> expected = {
        gui->get_text("edit_workpackage"), gui->get_text("show_details"), without_mnemonic(gui->get_text("menu_move_to")),
        "-", arrow("btn_move_left", "access_move_left"), arrow("btn_move_right", "access_move_right"),
        arrow("btn_move_up", "access_move_up"), arrow("btn_move_down", "access_move_down"), "-",
        gui->get_text("context_create_copy"), gui->get_text("context_cancel_item"), gui->get_text("delete_workpackage")};
    EXPECT_EQ(labels, expected);

    // A parent's status follows its sub-items: the column moves and Cancel are offered
    // disabled, saying so.
    const QString follows = typed("status_item_managed_by_children", *build);
    for (const QString& label : {labels[4], labels[5], labels[10]}) {
        QAction* action = entry(menu, label);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled()) << label.toStdString();
        EXPECT_EQ(action->toolTip(), follows);
    }
    EXPECT_TRUE(menu->toolTipsVisible());

    // An entry acts on the card it was opened on.
    entry(menu, gui->get_text("context_create_copy"))->trigger();
    menu->close();
    ASSERT_EQ(p1->work_packages.size(), 3u);
    EXPECT_EQ(p1->work_packages.back()->title.rfind("Build", 0), 0u);

    // On a leaf the column moves work; Edit asks the form for that item.
    focus(ship);
    menu = right_click(one);
    ASSERT_NE(menu, nullptr);
    QAction* right = entry(menu, arrow("btn_move_right", "access_move_right"));
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(right->isEnabled());
    right->trigger();
    menu->close();
    EXPECT_EQ(one->status, STATUS_IN_PROGRESS);
    menu = right_click(one);
    entry(menu, gui->get_text("edit_task"))->trigger();
    menu->close();
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    ASSERT_FALSE(dialogs->form_requests[0].fields.empty());
    EXPECT_EQ(dialogs->form_requests[0].fields.front(), (std::pair<std::string, std::string>{"title", "One"}));

    // Empty space in a column has no menu.
    menu->clear();
    QListView* done = gui->board_list(STATUS_DONE);
    const QPoint below(5, done->viewport()->height() - 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, done->viewport()->mapToGlobal(below));
    QApplication::sendEvent(done->viewport(), &event);
    EXPECT_TRUE(gui->card_menu()->actions().isEmpty());
}

// ---- commands that cannot act are disabled --------------------------------------------------

TEST_F(Affordances, ButtonsThatCannotActAreDisabledWithTheReason) {
    using C = KanbanGUI::ItemCommand;
    struct Button {
        QPushButton* button;
        C command;
    };
    const Button buttons[] = {
        {gui->add_button(), C::Add},        {gui->edit_button(), C::Edit},
        {gui->delete_button(), C::Delete},  {gui->copy_button(), C::Copy},
        {gui->cancel_button(), C::Cancel},  {gui->move_up_button(), C::Up},
        {gui->move_down_button(), C::Down}, {gui->move_left_button(), C::Left},
        {gui->move_right_button(), C::Right},
    };
    const QString none = gui->get_text("warning_no_item_selected");
    const QString portfolio = gui->get_text("reason_portfolio_node");
    const QString card = gui->get_text("reason_select_card");
    const QString no_children = gui->get_text("error_cannot_add_child");
    struct Case {
        const char* what;
        std::function<void()> select;
        std::map<C, QString> reasons;  // the disabled ones; every other button is enabled
    };
    const std::vector<Case> cases = {
        {"the portfolio node", [&] { focus(&gui->portfolio()); },
         {{C::Edit, portfolio}, {C::Delete, portfolio}, {C::Copy, portfolio}, {C::Cancel, portfolio},
          {C::Up, portfolio}, {C::Down, portfolio}, {C::Left, card}, {C::Right, card}}},
        {"a project node", [&] { focus(p1); }, {{C::Cancel, typed("status_item_managed_by_children", *p1)},
                                                 {C::Up, typed("status_item_already_first", *p1)},
                                                 {C::Left, card}, {C::Right, card}}},
        {"an activity node (its holder's only one)", [&] { focus(sketch); },
         {{C::Add, no_children}, {C::Up, typed("status_item_already_first", *sketch)},
          {C::Down, typed("status_item_already_last", *sketch)}, {C::Left, card}, {C::Right, card}}},
        {"a parent's card",
         [&] {
             focus(p1);
             select_card(build);
         },
         {{C::Cancel, typed("status_item_managed_by_children", *build)},
          {C::Up, typed("status_item_already_first", *build)},
          {C::Left, typed("status_item_managed_by_children", *build)},
          {C::Right, typed("status_item_managed_by_children", *build)}}},
        {"a leaf's card in the middle",
         [&] {
             focus(ship);
             select_card(two);
         },
         {}},
        {"a leaf's card in To Do, first of its column",
         [&] {
             focus(ship);
             select_card(one);
         },
         {{C::Up, typed("status_item_already_first", *one)}, {C::Left, already_in(*one, "To Do")}}},
        {"a leaf's card in Done, last of its column",
         [&] {
             focus(ship);
             select_card(three);
         },
         {{C::Down, typed("status_item_already_last", *three)}, {C::Right, already_in(*three, "Done")}}},
        {"no node at all", [&] { gui->tree()->selectionModel()->clear(); gui->tree()->setCurrentIndex({}); },
         {{C::Add, none}, {C::Edit, none}, {C::Delete, none}, {C::Copy, none}, {C::Cancel, none},
          {C::Up, none}, {C::Down, none}, {C::Left, card}, {C::Right, card}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        for (const Button& b : buttons) {
            const auto reason = c.reasons.find(b.command);
            const QString expected = reason == c.reasons.end() ? QString() : reason->second;
            EXPECT_EQ(b.button->isEnabled(), expected.isEmpty()) << b.button->text().toStdString();
            EXPECT_EQ(b.button->toolTip(), expected) << b.button->text().toStdString();
        }
    }

    // A command that gives the selected card's item a sub-item disables what no longer
    // applies to it, at once; undoing it enables them again.
    focus(ship);
    select_card(two);
    EXPECT_TRUE(gui->cancel_button()->isEnabled());
    ItemInput input;
    input.title = "Step";
    input.status = STATUS_IN_PROGRESS;  // Two stays In Progress: its card stays where it is
    ASSERT_TRUE(add_item(gui->session(), two->id(), input).done());
    EXPECT_EQ(gui->selected_card(), two);
    EXPECT_FALSE(gui->cancel_button()->isEnabled());
    EXPECT_FALSE(gui->move_right_button()->isEnabled());
    gui->undo();
    focus(ship);
    select_card(two);
    EXPECT_TRUE(gui->cancel_button()->isEnabled());

    // A press on the tree's node, the one already focused, drops the card: the buttons
    // act on the node again.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(gui->move_right_button()->isEnabled());
    const QRect row = gui->tree()->visualRect(gui->tree_rows().index_of(ship));
    QTest::mouseClick(gui->tree()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(gui->selected_card(), nullptr);
    EXPECT_EQ(gui->move_right_button()->toolTip(), card);
    EXPECT_FALSE(gui->move_right_button()->isEnabled());

    // The reasons follow the language.
    focus(&gui->portfolio());
    gui->set_language("fr");
    EXPECT_EQ(gui->edit_button()->toolTip(), gui->get_text("reason_portfolio_node"));
    EXPECT_NE(gui->edit_button()->toolTip(), portfolio);
}

TEST_F(Affordances, ADisabledButtonShowsItsReasonOnHover) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    focus(&gui->portfolio());
    QPushButton* edit = gui->edit_button();
    ASSERT_FALSE(edit->isEnabled());
    const QPoint at = edit->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), gui->get_text("reason_portfolio_node"));
    QToolTip::hideText();
}

// ---- large fonts -----------------------------------------------------------------------------

TEST_F(Affordances, TreeRowsThatThePaneCutsShowTheirTextInATooltip) {
    const std::string long_title = "A title far too long for the pane that the tree has at its narrowest width";
    p2->title = long_title;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->paned_window()->setSizes({200, 1000});
    QCoreApplication::processEvents();
    TreeView* tree = gui->tree();
    auto tip_at = [&](const Node* node) {
        QToolTip::hideText();
        const QRect rect = tree->visualRect(gui->tree_rows().index_of(node));
        const QPoint at(std::min(rect.center().x(), tree->viewport()->width() / 2), rect.center().y());
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tip_at(p1), QString());
    EXPECT_EQ(tip_at(p2), QString::fromStdString("P2: " + long_title));
    QToolTip::hideText();

    // The find bar's quick filters: their texts whole as tooltips when the pane cuts them.
    QCheckBox* hide_finished = gui->find_bar().finished_box();
    ASSERT_LT(hide_finished->width(), hide_finished->sizeHint().width());
    EXPECT_EQ(hide_finished->toolTip(), hide_finished->text());
    gui->paned_window()->setSizes({1000, 1000});
    QCoreApplication::processEvents();
    ASSERT_GE(hide_finished->width(), hide_finished->sizeHint().width());
    EXPECT_EQ(hide_finished->toolTip(), QString());
    QToolTip::hideText();
}

// At the largest font the window still fits a small screen: the buttons wrap into rows
// and keep their size, the headings fit their columns, the tree's rows are as high as
// their text, and the board's pane scrolls for what does not fit.
TEST_F(Affordances, AtTheLargestFontNothingOverlapsOrIsCut) {
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->save_font_size(nullptr, "72");
    focus(p1);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1280);
    EXPECT_LE(least.height(), 800);

    std::vector<QRect> taken;
    for (QPushButton* button : {gui->add_button(), gui->edit_button(), gui->delete_button(), gui->copy_button(),
                                gui->cancel_button(), gui->move_left_button(), gui->move_right_button()}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        const QRect place(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()));
        for (const QRect& other : taken) EXPECT_FALSE(place.intersects(other));
        taken.push_back(place);
    }
    for (int column = 0; column < 3; ++column) {
        QLabel* heading = gui->board_heading(column);
        SCOPED_TRACE(heading->text().toStdString());
        const QFontMetrics metrics(heading->font());
        for (const QString& word : heading->text().split(' ')) {
            EXPECT_LE(metrics.horizontalAdvance(word), heading->contentsRect().width());
        }
        EXPECT_GE(heading->height(), heading->heightForWidth(heading->width()));
        EXPECT_LE(heading->geometry().bottom(), gui->board_list(column)->geometry().top());
    }
    EXPECT_GE(gui->tree()->row_height(), QFontMetrics(gui->tree()->font()).height());
}

// Pictures for a person to look at, not checks: run with
// --gtest_also_run_disabled_tests and TALLYLOOM_SHOT_DIR set to the folder to write to.
TEST_F(Affordances, DISABLED_Pictures) {
    const QString folder = qEnvironmentVariable("TALLYLOOM_SHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "TALLYLOOM_SHOT_DIR is not set";
    one->responsible = "Ann";
    one->desired_end_date = "2024-05-01 09:00";
    two->actual_start_date = "2024-04-20 08:00";
    three->actual_end_date = "2024-04-30 17:00";
    build->tasks[1]->responsible = "Carla";
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    // The window with any tooltip that shows over it.
    auto save = [&](const QString& name) {
        settle();
        QImage shot = window->grab().toImage();
        if (QToolTip::isVisible()) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != "qtooltip_label" || !top->isVisible()) continue;
                QPainter painter(&shot);
                painter.drawPixmap(window->mapFromGlobal(top->pos()), top->grab());
            }
        }
        EXPECT_TRUE(shot.save(folder + "/" + name + ".png")) << name.toStdString();
    };
    focus(p1);
    for (int size : {6, 12, 20, 72}) {
        gui->save_font_size(nullptr, QString::number(size));
        save(QString("main-window-%1pt").arg(size));
    }
    gui->save_font_size(nullptr, "12");
    focus(p1);
    select_card(ship);
    save("parent-card-progress");
    focus(ship);
    save("card-dates");
    focus(&gui->portfolio());
    settle();
    QPushButton* edit = gui->edit_button();
    const QPoint at = edit->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &help);
    save("disabled-command-tooltip");
    QToolTip::hideText();
    focus(p1);
    QMenu* menu = right_click(build);
    ASSERT_NE(menu, nullptr);
    settle();
    QImage shot = window->grab().toImage();
    {
        QPainter painter(&shot);
        painter.drawPixmap(window->mapFromGlobal(menu->pos()), menu->grab());
    }
    shot.save(folder + "/card-menu.png");
    menu->close();
}

// ---- menus from the keyboard -------------------------------------------------------------------

// Alt and a letter reach every menu, and in an open menu its letter every entry: no entry
// of the bar, of a menu or of a sub-menu is without one, and no two entries of one menu
// share one, in any language.
TEST_F(Affordances, EveryMenuAndEntryHasItsOwnMnemonicInEveryLanguage) {
    for (const auto& [code, name] : gui->language_options()) {
        SCOPED_TRACE(code);
        gui->set_language(code);
        // The letter after the one "&" of a label, or nothing.
        auto mnemonic = [](const QString& text) -> QString {
            const QString label = text.section('\t', 0, 0);
            QString found;
            for (qsizetype i = 0; i + 1 < label.size(); ++i) {
                if (label[i] != u'&') continue;
                if (label[i + 1] == u'&') {
                    ++i;
                    continue;
                }
                if (!found.isEmpty()) return QStringLiteral("twice");
                found = label[i + 1].toLower();
            }
            return found;
        };
        std::function<void(const QList<QAction*>&, const QString&)> check_menu;
        check_menu = [&](const QList<QAction*>& actions, const QString& where) {
            std::map<QString, QString> seen;  // letter -> entry
            for (QAction* action : actions) {
                if (action->isSeparator()) continue;
                const QString letter = mnemonic(action->text());
                EXPECT_FALSE(letter.isEmpty()) << where.toStdString() << ": " << action->text().toStdString();
                EXPECT_NE(letter, "twice") << action->text().toStdString();
                const auto [at, added] = seen.emplace(letter, action->text());
                EXPECT_TRUE(added) << where.toStdString() << ": " << action->text().toStdString() << " and "
                                   << at->second.toStdString() << " share the letter " << letter.toStdString();
                QMenu* sub = action->menu();
                if (sub == nullptr) continue;
                QList<QAction*> entries = sub->actions();
                // The languages' own names and the recent files' names are not translations;
                // of the recent files' menu only its own entry counts.
                if (sub->title() == gui->get_text("menu_language")) entries.clear();
                if (sub == gui->recent_menu()) {
                    entries.removeIf([&](QAction* a) { return a->text() != gui->get_text("menu_clear_recent"); });
                }
                check_menu(entries, where + " > " + action->text());
            }
        };
        check_menu(window->menuBar()->actions(), "menu bar");
        EXPECT_EQ(without_mnemonic(gui->get_text("menu_save_as")).contains('&'), false);
    }
}

TEST_F(Affordances, LabelsWithoutTheirMnemonic) {
    const std::pair<const char*, const char*> cases[] = {
        {"Save &As", "Save As"},
        {"&File", "File"},
        {"R&&D", "R&D"},
        {"保存(&S)", "保存"},
        {"导出到 Excel(&X)", "导出到 Excel"},
        {"Plain", "Plain"},
        {"Trailing &", "Trailing &"},
    };
    for (const auto& [label, plain] : cases) {
        EXPECT_EQ(without_mnemonic(QString::fromUtf8(label)), QString::fromUtf8(plain)) << label;
    }
}

class MenuKeys : public Affordances {
protected:
    void SetUp() override {
        Affordances::SetUp();
        window->show();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get())) GTEST_SKIP() << "the window could not be activated";
        gui->tree()->setFocus();
    }
    QMenu* menu_titled(const std::string& key) const {
        for (QAction* action : window->menuBar()->actions()) {
            if (action->text() == gui->get_text(key)) return action->menu();
        }
        return nullptr;
    }
};

TEST_F(MenuKeys, AltLetterAndF10OpenTheMenus) {
    QMenu* file = menu_titled("menu_file");
    ASSERT_NE(file, nullptr);
    QTest::keyClick(gui->tree(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }));

    // F10 makes the bar's first menu the active one, as a click on it would.
    gui->tree()->setFocus();
    QTest::keyClick(gui->tree(), Qt::Key_F10);
    EXPECT_EQ(window->menuBar()->activeAction(), window->menuBar()->actions().first());
}

TEST_F(MenuKeys, CtrlNAndCtrlOStartNewAndOpenAndTheFileMenuRenames) {
    QTest::keyClick(gui->tree(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(dialogs->text_requests.size(), 1u);
    EXPECT_EQ(dialogs->text_requests[0].title, gui->get_text("title_new_portfolio"));
    EXPECT_TRUE(dialogs->messages.empty());  // the prompt was cancelled: no box after it

    ::testing::internal::CaptureStdout();
    QTest::keyClick(gui->board_list(STATUS_TODO), Qt::Key_O, Qt::ControlModifier);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dialogs->open_requests.size(), 1u);

    // Rename is in the File menu.
    dialogs->text_answers = {"Renamed"};
    QMenu* file = menu_titled("menu_file");
    ASSERT_NE(file, nullptr);
    QAction* rename = nullptr;
    for (QAction* action : file->actions()) {
        if (action->text() == gui->get_text("menu_rename")) rename = action;
    }
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    EXPECT_EQ(gui->portfolio().name, "Renamed");
}

}  // namespace
