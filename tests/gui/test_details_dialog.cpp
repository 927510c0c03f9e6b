/*
 * Checks `ReadOnlyDialog`: how a value name becomes a translation key, one read-only labelled row
 * per value in the given order, which rows wrap and how large they are, language fallback, and
 * that both ways of closing delete the window. The fixture gives a parent, a table with every
 * English text but only two German ones, and a fixed 12-point font. Dialogs are made with `new`
 * and watched through `QPointer`, so a test can see them deleted once `process_deletions` runs the
 * deferred deletes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "details_dialog.hpp"

using namespace tallyloom;

namespace {

// German defines only `field_title` and `dialog_close`, so the German test can show both a
// translated text and one taken from English.
TranslationTable test_texts() {
    return {{"en",
             {{"dialog_title", "Details"},
              {"dialog_close", "Close"},
              {"field_title", "Title"},
              {"field_status", "Status"},
              {"field_responsible", "Responsible"},
              {"field_description", "Description"},
              {"field_creation_date", "Created"},
              {"field_desired_start_date", "Desired start"},
              {"field_actual_start_date", "Actual start"},
              {"field_desired_end_date", "Desired end"},
              {"field_actual_end_date", "Actual end"}}},
            {"de", {{"field_title", "Titel"}, {"dialog_close", "Schließen"}}}};
}

// What the main window passes for a task with no description and no actual dates.
DetailValues task_values() {
    return {{"Title", "Lay the foundation"},
            {"Status", "To Do"},
            {"Responsible", "Ann"},
            {"Description", ""},
            {"Creation Date", "2024-05-01 09:00"},
            {"Desired Start Date", "2024-05-02 09:00"},
            {"Actual Start Date", ""},
            {"Desired End Date", "2024-05-09 17:00"},
            {"Actual End Date", ""}};
}

// Delivers only pending `deleteLater` events, without running an event loop, so a `QPointer` to a
// closed dialog turns null.
void process_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class DetailsDialogTest : public ::testing::Test {
protected:
    QWidget parent;
    TranslationTable texts = test_texts();
    QFont font = QFont("Sans", 12);
};

}  // namespace

// Lower case, spaces turned into underscores and a `field_` prefix: "Desired Start Date" becomes
// "field_desired_start_date".
TEST(DetailsLabelKey, DerivedFromTheValueName) {
    EXPECT_EQ(ReadOnlyDialog::label_key("Title"), "field_title");
    EXPECT_EQ(ReadOnlyDialog::label_key("Desired Start Date"), "field_desired_start_date");
    EXPECT_EQ(ReadOnlyDialog::label_key("Creation Date"), "field_creation_date");
    EXPECT_EQ(ReadOnlyDialog::label_key("Actual End Date"), "field_actual_end_date");
}

// The dialog shows itself from the constructor as an application-modal child of `parent`. Each
// label is the translated text plus a colon. Each area is read-only, set in the given font, below
// the previous row and right of its label. The close button sits under the last row.
TEST_F(DetailsDialogTest, ShowsOneLabelledReadOnlyRowPerValueInOrder) {
    QPointer<ReadOnlyDialog> dialog =
        new ReadOnlyDialog(&parent, task_values(), texts, "en", "Task details", font);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), &parent);
    EXPECT_EQ(dialog->windowTitle(), "Task details");
    ASSERT_EQ(dialog->row_count(), 9);

    const char* labels[] = {"Title:",   "Status:",        "Responsible:", "Description:", "Created:",
                            "Desired start:", "Actual start:", "Desired end:", "Actual end:"};
    const DetailValues values = task_values();
    int previous_top = -1;
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(dialog->row_label(row)->text(), labels[row]);
        QPlainTextEdit* area = dialog->value_area(row);
        // `DetailValues` holds `std::string` pairs, so the area's text is converted before
        // comparing.
        EXPECT_EQ(area->toPlainText().toStdString(), values[static_cast<std::size_t>(row)].second);
        EXPECT_TRUE(area->isReadOnly());
        EXPECT_EQ(area->font(), font);
        EXPECT_GT(area->geometry().top(), previous_top);
        EXPECT_GT(area->geometry().left(), dialog->row_label(row)->geometry().right());
        previous_top = area->geometry().top();
    }
    EXPECT_TRUE(dialog->value_area(3)->toPlainText().isEmpty());
    EXPECT_TRUE(dialog->value_area(6)->toPlainText().isEmpty());
    EXPECT_TRUE(dialog->value_area(8)->toPlainText().isEmpty());
    EXPECT_EQ(dialog->close_button()->text(), "Close");
    EXPECT_GT(dialog->close_button()->geometry().top(), previous_top);
}

// Only the description, row 3, wraps, at the widget width and between words; every other row is
// `NoWrap`. A 60-character title therefore stays one line, narrower than its text and shorter than
// two lines. The ten description lines overflow a box at least five lines tall, so its scroll bar
// gets a range. The bound of eight lines leaves room for frame and margins. The title's width must
// fall between 40 and 46 average characters.
TEST_F(DetailsDialogTest, OnlyTheDescriptionWrapsAndIsFiveLinesHigh) {
    DetailValues values = task_values();
    const QString long_title(60, QLatin1Char('W'));
    values[0].second = long_title.toStdString();
    values[3].second = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten";
    QPointer<ReadOnlyDialog> dialog = new ReadOnlyDialog(&parent, values, texts, "en", "T", font);

    QPlainTextEdit* title = dialog->value_area(0);
    QPlainTextEdit* description = dialog->value_area(3);
    EXPECT_EQ(description->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(description->wordWrapMode(), QTextOption::WordWrap);
    for (int row : {0, 1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(dialog->value_area(row)->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A long title is cut off at the edge: one line, never wrapped.
    EXPECT_EQ(title->document()->lineCount(), 1);
    EXPECT_LT(title->width(), QFontMetrics(font).horizontalAdvance(long_title));
    const int line = QFontMetrics(font).lineSpacing();
    EXPECT_LT(title->height(), 2 * line);
    // The description shows about five lines and scrolls for the rest.
    EXPECT_GE(description->height(), 5 * line);
    EXPECT_LT(description->height(), 6 * line + 2 * line);
    EXPECT_EQ(description->toPlainText().count(QLatin1Char('\n')), 9);
    EXPECT_GT(description->verticalScrollBar()->maximum(), 0);
    // Both are about 40 characters wide.
    const int forty = 40 * QFontMetrics(font).averageCharWidth();
    EXPECT_GE(title->width(), forty);
    EXPECT_LT(title->width(), forty + 6 * QFontMetrics(font).averageCharWidth());
}

// An empty title falls back to `dialog_title`, which German lacks, so the English "Details"
// appears. "Status:" likewise comes from English. A name with no text anywhere shows its derived
// key, here "field_due_soon".
TEST_F(DetailsDialogTest, EmptyTitleFallsBackAndTextsFollowTheLanguage) {
    QPointer<ReadOnlyDialog> dialog = new ReadOnlyDialog(&parent, task_values(), texts, "de", "", font);
    EXPECT_EQ(dialog->windowTitle(), "Details");  // from English: no German text
    EXPECT_EQ(dialog->row_label(0)->text(), "Titel:");
    EXPECT_EQ(dialog->row_label(1)->text(), "Status:");
    EXPECT_EQ(dialog->close_button()->text(), "Schließen");

    // A value name without a text shows its key, as every missing text does.
    QPointer<ReadOnlyDialog> odd = new ReadOnlyDialog(&parent, {{"Due Soon", "x"}}, texts, "en", "", font);
    EXPECT_EQ(odd->row_label(0)->text(), "field_due_soon:");
}

// Clicking close and calling `close()` both hide the dialog and leave it deleted once the deferred
// deletes are processed.
TEST_F(DetailsDialogTest, CloseButtonAndWindowCloseDestroyTheWindow) {
    QPointer<ReadOnlyDialog> by_button = new ReadOnlyDialog(&parent, task_values(), texts, "en", "", font);
    QTest::mouseClick(by_button->close_button(), Qt::LeftButton);
    EXPECT_FALSE(by_button->isVisible());
    process_deletions();
    EXPECT_TRUE(by_button.isNull());

    QPointer<ReadOnlyDialog> by_manager = new ReadOnlyDialog(&parent, task_values(), texts, "en", "", font);
    by_manager->close();
    process_deletions();
    EXPECT_TRUE(by_manager.isNull());
}

// `open` builds the dialog from the request's texts, language, font, title and values. The
// description wraps here as row 1, so wrapping follows the value name rather than a fixed row.
TEST_F(DetailsDialogTest, OpensFromARequest) {
    DetailsRequest request{&texts, "en", font, "From request", {{"Title", "T"}, {"Description", "D"}}};
    QPointer<ReadOnlyDialog> dialog = ReadOnlyDialog::open(&parent, request);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "From request");
    EXPECT_EQ(dialog->row_count(), 2);
    EXPECT_EQ(dialog->value_area(1)->toPlainText(), "D");
    EXPECT_EQ(dialog->value_area(1)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}
