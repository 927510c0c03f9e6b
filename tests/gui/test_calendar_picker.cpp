/*
 * Tests the pure date helpers `calendar_grid` and `initial_date`, then drive a `CalendarPicker`
 * through its accessors and mouse clicks to check selection, month browsing, layout, fonts and the
 * limits of years 1 and 9999. The fixture pins "now" with `set_fixed_now` so every fallback to
 * today gives 2025-03-14, and `TearDown` clears it. The helpers turn a day number into a button
 * index and collect the sunken buttons, so each test can say "exactly this one day is chosen" as a
 * one-element vector.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <climits>

#include "calendar_picker.hpp"
#include "clock.hpp"

using namespace tallyloom;
using namespace std::chrono;

namespace {

// Pads the year to at least four digits, and month and day to two, so dates compare as plain
// strings; a five-digit year still prints in full, as in "10000-01-09".
QString iso(const year_month_day& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(static_cast<int>(d.year()), 4, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(d.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(d.day()), 2, 10, QLatin1Char('0'));
}

// The index of the button standing for day `d` of the shown month.
int button_of_day(const CalendarPicker& picker, unsigned d) {
    // A day number can appear twice in the six-week grid, for example a 1st of the next month at
    // the bottom, so the month is checked against `display_month` too. Returns -1 when the shown
    // month has no such day.
    for (int i = 0; i < CalendarPicker::DAY_BUTTON_COUNT; ++i) {
        const auto date = picker.day_button_date(i);
        if (date.month() == month{picker.display_month()} && date.day() == day{d}) return i;
    }
    return -1;
}

// Scans every button rather than stopping at the first, so a test comparing against a one-element
// vector also catches a second sunken day.
std::vector<int> sunken_buttons(const CalendarPicker& picker) {
    std::vector<int> sunken;
    for (int i = 0; i < CalendarPicker::DAY_BUTTON_COUNT; ++i)
        if (picker.is_day_sunken(i)) sunken.push_back(i);
    return sunken;
}

// `host` is the parent widget of every picker a test builds.
class CalendarPickerTest : public ::testing::Test {
protected:
    // "Today" is 14 March 2025 in every test.
    void SetUp() override { set_fixed_now(local_time_point(2025, 3, 14, 10, 0)); }
    // Passing `std::nullopt` drops the fixed time so later tests do not inherit it.
    void TearDown() override { set_fixed_now(std::nullopt); }
    QWidget host;
};

}  // namespace

// September 2024 begins on a Sunday, so the grid starts six days earlier on Monday 26 August.
// Consecutive days from there to 6 October make 42 days, six full weeks. The 9999 case shows the
// grid running past the last year into 10000.
TEST(CalendarGrid, SixWeeksFromTheMondayOnOrBeforeTheFirst) {
    struct Case {
        int year;
        unsigned month;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{2024, 9, "2024-08-26", "2024-10-06"},   // the 1st is a Sunday
                          Case{2024, 1, "2024-01-01", "2024-02-11"},   // the 1st is a Monday
                          Case{2021, 2, "2021-02-01", "2021-03-14"},   // four full weeks
                          Case{2024, 12, "2024-11-25", "2025-01-05"},  // runs into the next year
                          Case{9999, 12, "9999-11-29", "10000-01-09"}}) {
        SCOPED_TRACE(QStringLiteral("%1-%2").arg(c.year).arg(c.month).toStdString());
        const auto grid = calendar_grid(c.year, c.month);
        EXPECT_EQ(iso(grid.front()), QString::fromLatin1(c.first));
        EXPECT_EQ(iso(grid.back()), QString::fromLatin1(c.last));
        EXPECT_EQ(weekday{sys_days{grid.front()}}, Monday);
        // `ASSERT` stops at the first gap instead of reporting every later pair.
        for (std::size_t i = 1; i < grid.size(); ++i)
            ASSERT_EQ(sys_days{grid[i]} - sys_days{grid[i - 1]}, days{1});
    }
}

// Only a valid date in the first ten characters is read. Anything else falls back to the fixed
// today. For example, "2024-5-3 9:05" cuts to "2024-5-3 9", which is not a date, and "2024-02-30"
// names no real day.
TEST_F(CalendarPickerTest, InitialDateReadsOnlyAFullDateInTheFirstTenCharacters) {
    struct Case {
        QString value;
        const char* expected;
    };
    const Case cases[] = {
        {"2024-02-29 14:30", "2024-02-29"},
        {"2024-02-29", "2024-02-29"},
        {"2024-01- 5 10:00", "2024-01-05"},  // blank-padded day, as the file reader allows
        {"", "2025-03-14"},
        {QString(), "2025-03-14"},
        {"31.12.2024", "2025-03-14"},
        {"2024-02-30 10:00", "2025-03-14"},  // no such day
        {"2023-02-29", "2025-03-14"},
        {"2024-5-3 9:05", "2025-03-14"},     // one-digit month and day
        {"2024-5-3", "2025-03-14"},          // too short
        {"2024-13-01", "2025-03-14"},
        {"0000-01-01", "2025-03-14"},        // there is no year 0
        {"2024/02/29", "2025-03-14"},
        {"２０２４-02-29", "2025-03-14"},    // full-width digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(iso(initial_date(c.value)), QString::fromLatin1(c.expected));
    }
}

// The time part is dropped: `get_date` gives only the date, and the month label shows year and
// month.
TEST_F(CalendarPickerTest, OpensOnTheGivenDayWithItSunken) {
    CalendarPicker picker(&host, "2024-02-29 14:30");
    EXPECT_EQ(picker.display_year(), 2024);
    EXPECT_EQ(picker.display_month(), 2u);
    EXPECT_EQ(picker.month_label()->text(), "2024-02");
    EXPECT_EQ(sunken_buttons(picker), std::vector<int>{button_of_day(picker, 29)});
    EXPECT_EQ(picker.day_button(button_of_day(picker, 29))->text(), "29");
    EXPECT_EQ(picker.get_date(), "2024-02-29");
}

// Each value here fails `initial_date`, so the picker opens on March 2025 with the 14th sunken.
TEST_F(CalendarPickerTest, UnreadableValuesOpenOnTodayWithTodaySunken) {
    for (const QString& value : {QString(), QStringLiteral("31.12.2024"), QStringLiteral("2024-02-30 08:00"),
                                QStringLiteral("2024-5-3 9:05")}) {
        SCOPED_TRACE(value.toStdString());
        CalendarPicker picker(&host, value);
        EXPECT_EQ(picker.month_label()->text(), "2025-03");
        EXPECT_EQ(sunken_buttons(picker), std::vector<int>{button_of_day(picker, 14)});
        EXPECT_EQ(picker.get_date(), "2025-03-14");
    }
}

// The grid begins on a Monday, so September 2024, whose 1st is a Sunday, has its 1st at index 6.
// Its 30 days then end at index 6 + 29 = 35. Every button outside that span must be disabled,
// blank and raised, and only the 10th is sunken.
TEST_F(CalendarPickerTest, DaysOfOtherMonthsAreBlankDisabledAndRaised) {
    struct Case {
        const char* value;
        int first_index;  // button of the 1st
        int last_index;   // button of the last day
    };
    for (const Case& c : {Case{"2024-09-10", 6, 35},    // September 2024: 1st on Sunday
                          Case{"2024-01-10", 0, 30},    // January 2024: 1st on Monday
                          Case{"2021-02-10", 0, 27}}) {  // February 2021: exactly four rows
        SCOPED_TRACE(c.value);
        CalendarPicker picker(&host, c.value);
        for (int i = 0; i < CalendarPicker::DAY_BUTTON_COUNT; ++i) {
            QPushButton* button = picker.day_button(i);
            const bool in_month = i >= c.first_index && i <= c.last_index;
            EXPECT_EQ(button->isEnabled(), in_month) << i;
            EXPECT_EQ(button->text(), in_month ? QString::number(i - c.first_index + 1) : QString()) << i;
            EXPECT_EQ(picker.is_day_sunken(i), in_month && i - c.first_index + 1 == 10) << i;
        }
    }
}

// Index `row * 7 + column` must put each button's centre inside its heading's horizontal span,
// with each row lower than the one above. The picker is shown so the layout assigns real geometry.
TEST_F(CalendarPickerTest, ButtonsSitInSevenColumnsUnderTheWeekdayHeadings) {
    CalendarPicker picker(&host, "2024-09-10", {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"});
    picker.show();
    for (int column = 0; column < 7; ++column) {
        const QRect heading = picker.weekday_heading(column)->geometry();
        for (int row = 0; row < 6; ++row) {
            const QRect button = picker.day_button(row * 7 + column)->geometry();
            EXPECT_TRUE(heading.left() <= button.center().x() && button.center().x() <= heading.right());
            if (row > 0) {
                EXPECT_GT(button.top(), picker.day_button((row - 1) * 7 + column)->geometry().top());
            }
        }
    }
    EXPECT_EQ(picker.weekday_heading(6)->text(), "So");
}

// An empty list gives the English names. A short list keeps the names it has and takes English for
// the rest, so column 1 is "Ma" and column 2 is "Wed".
TEST_F(CalendarPickerTest, WeekdayNamesDefaultToEnglish) {
    CalendarPicker picker(&host, "2024-09-10", {});
    EXPECT_EQ(picker.weekday_labels(), QStringList({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(picker.weekday_heading(0)->text(), "Mon");
    // A faulty translation with too few names still fills the seven columns.
    CalendarPicker short_list(&host, "2024-09-10", {"Lu", "Ma"});
    EXPECT_EQ(short_list.weekday_labels().size(), 7);
    EXPECT_EQ(short_list.weekday_heading(1)->text(), "Ma");
    EXPECT_EQ(short_list.weekday_heading(2)->text(), "Wed");
}

// The font is raised by 7 points so that any widget keeping the application font shows up as a
// mismatch. The arrow buttons are expected to keep that default.
TEST_F(CalendarPickerTest, GivenFontIsUsedExceptByTheArrows) {
    QFont font = QApplication::font();
    font.setPointSize(font.pointSize() + 7);
    CalendarPicker picker(&host, "2024-09-10", {}, font);
    EXPECT_EQ(picker.month_label()->font(), font);
    EXPECT_EQ(picker.weekday_heading(3)->font(), font);
    EXPECT_EQ(picker.day_button(20)->font(), font);
    EXPECT_EQ(picker.previous_button()->font(), QApplication::font());
    EXPECT_EQ(picker.next_button()->font(), QApplication::font());
}

// Month steps wrap across years both ways. For example, January 2025 plus 25 months is February
// 2027, and minus 37 months from there is January 2024. While another month is shown, no button is
// sunken, but `get_date` keeps the chosen day. The 20th sinks again once its month returns.
TEST_F(CalendarPickerTest, ArrowsCrossYearsAndKeepTheSelection) {
    CalendarPicker picker(&host, "2025-01-20 08:00");
    QTest::mouseClick(picker.previous_button(), Qt::LeftButton);
    EXPECT_EQ(picker.month_label()->text(), "2024-12");
    QTest::mouseClick(picker.next_button(), Qt::LeftButton);
    EXPECT_EQ(picker.month_label()->text(), "2025-01");
    picker.change_month(-1);
    picker.next_month();
    EXPECT_EQ(picker.month_label()->text(), "2025-01");

    picker.change_month(25);
    EXPECT_EQ(picker.month_label()->text(), "2027-02");
    EXPECT_TRUE(sunken_buttons(picker).empty());
    EXPECT_EQ(picker.get_date(), "2025-01-20");
    picker.change_month(-37);
    EXPECT_EQ(picker.month_label()->text(), "2024-01");
    picker.change_month(12);
    EXPECT_EQ(picker.month_label()->text(), "2025-01");
    EXPECT_EQ(sunken_buttons(picker), std::vector<int>{button_of_day(picker, 20)});
}

// After browsing, `select_day` takes its index in the newly shown month, so index of day 2 after
// `next_month` chooses 2 October.
TEST_F(CalendarPickerTest, ClickingADayMovesTheSelection) {
    CalendarPicker picker(&host, "2024-09-10");
    const int old_index = button_of_day(picker, 10);
    const int new_index = button_of_day(picker, 23);
    QTest::mouseClick(picker.day_button(new_index), Qt::LeftButton);
    EXPECT_EQ(picker.get_date(), "2024-09-23");
    EXPECT_EQ(sunken_buttons(picker), std::vector<int>{new_index});
    EXPECT_FALSE(picker.is_day_sunken(old_index));
    // Clicking the chosen day again keeps it chosen (a checkable button would toggle off).
    QTest::mouseClick(picker.day_button(new_index), Qt::LeftButton);
    EXPECT_EQ(sunken_buttons(picker), std::vector<int>{new_index});

    // Browse away and choose there: the new month's day wins.
    picker.next_month();
    picker.select_day(button_of_day(picker, 2));
    EXPECT_EQ(picker.get_date(), "2024-10-02");
}

// In September 2024, index 0 is 26 August, 5 is 31 August, and 36 and 41 are 1 and 6 October. The
// indices -1 and 42 fall outside the 42 buttons. None of them may change the date, the month or
// the sunken day.
TEST_F(CalendarPickerTest, SelectingADayOfAnotherMonthDoesNothing) {
    CalendarPicker picker(&host, "2024-09-10");
    const int sunken = button_of_day(picker, 10);
    for (int index : {0, 5, 36, 41, -1, 42}) {
        picker.select_day(index);
        EXPECT_EQ(picker.get_date(), "2024-09-10");
        EXPECT_EQ(picker.month_label()->text(), "2024-09");
        EXPECT_EQ(sunken_buttons(picker), std::vector<int>{sunken});
    }
}

// At December 9999 the next arrow is disabled, and both `next_month` and `change_month(INT_MAX)`
// leave the month unchanged. At January 0001 the same holds backwards. A jump of `INT_MAX` from
// year 1 is expected to land on December 9999, the last month, rather than being refused.
TEST_F(CalendarPickerTest, BrowsingStopsAtTheEndsOfTheCalendar) {
    CalendarPicker last(&host, "9999-12-31 23:59");
    EXPECT_FALSE(last.next_button()->isEnabled());
    last.next_month();
    last.change_month(INT_MAX);
    EXPECT_EQ(last.month_label()->text(), "9999-12");
    EXPECT_EQ(last.day_button(button_of_day(last, 31))->text(), "31");
    EXPECT_FALSE(last.day_button(41)->isEnabled());  // 9 January 10000
    EXPECT_EQ(last.get_date(), "9999-12-31");

    CalendarPicker first(&host, "0001-01-01");
    EXPECT_FALSE(first.previous_button()->isEnabled());
    first.previous_month();
    first.change_month(INT_MIN);
    EXPECT_EQ(first.month_label()->text(), "0001-01");
    EXPECT_EQ(first.get_date(), "0001-01-01");
    first.change_month(INT_MAX);
    EXPECT_EQ(first.month_label()->text(), "9999-12");
}
