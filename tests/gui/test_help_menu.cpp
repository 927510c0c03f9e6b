// The Help menu: the list of every key (F1), which is the README's table of keys, the
// manual made from the README and opened in the desktop's browser, and About; and the
// "…" of every menu entry that opens a dialog.
#include <QFile>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "about_dialog.hpp"
#include "display_text.hpp"
#include "gui_fixture.hpp"
#include "key_list.hpp"
#include "keys_window.hpp"
#include "resources.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

class Help : public GuiFixture {
protected:
    QMenu* help_menu() {
        const QList<QAction*> menus = window->menuBar()->actions();
        return menus.isEmpty() ? nullptr : menus.back()->menu();
    }
    QAction* help_entry(const std::string& key) {
        for (QAction* action : help_menu()->actions()) {
            if (action->text().section('\t', 0, 0) == gui->get_text(key)) return action;
        }
        return nullptr;
    }
};

// The rows of the README's table under "## Keys": key column and description.
std::vector<std::pair<std::string, std::string>> readme_keys() {
    std::ifstream in(TALLYLOOM_README);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    bool in_keys = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) in_keys = line == "## Keys";
        if (!in_keys || line.rfind("| ", 0) != 0) continue;
        const auto middle = line.find(" | ", 2);
        if (middle == std::string::npos || line.size() < middle + 5) continue;
        rows.emplace_back(line.substr(2, middle - 2), line.substr(middle + 3, line.size() - middle - 5));
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the heading row
    return rows;
}

TEST_F(Help, TheLastMenuHoldsKeysManualAndAbout) {
    for (const std::string code : {"de", "en"}) {
        SCOPED_TRACE(code);
        gui->set_language(code);
        QMenu* help = help_menu();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(window->menuBar()->actions().back()->text(), gui->get_text("menu_help"));
        std::vector<QString> labels;
        for (QAction* action : help->actions()) labels.push_back(action->isSeparator() ? "-" : action->text());
        const std::vector<QString> expected = {with_shortcut(gui->get_text("menu_shortcuts"), "F1"),
                                               gui->get_text("menu_manual"), "-", gui->get_text("menu_about")};
        EXPECT_EQ(labels, expected);
        // About is here and nowhere else.
        for (QAction* menu : window->menuBar()->actions()) {
            if (menu->menu() == help) continue;
            for (QAction* action : menu->menu()->actions()) EXPECT_NE(action->text(), gui->get_text("menu_about"));
        }
    }
    help_entry("menu_about")->trigger();
    auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About Tallyloom");
    about->close();
}

// F1 and the menu entry open one list of every key, in the interface language.
TEST_F(Help, F1ListsEveryKeyInTheInterfaceLanguage) {
    window->show();
    gui->set_language("de");
    QTest::keyClick(gui->tree(), Qt::Key_F1);
    auto* keys = qobject_cast<KeysWindow*>(gui->keys_window());
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->isVisible());
    EXPECT_FALSE(keys->isModal());
    EXPECT_EQ(keys->windowTitle(), QString::fromUtf8("Tastenkürzel"));
    QTableWidget* table = keys->table();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), gui->get_text("keys_column_key"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), gui->get_text("keys_column_action"));
    ASSERT_EQ(table->rowCount(), static_cast<int>(key_list().size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const KeyEntry& entry = key_list()[static_cast<std::size_t>(row)];
        SCOPED_TRACE(entry.keys);
        EXPECT_EQ(table->item(row, 0)->text(),
                  QKeySequence::fromString(entry.keys, QKeySequence::PortableText).toString(QKeySequence::NativeText));
        EXPECT_EQ(table->item(row, 1)->text(), gui->get_text(entry.text_key));
        EXPECT_FALSE(table->item(row, 1)->text().isEmpty());
    }
    // Pressed again, or chosen in the menu, it brings the same window forward.
    QTest::keyClick(gui->tree(), Qt::Key_F1);
    help_entry("menu_shortcuts")->trigger();
    EXPECT_EQ(gui->keys_window(), keys);
    EXPECT_EQ(window->findChildren<KeysWindow*>().size(), 1);
    keys->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gui->keys_window(), nullptr);
}

// One list for the window and the README: the same keys, in the same order, with the
// English texts as the README's descriptions; every key as Qt reads it back.
TEST_F(Help, TheListOfKeysIsTheReadmesTable) {
    const auto readme = readme_keys();
    ASSERT_EQ(readme.size(), key_list().size());
    for (std::size_t i = 0; i < readme.size(); ++i) {
        const KeyEntry& entry = key_list()[i];
        SCOPED_TRACE(entry.keys);
        EXPECT_EQ(readme[i].first, entry.keys);
        EXPECT_EQ(readme[i].second, gui->get_text(entry.text_key).toStdString());
        const QKeySequence sequence = QKeySequence::fromString(entry.keys, QKeySequence::PortableText);
        EXPECT_FALSE(sequence.isEmpty());
        EXPECT_EQ(sequence.toString(QKeySequence::PortableText), QString::fromUtf8(entry.keys));
    }
}

// The manual: the README's sections for users, as a page the desktop's browser opens.
TEST_F(Help, TheManualOpensInTheBrowserWithTheReadmesUserSections) {
    help_entry("menu_manual")->trigger();
    ASSERT_EQ(dialogs->opened_urls.size(), 1u);
    const QUrl url = dialogs->opened_urls[0];
    ASSERT_TRUE(url.isLocalFile());
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    for (const char* section : {"First steps", "Keys", "Finding", "Dragging", "Running it"}) {
        EXPECT_TRUE(page.contains(QString("\">%1</h2>").arg(section))) << section;
    }
    EXPECT_FALSE(page.contains("Architecture"));  // the developers' sections stay out
    // Without a browser nothing would come up: the status line names the file.
    EXPECT_EQ(gui->status_text(), gui->format_text("status_manual_opening", {{"path", url.toLocalFile().toStdString()}}));
    EXPECT_TRUE(page.contains("<td>Ctrl+Shift+S</td><td>save the portfolio as a new file</td>"));
    EXPECT_TRUE(dialogs->messages.empty());
}

// An installed copy looks for its manual among its own resources only, so its error box
// never names the folder it was built in; run from the build, the built manual is used.
TEST(ManualFile, AnInstalledCopyNamesOnlyItsOwnResources) {
    const std::filesystem::path share = "/nowhere/share/tallyloom";
    EXPECT_EQ(KanbanGUI::manual_file({share, share / "Examples", true}), share / "manual.html");
    const std::filesystem::path built = KanbanGUI::manual_file({share, share / "Examples", false});
    EXPECT_EQ(built.filename(), "manual.html");
    EXPECT_NE(built.parent_path(), share);
    EXPECT_TRUE(std::filesystem::is_regular_file(built));
}

// Every entry that opens a dialog (a file chooser, a prompt, a window) says so with "…".
TEST_F(Help, EntriesThatOpenADialogEndWithAnEllipsisInEveryLanguage) {
    const char* opens_dialog[] = {"menu_new",         "menu_open",           "menu_open_example", "menu_rename",
                                  "menu_save_as",     "menu_export",         "menu_export_timeline",
                                  "menu_print_timeline", "menu_move_to",     "menu_set_font",     "menu_shortcuts",
                                  "menu_about"};
    const char* acts_at_once[] = {"menu_save", "menu_exit", "menu_undo", "menu_redo", "menu_find", "menu_manual"};
    for (const auto& [code, name] : gui->language_options()) {
        SCOPED_TRACE(code);
        gui->set_language(code);
        for (const char* key : opens_dialog) {
            // Last even after a bracketed letter: "打开(&O)…", as Chinese programs write it.
            EXPECT_TRUE(gui->get_text(key).endsWith(u'…')) << key;
            EXPECT_FALSE(menu_entry_title(gui->get_text(key)).endsWith(u'…')) << key;
        }
        for (const char* key : acts_at_once) EXPECT_FALSE(gui->get_text(key).contains(u'…')) << key;
    }
}

TEST(MenuEntryTitle, DropsTheMnemonicAndTheEllipsis) {
    const std::pair<const char*, const char*> cases[] = {
        {"&Font Size…", "Font Size"}, {"字号(&F)…", "字号"}, {"字号…(&F)", "字号"}, {"Save &As...", "Save As"}, {"R&&D", "R&D"}, {"&Save", "Save"}};
    for (const auto& [label, title] : cases) EXPECT_EQ(menu_entry_title(QString::fromUtf8(label)), QString::fromUtf8(title));
}

}  // namespace
