// The Kanban board of the main window: what it shows for the focused tree node, the one
// card selection across the three columns, and which object a command acts on.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "board_model.hpp"
#include "progress.hpp"
#include "gui_fixture.hpp"
#include "item_delegates.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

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
        const QModelIndex node = gui->tree_rows().index_of(object);
        ASSERT_TRUE(node.isValid());
        gui->tree()->setCurrentIndex(node);
    }
    Texts column(int status) const { return column_texts(gui->board_list(status)); }
    QModelIndex card(int status, int row) const { return gui->board_list(status)->model()->index(row, 0); }
    // The item whose card shows `text`, looked up the way the board does: by its column
    // and row. Null when no card shows it.
    const BaseItem* card_item(const std::string& text) const {
        for (int status = 0; status < 3; ++status) {
            const BoardColumn& cards = gui->board().column(status);
            for (int row = 0; row < cards.rowCount(); ++row) {
                if (cards.index(row).data().toString().toStdString() == text) return cards.item_at(row);
            }
        }
        return nullptr;
    }
    std::size_t card_count() const {
        std::size_t count = 0;
        for (int status = 0; status < 3; ++status) count += static_cast<std::size_t>(gui->board().column(status).rowCount());
        return count;
    }

    Project *p1, *p2, *p3, *p4;
    WorkPackage *ship, *wrap1, *wrap2;
    Task *code, *two, *title_task;
    Activity *write, *test, *review;
};

TEST_F(Board, PortfolioNodeShowsProjectsInTheColumnOfTheirDerivedStatus) {
    EXPECT_EQ(column(STATUS_TODO), Texts({"P2: Beta"}));
    EXPECT_EQ(column(STATUS_IN_PROGRESS), Texts({"P1: Alpha"}));
    EXPECT_EQ(column(STATUS_DONE), Texts({"P3: Gamma", "\u274CP4: Delta"}));
    EXPECT_EQ(card_count(), 4u);
    EXPECT_EQ(card_item("P1: Alpha"), p1);
    EXPECT_EQ(card_item("\u274CP4: Delta"), p4);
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
        EXPECT_EQ(card_count(), c.todo.size() + c.in_progress.size() + c.done.size());
        for (const auto& [text, item] : c.lookups) {
            const BaseItem* found = card_item(text);
            ASSERT_NE(found, nullptr) << text;
            EXPECT_EQ(found, item) << text;
        }
    }
}

TEST_F(Board, OneCardSelectionAcrossTheColumns) {
    window->show();
    focus(code);
    QListView* todo = gui->board_list(STATUS_TODO);
    QListView* done = gui->board_list(STATUS_DONE);
    QTest::mouseClick(todo->viewport(), Qt::LeftButton, {}, todo->visualRect(card(STATUS_TODO, 0)).center());
    EXPECT_EQ(selected_texts(todo), Texts({"A1.1.2.2: Test"}));
    QTest::mouseClick(done->viewport(), Qt::LeftButton, {}, done->visualRect(card(STATUS_DONE, 0)).center());
    EXPECT_FALSE(todo->selectionModel()->hasSelection());
    EXPECT_FALSE(gui->board_list(STATUS_IN_PROGRESS)->selectionModel()->hasSelection());
    EXPECT_EQ(selected_texts(done), Texts({"\u274CA1.1.2.3: Review"}));

    const auto selection = gui->get_selected_kanban_selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->column, STATUS_DONE);
    EXPECT_EQ(selection->row, 0);
    EXPECT_EQ(selection->item, review);

    // Another tree node rebuilds the board and drops the card selection.
    focus(ship);
    EXPECT_FALSE(gui->get_selected_kanban_selection().has_value());
}

TEST_F(Board, SelectedCardWinsOverTheTreeNode) {
    focus(ship);
    EXPECT_EQ(gui->get_selected_object(), ship);
    gui->board_list(STATUS_IN_PROGRESS)->setCurrentIndex(card(STATUS_IN_PROGRESS, 0));
    EXPECT_EQ(gui->get_selected_object(), two);
    gui->board_list(STATUS_IN_PROGRESS)->clearSelection();
    EXPECT_EQ(gui->get_selected_object(), ship);

    // The portfolio itself is a valid target when its node is selected.
    focus(&gui->portfolio());
    EXPECT_EQ(gui->get_selected_object(), &gui->portfolio());
    // The tree's focused node is its current row: clearing the selection clears that too.
    gui->tree()->selectionModel()->clear();
    EXPECT_EQ(gui->get_selected_object(), nullptr);
}

TEST_F(Board, SelectKanbanObjectSelectsItsCardAndFocusesTheColumn) {
    window->show();
    focus(code);
    gui->board_list(STATUS_TODO)->setCurrentIndex(card(STATUS_TODO, 0));
    gui->select_kanban_object(review);
    EXPECT_FALSE(gui->board_list(STATUS_TODO)->selectionModel()->hasSelection());
    EXPECT_EQ(selected_texts(gui->board_list(STATUS_DONE)), Texts({"\u274CA1.1.2.3: Review"}));
    EXPECT_EQ(gui->board_list(STATUS_DONE)->currentIndex().row(), 0);
    EXPECT_EQ(window->focusWidget(), gui->board_list(STATUS_DONE));

    // An object without a card on this board leaves the board without a selection.
    gui->select_kanban_object(two);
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

TEST_F(Board, ClickingTheSelectedTreeNodeAgainDropsTheCardSelection) {
    window->show();
    focus(ship);
    gui->select_kanban_object(two);
    ASSERT_EQ(gui->get_selected_object(), two);
    const QModelIndex node = gui->tree_rows().index_of(ship);
    const QRect row = gui->tree()->visualRect(node);
    QTest::mouseClick(gui->tree()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(gui->get_selected_object(), ship);

    // A Ctrl+click on the selected node does not leave the tree without a selection.
    QTest::mouseClick(gui->tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
    ASSERT_EQ(gui->tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(gui->tree()->selectionModel()->selectedRows().first(), node);
    EXPECT_EQ(gui->get_selected_object(), ship);
}

// Clicks and keys on the tree that would leave it without a selected node, while the
// board still shows that node's children: the node stays selected and the commands keep
// their target.
TEST_F(Board, EmptySpaceAndCtrlSpaceKeepTheSelectedTreeNode) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    focus(ship);
    const QModelIndex node = gui->tree_rows().index_of(ship);
    QWidget* viewport = gui->tree()->viewport();
    const QPoint below_rows(10, viewport->height() - 5);
    ASSERT_FALSE(gui->tree()->indexAt(below_rows).isValid());

    auto expect_ship_selected = [&](const char* what) {
        ASSERT_EQ(gui->tree()->selectionModel()->selectedRows().size(), 1) << what;
        EXPECT_EQ(gui->tree()->selectionModel()->selectedRows().first(), node) << what;
        EXPECT_EQ(gui->get_selected_object(), ship) << what;
        EXPECT_EQ(column(STATUS_TODO), Texts({"T1.2.1: One"})) << what;
    };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below_rows);
    expect_ship_selected("left click");
    QTest::mouseClick(viewport, Qt::RightButton, {}, below_rows);
    expect_ship_selected("right click");
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below_rows);
    expect_ship_selected("double click");
    gui->tree()->setFocus();
    QTest::keyClick(gui->tree(), Qt::Key_Space, Qt::ControlModifier);
    expect_ship_selected("Ctrl+Space");

    // The commands still act on the node: Copy warns about nothing.
    gui->copy_operation();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(p1->work_packages.size(), 3u);

    // A click on a row still selects it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, gui->tree()->visualRect(gui->tree_rows().index_of(p2)).center());
    EXPECT_EQ(gui->get_selected_object(), p2);
}

// Many systems have no font with the cancel mark: the card shows the tree's cancelled
// icon in its place, while its text, and the look-up by it, keep the mark.
TEST_F(Board, CancelledCardShowsTheCancelledIconInPlaceOfTheMark) {
    focus(ship);
    const QString cancelled = QString::fromUtf8("\u274CT1.2.3: Title");
    ASSERT_EQ(column(STATUS_DONE), Texts({cancelled.toStdString()}));
    EXPECT_EQ(card_item(cancelled.toStdString()), title_task);

    auto drawn_by = [&](const CardDelegate* delegate, QListView* list, int row) {
        EXPECT_NE(delegate, nullptr);
        QStyleOptionViewItem option;
        option.font = list->font();
        if (delegate) delegate->initStyleOption(&option, list->model()->index(row, 0));
        return option;
    };
    auto drawn = [&](QListView* list, int row) {
        return drawn_by(dynamic_cast<CardDelegate*>(list->itemDelegate()), list, row);
    };
    QListView* done = gui->board_list(STATUS_DONE);
    const QStyleOptionViewItem card = drawn(done, 0);
    EXPECT_EQ(card.text, "T1.2.3: Title");
    const QPixmap icon = gui->get_icon(STATUS_DONE, true);
    ASSERT_FALSE(icon.isNull());
    ASSERT_FALSE(card.icon.isNull());
    EXPECT_EQ(card.icon.pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              icon.toImage().convertToFormat(QImage::Format_ARGB32));
    // The row is tall enough for the icon.
    EXPECT_GE(done->visualRect(done->model()->index(0, 0)).height(), icon.height());

    // Every other card shows its status icon, as the tree does.
    const QStyleOptionViewItem plain = drawn(gui->board_list(STATUS_IN_PROGRESS), 0);
    EXPECT_EQ(plain.text, "T1.2.2: Two");
    ASSERT_FALSE(plain.icon.isNull());
    const QPixmap in_progress = gui->get_icon(STATUS_IN_PROGRESS, false);
    EXPECT_EQ(plain.icon.pixmap(in_progress.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              in_progress.toImage().convertToFormat(QImage::Format_ARGB32));

    // Without the icon file a drawn cross stands in for it: a card delegate whose window
    // has no cancelled icon.
    const CardDelegate without_icon([] { return QPixmap(); });
    const QStyleOptionViewItem fallback = drawn_by(&without_icon, done, 0);
    EXPECT_EQ(fallback.text, "T1.2.3: Title");
    EXPECT_FALSE(fallback.icon.isNull());
}

// A portfolio without projects says on the board how to begin; the hint goes with the
// first project, comes back when the last one goes, and follows the language.
class EmptyBoard : public GuiFixture {};

TEST_F(EmptyBoard, HintShowsWhileThePortfolioHasNoProjects) {
    QLabel* hint = gui->empty_hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), "Add a first project with Add");

    ItemFormValues form;
    form.title = "First";
    form.status = gui->get_text("status_todo").toStdString();
    dialogs->form_answers.push_back(form);
    gui->add_operation();
    ASSERT_EQ(gui->portfolio().projects.size(), 1u);
    EXPECT_TRUE(hint->isHidden());
    gui->undo();
    EXPECT_FALSE(hint->isHidden());

    gui->set_language("de");
    EXPECT_EQ(hint->text(), gui->get_text("hint_empty_portfolio"));
    EXPECT_NE(hint->text(), "Add a first project with Add");
    // A click on the hint reaches the column below it.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));

    // It lies over the three columns and leaves the board's layout as it was.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(hint->geometry(), gui->board_list(STATUS_TODO)->geometry().united(gui->board_list(STATUS_DONE)->geometry()));
    EXPECT_GE(gui->board_list(STATUS_TODO)->geometry().top(), gui->board_heading(STATUS_TODO)->geometry().bottom() + 10);
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(Board, EveryButtonAndListHasAnAccessibleNameInTheCurrentLanguage) {
    auto check = [&] {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isHidden()) continue;  // the tree's header row
            if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QAbstractItemView*>(widget)) continue;
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
        EXPECT_EQ(gui->board_list(STATUS_TODO)->accessibleName(), gui->get_text("status_todo"));
        EXPECT_EQ(gui->board_list(STATUS_DONE)->accessibleName(), gui->get_text("status_done"));
        EXPECT_EQ(gui->move_up_button()->accessibleName(), gui->get_text("access_move_up"));
        EXPECT_EQ(gui->move_right_button()->accessibleName(), gui->get_text("access_move_right"));
        EXPECT_EQ(gui->tree()->accessibleName(), gui->get_text("access_tree"));
        EXPECT_EQ(gui->delete_button()->accessibleName(), gui->get_text("btn_delete"));
    };
    check();
    EXPECT_EQ(gui->move_left_button()->accessibleName(), "Move to the previous column");
    gui->set_language("fr");
    check();
    EXPECT_EQ(gui->board_list(STATUS_TODO)->accessibleName(), "À faire");
}

// A card carries the person and the desired end for its second line, the description as
// its tooltip, and is overdue when the desired end has passed (the clock stands at
// 2024-05-02 10:00) and it is not Done. Its text, and the look-up by it, stay as they were.
TEST_F(Board, CardsCarryTheSecondLineTheTooltipAndTheOverdueMark) {
    struct Row {
        BaseItem* item;
        const char* responsible;
        DateText end;
        const char* description;
        bool overdue;
    };
    const Row rows[] = {
        {ship->tasks[0].get(), "Ann", "2024-05-01 09:00", "Order the parts", true},
        {two, "", "2024-05-02 10:01", "", false},                // still ahead
        {title_task, "Bob", "2024-04-01 09:00", "", false},     // cancelled is not overdue
    };
    for (const Row& row : rows) {
        row.item->responsible = row.responsible;
        row.item->desired_end_date = row.end;
        row.item->description = row.description;
    }
    focus(ship);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item->title);
        QListView* list = gui->board_list(row.item->status);
        ASSERT_EQ(list->model()->rowCount(), 1);
        const QModelIndex index = list->model()->index(0, 0);
        EXPECT_EQ(card_item(index.data().toString().toStdString()), row.item);
        EXPECT_EQ(index.data(CardDelegate::OverdueRole).toBool(), row.overdue);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), row.description);
        EXPECT_EQ(index.data(CardDelegate::DesiredEndRole).toString().toStdString(), *row.end);
    }
    EXPECT_EQ(column(STATUS_TODO), Texts({"T1.2.1: One"}));
    // The date says what it is.
    EXPECT_EQ(CardDelegate::second_line(card(STATUS_TODO, 0)), QString::fromUtf8("Ann \u00B7 Due 2024-05-01 09:00"));
    EXPECT_EQ(CardDelegate::second_line(card(STATUS_IN_PROGRESS, 0)), "Due 2024-05-02 10:01");
    // A date written without leading zeros is compared as a date, not as a text: a
    // minute before the clock it is overdue.
    ship->tasks[0]->desired_end_date = "2024-5-2 9:59";
    gui->refresh_views();
    EXPECT_TRUE(card(STATUS_TODO, 0).data(CardDelegate::OverdueRole).toBool());

    // A second line the card cuts (a long name before the date) is whole in the tooltip;
    // one that fits leaves the tooltip to the description.
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    QListView* list = gui->board_list(STATUS_TODO);
    auto* delegate = static_cast<CardDelegate*>(list->itemDelegate());
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.widget = list;
    option.rect = list->visualRect(card(STATUS_TODO, 0));
    EXPECT_EQ(delegate->card_tooltip(option, card(STATUS_TODO, 0)), "Order the parts");
    ship->tasks[0]->responsible = "Annabelle Maximiliane von Hohenzollern-Sigmaringen";
    gui->refresh_views();
    option.rect = list->visualRect(card(STATUS_TODO, 0));
    const QString tip = delegate->card_tooltip(option, card(STATUS_TODO, 0));
    EXPECT_TRUE(tip.contains(QString::fromUtf8("Hohenzollern-Sigmaringen \u00B7 Due 2024-5-2 9:59"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Order the parts"));
}

// A card exists to show its date: at the window's first size and at a large font, in
// every language, the date is whole and the person's name gives way to it, cut with "…"
// or, with no room beside the date, on a line of its own above it.
TEST_F(Board, TheCardsDateIsWholeAndThePersonGivesWay) {
    Task* one = static_cast<Task*>(ship->tasks[0].get());
    one->responsible = "Marketing - Zo\u00EB Martin";
    one->desired_end_date = "2024-06-02 17:00";
    two->responsible = "Ann";
    two->desired_end_date = "2024-06-03 09:00";
    window->resize(1200, 760);  // as the program first opens
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QListView* list = gui->board_list(STATUS_TODO);
    auto* delegate = static_cast<CardDelegate*>(list->itemDelegate());
    // The font is the application's: the tests after this one get it back.
    struct KeepFont {
        QFont font = QApplication::font();
        ~KeepFont() { QApplication::setFont(font); }
    } keep_font;
    int person_cut = 0;
    for (const int size : {gui->font_size(), 20}) {
        gui->set_font_size(size);
        gui->apply_font_size();
        for (const auto& [code, name] : gui->language_options()) {
            SCOPED_TRACE(code + " at " + std::to_string(size) + " pt");
            gui->set_language(code);
            focus(ship);
            QApplication::processEvents();
            const QModelIndex index = card(STATUS_TODO, 0);
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            option.font = list->font();
            option.widget = list;
            option.rect = list->visualRect(index);
            const CardDelegate::Foot foot = delegate->foot_in(option, index);
            const QString date = gui->card_date_text(*one, current_minute());
            QStringList date_parts;
            for (const CardDelegate::FootLine& line : foot.lines) {
                if (!line.date.isEmpty()) date_parts << line.date;
            }
            EXPECT_EQ(date_parts.join(' '), date);
            ASSERT_FALSE(foot.lines.empty());
            EXPECT_TRUE(foot.lines[0].person.startsWith("Mark")) << foot.lines[0].person.toStdString();
            if (foot.lines[0].person.contains(QChar(0x2026))) ++person_cut;
            // The card is as high as its lines.
            EXPECT_GE(option.rect.height(), delegate->card_height(option, index, option.rect.width()));
            // A short name and a date that fit stay on one line, whole.
            const CardDelegate::Foot short_foot = delegate->foot_in(option, card(STATUS_IN_PROGRESS, 0));
            EXPECT_FALSE(short_foot.cut);
        }
    }
    // The window is too narrow for the whole line: the name was cut, not the date.
    EXPECT_GT(person_cut, 0);
    gui->set_language("en");
}

// However long the name, only what a line can show of it is laid out.
TEST_F(Board, ACardsFootCostsTheSameForANameOfAnyLength) {
    QFont font = QApplication::font();
    font.setPointSize(10);
    const QString date = "Due 2024-06-02 17:00";
    const CardDelegate::Foot huge = CardDelegate::lay_out_foot(QString(2'000'000, QChar('m')), date, font, 250, 250);
    ASSERT_EQ(huge.lines.size(), 1u);
    EXPECT_LT(huge.lines[0].person.size(), 260);
    EXPECT_EQ(huge.lines[0].date, date);
    EXPECT_TRUE(huge.cut);
    // A column narrower than the date breaks it at its spaces, whole; the name has a line
    // above it.
    const qreal narrow = QFontMetricsF(font).horizontalAdvance("2024-06-02 17:0");
    const CardDelegate::Foot broken = CardDelegate::lay_out_foot("Ann", date, font, narrow, narrow);
    ASSERT_EQ(broken.lines.size(), 3u);
    EXPECT_EQ(broken.lines[0].person, "Ann");
    EXPECT_EQ(broken.lines[1].date + ' ' + broken.lines[2].date, date);
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(broken.lines[1].date), narrow);
    EXPECT_FALSE(broken.cut);
}

// A long title wraps inside its column: the card grows in height, never sideways, and
// narrows back to fewer lines when the column gets wider.
TEST_F(Board, LongTitlesWrapToTheColumnWidth) {
    two->title = "A long title that says in many words what this task is about, and then some more, "
                 "with a word_far_too_long_for_any_column_at_all_in_the_middle";
    focus(ship);
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QListView* list = gui->board_list(STATUS_IN_PROGRESS);
    auto card_rect = [&](QListView* column) {
        QCoreApplication::processEvents();
        return column->visualRect(column->model()->index(0, 0));
    };
    const QRect long_card = card_rect(list);
    const QRect short_card = card_rect(gui->board_list(STATUS_TODO));
    EXPECT_GT(long_card.height(), 2 * short_card.height());
    EXPECT_LE(long_card.right(), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

    window->resize(1800, 600);
    const QRect wider = card_rect(list);
    EXPECT_GT(wider.width(), long_card.width());
    EXPECT_LT(wider.height(), long_card.height());
    EXPECT_EQ(list->model()->index(0, 0).data().toString().toStdString().substr(0, 14), "T1.2.2: A long");
}

// The column or the tree with the keyboard focus has a ring around it.
TEST_F(Board, FocusedListOrTreeHasARing) {
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get())) GTEST_SKIP() << "the window could not be activated";
    QWidget* ring = gui->focus_ring();
    ASSERT_NE(ring, nullptr);
    for (QWidget* framed : std::initializer_list<QWidget*>{gui->board_list(STATUS_TODO), gui->board_list(STATUS_DONE), gui->tree()}) {
        framed->setFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ring->isVisible());
        EXPECT_EQ(ring->parentWidget(), framed->parentWidget());
        EXPECT_TRUE(ring->geometry().contains(framed->geometry()));
        EXPECT_FALSE(framed->geometry().contains(ring->geometry()));
    }
    gui->add_button()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ring->isVisible());
}

}  // namespace
