// What a screen reader gets from the main window, read through Qt's accessibility
// interfaces in the test's own process: the descriptions of tree rows and cards, menu
// entries without their shortcut text, and the order of the controls.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <functional>
#include <typeinfo>
#include <vector>

#include "accessibility.hpp"
#include "display_text.hpp"
#include "find_bar.hpp"
#include "item_commands.hpp"
#include "gui_fixture.hpp"
#include "kanban_builders.hpp"
#include "portfolio_model.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

// The first interface under `top`, depth first, whose name is `name`.
QAccessibleInterface* find_named(QAccessibleInterface* top, const QString& name) {
    if (top == nullptr) return nullptr;
    if (top->text(QAccessible::Name) == name) return top;
    for (int i = 0; i < top->childCount(); ++i) {
        if (QAccessibleInterface* found = find_named(top->child(i), name)) return found;
    }
    return nullptr;
}

// The objects of every interface under `top`, depth first: the order a screen reader
// walks them in.
void walk(QAccessibleInterface* top, std::vector<QObject*>& order) {
    if (top == nullptr) return;
    order.push_back(top->object());
    for (int i = 0; i < top->childCount(); ++i) walk(top->child(i), order);
}

// The clock stands at 2024-05-02 10:00.
class Accessibility : public GuiFixture {
protected:
    // With a screen reader on, Qt tells a board column's accessible cards that the column
    // was filled anew; the offscreen platform has no screen reader, so the test tells them.
    // The tree's rows keep up by themselves.
    void views_rebuilt() {
        for (int column = 0; column < 3; ++column) {
            QAbstractItemView* view = gui->board_list(column);
            QAccessibleTableModelChangeEvent reset(view, QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::queryAccessibleInterface(view)->tableInterface()->modelChange(&reset);
        }
    }
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        launch = append<Project>(portfolio->projects, "Launch");
        design = append<WorkPackage>(launch->work_packages, "Design", STATUS_IN_PROGRESS);
        design->responsible = "Anna Berg";
        design->desired_end_date = "2024-05-01 17:00";
        auto* print = append<WorkPackage>(launch->work_packages, "Print", STATUS_DONE);
        print->desired_end_date = "2024-04-01 09:00";  // past, but done: not overdue
        auto* venue = append<WorkPackage>(launch->work_packages, "Venue", STATUS_DONE, true);
        venue->responsible = "Ben";
        auto* catering = append<WorkPackage>(launch->work_packages, "Catering");
        catering->desired_end_date = "2024-05-02 10:01";  // still ahead
        archive = append<Project>(portfolio->projects, "Archive", STATUS_DONE);
        append<WorkPackage>(archive->work_packages, "Old", STATUS_DONE);
        return portfolio;
    }
    QString description_of(QWidget* view, const QString& name) {
        QAccessibleInterface* row = find_named(QAccessible::queryAccessibleInterface(view), name);
        return row != nullptr ? row->text(QAccessible::Description) : QStringLiteral("<no row named %1>").arg(name);
    }
    QAction* file_entry(const std::string& key) {
        QMenu* file = window->menuBar()->actions().at(0)->menu();
        for (QAction* action : file->actions()) {
            if (action->text().startsWith(gui->get_text(key))) return action;
        }
        return nullptr;
    }
    // A menu entry as a screen reader reaches it: through its menu.
    static QAccessibleInterface* entry_of(QAction* action) {
        auto* menu = qobject_cast<QMenu*>(action->associatedObjects().value(0));
        QAccessibleInterface* access = menu != nullptr ? QAccessible::queryAccessibleInterface(menu) : nullptr;
        return access != nullptr ? access->child(static_cast<int>(menu->actions().indexOf(action))) : nullptr;
    }
    Project* launch = nullptr;
    WorkPackage* design = nullptr;
    Project* archive = nullptr;
};

}  // namespace

TEST_F(Accessibility, TreeRowsAndCardsTellStatusPersonDueDateAndOverdue) {
    gui->select_tree_object(launch);
    struct Row {
        const char* tree_text;
        const char* card_text;
        const char* english;
        const char* german;
    };
    const Row rows[] = {
        {"WP1.1: Design", "WP1.1: Design", "Status: In Progress, Responsible: Anna Berg, Due 2024-05-01 17:00, overdue",
         "Status: In Arbeit, Verantwortlich: Anna Berg, Fällig am 2024-05-01 17:00, überfällig"},
        {"WP1.2: Print", "WP1.2: Print", "Status: Done, Due 2024-04-01 09:00", "Status: Erledigt, Fällig am 2024-04-01 09:00"},
        {"WP1.3: Venue", "\u274CWP1.3: Venue", "Status: Cancelled, Responsible: Ben",
         "Status: Abgebrochen, Verantwortlich: Ben"},
        {"WP1.4: Catering", "WP1.4: Catering", "Status: To Do, Due 2024-05-02 10:01",
         "Status: Offen, Fällig am 2024-05-02 10:01"},
    };
    auto check = [&](bool german) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.tree_text);
            const QString expected = QString::fromUtf8(german ? row.german : row.english);
            // A tree row tells its level first.
            EXPECT_EQ(description_of(gui->tree(), QString::fromUtf8(row.tree_text)).toStdString(),
                      (german ? "Ebene 2, " : "Level 2, ") + expected.toStdString());
            QString card;
            for (int column = 0; column < 3; ++column) {
                QListView* list = gui->board_list(column);
                if (find_named(QAccessible::queryAccessibleInterface(list), QString::fromUtf8(row.card_text)))
                    card = description_of(list, QString::fromUtf8(row.card_text));
            }
            EXPECT_EQ(card.toStdString(), expected.toStdString());
        }
        // The portfolio's own row is no item: it has no status to tell.
        EXPECT_EQ(description_of(gui->tree(), "My Portfolio").toStdString(), "");
    };
    check(false);
    gui->set_language("de");
    views_rebuilt();
    check(true);

    // A tree row tells what the item is now, without waiting for a refresh.
    design->responsible = "Carla";
    EXPECT_TRUE(description_of(gui->tree(), "WP1.1: Design").contains("Verantwortlich: Carla"));
}

TEST_F(Accessibility, MenuEntriesAreAnnouncedWithoutTheirShortcutText) {
    // The shortcut in the words of the language, from Qt's own texts.
    for (const auto& [language, keys] : {std::pair{"en", "Ctrl+Shift+S"}, std::pair{"fr", "Ctrl+Maj+S"}}) {
        gui->set_language(language);
        SCOPED_TRACE(language);
        QAction* save = file_entry("menu_save_as");
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->text().endsWith(QStringLiteral("\t") + keys));  // still shown in the menu
        QAccessibleInterface* entry = entry_of(save);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(QAccessible::Name), without_mnemonic(gui->get_text("menu_save_as")));
        EXPECT_EQ(entry->text(QAccessible::Accelerator), keys);
        EXPECT_EQ(entry->role(), QAccessible::MenuItem);
        ASSERT_NE(entry->parent(), nullptr);
        EXPECT_EQ(entry->parent()->object(), save->associatedObjects().value(0));
        ASSERT_NE(entry->actionInterface(), nullptr);
        EXPECT_EQ(entry->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                  QStringList{QString::fromUtf8(keys)});

        // Entries without a shortcut are Qt's own, named by their label.
        QAction* open = file_entry("menu_open");
        ASSERT_NE(open, nullptr);
        QAccessibleInterface* open_entry = entry_of(open);
        ASSERT_NE(open_entry, nullptr);
        EXPECT_EQ(open_entry->text(QAccessible::Name), without_mnemonic(gui->get_text("menu_open")));
        EXPECT_EQ(open_entry->role(), QAccessible::MenuItem);
    }

    // Pressing the entry through the screen reader runs its command.
    QMenu* edit = window->menuBar()->actions().at(1)->menu();
    QAccessibleInterface* undo = entry_of(edit->actions().at(0));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(QAccessible::Name), without_mnemonic(gui->get_text("menu_undo")));
    gui->present(rename_portfolio(gui->session(), "Renamed"));
    undo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(gui->portfolio().name, "My Portfolio");
}

TEST_F(Accessibility, ControlsAreReadInTheOrderOfTheScreen) {
    // Menu bar, then the tree pane with the find bar above the tree, the switch above the
    // board, the board with its columns left to right, the buttons under it, and the
    // status ribbon last; also once the menu bar has been rebuilt.
    auto check = [&] {
        std::vector<QObject*> order;
        walk(QAccessible::queryAccessibleInterface(window.get()), order);
        const std::vector<QObject*> expected = {
            window->menuBar(),        gui->find_bar().field(), gui->find_bar().person_box(),
            gui->tree(),              gui->move_up_button(),   gui->move_down_button(),
            window->findChild<QPushButton*>("view_board_button"), window->findChild<QPushButton*>("view_timeline_button"),
            gui->board_list(0),       gui->board_list(1),  gui->board_list(2),       gui->move_left_button(),
            gui->move_right_button(), gui->add_button(),   gui->edit_button(),       gui->delete_button(),
            gui->copy_button(),       gui->cancel_button(),
            window->findChild<QLabel*>("status_ribbon_label")};
        std::vector<std::ptrdiff_t> places;
        for (QObject* object : expected) {
            const auto at = std::find(order.begin(), order.end(), object);
            ASSERT_NE(at, order.end()) << object->metaObject()->className() << " " << object->objectName().toStdString();
            places.push_back(at - order.begin());
        }
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << ::testing::PrintToString(places);
    };
    window->show();
    check();
    gui->set_language("de");
    check();
    gui->set_font_size(14);
    gui->apply_font_size();
    gui->create_ribbon();
    check();
}

// Tab goes through the controls as they stand on the screen: the find bar before the tree
// it searches, the Board/Timeline switch before the board's columns.
TEST_F(Accessibility, TabGoesFromTheFindBarToTheTreeAndFromTheSwitchToTheColumns) {
    window->show();
    const std::vector<QWidget*> expected = {
        gui->find_bar().field(),  gui->find_bar().overdue_box(), gui->find_bar().person_box(),
        gui->find_bar().finished_box(), gui->tree(),       gui->move_up_button(),
        gui->move_down_button(),  window->findChild<QPushButton*>("view_board_button"),
        window->findChild<QPushButton*>("view_timeline_button"),
        gui->board_list(0),       gui->board_list(1),      gui->board_list(2),
        gui->move_left_button(),  gui->move_right_button(), gui->add_button()};
    std::vector<QWidget*> order;
    QWidget* at = expected.front();
    do {
        if (std::find(expected.begin(), expected.end(), at) != expected.end()) order.push_back(at);
        at = at->nextInFocusChain();
    } while (at != expected.front() && order.size() < expected.size());
    EXPECT_EQ(order, expected);
}

// The tree is told as a tree: each row a tree item with its level, whether it can be
// opened and whether it is; a screen reader can open or close a branch and go to a row,
// and what it was told about a row stays valid while rows come and go above it.
TEST_F(Accessibility, TheTreesRowsAreTreeItemsWithLevelAndState) {
    window->show();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(gui->tree());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    EXPECT_EQ(tree->text(QAccessible::Name), gui->get_text("access_tree"));
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < tree->childCount(); ++i) out.push_back(tree->child(i)->text(QAccessible::Name).toStdString());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"My Portfolio", "P1: Launch", "WP1.1: Design", "WP1.2: Print",
                                                 "WP1.3: Venue", "WP1.4: Catering", "P2: Archive"}));
    struct Row {
        int index;
        const char* level;
        bool expandable, expanded, collapsed;
    };
    const Row rows[] = {
        {0, "", false, true, false},        // the portfolio: always open
        {1, "Level 1", true, true, false},  // open
        {2, "Level 2", false, false, false},
        {6, "Level 1", true, false, true},  // Done: closed
    };
    for (const Row& row : rows) {
        QAccessibleInterface* item = tree->child(row.index);
        SCOPED_TRACE(item->text(QAccessible::Name).toStdString());
        EXPECT_EQ(item->role(), QAccessible::TreeItem);
        EXPECT_EQ(item->parent(), tree);
        EXPECT_EQ(tree->indexOfChild(item), row.index);
        EXPECT_EQ(item->text(QAccessible::Description).left(QString(row.level).size()), row.level);
        EXPECT_EQ(item->state().expandable, row.expandable);
        EXPECT_EQ(item->state().expanded, row.expanded);
        EXPECT_EQ(item->state().collapsed, row.collapsed);
        EXPECT_EQ(item->rect(), QRect(gui->tree()->viewport()->mapToGlobal(
                                          gui->tree()->visualRect(gui->tree_rows().index(row.index, 0)).topLeft()),
                                      gui->tree()->visualRect(gui->tree_rows().index(row.index, 0)).size()));
    }
    EXPECT_EQ(tree->childAt(tree->child(2)->rect().center().x(), tree->child(2)->rect().center().y()), tree->child(2));

    // Opened and closed as the screen reader asks; the rows told of before keep their nodes.
    QAccessibleInterface* archive_row = tree->child(6);
    const QAccessible::Id design_id = QAccessible::uniqueId(tree->child(2));
    ASSERT_TRUE(archive_row->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    EXPECT_FALSE(tree->child(2)->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    archive_row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(archive_row->state().expanded);
    EXPECT_EQ(tree->childCount(), 8);
    EXPECT_EQ(tree->child(7)->text(QAccessible::Name), "WP2.1: Old");
    tree->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // A row hidden now is told of no more: its interface went with it.
    EXPECT_EQ(QAccessible::accessibleInterface(design_id), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"My Portfolio", "P1: Launch", "P2: Archive", "WP2.1: Old"}));
    EXPECT_EQ(tree->child(2), archive_row);
    EXPECT_EQ(tree->indexOfChild(archive_row), 2);
    EXPECT_TRUE(tree->child(1)->state().collapsed);
    tree->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(tree->child(6), archive_row);

    // Going to a row focuses its node, and the board shows its children.
    archive_row->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(focused_object(*gui), archive);
    EXPECT_TRUE(archive_row->state().selected);
    EXPECT_FALSE(tree->child(1)->state().selected);

    gui->set_language("de");
    EXPECT_TRUE(tree->child(1)->text(QAccessible::Description).startsWith(QString::fromUtf8("Ebene 1, Status: In Arbeit")));
}

namespace {

// The rows of the tree, counting every read of their data.
class CountedRows : public TreeRowsModel {
public:
    using TreeRowsModel::TreeRowsModel;
    QVariant data(const QModelIndex& index, int role) const override {
        ++reads;
        return TreeRowsModel::data(index, role);
    }
    mutable long long reads = 0;
};

// Thirty projects of ten work packages of ten tasks: 3,331 rows, all open.
std::unique_ptr<Portfolio> large_plan() {
    auto portfolio = std::make_unique<Portfolio>("Large");
    for (int p = 0; p < 30; ++p) {
        auto* project = append<Project>(portfolio->projects, "P");
        for (int w = 0; w < 10; ++w) {
            auto* package = append<WorkPackage>(project->work_packages, "W");
            for (int t = 0; t < 10; ++t) append<Task>(package->tasks, "T");
        }
    }
    return portfolio;
}

}  // namespace

// A screen reader that lists every row of a large tree costs a few reads per row, not a
// walk over every row told of before: once, again, and after a branch has closed.
TEST(AccessibleTree, ListingEveryRowReadsEachRowAFewTimes) {
    install_view_accessibility();
    Session session{large_plan()};
    PortfolioModel model{session};
    CountedRows rows{model};
    TreeView view;
    view.set_rows(&rows);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->childCount(), 3331);
    const auto list_all = [&] {
        rows.reads = 0;
        const int count = tree->childCount();
        for (int i = 0; i < count; ++i) ASSERT_NE(tree->child(i), nullptr);
        EXPECT_LE(rows.reads, 4LL * count);
    };
    {
        SCOPED_TRACE("first");
        list_all();
    }
    QAccessibleInterface* last = tree->child(tree->childCount() - 1);
    {
        SCOPED_TRACE("again");
        list_all();
    }
    EXPECT_EQ(tree->child(tree->childCount() - 1), last);
    rows.set_open(rows.node_at(1), false, true);  // the first project: 110 rows fewer
    ASSERT_EQ(tree->childCount(), 3221);
    {
        SCOPED_TRACE("after closing");
        list_all();
    }
    EXPECT_EQ(tree->child(tree->childCount() - 1), last);
    EXPECT_EQ(tree->indexOfChild(last), 3220);
}

// The find field is named without its shortcut; the person filter by what it filters,
// its choice being its value, not its name.
TEST_F(Accessibility, TheFindFieldAndThePersonFilterHaveNames) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        gui->set_language(language);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(gui->find_bar().field());
        EXPECT_EQ(field->text(QAccessible::Name), gui->get_text("access_find"));
        EXPECT_FALSE(field->text(QAccessible::Name).contains("+F"));
        PeopleBox* people = gui->find_bar().person_box();
        gui->find_bar().refresh_people();
        QAccessibleInterface* filter = QAccessible::queryAccessibleInterface(people);
        EXPECT_EQ(filter->role(), QAccessible::ComboBox);
        EXPECT_EQ(filter->text(QAccessible::Name), gui->get_text("access_person_filter"));
        EXPECT_EQ(filter->text(QAccessible::Value), gui->get_text("find_everyone"));
        people->setCurrentIndex(people->findData("Anna Berg"));
        EXPECT_EQ(filter->text(QAccessible::Name), gui->get_text("access_person_filter"));
        EXPECT_EQ(filter->text(QAccessible::Value), "Anna Berg");
        ASSERT_EQ(filter->childCount(), 1);
        EXPECT_EQ(filter->child(0)->object(), people->view());
        people->setCurrentIndex(0);
    }
    EXPECT_EQ(QString::fromUtf8("Im Portfolio suchen"), gui->get_text("access_find"));
}

// A combo box without an accessible name (Qt's own dialogs have them) keeps Qt's
// interface; a named one opens and closes its list as a screen reader asks.
TEST_F(Accessibility, OnlyNamedComboBoxesAreToldByTheirName) {
    window->show();
    QComboBox plain(window.get());
    plain.addItems({"One", "Two"});
    plain.show();
    QAccessibleInterface* qt_own = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(qt_own, nullptr);
    EXPECT_EQ(std::string(typeid(*qt_own).name()).find("tallyloom"), std::string::npos) << typeid(*qt_own).name();
    EXPECT_EQ(qt_own->text(QAccessible::Value), "One");

    PeopleBox* people = gui->find_bar().person_box();
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(people);
    ASSERT_NE(named, nullptr);
    EXPECT_NE(std::string(typeid(*named).name()).find("tallyloom"), std::string::npos) << typeid(*named).name();
    EXPECT_FALSE(named->text(QAccessible::Accelerator).isEmpty());
    named->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(people->view()->isVisible());
    named->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(people->view()->isVisible());
    named->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(people->view()->isVisible());
    named->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(people->view()->isVisible());
}
