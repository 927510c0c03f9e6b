// What the window remembers of how the user left it: File > Open Recent, the focused node
// of each recent file, and the window's place, size, maximized state and divider, all
// kept in the state file beside the settings.
#include <QAction>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <filesystem>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "startup_dialog.hpp"
#include "state_store.hpp"
#include "tree_rows_model.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

// P1 Alpha > WP1.1 Build; P2 Beta
std::unique_ptr<Portfolio> sample_portfolio(const std::string& name) {
    auto portfolio = std::make_unique<Portfolio>(name);
    auto* alpha = append<Project>(portfolio->projects, "Alpha");
    append<WorkPackage>(alpha->work_packages, "Build");
    append<Project>(portfolio->projects, "Beta");
    return portfolio;
}

const QString kDash = QString::fromUtf8(" \u2014 ");

class Remember : public GuiFixture {
protected:
    QString file(const std::string& name) {
        const fs::path path = tmp.path() / name;
        if (!fs::exists(path)) sample_portfolio(name)->save_to_json(path_utf8(path));
        return path_text(path_utf8(path));
    }
    // The entries of File > Open Recent as the user sees them: the file's name (the text
    // before the dash and the folder) and the tooltip.
    std::vector<std::pair<QString, QString>> recent_entries() {
        std::vector<std::pair<QString, QString>> entries;
        for (const auto& [text, tip] : recent_texts()) entries.emplace_back(text.section(kDash, 0, 0), tip);
        return entries;
    }
    // The same with the whole text of each entry.
    std::vector<std::pair<QString, QString>> recent_texts() {
        gui->fill_recent_menu();
        std::vector<std::pair<QString, QString>> entries;
        for (QAction* action : gui->recent_menu()->actions()) {
            if (action->isSeparator()) break;
            if (action->isEnabled()) entries.emplace_back(action->text(), action->toolTip());
        }
        return entries;
    }
    // The entry of a menu text, or of a recent file's name.
    QAction* menu_entry(const QString& text) {
        gui->fill_recent_menu();
        for (QAction* action : gui->recent_menu()->actions()) {
            if (action->text() == text || action->text().section(kDash, 0, 0) == text) return action;
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    std::vector<std::string> stored_paths() const {
        std::vector<std::string> paths;
        const UserState stored = StateStore(user_config_directory(APP_SLUG)).load();
        for (const RecentFile& entry : stored.recent_files.entries()) {
            paths.push_back(entry.path);
        }
        return paths;
    }
    BaseItem* node(const std::string& title) {
        for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
            if (entry.item->title == title) return entry.item;
        }
        ADD_FAILURE() << "no item " << title;
        return nullptr;
    }

    TempDir tmp;
};

TEST_F(Remember, OpenRecentListsTheLastTenFilesOpenedOrSavedNewestFirst) {
    for (int i = 1; i <= 11; ++i) ASSERT_TRUE(gui->open_portfolio_path(file("plan" + std::to_string(i) + ".json")));
    // Saving as another file counts too; opening a listed file again moves it up.
    dialogs->save_answers = {file("saved & more.json")};
    ASSERT_TRUE(gui->save_as_portfolio());
    ASSERT_TRUE(gui->open_portfolio_path(file("plan5.json")));

    const auto entries = recent_entries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0], std::make_pair(QString("plan5.json"), file("plan5.json")));
    EXPECT_EQ(entries[1], std::make_pair(QString("saved && more.json"), file("saved & more.json")));
    EXPECT_EQ(entries[2].first, "plan11.json");
    EXPECT_EQ(entries[9].first, "plan3.json");  // plan1 and plan2 have gone
    EXPECT_EQ(stored_paths().size(), 10u);
    EXPECT_EQ(stored_paths().front(), path_bytes(file("plan5.json")));

    // Choosing an entry opens it.
    menu_entry("plan7.json")->trigger();
    EXPECT_EQ(gui->portfolio().save_location, path_bytes(file("plan7.json")));
    EXPECT_EQ(recent_entries().front().first, "plan7.json");
}

TEST_F(Remember, AMissingRecentFileLeavesTheListWithAMessageNamingIt) {
    ASSERT_TRUE(gui->open_portfolio_path(file("gone.json")));
    ASSERT_TRUE(gui->open_portfolio_path(file("kept.json")));
    fs::remove(path_bytes(file("gone.json")));

    menu_entry("gone.json")->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "warning");
    EXPECT_EQ(dialogs->messages[0].text,
              gui->format_text("warning_recent_file_missing", {{"path", path_bytes(file("gone.json"))}}));
    EXPECT_EQ(gui->portfolio().save_location, path_bytes(file("kept.json")));  // nothing else happened
    ASSERT_EQ(recent_entries().size(), 1u);
    EXPECT_EQ(stored_paths(), std::vector<std::string>{path_bytes(file("kept.json"))});
}

TEST_F(Remember, ClearListEmptiesTheMenuAndTheStateFile) {
    ASSERT_TRUE(gui->open_portfolio_path(file("one.json")));
    ASSERT_EQ(recent_entries().size(), 1u);
    QAction* clear = menu_entry(gui->get_text("menu_clear_recent"));
    ASSERT_TRUE(clear->isEnabled());
    clear->trigger();
    EXPECT_TRUE(recent_entries().empty());
    EXPECT_TRUE(stored_paths().empty());
    EXPECT_FALSE(menu_entry(gui->get_text("menu_clear_recent"))->isEnabled());
    EXPECT_FALSE(menu_entry(gui->get_text("menu_recent_empty"))->isEnabled());
}

// Two files of one name are told apart by their folders, shown after the name and cut in
// the middle when long; the whole path is the tooltip. The start choice lists them so too.
TEST_F(Remember, RecentFilesShowTheirFoldersCutInTheMiddle) {
    const std::string deep = "projects/" + std::string(120, 'd') + "/launch";
    fs::create_directories(tmp.path() / "home");
    fs::create_directories(tmp.path() / deep);
    ASSERT_TRUE(gui->open_portfolio_path(file("home/plan.json")));
    ASSERT_TRUE(gui->open_portfolio_path(file(deep + "/plan.json")));
    const auto entries = recent_texts();
    ASSERT_EQ(entries.size(), 2u);
    const QString home_folder = path_text(path_utf8(tmp.path() / "home"));
    EXPECT_EQ(entries[1], std::make_pair("plan.json" + kDash + home_folder, file("home/plan.json")));
    const QString& cut = entries[0].first;
    EXPECT_TRUE(cut.startsWith("plan.json" + kDash + path_text(path_utf8(tmp.path())).left(4))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("/launch")) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(entries[0].second, file(deep + "/plan.json"));
    const QFontMetrics metrics(gui->recent_menu()->font());
    EXPECT_LE(metrics.horizontalAdvance(cut), 70 * metrics.averageCharWidth());

    restart();
    window->show();
    QTimer::singleShot(0, [&] {
        QListWidget* list = window->findChild<QListWidget*>("startup_recent_files");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), "plan.json" + kDash + home_folder);
        const QString first = list->item(0)->text();
        EXPECT_TRUE(first.startsWith("plan.json" + kDash)) << first.toStdString();
        EXPECT_TRUE(first.endsWith("/launch")) << first.toStdString();
        EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(first), list->viewport()->width());
        EXPECT_EQ(list->item(0)->toolTip(), file(deep + "/plan.json"));
        list->window()->close();
    });
    EXPECT_FALSE(gui->show_startup_dialog());
}

// The start choice lists the recent files above its buttons; Enter opens the selected one.
TEST_F(Remember, TheStartChoiceOpensARecentFileWithEnter) {
    ASSERT_TRUE(gui->open_portfolio_path(file("older.json")));
    ASSERT_TRUE(gui->open_portfolio_path(file("newer.json")));
    restart();
    window->show();
    QTimer::singleShot(0, [&] {
        QListWidget* list = window->findChild<QListWidget*>("startup_recent_files");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text().section(kDash, 0, 0), "newer.json");
        EXPECT_EQ(list->item(1)->toolTip(), file("older.json"));
        list->setFocus();
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_TRUE(gui->show_startup_dialog());
    EXPECT_EQ(gui->portfolio().save_location, path_bytes(file("older.json")));
}

TEST_F(Remember, TheFocusOfEachRecentFileComesBackWhenItIsOpenedAgain) {
    ASSERT_TRUE(gui->open_portfolio_path(file("a.json")));
    gui->select_tree_object(node("Build"));
    ASSERT_TRUE(gui->open_portfolio_path(file("b.json")));
    gui->select_tree_object(node("Beta"));
    ASSERT_TRUE(gui->open_portfolio_path(file("a.json")));
    EXPECT_EQ(focused_object(*gui), node("Build"));

    // Across a restart: the focus in the file open at closing is kept too.
    window->close();
    restart();
    ASSERT_TRUE(gui->open_portfolio_path(file("b.json")));
    EXPECT_EQ(focused_object(*gui), node("Beta"));
    ASSERT_TRUE(gui->open_portfolio_path(file("a.json")));
    EXPECT_EQ(focused_object(*gui), node("Build"));
}

// Continue Last Session brings back the focus of the session's file, as opening the file
// does, and leaves it remembered: after closing without saving, and after a crash, where
// the focus noted once it had rested is what there is.
TEST_F(Remember, ContinuingTheLastSessionBringsBackItsFocus) {
    const auto change = [&] { ASSERT_TRUE(rename_portfolio(gui->session(), "Changed").done()); };
    const auto continue_session = [&] {
        dialogs->startup_presses = {"continue"};
        ASSERT_TRUE(gui->show_startup_dialog());
        ASSERT_TRUE(state->session.recovered_session());
    };
    ASSERT_TRUE(gui->open_portfolio_path(file("plan.json")));
    gui->tree_rows().set_open(node("Alpha"), true, true);
    gui->select_tree_object(node("Build"));
    change();
    dialogs->save_choices = {"discard"};
    window->close();

    restart();
    continue_session();
    EXPECT_EQ(focused_object(*gui), node("Build"));
    // Closed again, the focus kept is still that node, not the portfolio's.
    dialogs->save_choices = {"discard"};
    window->close();
    restart();
    ASSERT_TRUE(gui->open_portfolio_path(file("plan.json")));
    EXPECT_EQ(focused_object(*gui), node("Build"));

    // A crash: the focus was moved, it rested, a change was mirrored, and nothing closed.
    auto owned = std::make_unique<ManualTimer>();
    ManualTimer& rest = *owned;
    gui->set_focus_record_timer(std::move(owned));
    gui->select_tree_object(node("Beta"));
    EXPECT_EQ(rest.delay, KanbanGUI::FOCUS_RECORD_DELAY_MS);
    rest.fire();
    change();
    gui->save_recovery_now();
    gui->wait_for_recovery_writes();
    restart();
    continue_session();
    EXPECT_EQ(focused_object(*gui), node("Beta"));
}

TEST_F(Remember, TheWindowComesBackAsItWasLeft) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect left(screen.x() + 20, screen.y() + 40, screen.width() - 60, screen.height() - 80);
    window->setGeometry(left);
    gui->show_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The first placement of the divider (a third of the width) comes first.
    QSplitter* panes = gui->paned_window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panes->sizes().at(0) == static_cast<int>(panes->width() * 0.33); }, 5000));
    gui->paned_window()->setSizes({230, left.width() - 230 - gui->paned_window()->handleWidth()});
    const int divider = gui->paned_window()->sizes().at(0);
    window->close();

    restart();
    gui->show_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->geometry(), left);
    EXPECT_FALSE(window->isMaximized());
    // The divider is placed once the panes have their width.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gui->paned_window()->sizes().at(0) == divider; }, 5000))
        << gui->paned_window()->sizes().at(0) << " instead of " << divider;
}

// A window left on a screen that is gone comes back on the primary one; one left maximized
// comes back maximized.
TEST_F(Remember, TheWindowIsKeptOnAScreenThatIsThere) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    UserState left;
    left.window = WindowGeometry{{screen.right() + 5000, screen.bottom() + 5000, 400, 300}, true, std::nullopt};
    StateStore(user_config_directory(APP_SLUG)).save(left);
    restart();
    gui->show_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().x() << "," << window->geometry().y();
}

TEST_F(Remember, ADamagedStateFileGivesTheDefaultsSilently) {
    write_file(user_config_directory(APP_SLUG) / "state.json", "{\"recent_files\": [1, 2,");
    restart();
    gui->show_main_window();
    EXPECT_TRUE(recent_entries().empty());
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(window->size(), QSize(1200, 700));
    // The next change of the list writes a good file over it.
    ASSERT_TRUE(gui->open_portfolio_path(file("fresh.json")));
    EXPECT_EQ(stored_paths(), std::vector<std::string>{path_bytes(file("fresh.json"))});
}

}  // namespace
