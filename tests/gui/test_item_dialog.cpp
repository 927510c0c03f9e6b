/*
 * Drives the item form through real widget events and direct calls, with FakeDialogs standing in
 * for the dialog service so every warning and yes/no question is recorded and answered from a
 * script instead of blocking. The fixture shares one parent widget, translation table, font and
 * fake service across the forms built in a test. add_form gives the form without actual-date rows.
 * edit_form gives one whose remembered actual dates match its fields, so only a later change
 * counts as modified. Some tests pin the clock with set_fixed_now so an empty date field opens on
 * a known day, and TearDown unpins it.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <set>

#include "calendar_picker.hpp"
#include "clock.hpp"
#include "dialog_service.hpp"
#include "item_dialog.hpp"

using namespace tallyloom;

namespace {

// Every value is distinct, so a test can tell which message or label appeared, for example
// "Desired order" versus "Actual order". The weekday entry is one '|'-separated string, and the
// picker's first heading comes out as "Mo".
TranslationTable test_texts() {
    return {{"en",
             {{"dialog_title", "Item"},
              {"title_warning", "Warning"},
              {"warning_title_required", "Title required"},
              {"warning_desired_date_order", "Desired order"},
              {"warning_actual_date_order", "Actual order"},
              {"title_confirm_actual_dates", "Confirm dates"},
              {"confirm_actual_dates_modified", "Dates changed?"},
              {"status_todo", "To Do"},
              {"status_inprogress", "In Progress"},
              {"status_done", "Done"},
              {"status_cancelled", "Cancelled"},
              {"field_title", "Title"},
              {"field_status", "Status"},
              {"field_responsible", "Responsible"},
              {"field_description", "Description"},
              {"field_desired_start_date", "Desired start"},
              {"field_actual_start_date", "Actual start"},
              {"field_desired_end_date", "Desired end"},
              {"field_actual_end_date", "Actual end"},
              {"dialog_select", "Select"},
              {"dialog_clear", "Clear"},
              {"dialog_save", "Save"},
              {"dialog_cancel", "Cancel"},
              {"datetime_title", "Date and time"},
              {"datetime_time", "Time"},
              {"calendar_weekdays", "Mo|Tu|We|Th|Fr|Sa|Su"}}}};
}

// Records every box instead of showing it and answers yes/no from a script.
class FakeDialogs : public DialogService {
public:
    // Keeps the parent a box was given, so tests can check that warnings and questions are
    // parented to the form's own dialog rather than the outer widget.
    struct Box {
        QWidget* parent;
        QString title;
        QString text;
    };
    std::vector<Box> warnings;
    std::vector<Box> questions;
    // Consumed from the front, one per ask_yes_no call. A test that saves twice queues two
    // answers, such as {false, true}.
    std::deque<bool> answers;

    void warning(QWidget* parent, const QString& title, const QString& text) override {
        warnings.push_back({parent, title, text});
    }
    // None of the tested paths should show an error or information box, so reaching one fails the
    // running test without stopping it.
    void error(QWidget*, const QString&, const QString&) override { ADD_FAILURE() << "error box"; }
    void information(QWidget*, const QString&, const QString&) override { ADD_FAILURE() << "info box"; }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        questions.push_back({parent, title, text});
        // An unscripted question both fails the test and answers no, so the form stays open
        // instead of saving on a guessed answer.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question";
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The remaining prompts are never reached by the item form here. They return empty values so
    // any call ends as a cancel.
    std::optional<QString> ask_text(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

// Widgets closed by the form are removed through deleteLater. Only these posted DeferredDelete
// events actually destroy them, so a QPointer checked after this call shows whether the window is
// gone.
void process_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class ItemDialogTest : public ::testing::Test {
protected:
    // The fixed clock is process-wide, so it is reset after each test to keep one test's pinned
    // "now" from reaching the next.
    void TearDown() override { set_fixed_now(std::nullopt); }

    // Built without the edit flag, so only the two desired-date rows exist. An empty title makes
    // the dialog fall back to the "dialog_title" text.
    std::unique_ptr<CustomDialog> add_form(const QString& title = "New task") {
        return std::make_unique<CustomDialog>(&parent, texts, "en", title, font, dialogs);
    }
    // An edit form pre-filled the way the main window fills it.
    std::unique_ptr<CustomDialog> edit_form(const std::string& actual_start, const std::string& actual_end) {
        // The ActualDates given here are what save compares the actual-date fields against.
        // Because the same strings are then written into those fields, an untouched form reports
        // no change and asks no question.
        auto form = std::make_unique<CustomDialog>(&parent, texts, "en", "Edit task", font, dialogs, true,
                                                   CustomDialog::ActualDates{actual_start, actual_end});
        form->set_field("title", "Task");
        form->set_field("status", "Done");
        form->set_field("actual_start_date", actual_start);
        form->set_field("actual_end_date", actual_end);
        return form;
    }
    // Keeps the order in which the warnings were shown, so a test can compare the whole sequence
    // of refusals at once.
    std::vector<QString> warning_texts() const {
        std::vector<QString> out;
        for (const auto& w : dialogs.warnings) out.push_back(w.text);
        return out;
    }

    // Every form is parented to this widget. Forms live in test-local unique_ptrs, so they are
    // destroyed before the fixture's members.
    QWidget parent;
    TranslationTable texts = test_texts();
    QFont font = QFont("Sans", 11);
    // One service is shared by every form in a test, so loops over cases clear its lists before
    // each case.
    FakeDialogs dialogs;
};

}  // namespace

// The form is already visible and application-modal when construction returns. Status starts on
// the first of its four entries, "To Do". Add mode has no actual-date rows, so date_edit returns
// nullptr for them.
TEST_F(ItemDialogTest, AddFormIsModalWithTheDesiredDateRowsOnly) {
    auto form = add_form();
    QDialog* dialog = form->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), &parent);
    EXPECT_EQ(dialog->windowTitle(), "New task");
    EXPECT_EQ(dialog->font(), font);
    EXPECT_EQ(form->field("status"), "To Do");
    ASSERT_EQ(form->status_combo()->count(), 4);
    EXPECT_EQ(form->status_combo()->itemText(3), "Cancelled");
    EXPECT_NE(form->date_edit("desired_start_date"), nullptr);
    EXPECT_NE(form->date_edit("desired_end_date"), nullptr);
    EXPECT_EQ(form->date_edit("actual_start_date"), nullptr);
    EXPECT_EQ(form->date_edit("actual_end_date"), nullptr);
    // Dates are typed as well as picked.
    EXPECT_FALSE(form->date_edit("desired_start_date")->isReadOnly());
    EXPECT_EQ(form->select_button("desired_end_date")->text(), "Select");

    auto untitled = add_form("");
    EXPECT_EQ(untitled->dialog()->windowTitle(), "Item");
}

// Rows are compared by their top edge, and each must lie strictly below the previous one.
// previous_top starts at -1 so that a first row at y 0 still passes.
TEST_F(ItemDialogTest, EditFormShowsTheFourDateRowsInOrder) {
    auto form = edit_form("2024-03-01 08:00", "");
    const char* order[] = {"desired_start_date", "actual_start_date", "desired_end_date", "actual_end_date"};
    int previous_top = -1;
    // Forces the layout to run so the line edits have real geometries before the loop reads them.
    form->dialog()->adjustSize();
    for (const char* name : order) {
        QLineEdit* edit = form->date_edit(name);
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_GT(edit->geometry().top(), previous_top) << name;
        previous_top = edit->geometry().top();
    }
    EXPECT_EQ(form->field("actual_start_date"), "2024-03-01 08:00");
    EXPECT_EQ(form->field("status"), "Done");
}

// At 16 points the field must fit the text's advance plus two frame widths plus 2 px on each side.
// For example, an advance of 150 with a 2 px frame needs a width of at least 158.
TEST_F(ItemDialogTest, DateFieldsShowAWholeTimestampAtLargeFonts) {
    font = QFont("Sans", 16);
    auto form = edit_form("2024-03-01 08:00", "");
    QLineEdit* edit = form->date_edit("actual_start_date");
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    // QLineEdit keeps 2 px between its frame and its text on either side.
    EXPECT_GE(edit->width(), QFontMetrics(edit->font()).horizontalAdvance("2024-03-01 08:00") + 2 * frame + 4);
}

// A title made only of spaces and a tab counts as blank. The refusal leaves every field exactly as
// typed, untrimmed, and produces no result.
TEST_F(ItemDialogTest, BlankTitleIsRefusedAndTheFormStaysAsEntered) {
    auto form = add_form();
    form->set_field("title", "   \t ");
    form->set_field("responsible", "Ann");
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].title, "Warning");
    EXPECT_EQ(dialogs.warnings[0].text, "Title required");
    EXPECT_EQ(dialogs.warnings[0].parent, form->dialog());
    EXPECT_TRUE(form->is_open());
    EXPECT_FALSE(form->result());
    EXPECT_EQ(form->field("title"), "   \t ");
    EXPECT_EQ(form->field("responsible"), "Ann");
}

// End before start, even by one minute, is refused. Equal times pass, and a pair with one side
// empty is not compared. An accepted save stores both texts unchanged.
TEST_F(ItemDialogTest, DateOrderIsChecked) {
    struct Case {
        const char* start;
        const char* end;
        const char* warning;  // nullptr: accepted
    };
    const Case cases[] = {
        {"2024-05-02 10:00", "2024-05-01 09:00", "Desired order"},
        {"2024-05-02 10:00", "2024-05-02 09:59", "Desired order"},
        {"2024-05-02 10:00", "2024-05-02 10:00", nullptr},  // equal dates are fine
        {"2024-05-02 10:00", "", nullptr},                  // a single date is never compared
        {"", "2024-05-01 09:00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " / " + c.end);
        // The service is shared across iterations, so earlier warnings must be dropped before the
        // new form is checked.
        dialogs.warnings.clear();
        auto form = add_form();
        form->set_field("title", "T");
        form->set_field("desired_start_date", c.start);
        form->set_field("desired_end_date", c.end);
        form->save();
        if (c.warning) {
            EXPECT_EQ(warning_texts(), std::vector<QString>{c.warning});
            EXPECT_TRUE(form->is_open());
            EXPECT_FALSE(form->result());
        } else {
            EXPECT_TRUE(dialogs.warnings.empty());
            EXPECT_FALSE(form->is_open());
            ASSERT_TRUE(form->result());
            EXPECT_EQ(form->result()->desired_start_date, c.start);
            EXPECT_EQ(form->result()->desired_end_date, c.end);
        }
    }
}

// Each save shows at most one warning, the first failing check. The first save fails on the title
// although the desired pair is also reversed. The second fails on the desired pair. Once the
// desired end is cleared, the third fails on the actual pair, whose start 03-05 is after its end
// 03-01. The actual dates are the originals, so no confirmation is asked.
TEST_F(ItemDialogTest, ChecksRunInOrderTitleThenDesiredThenActual) {
    auto form = edit_form("2024-03-05 08:00", "2024-03-01 08:00");
    form->set_field("title", "");
    form->set_field("desired_start_date", "2024-05-02 10:00");
    form->set_field("desired_end_date", "2024-05-01 10:00");
    form->save();
    form->set_field("title", "T");
    form->save();
    form->set_field("desired_end_date", "");
    form->save();
    EXPECT_EQ(warning_texts(), (std::vector<QString>{"Title required", "Desired order", "Actual order"}));
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(form->is_open());
}

// The result is true only when both sides read as dates and the start is strictly later. Empty or
// unreadable text on either side gives false, so such a pair never blocks a save.
TEST_F(ItemDialogTest, DatePairReversal) {
    EXPECT_TRUE(CustomDialog::_date_pair_is_reversed("2024-05-02 10:00", "2024-05-01 09:00"));
    EXPECT_TRUE(CustomDialog::_date_pair_is_reversed("2025-01-01 00:00", "2024-12-31 23:59"));
    EXPECT_FALSE(CustomDialog::_date_pair_is_reversed("2024-05-01 09:00", "2024-05-02 10:00"));
    EXPECT_FALSE(CustomDialog::_date_pair_is_reversed("2024-05-01 09:00", "2024-05-01 09:00"));
    EXPECT_FALSE(CustomDialog::_date_pair_is_reversed("", "2024-05-01 09:00"));
    EXPECT_FALSE(CustomDialog::_date_pair_is_reversed("2024-05-01 09:00", ""));
    // Dates the file reader tolerates are compared by their value, not their text.
    EXPECT_TRUE(CustomDialog::_date_pair_is_reversed("2024-05-10 9:00", "2024-5-9 10:00"));
    // Text that is no date cannot be ordered and is let through rather than failing.
    EXPECT_FALSE(CustomDialog::_date_pair_is_reversed("tomorrow", "2024-05-01 09:00"));
}

// The title is typed with key clicks to go through the real edit path. Status index 2 is "Done".
// Each field is trimmed only at its ends, so the description keeps its inner newline. The result
// stays readable on the form object after its window has been deleted.
TEST_F(ItemDialogTest, SavedResultIsTrimmed) {
    auto form = add_form();
    QTest::keyClicks(form->title_edit(), "  Build the wall  ");
    form->status_combo()->setCurrentIndex(2);
    form->set_field("responsible", "\tAnn \n");
    form->set_field("description", "\n  first line\nsecond line \n\n");
    form->set_field("desired_start_date", "2024-05-01 09:00");
    QTest::mouseClick(form->save_button(), Qt::LeftButton);
    ASSERT_TRUE(form->result());
    const ItemFormResult& r = *form->result();
    EXPECT_EQ(r.title, "Build the wall");
    EXPECT_EQ(r.status, "Done");
    EXPECT_EQ(r.responsible, "Ann");
    EXPECT_EQ(r.description, "first line\nsecond line");
    EXPECT_EQ(r.desired_start_date, "2024-05-01 09:00");
    EXPECT_EQ(r.desired_end_date, "");
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_FALSE(form->is_open());
    // The window goes once control is back in the event loop.
    QPointer<QDialog> window = form->dialog();
    process_deletions();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(form->result());
}

// The non-breaking space and line separator sit inside the text, and end trimming must not rewrite
// them. The saved description must be byte-for-byte the input.
TEST_F(ItemDialogTest, DescriptionComesBackAsWritten) {
    // Non-breaking spaces and line separators belong to the text; the form must not
    // normalise them away when an item is saved unchanged.
    const std::string text = "a\u00a0b\u2028c\nd";
    auto form = add_form();
    form->set_field("title", "T");
    form->set_field("description", text);
    form->save();
    ASSERT_TRUE(form->result());
    EXPECT_EQ(form->result()->description, text);
}

// set_field on a row that add mode does not have is ignored. The result carries empty actual dates
// and no modified flag, so no question is asked.
TEST_F(ItemDialogTest, AddModeNeverReturnsActualDates) {
    auto form = add_form();
    form->set_field("title", "T");
    form->set_field("status", "Cancelled");
    form->set_field("actual_start_date", "2024-05-01 09:00");  // no such row in add mode
    form->save();
    ASSERT_TRUE(form->result());
    EXPECT_EQ(form->result()->status, "Cancelled");
    EXPECT_EQ(form->result()->actual_start_date, "");
    EXPECT_EQ(form->result()->actual_end_date, "");
    EXPECT_FALSE(form->result()->actual_dates_modified);
    EXPECT_TRUE(dialogs.questions.empty());
}

// Only the title changes, so the actual dates equal the remembered ones. They pass through
// untouched, with no question and no modified flag.
TEST_F(ItemDialogTest, UntouchedActualDatesAskNothing) {
    auto form = edit_form("2024-03-01 08:00", "2024-03-05 17:00");
    form->set_field("title", "Renamed");
    form->save();
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_TRUE(form->result());
    EXPECT_FALSE(form->result()->actual_dates_modified);
    EXPECT_EQ(form->result()->actual_start_date, "2024-03-01 08:00");
    EXPECT_EQ(form->result()->actual_end_date, "2024-03-05 17:00");
}

// The Clear button empties the field. Save then asks for confirmation because the start now
// differs from the remembered one. A no keeps the form open with the cleared value, and a yes
// saves with actual_dates_modified set.
TEST_F(ItemDialogTest, ChangedActualDateIsConfirmed) {
    auto form = edit_form("2024-03-01 08:00", "2024-03-05 17:00");
    QTest::mouseClick(form->clear_button("actual_start_date"), Qt::LeftButton);
    EXPECT_EQ(form->field("actual_start_date"), "");

    // One answer per save: no for the first, yes for the second.
    dialogs.answers = {false, true};
    form->save();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, "Confirm dates");
    EXPECT_EQ(dialogs.questions[0].text, "Dates changed?");
    EXPECT_EQ(dialogs.questions[0].parent, form->dialog());
    // "No" keeps the form open with the cleared field.
    EXPECT_TRUE(form->is_open());
    EXPECT_FALSE(form->result());
    EXPECT_EQ(form->field("actual_start_date"), "");

    form->save();
    EXPECT_EQ(dialogs.questions.size(), 2u);
    ASSERT_TRUE(form->result());
    EXPECT_TRUE(form->result()->actual_dates_modified);
    EXPECT_EQ(form->result()->actual_start_date, "");
    EXPECT_EQ(form->result()->actual_end_date, "2024-03-05 17:00");
}

// Way 0 is the Cancel button, way 1 a close request and way 2 Esc. Each closes the form without a
// result and without asking about the actual end date that was typed.
TEST_F(ItemDialogTest, CancelAndWindowCloseReturnNoResult) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        auto form = edit_form("", "");
        form->set_field("responsible", "Ann");
        form->set_field("description", "Text");
        form->set_field("desired_start_date", "2024-05-01 09:00");
        form->set_field("actual_end_date", "2024-05-02 09:00");
        if (way == 0) QTest::mouseClick(form->cancel_button(), Qt::LeftButton);
        if (way == 1) form->dialog()->close();  // the window manager's close request
        if (way == 2) QTest::keyClick(form->dialog(), Qt::Key_Escape);
        EXPECT_FALSE(form->is_open());
        EXPECT_FALSE(form->result());
        // run on a form that has already closed returns at once with no result instead of waiting.
        EXPECT_FALSE(form->run());
        EXPECT_TRUE(dialogs.questions.empty());
    }
}

TEST_F(ItemDialogTest, RunWaitsForTheFormAndHandsBackItsResult) {
    auto form = add_form();
    form->set_field("title", "Waited for");
    // The zero-delay timer fires only once run has started its event loop, so the click happens
    // while run is waiting and run returns the saved result.
    QTimer::singleShot(0, form->save_button(), [&] { QTest::mouseClick(form->save_button(), Qt::LeftButton); });
    const auto result = form->run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Waited for");

    // The request carries the texts, language, font, window title, edit flag, remembered actual
    // dates and pre-filled fields. The actual end differs from the remembered empty one, so the
    // one queued yes confirms it and the result is marked modified.
    ItemFormRequest request{&texts, "en", font, "From a request", true, CustomDialog::ActualDates{"", ""},
                            {{"title", " Pre-filled "}, {"actual_end_date", "2024-05-02 09:00"}}};
    dialogs.answers = {true};
    QTimer::singleShot(0, [&] {
        // open_and_wait builds the form itself, so the test finds it as the active modal widget
        // and clicks the button labelled "Save".
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "From a request");
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Save") button->click();
    });
    const auto from_request = CustomDialog::open_and_wait(&parent, request, dialogs);
    ASSERT_TRUE(from_request);
    EXPECT_EQ(from_request->title, "Pre-filled");
    EXPECT_EQ(from_request->actual_end_date, "2024-05-02 09:00");
    EXPECT_TRUE(from_request->actual_dates_modified);
}

// The Select button opens a separate top-level window. It is a child of the form's dialog and
// non-modal, and its window is transient to the form's window. It opens on the field's day and
// time, and saving writes the timestamp only into the field that opened it. The picker is then
// deleted later.
TEST_F(ItemDialogTest, PickerStartsOnTheFieldsDayAndTimeAndSavesIntoTheField) {
    auto form = edit_form("2024-05-03 14:30", "");
    QTest::mouseClick(form->select_button("actual_start_date"), Qt::LeftButton);
    auto pickers = form->dialog()->findChildren<DateTimePicker*>();
    ASSERT_EQ(pickers.size(), 1);
    QPointer<DateTimePicker> picker = pickers.front();
    EXPECT_TRUE(picker->isWindow());
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->windowModality(), Qt::NonModal);
    // Transient to the modal form, so the form's modality does not block it.
    ASSERT_NE(picker->windowHandle(), nullptr);
    EXPECT_EQ(picker->windowHandle()->transientParent(), form->dialog()->windowHandle());
    EXPECT_EQ(picker->windowTitle(), "Date and time");
    EXPECT_EQ(picker->calendar()->month_label()->text(), "May 2024");
    EXPECT_EQ(picker->calendar()->get_date(), "2024-05-03");
    EXPECT_EQ(picker->calendar()->weekday_heading(0)->text(), "Mo");
    EXPECT_EQ(picker->calendar()->default_font(), font);
    EXPECT_EQ(picker->hour_box()->text(), "14");
    EXPECT_EQ(picker->minute_box()->text(), "30");

    QTest::mouseClick(picker->save_button(), Qt::LeftButton);
    EXPECT_EQ(form->field("actual_start_date"), "2024-05-03 14:30");
    EXPECT_EQ(form->field("desired_start_date"), "");
    process_deletions();
    EXPECT_TRUE(picker.isNull());
}

TEST_F(ItemDialogTest, PickerWritesTheChosenDayAndTime) {
    // Pins "now" so a picker opened on an empty field starts on 2025-03-14.
    set_fixed_now(local_time_point(2025, 3, 14, 10, 0));
    auto form = add_form();
    DateTimePicker* picker = form->open_date_time_picker("desired_end_date");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->get_date(), "2025-03-14");  // empty field: today
    // Moving from March to April and selecting day 2, then typing hour 17 and stepping the minute
    // from 00 to 01, gives "2025-04-02 17:01".
    picker->calendar()->next_month();
    picker->calendar()->select_day(2);  // Wednesday 2 April 2025
    picker->hour_box()->set_text("17");
    picker->minute_box()->stepUp();
    picker->save();
    EXPECT_EQ(form->field("desired_end_date"), "2025-04-02 17:01");
    // An unknown field name opens nothing and returns nullptr.
    EXPECT_EQ(form->open_date_time_picker("no_such_field"), nullptr);
}

// Each open creates its own picker. Closing one without saving leaves its field unchanged.
// Cancelling the form hides the remaining picker, and destroying the form destroys it because it
// is the dialog's child.
TEST_F(ItemDialogTest, ClosingThePickerLeavesTheFieldAndClosingTheFormTakesPickersAlong) {
    auto form = edit_form("2024-05-03 14:30", "");
    QPointer<DateTimePicker> first = form->open_date_time_picker("actual_start_date");
    QPointer<DateTimePicker> second = form->open_date_time_picker("desired_start_date");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());  // every press opens a further picker
    first->close();
    process_deletions();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(form->field("actual_start_date"), "2024-05-03 14:30");

    form->cancel();
    EXPECT_FALSE(second->isVisible());
    form.reset();
    EXPECT_TRUE(second.isNull());
}

// The picker takes the keys when it opens, so Esc closes it alone: the form stays open
// with everything typed.
TEST_F(ItemDialogTest, EscClosesThePickerOnly) {
    auto form = add_form();
    // The form must be the active window before typing, or the key clicks and focus change would
    // not land.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->dialog()));
    form->title_edit()->setFocus();
    QTest::keyClicks(form->title_edit(), "Typed");
    QTest::mouseClick(form->select_button("desired_start_date"), Qt::LeftButton);
    QPointer<DateTimePicker> picker = form->dialog()->findChild<DateTimePicker*>();
    ASSERT_TRUE(picker);
    // A transient window counts as active with its owner, so ask for the active window itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker.data(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), picker.data());

    // Esc goes to whichever widget has focus inside the picker, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    process_deletions();
    // Either deletion or hiding counts as closed, since deletion happens only when deferred
    // deletes are processed.
    EXPECT_TRUE(picker.isNull() || !picker->isVisible());
    EXPECT_TRUE(form->is_open());
    EXPECT_TRUE(form->dialog()->isVisible());
    EXPECT_EQ(form->field("title"), "Typed");
    EXPECT_EQ(form->field("desired_start_date"), "");
}

// The picker opens just below the field it fills, as a drop-down does, as a dialog of the
// form, so that it stays above the form.
TEST_F(ItemDialogTest, PickerOpensBelowItsFieldAboveTheForm) {
    // For a row at the top and one at the bottom, the picker's frame must sit under its field with
    // the same left edge and a gap of 1 to 8 px, and it must fit inside the screen's available
    // area.
    auto form = edit_form("", "");
    for (const std::string name : {"desired_start_date", "actual_end_date"}) {
        QLineEdit* field = form->date_edit(name);
        DateTimePicker* picker = form->open_date_time_picker(name);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->parentWidget(), form->dialog());
        EXPECT_EQ(picker->windowType(), Qt::Dialog);
        const QRect anchor(field->mapToGlobal(QPoint(0, 0)), field->size());
        const QRect placed = picker->frameGeometry();
        EXPECT_FALSE(placed.intersects(anchor)) << name;
        // Under the field, lined up with it, a few pixels apart.
        EXPECT_EQ(placed.left(), anchor.left()) << name;
        EXPECT_GT(placed.top(), anchor.bottom()) << name;
        EXPECT_LE(placed.top() - anchor.bottom(), 8) << name;
        EXPECT_TRUE(picker->screen()->availableGeometry().contains(placed)) << name;
        picker->close();
    }
}

// position_beside uses a 4 px gap. Below: 300+30+4=334. When 634+250 would pass 800, it goes
// above: 600-4-250=346. When the anchor is too tall for either, it goes right at 500+80+4=584, or
// left at 750-4-200=546 when 834+200 passes 1000. When nothing fits, it stays on screen at (0,
// 550), where 550 is 800-250.
TEST(PickerPlacement, BelowTheButtonElseAboveRightOrLeftElseKeptOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 250);
    EXPECT_EQ(DateTimePicker::position_beside(QRect(500, 300, 80, 30), size, screen), QPoint(500, 334));
    EXPECT_EQ(DateTimePicker::position_beside(QRect(500, 600, 80, 30), size, screen), QPoint(500, 346));
    EXPECT_EQ(DateTimePicker::position_beside(QRect(500, 200, 80, 500), size, screen), QPoint(584, 200));
    EXPECT_EQ(DateTimePicker::position_beside(QRect(750, 200, 80, 500), size, screen), QPoint(546, 200));
    EXPECT_EQ(DateTimePicker::position_beside(QRect(0, 0, 1000, 800), size, screen), QPoint(0, 550));
}

// Only digit text is read. It is clamped to the maximum and padded to two digits, so "7" gives
// "07", "30" with maximum 23 gives "23" and "007" gives "07". Any non-digit, including a leading
// space or a minus sign, or empty text gives "00". A value too large to hold still clamps to the
// maximum.
TEST(TimeNormaliser, TextsBecomeTwoDigitsWithinRange) {
    struct Case {
        const char* text;
        int maximum;
        const char* expected;
    };
    const Case cases[] = {
        {"7", 23, "07"},   {"30", 23, "23"},  {"ab", 23, "00"}, {"", 23, "00"},
        {"1a", 23, "00"},  {" 7", 23, "00"},  {"-1", 23, "00"}, {"007", 23, "07"},
        {"23", 23, "23"},  {"75", 59, "59"},  {"5", 59, "05"},  {"59", 59, "59"},
        {"99999999999999999999", 59, "59"},   {"٣", 23, "03"},  // an Arabic-Indic three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeSpinBox::normalized_text(QString::fromUtf8(c.text), c.maximum), c.expected);
    }
}

// Each keystroke normalises the whole text at once. After "7", typing "5" makes "075", which
// clamps to "23". Backspacing "00" leaves "0", which is padded back to "00". The arrows stop at 23
// and at 0, and "9" stepped up gives "10".
TEST(TimeNormaliser, EveryChangeOfTheBoxIsNormalisedAtOnce) {
    QWidget window;
    TimeSpinBox hour(23, &window);
    TimeSpinBox minute(59, &window);
    hour.setValue(9);
    EXPECT_EQ(hour.text(), "09");

    // Typing replaces the selected text; each keystroke is normalised on its own.
    QTest::keyClick(&hour, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&hour, "7");
    EXPECT_EQ(hour.text(), "07");
    EXPECT_EQ(hour.value(), 7);
    QTest::keyClicks(&hour, "5");  // "075"
    EXPECT_EQ(hour.text(), "23");
    QTest::keyClick(&hour, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&hour, "x");
    EXPECT_EQ(hour.text(), "00");
    QTest::keyClick(&hour, Qt::Key_Backspace);
    QTest::keyClick(&hour, Qt::Key_Backspace);
    EXPECT_EQ(hour.text(), "00");

    hour.set_text("30");
    EXPECT_EQ(hour.text(), "23");
    hour.stepUp();  // the arrows stop at the maximum
    EXPECT_EQ(hour.text(), "23");
    hour.set_text("");
    EXPECT_EQ(hour.text(), "00");
    hour.stepDown();
    EXPECT_EQ(hour.text(), "00");
    hour.set_text("9");
    hour.stepUp();
    EXPECT_EQ(hour.text(), "10");

    minute.set_text("75");
    EXPECT_EQ(minute.text(), "59");
    EXPECT_EQ(minute.value(), 59);
    minute.set_text("abc");
    EXPECT_EQ(minute.text(), "00");
    EXPECT_EQ(minute.value(), 0);
}

// Return in a one-line field saves the form, with the same checks as the Save button;
// Return in the description starts a new line.
TEST_F(ItemDialogTest, ReturnInAOneLineFieldSaves) {
    // Return in an empty title runs the same check as Save and shows the title warning. Esc then
    // closes that form. In each loop form, Return in the description only adds a line, while Enter
    // in the title or responsible field saves, so the total stays at one warning.
    auto refused = add_form();
    QTest::keyClick(refused->title_edit(), Qt::Key_Return);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings.back().text, "Title required");
    EXPECT_TRUE(refused->is_open());
    QTest::keyClick(refused->dialog(), Qt::Key_Escape);

    for (const bool in_responsible : {false, true}) {
        SCOPED_TRACE(in_responsible);
        auto form = add_form();
        QTest::keyClicks(form->title_edit(), "Wall");
        form->set_field("description", "one");
        QTest::keyClick(form->description_edit(), Qt::Key_Return);
        EXPECT_TRUE(form->is_open());
        // Key_Enter is the keypad key, and it saves just as Return does.
        QTest::keyClick(in_responsible ? form->responsible_edit() : form->title_edit(), Qt::Key_Enter);
        EXPECT_FALSE(form->is_open());
        ASSERT_TRUE(form->result());
        EXPECT_EQ(form->result()->title, "Wall");
    }
    EXPECT_EQ(dialogs.warnings.size(), 1u);
}

// A screen reader on Linux names a drop-down by its current choice and takes the field's
// name from the label pointing at it: the status box is announced as "Status".
TEST_F(ItemDialogTest, ScreenReadersNameEachFieldAfterItsLabel) {
    // Each field's accessible interface has exactly one Label relation. That label's accessible
    // name has no colon, while the QLabel shown on screen has one. The status box keeps the
    // ComboBox role.
    auto form = edit_form("", "");
    const std::pair<QWidget*, QString> fields[] = {
        {form->title_edit(), "Title"},
        {form->status_combo(), "Status"},
        {form->responsible_edit(), "Responsible"},
        {form->description_edit(), "Description"},
        {form->date_edit("desired_start_date"), "Desired start"},
        {form->date_edit("actual_end_date"), "Actual end"},
    };
    for (const auto& [field, name] : fields) {
        SCOPED_TRACE(name.toStdString());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(access, nullptr);
        const auto labels = access->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), name);
        // The label on the screen keeps its colon.
        EXPECT_EQ(qobject_cast<QLabel*>(labels[0].first->object())->text(), name + ":");
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->status_combo())->role(), QAccessible::ComboBox);
}

// A Select button's name joins its field name and its text, as in "Desired start: Select".
TEST_F(ItemDialogTest, EveryFieldAndButtonHasAnAccessibleName) {
    auto form = edit_form("", "");
    EXPECT_EQ(form->title_edit()->accessibleName(), "Title");
    EXPECT_EQ(form->status_combo()->accessibleName(), "Status");
    EXPECT_EQ(form->responsible_edit()->accessibleName(), "Responsible");
    EXPECT_EQ(form->description_edit()->accessibleName(), "Description");
    EXPECT_EQ(form->date_edit("actual_end_date")->accessibleName(), "Actual end");
    EXPECT_EQ(form->select_button("desired_start_date")->accessibleName(), "Desired start: Select");
    std::set<QString> names;
    for (QWidget* widget : form->dialog()->findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QPushButton*>(widget) &&
            !qobject_cast<QComboBox*>(widget) && !qobject_cast<QPlainTextEdit*>(widget))
            continue;
        // A line edit whose parent is a combo box belongs to that combo and is not a field of its
        // own.
        if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget())) continue;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        names.insert(widget->accessibleName());
    }
    // There are 4 plain fields, 3 controls for each of the 4 date rows (edit, Select, Clear) and
    // the 2 form buttons, giving 18 names. The set reaches 18 only if no two controls share one.
    EXPECT_EQ(names.size(), 4u + 4u * 3u + 2u) << "two controls share a name";
}
