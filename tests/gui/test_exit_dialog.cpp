// The save-choice dialog: its window, its three answers, and the decision taken from them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "exit_dialog.hpp"

using namespace tallyloom;

namespace {

// Wraps each text key in angle brackets instead of translating it, so every label and title
// asserted below names the key it was built from.
QString lookup(const std::string& key) { return QString::fromStdString("<" + key + ">"); }

// Each test gets a fresh QMainWindow as the parent, which the tests compare against
// parentWidget().
class ExitDialogTest : public ::testing::Test {
protected:
    QMainWindow parent;
};

// Built with only a parent and the lookup, the dialog shows the exit_save_prompt and
// exit_recovery_note texts; with an explicit prompt key and std::nullopt, it has no note label and
// is 30 px shorter (500×210 against 500×180).
TEST_F(ExitDialogTest, WindowWithAndWithoutTheNote) {
    ExitDialog with_note(&parent, lookup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(with_note.window()));
    EXPECT_EQ(with_note.window()->size(), QSize(500, 210));
    EXPECT_EQ(with_note.window()->minimumSize(), with_note.window()->maximumSize());  // not resizable
    EXPECT_EQ(with_note.window()->windowTitle(), "<title_unsaved_changes>");
    EXPECT_EQ(with_note.window()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(with_note.window()->parentWidget(), &parent);
    EXPECT_EQ(with_note.prompt_label()->text(), "<exit_save_prompt>");
    ASSERT_NE(with_note.note_label(), nullptr);
    EXPECT_EQ(with_note.note_label()->text(), "<exit_recovery_note>");
    // Checks the top-to-bottom order prompt, note, buttons: each widget's bottom edge lies above
    // the next one's top edge, so none overlap.
    EXPECT_LT(with_note.prompt_label()->geometry().bottom(), with_note.note_label()->geometry().top());
    EXPECT_LT(with_note.note_label()->geometry().bottom(), with_note.save_button()->geometry().top());
    for (QLabel* label : {with_note.prompt_label(), with_note.note_label()}) {
        // In the 500 px window, each label must wrap and be centred within 440 px, so a long
        // translation makes it taller instead of wider.
        EXPECT_LE(label->width(), 440);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
    // Closes the first dialog before the second one is built under the same parent.
    with_note.cancel();

    ExitDialog without(&parent, lookup, "switch_save_prompt", std::nullopt);
    EXPECT_EQ(without.window()->size(), QSize(500, 180));
    EXPECT_EQ(without.prompt_label()->text(), "<switch_save_prompt>");
    EXPECT_EQ(without.note_label(), nullptr);
}

TEST_F(ExitDialogTest, ButtonsSideBySideInOrderAndCentred) {
    ExitDialog dialog(&parent, lookup);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    QPushButton* buttons[] = {dialog.save_button(), dialog.discard_button(), dialog.cancel_button()};
    EXPECT_EQ(buttons[0]->text(), "<dialog_save>");
    EXPECT_EQ(buttons[1]->text(), "<exit_dont_save>");
    EXPECT_EQ(buttons[2]->text(), "<dialog_cancel>");
    // Buttons run left to right as Save, Don't save, Cancel, with no overlap.
    EXPECT_LT(buttons[0]->geometry().right(), buttons[1]->geometry().left());
    EXPECT_LT(buttons[1]->geometry().right(), buttons[2]->geometry().left());
    EXPECT_EQ(buttons[0]->y(), buttons[2]->y());
    // The space left of the first button is its x and the space right of the last is the width
    // minus right() minus 1, because QRect::right() is left + width − 1. For example, with width
    // 500 and right() 419, the right space is 80; if x is 80 the difference is 0. Up to 2 px is
    // allowed for splitting an odd remainder.
    const int left_space = buttons[0]->x();
    const int right_space = dialog.window()->width() - buttons[2]->geometry().right() - 1;
    EXPECT_LE(std::abs(left_space - right_space), 2);
    // Save is the default: it carries the default frame and takes Enter.
    EXPECT_TRUE(dialog.save_button()->isDefault());
    // Only Save is the default; Enter on the other buttons is tested through focus, not the
    // default.
    EXPECT_FALSE(dialog.discard_button()->isDefault());
    EXPECT_FALSE(dialog.cancel_button()->isDefault());
}

// Each case builds its own dialog and queues its action on a zero-delay timer, so it runs once
// show() is waiting for the answer. show() returns the answer string, after which is_open() is
// false and window() turns null only once the window is destroyed, polled for up to 1000 ms.
TEST_F(ExitDialogTest, EachWayOfClosingGivesItsAnswer) {
    struct Case {
        const char* what;
        std::function<void(ExitDialog&)> act;
        std::string answer;
    };
    const Case cases[] = {
        {"save", [](ExitDialog& d) { QTest::mouseClick(d.save_button(), Qt::LeftButton); }, EXIT_SAVE},
        {"don't save", [](ExitDialog& d) { QTest::mouseClick(d.discard_button(), Qt::LeftButton); }, EXIT_DISCARD},
        {"cancel", [](ExitDialog& d) { QTest::mouseClick(d.cancel_button(), Qt::LeftButton); }, EXIT_CANCEL},
        {"window manager", [](ExitDialog& d) { d.window()->close(); }, EXIT_CANCEL},
        {"escape", [](ExitDialog& d) { QTest::keyClick(d.window()->focusWidget(), Qt::Key_Escape); }, EXIT_CANCEL},
        {"enter", [](ExitDialog& d) { QTest::keyClick(d.window()->focusWidget(), Qt::Key_Return); }, EXIT_SAVE},
        {"enter on don't save after tab",
         [](ExitDialog& d) {
             // The first Tab moves focus to Don't save; the ASSERT leaves only this lambda. Enter
             // then presses the focused button rather than the default Save, which is why this
             // gives EXIT_DISCARD while plain Return gives EXIT_SAVE.
             QTest::keyClick(d.window()->focusWidget(), Qt::Key_Tab);
             ASSERT_EQ(d.window()->focusWidget(), d.discard_button());
             QTest::keyClick(d.window()->focusWidget(), Qt::Key_Enter);
         },
         EXIT_DISCARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExitDialog dialog(&parent, lookup);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
        QTimer::singleShot(0, [&] { c.act(dialog); });
        EXPECT_EQ(dialog.show(), c.answer);
        EXPECT_FALSE(dialog.is_open());
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.window() == nullptr; }, 1000));
    }
}

// Each decision function gets the choice and a save callback. It allows the action only for
// EXIT_DISCARD, or for EXIT_SAVE when the callback returns true, and calls the callback once for a
// save and never otherwise. An empty choice and "SAVE" in capitals are refused without a save, so
// matching is exact.
TEST(SaveChoice, AllowsTheActionOnlyAfterDiscardOrASuccessfulSave) {
    struct Case {
        std::string choice;
        bool save_succeeds;
        bool allowed;
        int saves;
    };
    const Case cases[] = {
        {EXIT_DISCARD, true, true, 0}, {EXIT_SAVE, true, true, 1},  {EXIT_SAVE, false, false, 1},
        {EXIT_CANCEL, true, false, 0}, {"", true, false, 0},        {"SAVE", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Both functions are held to the same table of cases.
        for (auto decide : {&save_choice_allows_action, &exit_choice_allows_close}) {
            int saves = 0;
            // The callback counts its calls and returns the case's save outcome.
            EXPECT_EQ(decide(c.choice, [&] { ++saves; return c.save_succeeds; }), c.allowed);
            EXPECT_EQ(saves, c.saves);
        }
    }
}

}  // namespace
