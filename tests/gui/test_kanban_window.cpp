// The main window frame: title, status ribbon timing, the pane divider, the menu bar and
// its language sub-menu, and the application-wide undo and redo shortcuts.
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QVBoxLayout>

#include "display_text.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "item_dialog.hpp"
#include "kanban_builders.hpp"
#include "settings.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

TEST_F(GuiFixture, TitleAfterConstruction) {
    EXPECT_EQ(window->windowTitle(), "Tallyloom - My Portfolio");
}

TEST_F(GuiFixture, TitleCarriesTheUnsavedMarker) {
    gui->present(rename_portfolio(gui->session(), "Plan"));
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Plan *");
    EXPECT_EQ(tree_texts(*gui).at(0), "Plan");
    gui->mark_portfolio_saved();
    EXPECT_EQ(window->windowTitle(), "Tallyloom - Plan");
}

TEST_F(GuiFixture, StatusRibbonKeepsTheLatestMessageForItsFullDuration) {
    const QString ready = gui->get_text("statribbon_ready");
    EXPECT_EQ(gui->status_text(), ready);
    gui->update_status("first", 300);
    QTest::qWait(150);
    gui->update_status("second", 600);
    QTest::qWait(300);  // the first message's time is over, but it must not clear the second
    EXPECT_EQ(gui->status_text(), "second");
    EXPECT_TRUE(QTest::qWaitFor([&] { return gui->status_text() == ready; }, 1000));

    gui->update_status("long", 60000);
    gui->reset_status_ribbon();
    EXPECT_EQ(gui->status_text(), ready);
    gui->refresh_views("refreshed");
    EXPECT_EQ(gui->status_text(), "refreshed");
    gui->refresh_views();  // no message: the ribbon keeps what it shows
    EXPECT_EQ(gui->status_text(), "refreshed");
}

// Shows the window with the paned window at `width` px from its first layout on.
void show_with_pane_width(QMainWindow& window, QSplitter& pane, int width) {
    window.resize(width, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (pane.width() != width) window.resize(window.width() + width - pane.width(), 700);
    QApplication::processEvents();
    ASSERT_EQ(pane.width(), width);
}

TEST_F(GuiFixture, DividerIsPlacedOnceAtAThirdOfTheWidth) {
    show_with_pane_width(*window, *gui->paned_window(), 1200);
    QTest::qWait(150);
    EXPECT_EQ(gui->paned_window()->handle(1)->x(), 396);
    EXPECT_EQ(gui->paned_window()->handle(1)->width(), 7);
    EXPECT_EQ(gui->sash_line_x(), 399);
    // The visible divider: a 1 px dark line in the middle of a drag zone of the window's colour.
    const QImage handle = gui->paned_window()->handle(1)->grab().toImage();
    const int y = handle.height() / 2;
    EXPECT_EQ(handle.pixelColor(3, y), QColor("#555555"));
    for (const int x : {0, 2, 4, 6}) {
        EXPECT_EQ(handle.pixelColor(x, y), gui->paned_window()->palette().color(QPalette::Window)) << x;
    }

    // Dragging the line moves the divider with the pointer.
    QWidget* line = gui->paned_window()->handle(1);
    QTest::mousePress(line, Qt::LeftButton, {}, QPoint(3, y));
    QTest::mouseMove(line, QPoint(3 + 50, y));
    QTest::mouseRelease(line, Qt::LeftButton, {}, QPoint(3 + 50, y));
    EXPECT_EQ(gui->paned_window()->handle(1)->x(), 446);
    EXPECT_EQ(gui->sash_line_x(), 449);

    // Later size changes stretch the panes but never put the divider back to 33 %.
    window->resize(window->width() + 300, 700);
    QTest::qWait(150);
    const int x = gui->paned_window()->handle(1)->x();
    EXPECT_NE(x, static_cast<int>(gui->paned_window()->width() * 0.33));
    EXPECT_GT(x, 446);
    EXPECT_EQ(gui->sash_line_x(), x + 3);
}

TEST_F(GuiFixture, DividerWaitsUntilThePaneIsWiderThan500) {
    show_with_pane_width(*window, *gui->paned_window(), 480);
    QTest::qWait(150);
    window->resize(window->width() + 1000 - 480, 700);
    QTest::qWait(150);
    EXPECT_EQ(gui->paned_window()->width(), 1000);
    EXPECT_EQ(gui->paned_window()->handle(1)->x(), 330);
}

// Below 500 px no split is made yet: the tree keeps its 320 px as far as the board's
// 300 px minimum allows, also after the window has been narrower still.
TEST_F(GuiFixture, NarrowPaneKeepsTheTreeWidthTheBoardLeaves) {
    show_with_pane_width(*window, *gui->paned_window(), 480);
    QTest::qWait(150);
    EXPECT_EQ(gui->paned_window()->sizes(), QList<int>({173, 300}));
    window->resize(window->width() - 80, 700);
    QApplication::processEvents();
    EXPECT_EQ(gui->paned_window()->sizes(), QList<int>({93, 300}));
    window->resize(window->width() + 80, 700);
    QApplication::processEvents();
    EXPECT_EQ(gui->paned_window()->sizes(), QList<int>({173, 300}));
    // A divider moved by the user stays where it was put.
    QWidget* handle = gui->paned_window()->handle(1);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 10));
    QTest::mouseMove(handle, QPoint(3 - 40, 10));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(3 - 40, 10));
    ASSERT_EQ(gui->paned_window()->sizes(), QList<int>({133, 340}));
    window->resize(window->width() + 20, 700);
    QApplication::processEvents();
    EXPECT_LT(gui->paned_window()->sizes()[0], 173);  // not put back to the tree's request
}

// By its label as given, or as shown (without the mnemonic's "&").
QMenu* find_menu(QWidget* bar, const QString& title) {
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        if (menu->title() == title || without_mnemonic(menu->title()) == title) return menu;
    }
    return nullptr;
}

TEST_F(GuiFixture, LanguageChangeRelabelsTheWindowAndIsSaved) {
    gui->update_status("old message", 60000);
    gui->set_language("de");
    EXPECT_EQ(gui->current_language(), "de");
    EXPECT_EQ(gui->add_button()->text(), QString::fromUtf8("Hinzufügen"));
    EXPECT_EQ(gui->board_heading(0)->text(), "Offen");
    EXPECT_EQ(gui->board_heading(2)->text(), gui->get_text("status_done"));
    EXPECT_EQ(gui->cancel_button()->text(), gui->get_text("btn_cancel"));
    EXPECT_EQ(gui->move_right_button()->text(), gui->get_text("btn_move_right"));

    std::string display_name;
    for (const auto& [code, name] : gui->language_options()) {
        if (code == "de") display_name = name;
    }
    EXPECT_EQ(gui->status_text(), QString::fromStdString("Sprache auf " + display_name + " umgestellt."));

    QMenu* edit = find_menu(window->menuBar(), "Bearbeiten");
    ASSERT_NE(edit, nullptr);
    QMenu* languages = find_menu(window->menuBar(), "Sprache");
    ASSERT_NE(languages, nullptr);
    ASSERT_EQ(languages->actions().size(), static_cast<qsizetype>(gui->language_options().size()));

    const UserSettings saved = SettingsStore(APP_SLUG).load("en", 10, {"en", "de", "fr"});
    EXPECT_EQ(saved.language, "de");
    EXPECT_EQ(saved.font_size, gui->font_size());
    const Json file = parse_json_text(read_file_bytes(gui->settings_store().path.string()));
    EXPECT_EQ(file.value("language", ""), "de");

    // Choosing an entry of the sub-menu switches again; an unknown code changes nothing.
    QAction* french = nullptr;
    for (int i = 0; i < languages->actions().size(); ++i) {
        if (gui->language_options()[i].first == "fr") french = languages->actions()[i];
    }
    ASSERT_NE(french, nullptr);
    french->trigger();
    EXPECT_EQ(gui->current_language(), "fr");
    gui->set_language("xx");
    EXPECT_EQ(gui->current_language(), "fr");
    EXPECT_EQ(gui->add_button()->text(), gui->get_text("btn_add"));
}

// A mark in front of the current name would push it out of line with the others: the
// current language is a checked entry instead, one entry per language in their order.
TEST_F(GuiFixture, LanguageEntriesLineUpWithTheCurrentOneChecked) {
    for (const std::string code : {"en", "de"}) {
        gui->set_language(code);
        QMenu* languages = find_menu(window->menuBar(), gui->get_text("menu_language"));
        ASSERT_NE(languages, nullptr);
        ASSERT_EQ(languages->actions().size(), static_cast<qsizetype>(gui->language_options().size()));
        for (int i = 0; i < languages->actions().size(); ++i) {
            const auto& [option, name] = gui->language_options()[i];
            const QAction* action = languages->actions()[i];
            EXPECT_EQ(action->text(), QString::fromStdString(name)) << option;
            EXPECT_TRUE(action->isCheckable()) << option;
            EXPECT_EQ(action->isChecked(), option == code) << option;
        }
    }
}

TEST_F(GuiFixture, EditMenuShowsTheShortcutTextsAndRunsUndo) {
    QMenu* edit = find_menu(window->menuBar(), gui->get_text("menu_edit"));
    ASSERT_NE(edit, nullptr);
    // Undo and Redo, then the commands on the selected item and Find.
    ASSERT_EQ(edit->actions().size(), 5);
    EXPECT_EQ(edit->actions()[0]->text(), gui->get_text("menu_undo") + "\tCtrl+Z");
    EXPECT_EQ(edit->actions()[1]->text(), gui->get_text("menu_redo") + "\tCtrl+Y");
    EXPECT_TRUE(edit->actions()[2]->isSeparator());
    EXPECT_EQ(edit->actions()[3]->text(), gui->get_text("menu_move_to"));
    EXPECT_EQ(edit->actions()[4]->text(), gui->get_text("menu_find") + "\tCtrl+F");
    // Display only: the working shortcuts are bound for the whole application instead.
    EXPECT_TRUE(edit->actions()[0]->shortcut().isEmpty());
    // With nothing to undo or redo the entries are disabled; they follow the history.
    EXPECT_FALSE(edit->actions()[0]->isEnabled());
    EXPECT_FALSE(edit->actions()[1]->isEnabled());
    gui->present(rename_portfolio(gui->session(), "Renamed"));
    ASSERT_TRUE(edit->actions()[0]->isEnabled());
    EXPECT_FALSE(edit->actions()[1]->isEnabled());
    edit->actions()[0]->trigger();
    EXPECT_EQ(gui->portfolio().name, "My Portfolio");
    EXPECT_FALSE(edit->actions()[0]->isEnabled());
    ASSERT_TRUE(edit->actions()[1]->isEnabled());
    edit->actions()[1]->trigger();
    EXPECT_EQ(gui->portfolio().name, "Renamed");
}

// Move to… in the Edit menu follows the selection: nothing to move for the portfolio's
// node or a project, with the reason as its tooltip.
TEST_F(GuiFixture, EditMenuMoveToFollowsTheSelection) {
    QMenu* edit = find_menu(window->menuBar(), gui->get_text("menu_edit"));
    ASSERT_NE(edit, nullptr);
    QAction* move_to = edit->actions()[3];
    ASSERT_EQ(move_to->text(), gui->get_text("menu_move_to"));
    ItemInput project;
    project.title = "Launch";
    gui->present(add_item(gui->session(), 0, project));
    auto* launch = static_cast<Project*>(gui->portfolio().projects.at(0).get());
    ItemInput package;
    package.title = "Build";
    gui->present(add_item(gui->session(), launch->id(), package));
    BaseItem* build = launch->work_packages.at(0).get();

    gui->select_tree_object(&gui->portfolio());
    EXPECT_FALSE(move_to->isEnabled());
    EXPECT_EQ(move_to->toolTip(), gui->get_text("reason_portfolio_node"));
    gui->select_tree_object(launch);
    EXPECT_FALSE(move_to->isEnabled());
    EXPECT_EQ(move_to->toolTip(), gui->format_text("status_item_no_other_parent",
                                                   {{"item_type", gui->item_type_label(*launch).toStdString()}}));
    gui->select_tree_object(build);
    EXPECT_TRUE(move_to->isEnabled());

    // A new font size builds the menus anew: they still follow the selection and history.
    gui->clear_history();
    gui->select_tree_object(&gui->portfolio());
    gui->save_font_size(nullptr, "14");
    edit = find_menu(window->menuBar(), gui->get_text("menu_edit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->actions()[0]->isEnabled());  // Undo
    EXPECT_FALSE(edit->actions()[1]->isEnabled());  // Redo
    EXPECT_FALSE(edit->actions()[3]->isEnabled());  // Move to…
}

// Undo and redo through the keyboard, wherever the focus is.
class Shortcuts : public GuiFixture {
protected:
    void rename(const std::string& name) { gui->present(rename_portfolio(gui->session(), name)); }
    std::string name() const { return gui->portfolio().name; }
};

TEST_F(Shortcuts, CtrlZAndCtrlYOrCtrlShiftZUndoAndRedoInTheMainWindow) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    rename("One");
    rename("Two");
    gui->tree()->setFocus();
    QTest::keyClick(gui->tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(gui->status_text(), gui->get_text("status_undo_completed"));
    QTest::keyClick(gui->tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name(), "My Portfolio");
    QTest::keyClick(gui->tree(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(gui->status_text(), gui->get_text("status_redo_completed"));
    QTest::keyClick(gui->tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(name(), "Two");
    // Other combinations are not ours.
    QTest::keyClick(gui->tree(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(gui->tree(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(name(), "Two");
}

TEST_F(Shortcuts, WorkInAnotherWindowsLineEditInsteadOfItsOwnUndo) {
    window->show();
    rename("One");
    QDialog dialog(window.get());
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    edit->setFocus();
    QTest::keyClicks(edit, "abc");
    ASSERT_EQ(edit->text(), "abc");

    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name(), "My Portfolio");
    EXPECT_EQ(edit->text(), "abc");  // the line edit's own undo did not run
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(name(), "One");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(edit->text(), "abc");
}

// While a modal window of the program is open, the plan behind it stays as it is: the
// keys undo and redo the typing of the focused text field instead, and nothing else.
TEST_F(Shortcuts, UndoAndRedoLeaveThePlanAloneWhileTheItemFormIsOpen) {
    window->show();
    rename("One");
    CustomDialog form(window.get(), gui->translations(), "en", "Add", QApplication::font(), *dialogs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.dialog()));
    ASSERT_EQ(QApplication::activeModalWidget(), form.dialog());
    form.dialog()->activateWindow();
    form.title_edit()->setFocus();
    QTest::keyClicks(form.title_edit(), "abc");

    QTest::keyClick(form.title_edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(form.title_edit()->text(), "");
    QTest::keyClick(form.title_edit(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form.title_edit()->text(), "abc");
    QTest::keyClick(form.title_edit(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form.title_edit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.title_edit()->text(), "abc");
    EXPECT_EQ(name(), "One");

    form.description_edit()->setFocus();
    QTest::keyClicks(form.description_edit(), "notes");
    QTest::keyClick(form.description_edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form.description_edit()->toPlainText(), "");
    QTest::keyClick(form.description_edit(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form.description_edit()->toPlainText(), "notes");

    // Without a text field in focus the keys do nothing at all.
    form.status_combo()->setFocus();
    QTest::keyClick(form.status_combo(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form.status_combo(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(gui->session().history().undo_size(), 1u);
    EXPECT_FALSE(gui->session().history().can_redo());

    // Saved afterwards, the form hands back what was typed; the plan was never replaced.
    form.save();
    ASSERT_TRUE(form.result());
    EXPECT_EQ(form.result()->title, "abc");
    EXPECT_EQ(form.result()->description, "notes");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    gui->tree()->setFocus();
    QTest::keyClick(gui->tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(name(), "My Portfolio");
}

TEST_F(Shortcuts, AnyModalWindowKeepsThePlan) {
    window->show();
    rename("One");
    QDialog dialog(window.get());
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    QTest::keyClicks(edit, "xyz");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "xyz");
    EXPECT_EQ(name(), "One");
    EXPECT_EQ(gui->session().history().undo_size(), 1u);
}

}  // namespace

TEST_F(GuiFixture, LongStatusMessageNeverWidensTheWindow) {
    window->show();
    QTest::qWait(50);
    const int width = window->width();
    gui->update_status(QString(400, QChar('x')));
    QTest::qWait(50);
    EXPECT_EQ(window->width(), width);
}
