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
#include "clock.hpp"
#include "item_dialog.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

class ItemFormInput : public ::testing::Test {
protected:
    void SetUp() override {
        set_fixed_now(local_time_point(2024, 5, 2, 10, 0));
        parent.show();
        form = std::make_unique<CustomDialog>(&parent, translations, "en", QString(), QApplication::font(), dialogs);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->dialog()));
    }
    void TearDown() override {
        form.reset();
        set_fixed_now(std::nullopt);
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

// Dates may be typed: a text the file would accept passes, anything else is marked at
// once and refused by Save, which keeps the form open.
TEST_F(ItemFormInput, TypedDatesAreCheckedAsTypedAndAtSave) {
    form->set_field("title", "Pour");
    const struct {
        const char* typed;
        bool valid;
    } cases[] = {
        {"2024-05-02 09:30", true},  {"2024-5-2 9:30", true}, {"  2024-05-02 09:30 ", true},
        {"2024-02-30 10:00", false}, {"2024-05-02", true},    {"tomorrow", false},
        {"2024-02-30", false},
        {"2024-05-02 24:00", false},
    };
    QLineEdit* start = form->date_edit("desired_start_date");
    ASSERT_FALSE(start->isReadOnly());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        start->clear();
        EXPECT_FALSE(start->property("invalid_date").toBool());
        QTest::keyClicks(start, c.typed);
        EXPECT_EQ(start->property("invalid_date").toBool(), !c.valid);
        EXPECT_EQ(start->styleSheet().isEmpty(), c.valid);
        dialogs.messages.clear();
        if (c.valid) continue;
        QTest::mouseClick(form->save_button(), Qt::LeftButton);
        EXPECT_TRUE(form->is_open());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, form->get_text("warning_invalid_date"));
        EXPECT_TRUE(start->hasFocus());
    }
    start->clear();
    QTest::keyClicks(start, "2024-5-2 9:30");
    QTest::keyClick(start, Qt::Key_Return);  // Return in a field saves
    ASSERT_TRUE(form->result().has_value());
    EXPECT_EQ(form->result()->desired_start_date, "2024-5-2 9:30");
}

// A date typed without a time is taken at the start of the working day in a start field
// and at its end in an end field, and the field shows the time it got. A date the form
// cannot read is refused with a warning that names its field.
TEST_F(ItemFormInput, ADateAloneTakesTheWorkingDayAndAWarningNamesTheField) {
    translations = {{"en",
                     {{"warning_invalid_date", "{field}: write a date"},
                      {"field_desired_start_date", "Desired start"},
                      {"field_actual_end_date", "Actual end"}}}};
    form = std::make_unique<CustomDialog>(&parent, translations, "en", QString(), QApplication::font(), dialogs,
                                          true, CustomDialog::ActualDates{"", ""});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->dialog()));
    form->set_field("title", "Pour");
    QTest::keyClicks(form->date_edit("desired_start_date"), "2026-06-02");
    EXPECT_FALSE(form->date_edit("desired_start_date")->property("invalid_date").toBool());
    QTest::keyClicks(form->date_edit("desired_end_date"), " 2026-6-3 ");
    QTest::keyClicks(form->date_edit("actual_end_date"), "2026-06-31");

    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    EXPECT_TRUE(form->is_open());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Actual end: write a date");
    EXPECT_TRUE(form->date_edit("actual_end_date")->hasFocus());
    EXPECT_EQ(form->field("desired_start_date"), "2026-06-02 09:00");
    EXPECT_EQ(form->field("desired_end_date"), "2026-6-3 17:00");

    form->set_field("actual_end_date", "");
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    ASSERT_TRUE(form->result().has_value());
    EXPECT_EQ(form->result()->desired_start_date, "2026-06-02 09:00");
    EXPECT_EQ(form->result()->desired_end_date, "2026-6-3 17:00");
    EXPECT_EQ(form->result()->actual_end_date, "");
}

// The picker starts from the field's day and time, names the month in the form's
// language, steps by month and by year, and an empty end starts on the start's day. A
// field without a time opens at the hour a date typed alone gets: a start at nine, an end
// at five.
TEST_F(ItemFormInput, PickerKeepsTheTimeAndStartsTheEndFromTheStart) {
    form.reset();
    form = std::make_unique<CustomDialog>(&parent, translations, "de", QString(), QApplication::font(), dialogs);
    form->set_field("desired_start_date", "2024-5-3 14:30");
    DateTimePicker* picker = form->open_date_time_picker("desired_start_date");
    ASSERT_NE(picker, nullptr);
    CalendarPicker* calendar = picker->calendar();
    EXPECT_EQ(calendar->get_date(), "2024-05-03");
    EXPECT_EQ(picker->hour_box()->text(), "14");
    EXPECT_EQ(picker->minute_box()->text(), "30");
    EXPECT_EQ(calendar->month_label()->text(), "Mai 2024");
    QTest::mouseClick(calendar->next_year_button(), Qt::LeftButton);
    EXPECT_EQ(calendar->month_label()->text(), "Mai 2025");
    QTest::mouseClick(calendar->next_button(), Qt::LeftButton);
    EXPECT_EQ(calendar->month_label()->text(), "Juni 2025");
    QTest::mouseClick(calendar->previous_year_button(), Qt::LeftButton);
    QTest::mouseClick(calendar->previous_year_button(), Qt::LeftButton);
    EXPECT_EQ(calendar->month_label()->text(), "Juni 2023");
    QTest::mouseClick(picker->save_button(), Qt::LeftButton);
    EXPECT_EQ(form->field("desired_start_date"), "2024-05-03 14:30");  // the day stays chosen

    DateTimePicker* end = form->open_date_time_picker("desired_end_date");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->calendar()->get_date(), "2024-05-03");
    EXPECT_EQ(end->timestamp(), "2024-05-03 17:00");
    end->close();

    // An empty field without a start opens today.
    form->set_field("desired_start_date", "");
    for (const auto& [name, opens] : {std::pair{"desired_end_date", "2024-05-02 17:00"},
                                      std::pair{"desired_start_date", "2024-05-02 09:00"}}) {
        DateTimePicker* fresh = form->open_date_time_picker(name);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->timestamp(), opens) << name;
        fresh->close();
    }
}

}  // namespace
