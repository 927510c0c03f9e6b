// The font size popup and applying a size: keystroke checks, the sample, restore, the
// range warning, and what saving a size does to the whole window and the settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "display_text.hpp"
#include "details_dialog.hpp"
#include "find_bar.hpp"
#include "font_size_popup.hpp"
#include "gui_fixture.hpp"
#include "kanban_builders.hpp"
#include "tree_view.hpp"

namespace tallyloom::testing {
namespace {

// Runs the deleteLater deletions still queued, so a closed popup is really destroyed and the
// QPointer below turns null. Without it, the isNull() checks would fail.
void process_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Returns the visible FontSizePopup among the top-level widgets, or nullptr if none is visible.
// The visibility check skips a closed popup that is still waiting for deletion.
FontSizePopup* open_popup() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* popup = qobject_cast<FontSizePopup*>(top); popup && popup->isVisible()) return popup;
    }
    return nullptr;
}

// The portfolio has one project with three work packages, so the tree has more than one row whose
// height and icon can be measured.
class FontSize : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("Plan");
        auto* project = append<Project>(portfolio->projects, "Bridge", STATUS_IN_PROGRESS);
        append<WorkPackage>(project->work_packages, "Piers", STATUS_IN_PROGRESS);
        append<WorkPackage>(project->work_packages, "Deck", STATUS_DONE);
        append<WorkPackage>(project->work_packages, "Rails");
        return portfolio;
    }
    // Every test starts with the window shown and the popup open; the ASSERT stops the test if the
    // popup cannot be found.
    void SetUp() override {
        GuiFixture::SetUp();
        window->show();
        gui->open_font_size_popup();
        popup = open_popup();
        ASSERT_NE(popup, nullptr);
    }
    // Closes the popup only if it still exists and flushes its deletion before the base class
    // tears down the GUI, so the popup is not deleted after the GUI is gone.
    void TearDown() override {
        if (popup) popup->close();
        process_deletions();
        GuiFixture::TearDown();
    }

    // Replaces the whole text from the keyboard.
    void type(const QString& keys) {
        // Select all and Backspace clear the text; keyClicks then sends each character through the
        // spin box's input check, so refused characters are simply dropped. type("") only clears
        // the text.
        popup->spin_box()->selectAll();
        QTest::keyClick(popup->spin_box(), Qt::Key_Backspace);
        QTest::keyClicks(popup->spin_box(), keys);
    }
    // The sample label's point size, which shows the size the popup would apply.
    int sample_size() const { return popup->sample()->font().pointSize(); }
    // The status ribbon is looked up by its object name among the window's children.
    QLabel* status_ribbon() const { return window->findChild<QLabel*>("status_ribbon_label"); }
    // The height of a tree row as the tree lays it out.
    int tree_row_height(int row) const { return gui->tree()->visualRect(gui->tree_rows().index(row, 0)).height(); }
    // True once a settings file exists at the store's path. The tests use its absence to show that
    // a refused or cancelled size wrote nothing.
    bool settings_written() const { return std::filesystem::exists(gui->settings_store().path); }

    // A QPointer, so it reads as null once the popup is deleted; TearDown and the isNull() checks
    // rely on this.
    QPointer<FontSizePopup> popup;
};

// The popup is fixed at 520×300, modal, and focused on the spin box with the current size
// selected. Its buttons run Save, Restore, Cancel from left to right.
TEST_F(FontSize, PopupStartsWithTheCurrentSizeSelected) {
    EXPECT_EQ(popup->windowTitle(), menu_entry_title(gui->get_text("menu_set_font")));
    EXPECT_EQ(popup->size(), QSize(520, 300));
    EXPECT_EQ(popup->minimumSize(), popup->maximumSize());
    EXPECT_TRUE(popup->isModal());
    EXPECT_EQ(popup->text_value(), QString::number(gui->font_size()));
    EXPECT_EQ(popup->sample()->text(), gui->get_text("font_preview_text"));
    EXPECT_EQ(popup->sample()->font().family(), gui->original_font_family());
    EXPECT_EQ(sample_size(), gui->font_size());
    EXPECT_EQ(popup->save_button()->text(), gui->get_text("dialog_save"));
    EXPECT_EQ(popup->restore_button()->text(), gui->get_text("btn_restore_default_font"));
    EXPECT_EQ(popup->cancel_button()->text(), gui->get_text("dialog_cancel"));
    EXPECT_LT(popup->save_button()->x(), popup->restore_button()->x());
    EXPECT_LT(popup->restore_button()->x(), popup->cancel_button()->x());
    EXPECT_EQ(popup->spin_box()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(popup->focusWidget(), popup->spin_box());
    QLineEdit* edit = popup->spin_box()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->selectedText(), popup->text_value());
    // Typing replaces the whole text: it starts selected.
    QTest::keyClicks(popup->spin_box(), "9");
    EXPECT_EQ(popup->text_value(), "9");
}

// Only digits are kept, at most two of them, and the sample changes with each text that is a size.
// "7" sets 7 and "72" sets 72. A third digit, a letter, a minus sign or a leading space is
// dropped.
TEST_F(FontSize, KeystrokesAreCheckedAndTheSampleFollows) {
    type("7");
    EXPECT_EQ(sample_size(), 7);
    QTest::keyClicks(popup->spin_box(), "2");
    EXPECT_EQ(popup->text_value(), "72");
    EXPECT_EQ(sample_size(), 72);
    QTest::keyClicks(popup->spin_box(), "1");  // a third character
    EXPECT_EQ(popup->text_value(), "72");
    type("1x");  // a letter
    EXPECT_EQ(popup->text_value(), "1");
    type("-");
    EXPECT_EQ(popup->text_value(), "");
    type(" 9");
    EXPECT_EQ(popup->text_value(), "9");
    EXPECT_EQ(sample_size(), 9);

    // A paste that would give a text of another kind is refused as a whole.
    type("14");
    QLineEdit* edit = popup->spin_box()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    edit->insert("123");
    EXPECT_EQ(popup->text_value(), "14");
}

// The steps stop at 72 upward and at 6 downward, so the range is 6 to 72. Up on an empty text
// gives 6, and stepBy(3) from 6 gives 9, with the sample following.
TEST_F(FontSize, ArrowsStepWithinTheRangeAndMoveTheSample) {
    type("71");
    QTest::keyClick(popup->spin_box(), Qt::Key_Up);
    EXPECT_EQ(popup->text_value(), "72");
    QTest::keyClick(popup->spin_box(), Qt::Key_Up);
    EXPECT_EQ(popup->text_value(), "72");
    EXPECT_EQ(sample_size(), 72);
    type("6");
    QTest::keyClick(popup->spin_box(), Qt::Key_Down);
    EXPECT_EQ(popup->text_value(), "6");
    type("");
    QTest::keyClick(popup->spin_box(), Qt::Key_Up);
    EXPECT_EQ(popup->text_value(), "6");
    popup->spin_box()->stepBy(3);
    EXPECT_EQ(popup->text_value(), "9");
    EXPECT_EQ(sample_size(), 9);
}

// Each case types a text that is empty or outside 6–72 and presses Save. The sample keeps 12,
// except for "80", because typing its first digit already set 8. Messages are cleared before each
// save, so exactly one warning is counted per case, and "12" is typed again at the end of the loop
// so the next case starts from a valid size.
TEST_F(FontSize, EmptyAndOutOfRangeTextsKeepTheSampleAndAreRefusedAtSave) {
    const int before = gui->font_size();
    type("12");
    ASSERT_EQ(sample_size(), 12);
    for (const QString& text : {QString(""), QString("5"), QString("80"), QString("0")}) {
        SCOPED_TRACE(text.toStdString());
        type(text);
        EXPECT_EQ(sample_size(), text == "80" ? 8 : 12);  // "8" on the way to 80 is a size
        dialogs->messages.clear();
        QTest::mouseClick(popup->save_button(), Qt::LeftButton);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].kind, "warning");
        EXPECT_EQ(dialogs->messages[0].title, gui->get_text("title_warning"));
        EXPECT_EQ(dialogs->messages[0].text, gui->get_text("warning_font_size_range"));
        // The popup stays open with its text as it was; nothing is applied or written.
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->text_value(), text);
        EXPECT_EQ(gui->font_size(), before);
        EXPECT_FALSE(settings_written());
        type("12");
    }
}

// The popup is reopened after the default is set to 15. Restore writes 15 into the text and the
// sample but leaves the applied size, the application font, the status line and the settings file
// unchanged.
TEST_F(FontSize, RestoreShowsTheDefaultAndAppliesNothing) {
    popup->close();
    process_deletions();
    gui->set_original_font_size(15);
    gui->open_font_size_popup();
    popup = open_popup();
    ASSERT_NE(popup, nullptr);
    const int before = gui->font_size();
    const QString status = gui->status_text();
    type("30");
    QTest::mouseClick(popup->restore_button(), Qt::LeftButton);
    EXPECT_EQ(popup->text_value(), "15");
    EXPECT_EQ(sample_size(), 15);
    EXPECT_EQ(gui->font_size(), before);
    EXPECT_EQ(QApplication::font().pointSize(), before);
    EXPECT_EQ(gui->status_text(), status);
    EXPECT_FALSE(settings_written());
    EXPECT_TRUE(popup->isVisible());

    // A default outside 6 to 72 is shown but refused at save.
    popup->close();
    process_deletions();
    gui->set_original_font_size(80);
    gui->open_font_size_popup();
    popup = open_popup();
    type("20");
    QTest::mouseClick(popup->restore_button(), Qt::LeftButton);
    // The text shows 80 while the sample stays at 20, because 80 is not a size in range. The
    // single message is the range warning, since nothing in this test has warned before.
    EXPECT_EQ(popup->text_value(), "80");
    EXPECT_EQ(sample_size(), 20);
    QTest::mouseClick(popup->save_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, gui->get_text("warning_font_size_range"));
    EXPECT_EQ(gui->font_size(), before);
}

// Cancel and a plain close both delete the popup once deletions are flushed, and neither applies a
// size, writes settings or shows a message.
TEST_F(FontSize, CancelAndTheTitleBarCloseChangeNothing) {
    const int before = gui->font_size();
    type("20");
    QTest::mouseClick(popup->cancel_button(), Qt::LeftButton);
    process_deletions();
    EXPECT_TRUE(popup.isNull());
    gui->open_font_size_popup();
    popup = open_popup();
    ASSERT_NE(popup, nullptr);
    type("30");
    popup->close();  // the window manager's close
    process_deletions();
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(gui->font_size(), before);
    EXPECT_EQ(QApplication::font().pointSize(), before);
    EXPECT_FALSE(settings_written());
    EXPECT_TRUE(dialogs->messages.empty());
}

// Escape cancels; Enter in the spin box takes Save, the default button.
TEST_F(FontSize, EscapeCancelsAndEnterSaves) {
    const int before = gui->font_size();
    // Save is the default button, so Return in the spin box below saves 14, closes the popup and
    // shows no warning.
    EXPECT_TRUE(popup->save_button()->isDefault());
    type("30");
    QTest::keyClick(popup->spin_box(), Qt::Key_Escape);
    process_deletions();
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(gui->font_size(), before);

    gui->open_font_size_popup();
    popup = open_popup();
    ASSERT_NE(popup, nullptr);
    type("14");
    QTest::keyClick(popup->spin_box(), Qt::Key_Return);
    process_deletions();
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(gui->font_size(), 14);
    EXPECT_TRUE(dialogs->messages.empty());
}

// Saving 20 sets the application font to 20 pt in the original family and reaches the menus, the
// context menu, all three board lists, the tree, the ribbon, the add button and the board heading.
TEST_F(FontSize, SavingTwentyResizesTheWholeWindowAndIsRemembered) {
    type("20");
    QTest::mouseClick(popup->save_button(), Qt::LeftButton);
    process_deletions();
    EXPECT_TRUE(popup.isNull());
    EXPECT_TRUE(dialogs->messages.empty());

    EXPECT_EQ(gui->font_size(), 20);
    EXPECT_EQ(QApplication::font().pointSize(), 20);
    EXPECT_EQ(QApplication::font().family(), gui->original_font_family());
    // Menus: the bar's menus, the language sub-menu and the context menu.
    const QList<QMenu*> menus = window->menuBar()->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    for (QMenu* menu : menus) EXPECT_EQ(menu->font().pointSize(), 20) << menu->title().toStdString();
    EXPECT_EQ(gui->context_menu()->font().pointSize(), 20);
    for (int column = 0; column < 3; ++column) EXPECT_EQ(gui->board_list(column)->font().pointSize(), 20);
    EXPECT_EQ(gui->tree()->font().pointSize(), 20);
    EXPECT_EQ(status_ribbon()->font().pointSize(), 20);
    EXPECT_EQ(gui->add_button()->font().pointSize(), 20);
    EXPECT_EQ(gui->board_heading(0)->font().pointSize(), 20);

    // Tree rows 40 px high, icons 27 px square (1.3333 × 20, rounded).
    ASSERT_GT(gui->tree_rows().rowCount(), 1);
    // Rows are 40 px at 20 pt here and 34 px at 17 pt further down, twice the point size in both.
    // Icons are 27 px because 1.3333 × 20 = 26.67 rounds to 27.
    EXPECT_EQ(tree_row_height(0), 40);
    EXPECT_EQ(tree_row_height(1), 40);
    EXPECT_EQ(gui->tree()->iconSize(), QSize(27, 27));
    for (const auto& [status, cancelled] : {std::pair{STATUS_TODO, false}, std::pair{STATUS_IN_PROGRESS, false},
                                            std::pair{STATUS_DONE, false}, std::pair{STATUS_DONE, true}}) {
        EXPECT_EQ(gui->get_icon(status, cancelled).size(), QSize(27, 27)) << status << cancelled;
    }
    EXPECT_EQ(gui->tree_rows().index(1, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(27, 27));

    EXPECT_EQ(gui->status_text(), gui->format_text("status_font_changed", {{"size", "20"}}));
    EXPECT_EQ(gui->status_text(), "Font size set to 20.");
    // The settings file holds the new font_size next to the current language.
    const Json file = parse_json_text(read_file_bytes(gui->settings_store().path));
    EXPECT_EQ(file.value("font_size", 0), 20);
    EXPECT_EQ(file.value("language", ""), gui->current_language());

    // The next start takes the size from the file.
    gui.reset();
    window = std::make_unique<QMainWindow>();
    gui = std::make_unique<KanbanGUI>(window.get(), *state, dialogs);
    EXPECT_EQ(gui->font_size(), 20);
    EXPECT_EQ(tree_row_height(0), 40);
}

// A details window opened at 9 pt and the open popup, including its sample, both take the size set
// by set_font_size and apply_font_size.
TEST_F(FontSize, ApplyingASizeReachesEveryOpenWindow) {
    auto* details = new ReadOnlyDialog(window.get(), {{"Title", "Bridge"}, {"Description", "Main span"}},
                                       gui->translations(), "en", "Details", QFont(gui->original_font_family(), 9));
    QPointer<ReadOnlyDialog> guard(details);
    ASSERT_EQ(details->value_area(0)->font().pointSize(), 9);
    gui->set_font_size(17);
    gui->apply_font_size();
    EXPECT_EQ(details->value_area(0)->font().pointSize(), 17);
    EXPECT_EQ(details->row_label(1)->font().pointSize(), 17);
    EXPECT_EQ(details->close_button()->font().pointSize(), 17);
    // The popup's own widgets, its sample included.
    EXPECT_EQ(popup->save_button()->font().pointSize(), 17);
    EXPECT_EQ(popup->sample()->font().pointSize(), 17);
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) EXPECT_EQ(menu->font().pointSize(), 17);
    EXPECT_EQ(tree_row_height(0), 34);
    details->close();
    process_deletions();
}

// The Options menu is found by its translated title. Its first entry opens the popup, and it has
// exactly two entries, the second being the language sub-menu.
TEST_F(FontSize, TheOptionsMenuOpensThePopup) {
    popup->close();
    process_deletions();
    QMenu* options = nullptr;
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == gui->get_text("menu_options")) options = menu;
    }
    ASSERT_NE(options, nullptr);
    ASSERT_FALSE(options->actions().isEmpty());
    QAction* entry = options->actions().first();
    EXPECT_EQ(entry->text(), gui->get_text("menu_set_font"));
    ASSERT_EQ(options->actions().size(), 2);
    EXPECT_NE(options->actions()[1]->menu(), nullptr);  // the language sub-menu follows
    entry->trigger();
    popup = open_popup();
    EXPECT_NE(popup, nullptr);
}

// Going back from a large size to a small one, the find bar's controls are as high as at
// the small size from the start, also when the program started at the large size.
TEST_F(FontSize, TheFindBarFollowsASmallerSize) {
    popup->close();
    process_deletions();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    const int field = gui->find_bar().field()->height();
    const int person = gui->find_bar().person_box()->height();
    const QString size = QString::number(gui->font_size());
    gui->save_font_size(nullptr, "72");
    QApplication::processEvents();
    ASSERT_GT(gui->find_bar().person_box()->height(), person);

    gui.reset();
    window = std::make_unique<QMainWindow>();
    gui = std::make_unique<KanbanGUI>(window.get(), *state, dialogs);
    ASSERT_EQ(gui->font_size(), 72);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->save_font_size(nullptr, size);
    QApplication::processEvents();
    EXPECT_EQ(gui->find_bar().field()->height(), field);
    EXPECT_EQ(gui->find_bar().person_box()->height(), person);
}

}  // namespace
}  // namespace tallyloom::testing
