// What a screen reader gets from the main window, read through Qt's accessibility
// interfaces in the test's own process: the descriptions of tree rows and cards, menu
// entries without their shortcut text, and the order of the controls.
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <functional>
#include <vector>

#include "display_text.hpp"
#include "item_commands.hpp"
#include "gui_fixture.hpp"
#include "kanban_builders.hpp"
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
    // With a screen reader on, Qt tells a view's accessible rows that the view was filled
    // anew; the offscreen platform has no screen reader, so the test tells them.
    void views_rebuilt() {
        std::vector<QAbstractItemView*> views{gui->tree()};
        for (int column = 0; column < 3; ++column) views.push_back(gui->board_list(column));
        for (QAbstractItemView* view : views) {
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
            EXPECT_EQ(description_of(gui->tree(), QString::fromUtf8(row.tree_text)).toStdString(), expected.toStdString());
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
    // Menu bar, then the tree pane, the board with its columns left to right, the buttons
    // under it, and the status ribbon last; also once the menu bar has been rebuilt.
    auto check = [&] {
        std::vector<QObject*> order;
        walk(QAccessible::queryAccessibleInterface(window.get()), order);
        const std::vector<QObject*> expected = {
            window->menuBar(),        gui->tree(),         gui->move_up_button(),    gui->move_down_button(),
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
