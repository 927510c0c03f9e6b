// Input in the item form from the keyboard: moving between fields and typed dates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "calendar_picker.hpp"
#include "gui_fixture.hpp"
#include "item_dialog.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

class ItemFormInput : public ::testing::Test {
protected:
    void SetUp() override {
        parent.show();
        form = std::make_unique<CustomDialog>(&parent, translations, "en", QString(), QApplication::font(), dialogs);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->dialog()));
    }
    QWidget parent;
    TranslationTable translations;
    ScriptedDialogs dialogs;
    std::unique_ptr<CustomDialog> form;
};

// Tab leaves the description for the next field; Ctrl+Tab writes a tab into it.
TEST_F(ItemFormInput, TabLeavesTheDescription) {
    QPlainTextEdit* description = form->description_edit();
    description->setFocus();
    QTest::keyClicks(description, "Line");
    QTest::keyClick(description, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->field("description"), "Line\t");
    QTest::keyClick(description, Qt::Key_Tab);
    EXPECT_EQ(form->field("description"), "Line\t");
    EXPECT_EQ(form->dialog()->focusWidget(), form->date_edit("desired_start_date"));
    QTest::keyClick(form->dialog()->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form->dialog()->focusWidget(), description);
}

}  // namespace
