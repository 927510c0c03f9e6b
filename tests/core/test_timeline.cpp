// The timeline without any window: bars from an item's dates, the date scale at each
// zoom level, the rows under the focus as they follow the session, what a point hits,
// and how an export is cut into pages.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "board_commands.hpp"
#include "clock.hpp"
#include "find_index.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_builders.hpp"
#include "item_commands.hpp"
#include "move_commands.hpp"
#include "structure.hpp"
#include "timeline_bars.hpp"
#include "timeline_layout.hpp"
#include "timeline_rows.hpp"
#include "timeline_scale.hpp"

namespace tallyloom {
namespace {

// Parses a date text into its minute and takes the value without checking it, so every text passed
// here must be one the tests expect to parse.
TimelineMinute at(const char* text) { return *timeline_minute(DateText(text)); }

// ---- time ---------------------------------------------------------------------------------

TEST(TimelineTime, DatesBecomeMinutesOfTheLocalCalendar) {
    // Minutes count from midnight at the start of 1970 in the local calendar, so that midnight is
    // minute zero.
    EXPECT_EQ(at("1970-01-01 00:00"), 0);
    // One whole day is 1440 minutes and 01:30 adds 90 more, so the second day at half past one is
    // minute 1530.
    EXPECT_EQ(at("1970-01-02 01:30"), 1440 + 90);
    // The count runs on below zero, so the last minute of 1969 is -1 and not a wrapped or unsigned
    // value.
    EXPECT_EQ(at("1969-12-31 23:59"), -1);
    // The tolerant forms that files may hold read as the same minute.
    EXPECT_EQ(at("2024-3-1 8:05"), at("2024-03-01 08:05"));
    // A doubled space between the date and the time is also accepted.
    EXPECT_EQ(at("2024-03-01  08:05"), at("2024-03-01 08:05"));
    // A date that was never set gives no minute at all, not minute zero.
    EXPECT_FALSE(timeline_minute(DateText()).has_value());
    // An empty text is treated the same as an absent one.
    EXPECT_FALSE(timeline_minute(DateText("")).has_value());
    // The invalid texts are a day past the month's end, Feb 29 in a year that is not a leap year,
    // month 13, hour 24, minute 60, year zero, a 'T' separator and a letter in the month.
    for (const char* invalid : {"2024-02-30 10:00", "2023-02-29 00:00", "2024-13-01 00:00", "2024-03-01 24:00",
                                "2024-03-01 08:60", "0000-01-01 00:00", "2024-03-01T08:00", "2024-0a-01 08:00"}) {
        // The text is streamed into the failure message so a failing entry names itself.
        EXPECT_FALSE(timeline_minute(DateText(invalid)).has_value()) << invalid;
    }
    // 2024 is a leap year, so one day after Feb 29 is Mar 1.
    EXPECT_EQ(at("2024-02-29 00:00") + MINUTES_PER_DAY, at("2024-03-01 00:00"));

    // CivilDay holds year, month, day and weekday, and Monday is 1 and Sunday 7. Minute -1 falls
    // on Wed Dec 31 1969, so its weekday is 3.
    EXPECT_EQ(civil_day_of(-1), (CivilDay{1969, 12, 31, 3}));
    // Thu Feb 29 2024 at 23:59 is still that day, so its weekday is 4.
    EXPECT_EQ(civil_day_of(at("2024-02-29 23:59")), (CivilDay{2024, 2, 29, 4}));
    // Far beyond the calendar: its end, not an overflow.
    EXPECT_EQ(civil_day_of(std::numeric_limits<TimelineMinute>::max()).year, 9999);

    // Pins the clock for timeline_now. The 59 seconds are dropped, not rounded, so now reads 10:30
    // and not 10:31.
    set_fixed_now(local_time_point(2024, 5, 2, 10, 30, 59));
    EXPECT_EQ(timeline_now(), at("2024-05-02 10:30"));
    // Clearing the fixed time lets later tests read the real clock again.
    set_fixed_now(std::nullopt);
}

// ---- bars ---------------------------------------------------------------------------------

struct BarCase {
    // Label that SCOPED_TRACE prints for a failing case.
    const char* name;
    // Raw status number given to the item. The cases use 0, 1 and 2, which the expected states
    // read as to do, in progress and done.
    int status;
    bool cancelled;
    // The four date texts use nullptr for a date never set and "" for an empty one; the last case
    // uses "".
    const char* desired_start;
    const char* desired_end;
    const char* actual_start;
    const char* actual_end;
    // The minute bars_of takes as today. It decides running ends and whether a planned end has
    // passed.
    const char* now;
    // Expected planned span as start and end texts, or none when no planned bar is drawn.
    std::optional<std::pair<const char*, const char*>> planned;
    std::optional<std::pair<const char*, const char*>> actual;
    // True when the actual bar has no end of its own and is drawn up to now.
    bool until_now;
    // Expected lone-date markers, in the order the bars hold them.
    std::vector<std::pair<const char*, MarkerKind>> markers;
    // Expected overdue flag. In the table it is set only when a planned end lies before now on an
    // item that is neither done nor cancelled.
    bool overdue;
    // True when the item has no dates at all. Such an item also has no extent.
    bool no_dates;
    // Expected state. Cancelled wins over any status number.
    TimelineState state;
};

// Table-driven test. For each case it builds one activity from the case's dates and compares every
// field of its bars.
TEST(TimelineBars, FromDates) {
    using M = MarkerKind;
    using S = TimelineState;
    using P = std::pair<const char*, const char*>;
    // Feb lies before all the other dates and Apr after them, so a case's now decides whether its
    // dates are ahead or have passed.
    const char* mar1 = "2024-03-01 08:00";
    const char* mar10 = "2024-03-10 17:00";
    const char* apr = "2024-04-15 12:00";
    const char* feb = "2024-02-01 09:00";
    // How to read the table: a start with its end gives a span, and a lone date or a reversed pair
    // gives markers. An open actual end runs to now only while the item is in progress and its
    // start is not after now. "both spans" shows that a planned end equal to now is not overdue.
    const BarCase cases[] = {
        {"planned only, ahead", 0, false, mar1, mar10, nullptr, nullptr, feb, P{mar1, mar10}, {}, false, {}, false, false, S::ToDo},
        {"planned only, end passed", 0, false, mar1, mar10, nullptr, nullptr, apr, P{mar1, mar10}, {}, false, {}, true, false, S::ToDo},
        {"end passed but done", 2, false, mar1, mar10, mar1, mar10, apr, P{mar1, mar10}, P{mar1, mar10}, false, {}, false, false, S::Done},
        {"end passed, cancelled", 2, true, mar1, mar10, nullptr, nullptr, apr, P{mar1, mar10}, {}, false, {}, false, false, S::Cancelled},
        {"planned start only", 0, false, mar1, nullptr, nullptr, nullptr, feb, {}, {}, false, {{mar1, M::PlannedStart}}, false, false, S::ToDo},
        {"planned end only, passed", 1, false, nullptr, mar10, nullptr, nullptr, apr, {}, {}, false, {{mar10, M::PlannedEnd}}, true, false, S::InProgress},
        {"actual only, done", 2, false, nullptr, nullptr, mar1, mar10, apr, {}, P{mar1, mar10}, false, {}, false, false, S::Done},
        {"open end, today inside", 1, false, nullptr, nullptr, mar1, nullptr, apr, {}, P{mar1, apr}, true, {}, false, false, S::InProgress},
        {"open end, start after today", 1, false, nullptr, nullptr, mar10, nullptr, mar1, {}, {}, false, {{mar10, M::ActualStart}}, false, false, S::InProgress},
        {"done without an end", 2, false, nullptr, nullptr, mar1, nullptr, apr, {}, {}, false, {{mar1, M::ActualStart}}, false, false, S::Done},
        {"in progress with its end", 1, false, nullptr, nullptr, mar1, mar10, apr, {}, P{mar1, mar10}, false, {}, false, false, S::InProgress},
        {"actual end only", 2, false, nullptr, nullptr, nullptr, mar10, apr, {}, {}, false, {{mar10, M::ActualEnd}}, false, false, S::Done},
        {"both spans", 1, false, mar1, apr, mar10, nullptr, apr, P{mar1, apr}, P{mar10, apr}, true, {}, false, false, S::InProgress},
        {"planned dates reversed", 0, false, mar10, mar1, nullptr, nullptr, feb, {}, {}, false, {{mar10, M::PlannedStart}, {mar1, M::PlannedEnd}}, false, false, S::ToDo},
        {"actual dates reversed", 2, false, nullptr, nullptr, mar10, mar1, apr, {}, {}, false, {{mar10, M::ActualStart}, {mar1, M::ActualEnd}}, false, false, S::Done},
        {"one-minute plan", 0, false, mar1, mar1, nullptr, nullptr, feb, P{mar1, mar1}, {}, false, {}, false, false, S::ToDo},
        {"no dates", 1, false, nullptr, nullptr, nullptr, nullptr, apr, {}, {}, false, {}, false, true, S::InProgress},
        {"no dates, cancelled", 2, true, "", "", nullptr, nullptr, apr, {}, {}, false, {}, false, true, S::Cancelled},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Maps nullptr to a default DateText, so the table can tell a date never set apart from
        // the "" used in the last case.
        auto dt = [](const char* s) { return s ? DateText(s) : DateText(); };
        Activity item(ItemFields{.title = "A", .status = c.status, .desired_start_date = dt(c.desired_start),
                                 .actual_start_date = dt(c.actual_start), .desired_end_date = dt(c.desired_end),
                                 .actual_end_date = dt(c.actual_end), .cancelled = c.cancelled});
        // The bars are worked out from the item's dates, its status, its cancelled flag and the
        // given now.
        const TimelineBars bars = bars_of(item, at(c.now));
        // Turns an expected pair of texts into the span bars_of should give, or none.
        auto span = [](const std::optional<P>& p) {
            return p ? std::optional<TimelineSpan>(TimelineSpan{at(p->first), at(p->second)}) : std::nullopt;
        };
        EXPECT_EQ(bars.planned, span(c.planned));
        EXPECT_EQ(bars.actual, span(c.actual));
        EXPECT_EQ(bars.actual_until_now, c.until_now);
        std::vector<TimelineMarker> want;
        // The expected markers keep the table's order, because the comparison below is over a
        // sequence.
        for (const auto& [date, kind] : c.markers) want.push_back({at(date), kind});
        // The marker range is copied into a vector, so both the count and the order must match.
        EXPECT_EQ(std::vector<TimelineMarker>(bars.begin_markers(), bars.end_markers()), want);
        EXPECT_EQ(bars.overdue, c.overdue);
        EXPECT_EQ(bars.no_dates, c.no_dates);
        EXPECT_EQ(bars.state, c.state);
        // An item is greyed exactly when its state is Cancelled, and never otherwise.
        EXPECT_EQ(bars.greyed, c.state == S::Cancelled);
        // Nothing is ever drawn backwards.
        for (const auto& s : {bars.planned, bars.actual}) {
            // Only spans that exist are checked.
            if (s) {
                EXPECT_LE(s->start, s->end);
            }
        }
        // Every case with any date has an extent, and only the no-date cases lack one.
        EXPECT_EQ(bars.extent().has_value(), !c.no_dates);
    }
}

// The actual start (Feb 20) comes before the planned start and the actual end is open, so the
// extent must run from the earliest date to the running end.
TEST(TimelineBars, ExtentCoversEveryDateAndTheRunningEnd) {
    Activity item(ItemFields{.title = "A", .status = 1, .desired_start_date = "2024-03-01 08:00",
                             .actual_start_date = "2024-02-20 09:00", .desired_end_date = "2024-03-10 17:00"});
    // Now is Apr 1, after the planned end of Mar 10, so the actual bar running to now sets the far
    // edge.
    const TimelineBars bars = bars_of(item, at("2024-04-01 00:00"));
    // Extents end one minute past their last minute: from Feb 20 09:00 to Apr 1 00:00 plus 1, so
    // the last minute is covered.
    EXPECT_EQ(bars.extent(), (TimeRange{at("2024-02-20 09:00"), at("2024-04-01 00:00") + 1}));
    // dates_extent looks only at the stored dates and ignores now, so it ends at Mar 10 17:00 plus
    // 1.
    EXPECT_EQ(dates_extent(item), (TimeRange{at("2024-02-20 09:00"), at("2024-03-10 17:00") + 1}));
}

// ---- the scale ----------------------------------------------------------------------------

struct TickCase {
    // Zoom level under which the ticks are laid out.
    TimelineZoom zoom;
    // Start of the asked range, which is included.
    const char* from;
    // End of the asked range, which is left out.
    const char* to;
    // Expected ticks as date text and kind, in time order.
    std::vector<std::pair<const char*, TickKind>> ticks;
};

// At each zoom, ticks fall on the unit starts inside the range, and each takes the largest
// calendar unit that begins there.
TEST(TimelineScale, TicksAtEachZoomLevel) {
    using K = TickKind;
    // Days: Dec 29 noon is no midnight and the Jan 3 end is left out; Mon Dec 30 is a week start
    // and Jan 1 a year start. Weeks: Fri Mar 1 still gets a month tick. Mon Apr 1 is a quarter
    // start, ranking above month and week. Months and Quarters count from the first whole unit at
    // or after the range's start.
    const TickCase cases[] = {
        {TimelineZoom::Days, "2024-12-29 12:00", "2025-01-03 00:00",
         {{"2024-12-30 00:00", K::WeekStart}, {"2024-12-31 00:00", K::Day}, {"2025-01-01 00:00", K::YearStart},
          {"2025-01-02 00:00", K::Day}}},
        {TimelineZoom::Weeks, "2024-02-20 00:00", "2024-03-20 00:00",
         {{"2024-02-26 00:00", K::WeekStart}, {"2024-03-01 00:00", K::MonthStart}, {"2024-03-04 00:00", K::WeekStart},
          {"2024-03-11 00:00", K::WeekStart}, {"2024-03-18 00:00", K::WeekStart}}},
        // A month that starts on a Monday is a month start.
        {TimelineZoom::Weeks, "2024-03-28 00:00", "2024-04-09 00:00",
         {{"2024-04-01 00:00", K::QuarterStart}, {"2024-04-08 00:00", K::WeekStart}}},
        {TimelineZoom::Months, "2024-09-01 00:00", "2025-02-15 00:00",
         {{"2024-09-01 00:00", K::MonthStart}, {"2024-10-01 00:00", K::QuarterStart}, {"2024-11-01 00:00", K::MonthStart},
          {"2024-12-01 00:00", K::MonthStart}, {"2025-01-01 00:00", K::YearStart}, {"2025-02-01 00:00", K::MonthStart}}},
        {TimelineZoom::Quarters, "2023-11-15 00:00", "2025-01-01 00:00",
         {{"2024-01-01 00:00", K::YearStart}, {"2024-04-01 00:00", K::QuarterStart}, {"2024-07-01 00:00", K::QuarterStart},
          {"2024-10-01 00:00", K::QuarterStart}}},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.from);
        // The origin only moves x; which ticks appear depends on the range and the zoom.
        const TimelineScale scale(c.zoom, at("2024-01-01 00:00"));
        const std::vector<TimelineTick> ticks = scale_ticks(scale, TimeRange{at(c.from), at(c.to)});
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].at, at(c.ticks[i].first)) << i;
            EXPECT_EQ(ticks[i].kind, c.ticks[i].second) << i;
            // Each tick carries its x from the same scale and its civil day, so a drawer needs no
            // further conversion.
            EXPECT_DOUBLE_EQ(ticks[i].x, scale.x_of(ticks[i].at));
            EXPECT_EQ(ticks[i].day, civil_day_of(ticks[i].at));
        }
    }
}

// The optional last argument is the weekday that starts a week (7 is Sunday); without it weeks
// start on Monday.
TEST(TimelineScale, WeeksStartOnTheLocalesFirstDay) {
    const TimelineScale scale(TimelineZoom::Weeks, 0);
    // From Tue Mar 5 to Mar 20, the Sundays inside are Mar 10 and Mar 17.
    const auto ticks = scale_ticks(scale, TimeRange{at("2024-03-05 00:00"), at("2024-03-20 00:00")}, 7);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].at, at("2024-03-10 00:00"));  // a Sunday
    EXPECT_EQ(ticks[0].day.weekday, 7);
    EXPECT_EQ(ticks[1].at, at("2024-03-17 00:00"));
    // Sat Mar 9 goes back to Sun Mar 3 when weeks start on Sunday, and to Mon Mar 4 by default.
    EXPECT_EQ(unit_start(at("2024-03-09 13:00"), TickKind::WeekStart, 7), at("2024-03-03 00:00"));
    EXPECT_EQ(unit_start(at("2024-03-09 13:00"), TickKind::WeekStart), at("2024-03-04 00:00"));
}

TEST(TimelineScale, UnitsOfTheCalendar) {
    // Wednesday Nov 20 2024, mid-afternoon; each unit is checked from this one minute.
    const TimelineMinute m = at("2024-11-20 15:45");
    EXPECT_EQ(unit_start(m, TickKind::Day), at("2024-11-20 00:00"));
    EXPECT_EQ(unit_start(m, TickKind::MonthStart), at("2024-11-01 00:00"));
    // November is in the fourth quarter, which starts on Oct 1.
    EXPECT_EQ(unit_start(m, TickKind::QuarterStart), at("2024-10-01 00:00"));
    EXPECT_EQ(unit_start(m, TickKind::YearStart), at("2024-01-01 00:00"));
    EXPECT_EQ(next_unit_start(m, TickKind::Day), at("2024-11-21 00:00"));
    // The next Monday after Wed Nov 20 is Nov 25.
    EXPECT_EQ(next_unit_start(m, TickKind::WeekStart), at("2024-11-25 00:00"));
    EXPECT_EQ(next_unit_start(m, TickKind::MonthStart), at("2024-12-01 00:00"));
    // The quarter after Oct–Dec begins with the new year, so it matches the next year start.
    EXPECT_EQ(next_unit_start(m, TickKind::QuarterStart), at("2025-01-01 00:00"));
    EXPECT_EQ(next_unit_start(m, TickKind::YearStart), at("2025-01-01 00:00"));
    // Month arithmetic goes from Jan 31 to Feb 1, with no overflow into March.
    EXPECT_EQ(next_unit_start(at("2024-01-31 10:00"), TickKind::MonthStart), at("2024-02-01 00:00"));
    // Rounds down for negative minutes too: minute -1 belongs to Dec 31 1969, which starts at
    // -1440, not at 0.
    EXPECT_EQ(unit_start(-1, TickKind::Day), -1440);
}

TEST(TimelineScale, TimeAgainstXAtEachZoomLevel) {
    // The same origin is used at every zoom, so only pixels per day differ between levels.
    const TimelineMinute origin = at("2024-01-01 00:00");
    for (TimelineZoom zoom : {TimelineZoom::Days, TimelineZoom::Weeks, TimelineZoom::Months, TimelineZoom::Quarters}) {
        const TimelineScale scale(zoom, origin);
        // x is days from the origin times this value, so every check below scales with it.
        const double ppd = default_pixels_per_day(zoom);
        EXPECT_DOUBLE_EQ(scale.x_of(origin), 0);
        EXPECT_DOUBLE_EQ(scale.x_of(origin + 10 * MINUTES_PER_DAY), 10 * ppd);
        // Half a day before the origin lies at minus half a day's pixels; x is signed and
        // fractional.
        EXPECT_DOUBLE_EQ(scale.x_of(origin - MINUTES_PER_DAY / 2), -ppd / 2);
        // minute_at undoes x_of for a whole minute, at every zoom.
        EXPECT_EQ(scale.minute_at(scale.x_of(at("2024-06-15 12:00"))), at("2024-06-15 12:00"));
        EXPECT_DOUBLE_EQ(scale.width_of(TimeRange{origin, origin + 7 * MINUTES_PER_DAY}), 7 * ppd);
    }
    // Each level out shows more time in the same width.
    for (TimelineZoom zoom : {TimelineZoom::Days, TimelineZoom::Weeks, TimelineZoom::Months}) {
        // Stepping one level out gives fewer pixels per day, for each pair of neighbouring levels.
        EXPECT_GT(default_pixels_per_day(zoom), default_pixels_per_day(zoom_step(zoom, 1)));
    }
    // zoom_step clamps at both ends in the order Days, Weeks, Months, Quarters: Days minus 1 stays
    // Days, and Months plus 5 stops at Quarters.
    EXPECT_EQ(zoom_step(TimelineZoom::Days, -1), TimelineZoom::Days);
    EXPECT_EQ(zoom_step(TimelineZoom::Months, 5), TimelineZoom::Quarters);
    // Quarters minus 2 steps back two levels to Weeks.
    EXPECT_EQ(zoom_step(TimelineZoom::Quarters, -2), TimelineZoom::Weeks);
    // A width that is no width falls back to the level's own.
    EXPECT_DOUBLE_EQ(TimelineScale(TimelineZoom::Weeks, 0, 0.0).pixels_per_day(), default_pixels_per_day(TimelineZoom::Weeks));
    // Even an infinite x yields a positive minute instead of failing.
    EXPECT_GT(TimelineScale(TimelineZoom::Days, 0).minute_at(std::numeric_limits<double>::infinity()), 0);
}

TEST(TimelineScale, VisibleTimeAndZoomingAboutAPoint) {
    const TimelineMinute origin = at("2024-01-01 00:00");
    // At 40 px a day, 80 px of scroll is 2 days (Jan 3) and 400 px of width is 10 days, ending at
    // Jan 13. A width of 0.01 px is well under a minute, yet the range still ends one minute after
    // the origin, because a minute only partly in view counts as visible.
    const TimelineScale days(TimelineZoom::Days, origin, 40);
    // 400 px scrolled by 80 px: from Jan 3 for ten days.
    EXPECT_EQ(visible_time(days, 80, 400), (TimeRange{at("2024-01-03 00:00"), at("2024-01-13 00:00")}));
    // A right edge inside a minute keeps that minute.
    EXPECT_EQ(visible_time(days, 0, 0.01).to, origin + 1);

    // Zooming out keeps the time under the pointer where it was.
    const double pointer = 123;
    // The minute under a pointer 123 px into the view, with the Days view scrolled by 80 px.
    const TimelineMinute under = days.minute_at(80 + pointer);
    // The new scale has a different origin and zoom, so the old scroll means nothing under it.
    const TimelineScale months(TimelineZoom::Months, at("2023-12-01 00:00"));
    // Gives the scroll that puts the minute back under the pointer: its new x minus the pointer's
    // offset.
    const double scroll = scroll_keeping(months, under, pointer);
    EXPECT_NEAR(months.x_of(under) - scroll, pointer, 1e-9);
    // Reading the minute back at the pointer under the new scroll returns the same minute.
    EXPECT_EQ(months.minute_at(scroll + pointer), under);
}

TEST(TimelineScale, SpanHoldsTheDatesAndTodayInWholeUnits) {
    // Now lies after the dates, so it sets the far edge of each span.
    const TimelineMinute now = at("2024-05-02 10:30");
    const TimeRange dates{at("2024-02-10 08:00"), at("2024-03-20 17:00")};
    // The span runs from one whole unit before the unit of the earliest date to one unit after the
    // unit of the latest of the dates and now. With months: Feb 10 gives Jan 1, and May 2 gives
    // Jun 1, then Jul 1.
    EXPECT_EQ(timeline_span(dates, now, TimelineZoom::Months), (TimeRange{at("2024-01-01 00:00"), at("2024-07-01 00:00")}));
    // Quarters: Feb falls in Q1, so the span starts a quarter earlier on Oct 1 2023. May falls in
    // Q2, ending Jul 1, so the span runs on to Oct 1 2024.
    EXPECT_EQ(timeline_span(dates, now, TimelineZoom::Quarters),
              (TimeRange{at("2023-10-01 00:00"), at("2024-10-01 00:00")}));
    // Days: Feb 10 gives Feb 9, and May 2 ends at May 3 then May 4.
    EXPECT_EQ(timeline_span(dates, now, TimelineZoom::Days), (TimeRange{at("2024-02-09 00:00"), at("2024-05-04 00:00")}));
    // Weeks from Monday; today alone without dates.
    EXPECT_EQ(timeline_span(std::nullopt, now, TimelineZoom::Weeks),
              (TimeRange{at("2024-04-22 00:00"), at("2024-05-13 00:00")}));
}

// ---- rows ---------------------------------------------------------------------------------

// P1 Launch (WP1.1 Build (T1.1.1 Code (A1.1.1.1, A1.1.1.2), T1.1.2 Test), WP1.2 Ship), P2 Later
std::unique_ptr<Portfolio> sample() {
    auto p = std::make_unique<Portfolio>("Plan");
    auto& p1 = add<Project>(p->projects, "Launch");
    auto& wp11 = add<WorkPackage>(p1.work_packages, "Build");
    wp11.desired_start_date = "2024-02-01 08:00";
    wp11.desired_end_date = "2024-06-30 17:00";
    auto& t111 = add<Task>(wp11.tasks, "Code");
    add<Activity>(t111.activities, "Write").desired_start_date = "2024-03-01 08:00";
    add<Activity>(t111.activities, "Review");
    add<Task>(wp11.tasks, "Test");
    add<WorkPackage>(p1.work_packages, "Ship");
    add<Project>(p->projects, "Later");
    return p;
}

class TimelineRowsTest : public ::testing::Test {
protected:
    // The rows measure running ends against now, so now is pinned for every test in the fixture.
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 10, 30)); }
    void TearDown() override { set_fixed_now(std::nullopt); }

    // Finds the first item with this label in a walk of the portfolio, or throws. Labels follow
    // positions, so after a move the same item answers to a new label.
    BaseItem& item(const std::string& label) {
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
            if (e.label == label) return *e.item;
        }
        throw std::runtime_error("no item " + label);
    }
    // The tree's rule: a branch is open unless its item is Done, or the user closed it.
    TimelineRows::OpenPredicate predicate() {
        // Reads closed each time it is called, so changes to the set reach the rows whenever they
        // next ask, as sync_branch does.
        return [this](const BaseItem& i) { return i.status != STATUS_DONE && !closed.contains(i.id()); };
    }
    // Renders each row as its label indented by one space per depth level. It also checks that
    // row_of gives back each row's own index.
    static std::vector<std::string> shown(const TimelineRows& rows) {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            out.push_back(std::string(static_cast<std::size_t>(rows.depth(r)), ' ') + rows.label(r));
            EXPECT_EQ(rows.row_of(rows.item(r)), static_cast<long>(r));
        }
        return out;
    }
    // The rows built afresh for the same focus: what the followed rows must equal.
    std::vector<std::string> fresh(const Node* focus) {
        TimelineRows rows(session, predicate());
        rows.set_focus(focus);
        return shown(rows);
    }

    // Each fixture starts from the sample plan with no branch closed.
    Session session{sample()};
    // Ids of branches the user closed. Only the predicate reads it.
    std::set<ItemId> closed;
};

TEST_F(TimelineRowsTest, FocusedChildrenWithTheirOpenBranches) {
    // The rows start with no focus.
    TimelineRows rows(session, predicate());
    EXPECT_TRUE(rows.empty());
    rows.set_focus(&session.portfolio());
    // The focus itself is not shown. Its children are at depth 0, and every branch below them is
    // open, since nothing is Done or closed.
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"P1", " WP1.1", "  T1.1.1", "   A1.1.1.1", "   A1.1.1.2",
                                                    "  T1.1.2", " WP1.2", "P2"}));
    // Row 1 is WP1.1, whose title is Build.
    EXPECT_EQ(rows.item(1).title, "Build");

    // Closing T1.1.1 hides its activities but keeps its own row. Focusing P1 puts P1's children at
    // depth 0.
    closed.insert(item("T1.1.1").id());
    rows.set_focus(&item("P1"));
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"WP1.1", " T1.1.1", " T1.1.2", "WP1.2"}));
    EXPECT_EQ(rows.row_of(item("A1.1.1.1")), -1);  // under a closed branch
    EXPECT_EQ(rows.row_of(item("P2")), -1);        // outside the focus

    // A leaf has no children, so focusing it shows nothing.
    rows.set_focus(&item("A1.1.1.1"));
    EXPECT_TRUE(rows.empty());
    rows.set_focus(nullptr);
    EXPECT_TRUE(rows.empty());
}

// The date extent covers every date under the focus. Branch changes raise on_changed only when a
// row really changes.
TEST_F(TimelineRowsTest, BranchesFollowTheTreeAndTheDatesSizeTheScroll) {
    TimelineRows rows(session, predicate());
    int heard = 0;
    rows.on_changed = [&] { ++heard; };
    rows.set_focus(&session.portfolio());
    // Build's Feb 1 to Jun 30 span holds Write's Mar 1 start, so the extent is Build's span plus
    // one minute.
    EXPECT_EQ(rows.date_extent(), (TimeRange{at("2024-02-01 08:00"), at("2024-06-30 17:00") + 1}));

    closed.insert(item("WP1.1").id());
    heard = 0;
    // sync_branch asks the predicate again for this item and rebuilds its part of the rows.
    rows.sync_branch(item("WP1.1"));
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"P1", " WP1.1", " WP1.2", "P2"}));
    EXPECT_EQ(heard, 1);
    // The answer has not changed, so no notice is raised.
    rows.sync_branch(item("WP1.1"));  // nothing new: not heard
    EXPECT_EQ(heard, 1);
    closed.clear();
    // Reopening puts back exactly the rows a rebuild would give.
    rows.sync_branch(item("WP1.1"));
    EXPECT_EQ(shown(rows), fresh(&session.portfolio()));

    // A status that closes a branch closes it here too, once the session says so.
    ASSERT_TRUE(move_status(session, item("A1.1.1.1").id(), 2).done());
    ASSERT_TRUE(move_status(session, item("A1.1.1.2").id(), 2).done());
    EXPECT_EQ(item("T1.1.1").status, STATUS_DONE);
    // is_open gives the predicate's current answer.
    EXPECT_FALSE(rows.is_open(item("T1.1.1")));
    EXPECT_EQ(shown(rows), fresh(&session.portfolio()));

    // An edit's new date widens the extent.
    ItemInput later{.title = "Later", .desired_end_date = "2025-01-31 17:00"};
    // P2's new end, Jan 31 2025, is later than every other date, so it becomes the extent's end.
    ASSERT_TRUE(edit_item(session, item("P2").id(), later).done());
    EXPECT_EQ(rows.date_extent()->to, at("2025-01-31 17:00") + 1);
}

// Each command runs at three focuses with T1.1.1 closed. After the command and after redo the rows
// must equal a rebuild; after undo they must equal the rows from before.
TEST_F(TimelineRowsTest, RowsFollowEveryCommandAndItsUndo) {
    struct Step {
        const char* name;
        std::function<CommandResult()> run;
    };
    const std::vector<Step> steps = {
        {"add under a shown task", [&] { return add_item(session, item("T1.1.2").id(), ItemInput{.title = "New"}); }},
        {"add a project", [&] { return add_item(session, 0, ItemInput{.title = "Third"}); }},
        {"copy a project", [&] { return copy_item(session, item("P1").id(), "copy"); }},
        {"move a project down", [&] { return move_among_siblings(session, item("P1").id(), 1); }},
        {"move a closed task down", [&] { return move_among_siblings(session, item("T1.1.1").id(), 1); }},
        {"move an open work package down", [&] { return move_among_siblings(session, item("WP1.1").id(), 1); }},
        {"reorder a work package", [&] { return reorder_before(session, item("WP1.2").id(), item("WP1.1").id()); }},
        {"delete an open work package", [&] { return delete_item(session, item("WP1.1").id()); }},
        {"delete under a closed branch", [&] { return delete_item(session, item("A1.1.1.2").id()); }},
        {"finish an activity", [&] { return move_status(session, item("A1.1.1.1").id(), 2); }},
    };
    // "" stands for the portfolio as the focus.
    for (const char* focus : {"", "P1", "WP1.1"}) {
        for (const Step& step : steps) {
            // Deleting the focus itself is its own case below.
            if (std::string(focus) == "WP1.1" && std::string(step.name) == "delete an open work package") continue;
            // The trace names both the focus and the step, since each step runs once per focus.
            SCOPED_TRACE(std::string(focus) + ": " + step.name);
            // Each run starts again from the sample, so steps do not affect one another.
            session.replace_portfolio(sample());
            // T1.1.1 starts closed, so some steps touch a closed branch and some an open one.
            closed = {item("T1.1.1").id()};
            TimelineRows rows(session, predicate());
            // The item is looked up before the command runs, so the focus stays the same object
            // even after labels change.
            const Node* node = *focus ? static_cast<Node*>(&item(focus)) : &session.portfolio();
            rows.set_focus(node);
            // Kept for the check after undo.
            const std::vector<std::string> before = shown(rows);
            ASSERT_TRUE(step.run().done());
            EXPECT_EQ(shown(rows), fresh(node));
            ASSERT_TRUE(undo(session).done());
            EXPECT_EQ(shown(rows), before);
            ASSERT_TRUE(redo(session).done());
            EXPECT_EQ(shown(rows), fresh(node));
        }
    }
}

// While a search is shown the rows are the search's below the focus (the found items and
// their holders, as the tree shows them), whatever branches are open.
TEST_F(TimelineRowsTest, ASearchShowsItsRowsBelowTheFocus) {
    using V = std::vector<std::string>;
    // The search index is built over the session.
    FindIndex index(session);
    // T1.1.1 is closed, yet the search below still shows its child.
    closed = {item("T1.1.1").id()};
    TimelineRows rows(session, predicate());
    const FindResult found = index.find(FindQuery{"review"});
    // show sets the focus and the search result in one call.
    rows.show(&session.portfolio(), &found);
    EXPECT_EQ(shown(rows), (V{"P1", " WP1.1", "  T1.1.1", "   A1.1.1.2"}));
    // Under a search the branch's closed state is ignored, so the row count stays at 4.
    rows.sync_branch(item("T1.1.1"));  // closed in the tree, shown for the search all the same
    EXPECT_EQ(rows.size(), 4u);
    // Depths count from the focus, and the focus itself is left out. Focusing on the found item
    // shows nothing, because nothing is found below it.
    const std::pair<const char*, V> focuses[] = {
        {"P1", V{"WP1.1", " T1.1.1", "  A1.1.1.2"}},
        {"T1.1.1", V{"A1.1.1.2"}},
        {"WP1.2", V{}},  // nothing found below it
        {"A1.1.1.2", V{}},
    };
    for (const auto& [label, expected] : focuses) {
        SCOPED_TRACE(label);
        // set_focus keeps the search result and only moves the focus.
        rows.set_focus(&item(label));
        EXPECT_EQ(shown(rows), expected);
    }
    // The scroll covers every date below the focus, found or not, so that it stays put
    // while the search changes: Later has no dates, Build's hold Write's.
    rows.set_focus(&session.portfolio());
    // "later" matches only P2, which has no dates.
    const FindResult later = index.find(FindQuery{"later"});
    // set_filter keeps the focus and swaps the search.
    rows.set_filter(&later);
    EXPECT_EQ(shown(rows), V{"P2"});
    // The extent is still Build's span even though no dated item is shown.
    EXPECT_EQ(rows.date_extent(), (TimeRange{at("2024-02-01 08:00"), at("2024-06-30 17:00") + 1}));
    // It follows new dates below the focus, shown or not.
    ItemInput ship{.title = "Ship", .desired_end_date = "2024-09-30 17:00"};
    // WP1.2 is hidden under this search, yet its new Sep 30 end reaches the extent.
    ASSERT_TRUE(edit_item(session, item("WP1.2").id(), ship).done());
    EXPECT_EQ(rows.date_extent()->to, at("2024-09-30 17:00") + 1);
    // Without a search, the rows return to the tree's rows for the focus.
    rows.set_filter(nullptr);
    EXPECT_EQ(shown(rows), fresh(&session.portfolio()));
    // A search that changed nothing gives the rows back as they were.
    rows.set_filter(&later);
    // Setting and clearing a search leaves no trace in the rows.
    rows.set_filter(nullptr);
    EXPECT_EQ(shown(rows), fresh(&session.portfolio()));
}

// The rows hold no item that a command removed, even one a move had taken elsewhere
// before the search ran again; once it has (as the find bar has it do after every
// change), they are the new search's, and when it ends, the plan's as it now is.
TEST_F(TimelineRowsTest, ASearchsRowsFollowEveryCommand) {
    // run performs one or more commands and reports the last one's result.
    struct Step {
        const char* name;
        std::function<CommandResult()> run;
    };
    const std::vector<Step> steps = {
        {"add under a found task", [&] { return add_item(session, item("T1.1.2").id(), ItemInput{.title = "Deploy"}); }},
        {"copy a project", [&] { return copy_item(session, item("P1").id(), "copy"); }},
        {"move a project down", [&] { return move_among_siblings(session, item("P1").id(), 1); }},
        {"move a task down", [&] { return move_among_siblings(session, item("T1.1.1").id(), 1); }},
        {"delete a work package", [&] { return delete_item(session, item("WP1.1").id()); }},
        {"delete an activity", [&] { return delete_item(session, item("A1.1.1.2").id()); }},
        {"move a project, then delete the other",
         [&] {
             // The move's own result is not checked; only the delete that follows is.
             move_among_siblings(session, item("P1").id(), 1);
             return delete_item(session, item("P2").id());
         }},
        {"finish an activity", [&] { return move_status(session, item("A1.1.1.1").id(), 2); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        session.replace_portfolio(sample());
        FindIndex index(session);
        TimelineRows rows(session, predicate());
        // With holders this gives 7 rows: P1, WP1.1, T1.1.1, its two activities, T1.1.2 and P2.
        const FindQuery query{"e"};  // Code, Write, Review, Test, Later
        FindResult found = index.find(query);
        rows.show(&session.portfolio(), &found);
        // Every step starts from these 7 rows.
        ASSERT_EQ(rows.size(), 7u);
        ASSERT_TRUE(step.run().done());
        // Right after the command, before the search runs again, no row may point at an item
        // missing from the portfolio.
        std::set<const BaseItem*> live;
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) live.insert(e.item);
        for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_TRUE(live.contains(&rows.item(r))) << r;
        // Runs the search again into the same result object, as the find bar does.
        index.find(query, found);
        // Rows that followed the changes must equal rows built from the rerun result.
        rows.set_filter(&found);
        TimelineRows afresh(session, predicate());
        afresh.show(&session.portfolio(), &found);
        EXPECT_EQ(shown(rows), shown(afresh));
        // The end of the search: the rows as the plan now has them.
        rows.set_filter(nullptr);
        EXPECT_EQ(shown(rows), fresh(&session.portfolio()));
    }
}

// A search measures the dates below every holder once and then follows the changes, so
// that no new focus walks its sub-tree: each holder's time is what a fresh measure says,
// or wider where dates went (a measure only grows, as the scroll range may).
TEST_F(TimelineRowsTest, ASearchsTimeFollowsChangesBelowEveryHolder) {
    // exact is false where dates were removed, because a kept measure may then stay wider than a
    // fresh one.
    struct Step {
        const char* name;
        std::function<bool()> run;
        bool exact = true;
    };
    const std::vector<Step> steps = {
        {"a date set deep below",
         [&] {
             // Review gets an end of Aug 31, after every other date, so each holder above it
             // grows.
             ItemInput review{.title = "Review", .desired_end_date = "2024-08-31 17:00"};
             // The step reports only whether the edit succeeded.
             return edit_item(session, item("A1.1.1.2").id(), review).done();
         }},
        {"a dated item added where nothing was dated",
         [&] {
             // WP1.2 had no dates below it, and Pack's Jan 10 start is earlier than every other
             // date.
             return add_item(session, item("WP1.2").id(), ItemInput{.title = "Pack", .desired_start_date = "2024-01-10 08:00"})
                 .done();
         }},
        {"a dated sub-tree moved under another holder",
         [&] { return move_to_parent(session, item("T1.1.1").id(), item("WP1.2").id()).done(); }},
        {"a holder deleted and a dated one added",
         [&] {
             // Deleting WP1.1 takes Build's and Write's dates away, but measures do not shrink,
             // hence the false flag below.
             if (!delete_item(session, item("WP1.1").id()).done()) return false;
             // Again has no dates, so only its holder's membership changes.
             if (!add_item(session, item("P1").id(), ItemInput{.title = "Again"}).done()) return false;
             // Late gives WP1.2 a Jul 15 end.
             return add_item(session, item("WP1.2").id(), ItemInput{.title = "Late", .desired_end_date = "2024-07-15 17:00"})
                 .done();
         },
         false},
    };
    const FindQuery query{"e"};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        session.replace_portfolio(sample());
        FindIndex index(session);
        TimelineRows rows(session, predicate());
        FindResult found = index.find(query);
        rows.show(&session.portfolio(), &found);
        // The rows saw the command through the session before the search ran again.
        ASSERT_TRUE(step.run());
        index.find(query, found);
        // The portfolio and every item each serve in turn as the focus.
        std::vector<const Node*> holders{&session.portfolio()};
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) holders.push_back(e.item);
        for (const Node* holder : holders) {
            SCOPED_TRACE(holder == &session.portfolio() ? std::string("portfolio") : label_of(*static_cast<const BaseItem*>(holder)));
            // The same rows object is refocused, so it reuses its measures. afresh measures the
            // holder's sub-tree from scratch.
            rows.show(holder, &found);
            TimelineRows afresh(session, predicate());
            afresh.show(holder, &found);
            if (step.exact) {
                EXPECT_EQ(rows.date_extent(), afresh.date_extent());
            } else if (afresh.date_extent()) {
                ASSERT_TRUE(rows.date_extent().has_value());
                EXPECT_LE(rows.date_extent()->from, afresh.date_extent()->from);
                EXPECT_GE(rows.date_extent()->to, afresh.date_extent()->to);
            }
        }
    }
}

TEST_F(TimelineRowsTest, LosingTheFocusOrThePortfolioEmptiesTheRows) {
    TimelineRows rows(session, predicate());
    rows.set_focus(&item("WP1.1"));
    ASSERT_FALSE(rows.empty());
    // Deleting P1 also removes WP1.1, the focus, so the focus is cleared.
    ASSERT_TRUE(delete_item(session, item("P1").id()).done());
    EXPECT_EQ(rows.focus(), nullptr);
    EXPECT_TRUE(rows.empty());
    // Undo brings the items back, but the rows do not regain their focus by themselves.
    ASSERT_TRUE(undo(session).done());  // the view focuses anew
    EXPECT_TRUE(rows.empty());

    // The focus travelling with its project keeps its rows.
    rows.set_focus(&item("WP1.1"));
    const std::vector<std::string> before = shown(rows);
    // Moving P1 below P2 relabels it as P2, and WP1.1 becomes WP2.1; the focus follows the object.
    ASSERT_TRUE(move_among_siblings(session, item("P1").id(), 1).done());
    EXPECT_EQ(rows.focus(), &item("WP2.1"));
    EXPECT_EQ(shown(rows).size(), before.size());
    // The first row is the relabelled first task, T2.1.1.
    EXPECT_EQ(rows.label(0), "T2.1.1");

    // Replacing the whole portfolio drops the focus, the rows and the extent.
    session.replace_portfolio(sample());
    EXPECT_EQ(rows.focus(), nullptr);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(rows.date_extent().has_value());
}

// A view that hears of a change before the rows and asks about a branch at once.
class EagerView : public SessionObserver {
public:
    // Stays null until the test hands it the rows, so earlier notices are ignored.
    TimelineRows* rows = nullptr;
    void rows_inserted(const Node& holder, int first, int) override {
        // On an insertion it at once asks the rows to sync the first new child under that holder.
        if (rows != nullptr) rows->sync_branch(*(*children_of(const_cast<Node&>(holder)))[static_cast<std::size_t>(first)]);
    }
};

// A sync asked for while a change is still being delivered must leave the rows equal to a rebuild
// once the change is done.
TEST_F(TimelineRowsTest, ABranchAskedAboutInTheMiddleOfAChangeWaitsForIt) {
    EagerView view;
    // Registered before the rows are made.
    session.add_observer(&view);
    {
        TimelineRows rows(session, predicate());
        rows.set_focus(&session.portfolio());
        ASSERT_TRUE(delete_item(session, item("P1").id()).done());
        // Handed the rows only after the delete, so only the undo and the copy reach it.
        view.rows = &rows;
        ASSERT_TRUE(undo(session).done());  // P1 comes back first, its branch asked about at once
        EXPECT_EQ(shown(rows), fresh(&session.portfolio()));
        ASSERT_TRUE(copy_item(session, item("P1").id(), "copy").done());
        EXPECT_EQ(shown(rows), fresh(&session.portfolio()));
        // Cleared before the rows leave scope, so the view never holds a pointer to rows that no
        // longer exist.
        view.rows = nullptr;
    }
    // Removed before the view is destroyed, so the session keeps no pointer to it.
    session.remove_observer(&view);
}

// ---- layout and hit testing ---------------------------------------------------------------

TEST(TimelineLayout, VisibleRowsAndScrolling) {
    // Rows start below a 40 px header, and each row is 20 px high.
    const TimelineLayout layout{.label_width = 200, .header_height = 40, .row_height = 20};
    // 100 px of rows under the scale, scrolled by 30 px: rows 1 (in part) to 6 (in part).
    TimelineViewport viewport{.scroll_x = 0, .scroll_y = 30, .width = 800, .height = 140};
    // With 100 px of rows and 30 px of scroll, rows 30/20 = 1 to (30+100)/20 = 6.5 appear. The
    // range is half-open and rounded out to {1, 7}.
    EXPECT_EQ(visible_rows(1000, layout, viewport), (RowRange{1, 7}));
    // With only 4 rows the range is clamped to the count.
    EXPECT_EQ(visible_rows(4, layout, viewport), (RowRange{1, 4}));
    // No rows gives an empty range.
    EXPECT_EQ(visible_rows(0, layout, viewport), (RowRange{}));
    // Scrolled past the ends.
    EXPECT_EQ(visible_rows(1000, layout, {.scroll_y = -30, .height = 140}), (RowRange{0, 4}));
    // With scroll -300 the view ends at -200, above row 0, so the range is empty at 0.
    EXPECT_EQ(visible_rows(1000, layout, {.scroll_y = -300, .height = 140}), (RowRange{0, 0}));
    // Scrolled past the 4 rows, the empty range sits at the end.
    EXPECT_EQ(visible_rows(4, layout, {.scroll_y = 500, .height = 140}), (RowRange{4, 4}));
    viewport.scroll_y = 40;
    // Scroll 40 shows exactly rows 2 to 6; 140/20 = 7 leaves no partial row.
    EXPECT_EQ(visible_rows(1000, layout, viewport), (RowRange{2, 7}));
    // row_top is header + row * height - scroll, so 40 + 40 - 40 = 40.
    EXPECT_DOUBLE_EQ(row_top(2, layout, viewport), 40);
    // The full height of the rows, without the header: 1000 × 20.
    EXPECT_DOUBLE_EQ(rows_height(1000, layout), 20000);

    // Showing a row moves the least that shows it whole.
    EXPECT_DOUBLE_EQ(scroll_y_showing(3, layout, viewport), 40);   // already in view
    // Row 1 covers 20..40, above a view that starts at 40, so the scroll becomes its top, 20.
    EXPECT_DOUBLE_EQ(scroll_y_showing(1, layout, viewport), 20);   // above: at the top
    // Row 9 ends at 200, and the view is 100 px tall, so the scroll becomes 200 - 100.
    EXPECT_DOUBLE_EQ(scroll_y_showing(9, layout, viewport), 100);  // below: at the bottom

    const TimelineScale scale(TimelineZoom::Days, at("2024-01-01 00:00"), 40);
    viewport.scroll_x = 80;
    // The bars get 800 - 200 = 600 px, which at 40 px a day is 15 days, starting from 80/40 = 2
    // days: Jan 3 to Jan 18.
    EXPECT_EQ(visible_time(scale, layout, viewport), (TimeRange{at("2024-01-03 00:00"), at("2024-01-18 00:00")}));
    // Today's line, inside the view and outside it.
    EXPECT_DOUBLE_EQ(x_at(scale, layout, viewport, at("2024-01-05 12:00")), 200 + 180 - 80);
    // Jan 5 12:00 is 4.5 days, or 180 px, placed after the 200 px labels and moved back by the 80
    // px scroll, giving 300. A date before the origin lands left of the labels' edge.
    EXPECT_LT(x_at(scale, layout, viewport, at("2023-12-25 00:00")), layout.label_width);
}

TEST(TimelineLayout, RowGeometryOfBars) {
    const TimelineLayout layout{.label_width = 200, .header_height = 40, .row_height = 20};
    const TimelineViewport viewport{.scroll_x = 0, .scroll_y = 0, .width = 1000, .height = 500};
    // 10 px a day from Mar 1, so a date's x is 200 plus ten times its day offset.
    const TimelineScale scale(TimelineZoom::Days, at("2024-03-01 00:00"), 10);
    Activity item(ItemFields{.title = "A", .status = 1, .desired_start_date = "2024-03-02 00:00",
                             .actual_start_date = "2024-03-04 00:00", .desired_end_date = "2024-03-12 00:00"});
    // Now, Mar 20, is after the planned end and the item is in progress, so it is overdue and its
    // actual bar runs to now.
    const TimelineBars bars = bars_of(item, at("2024-03-20 00:00"));
    const RowGeometry g = row_geometry(bars, 2, scale, layout, viewport);
    // Row 2 starts at 40 + 2 × 20.
    EXPECT_DOUBLE_EQ(g.row.y, 80);
    EXPECT_DOUBLE_EQ(g.label.width, 200);
    ASSERT_TRUE(g.planned && g.actual && g.overdue_end);
    // Mar 2 is one day in, so 200 + 10. The ten planned days make 100 px.
    EXPECT_DOUBLE_EQ(g.planned->x, 210);
    EXPECT_DOUBLE_EQ(g.planned->width, 100);
    // The actual start, Mar 4, is at 230. Running to Mar 20, 19 days in, ends it at 390.
    EXPECT_DOUBLE_EQ(g.actual->x, 230);
    EXPECT_DOUBLE_EQ(g.actual->right(), 390);  // until now
    // The filled bar sits inside the outlined one's band.
    EXPECT_GT(g.actual->y, g.planned->y);
    // The actual bar is both lower-topped and higher-bottomed than the planned one.
    EXPECT_LT(g.actual->bottom(), g.planned->bottom());
    // The overdue colour takes the planned bar's end.
    EXPECT_DOUBLE_EQ(g.overdue_end->right(), g.planned->right());
    // The overdue part is only the tail of the planned bar.
    EXPECT_LT(g.overdue_end->width, g.planned->width);

    // A one-minute plan still shows.
    Activity brief(ItemFields{.title = "B", .desired_start_date = "2024-03-02 00:00", .desired_end_date = "2024-03-02 00:00"});
    // A zero-length span would be 0 px wide, so it gets MIN_BAR_WIDTH instead.
    EXPECT_DOUBLE_EQ(row_geometry(bars_of(brief, 0), 0, scale, layout, viewport).planned->width, RowGeometry::MIN_BAR_WIDTH);
}

TEST_F(TimelineRowsTest, HitTesting) {
    // Two rows: P1 planned from Mar 2 to Mar 12; P2 under way since Mar 5, due Mar 20.
    BaseItem& p1 = item("P1");
    // The dates are set on the items directly, not through commands, before any rows are built.
    p1.desired_start_date = "2024-03-02 00:00";
    p1.desired_end_date = "2024-03-12 00:00";
    BaseItem& p2 = item("P2");
    p2.status = STATUS_IN_PROGRESS;
    p2.desired_end_date = "2024-03-20 00:00";
    // P2 has no planned start, so its planned end stands alone as a marker.
    p2.actual_start_date = "2024-03-05 00:00";
    // Closing P1 leaves only the two projects as rows.
    closed = {p1.id()};
    TimelineRows rows(session, predicate());
    rows.set_focus(&session.portfolio());
    ASSERT_EQ(rows.size(), 2u);

    const TimelineLayout layout{.label_width = 200, .header_height = 40, .row_height = 20};
    const TimelineViewport viewport{.scroll_x = 0, .scroll_y = 0, .width = 1000, .height = 500};
    // At 10 px a day from Mar 1: Mar 2 is at 210, Mar 5 at 240, Mar 10 at 290 and Mar 20 at 390.
    const TimelineScale scale(TimelineZoom::Days, at("2024-03-01 00:00"), 10);
    const TimelineMinute now = at("2024-03-10 00:00");
    struct Case {
        // A point in widget pixels, with the part and row expected there.
        double x, y;
        TimelinePart part;
        long row;
    };
    // Above y 40 lies the header: the corner over the labels hits nothing and the rest is the
    // scale. Row 0 spans y 40..60 and row 1 y 60..80. A point off every bar still hits its row. x
    // 1000 equals the width, so it lies outside.
    const Case cases[] = {
        {50, 10, TimelinePart::None, -1},      // the corner above the labels
        {300, 10, TimelinePart::Scale, -1},
        {50, 45, TimelinePart::Label, 0},
        {250, 45, TimelinePart::Planned, 0},   // x 210..310, band y 44..56
        {250, 41, TimelinePart::Row, 0},       // above the bar's band
        {400, 50, TimelinePart::Row, 0},
        {250, 70, TimelinePart::Actual, 1},    // Mar 5 to now (Mar 10): x 240..290
        {390, 70, TimelinePart::Marker, 1},    // the planned end alone, Mar 20: x 390
        {250, 85, TimelinePart::None, -1},     // below the last row
        {1000, 45, TimelinePart::None, -1},    // outside the widget
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Now sets the running end of P2's actual bar.
        const TimelineHit hit = hit_test(rows, scale, layout, viewport, now, c.x, c.y);
        EXPECT_EQ(hit.part, c.part);
        EXPECT_EQ(hit.row, c.row);
        if (hit.part == TimelinePart::Marker) {
            // The only marker case is P2's lone planned end.
            EXPECT_EQ(hit.marker, MarkerKind::PlannedEnd);
        }
        // Only points in the bar area carry a minute, found by taking away the labels' width
        // (scroll is zero here).
        if (c.x >= 200 && c.x < 1000) {
            ASSERT_TRUE(hit.minute.has_value());
            EXPECT_EQ(*hit.minute, scale.minute_at(c.x - 200));
        }
    }
    // Scrolled: the same point lands on the next row, later in time.
    const TimelineViewport scrolled{.scroll_x = 30, .scroll_y = 20, .width = 1000, .height = 500};
    // y 50 plus 20 px of scroll is 70, inside row 1. x 220 - 200 + 30 is 50 px, or 5 days, which
    // gives Mar 6, inside P2's actual bar.
    const TimelineHit hit = hit_test(rows, scale, layout, scrolled, now, 220, 50);
    EXPECT_EQ(hit.row, 1);
    EXPECT_EQ(hit.part, TimelinePart::Actual);
    EXPECT_EQ(*hit.minute, at("2024-03-06 00:00"));
}

// ---- pages --------------------------------------------------------------------------------

TEST(TimelinePages, SplitByTimeAcrossAndRowsDown) {
    const TimelineLayout layout{.label_width = 100, .header_height = 40, .row_height = 20};
    const TimelineMinute start = at("2024-01-01 00:00");
    struct Case {
        // Label printed for a failing case.
        const char* name;
        // Page size in pixels, labels and header included.
        double width, height;
        // Number of rows to print.
        std::size_t rows;
        // Length of the time span in days.
        TimelineMinute days;
        // Pixels per day.
        double ppd;
        // Expected number of page columns across the time and of row bands down.
        std::size_t columns, bands;
    };
    const Case cases[] = {
        // 400 px of bars at 10 px a day: 40 days a page; 400 px under the scale: 20 rows.
        {"three by three", 500, 440, 45, 100, 10, 3, 3},
        {"one page", 500, 440, 20, 40, 10, 1, 1},
        {"a row more", 500, 440, 21, 40, 10, 1, 2},
        {"no rows: the scale alone", 500, 440, 0, 100, 10, 3, 1},
        {"part of a row left over", 500, 450, 40, 40, 10, 1, 2},
        {"less than a day a page", 500, 440, 1, 1, 1440, 4, 1},  // 400 minutes a page
    };
    // Each case pages a span of days with the given rows and checks every page's contents, size
    // and viewport.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeRange span{start, start + c.days * MINUTES_PER_DAY};
        // Time is cut into columns across and rows into bands down.
        const std::vector<TimelinePage> pages = paginate(c.width, c.height, c.rows, span, c.ppd, layout);
        // Each band gets one page for every column.
        ASSERT_EQ(pages.size(), c.columns * c.bands);
        std::size_t rows_seen = 0;
        TimelineMinute covered = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const TimelinePage& page = pages[i];
            // Pages run column by column within a band, then band by band, so the column changes
            // fastest.
            EXPECT_EQ(page.column, static_cast<int>(i % c.columns));
            EXPECT_EQ(page.band, static_cast<int>(i / c.columns));
            // Rows are counted once per band, in column 0, and time once per column, in band 0.
            // The sums must equal the totals, so the pages neither skip nor repeat.
            if (page.column == 0) rows_seen += page.rows.size();
            if (page.band == 0) covered += page.time.length();
            // The page's bars fit beside its labels, its rows under its scale.
            EXPECT_LE(page.time.length() * c.ppd / MINUTES_PER_DAY, c.width - layout.label_width + 1e-9);
            EXPECT_LE(layout.header_height + static_cast<double>(page.rows.size()) * layout.row_height, c.height);
            // Laid out like the screen: the first row under the scale, the time from the labels.
            const TimelineScale scale(TimelineZoom::Days, span.from, c.ppd);
            if (!page.rows.empty()) {
                // A page's viewport is scrolled so its first row sits right under the header.
                EXPECT_DOUBLE_EQ(row_top(page.rows.first, layout, page.viewport), layout.header_height);
            }
            // The viewport's x scroll puts the page's first minute at the labels' edge.
            EXPECT_NEAR(x_at(scale, layout, page.viewport, page.time.from), layout.label_width, 1e-6);
        }
        EXPECT_EQ(rows_seen, c.rows);
        EXPECT_EQ(covered, span.length());
    }
}

TEST(TimelinePages, APageTooSmallGivesNone) {
    const TimelineLayout layout{.label_width = 100, .header_height = 40, .row_height = 20};
    const TimeRange span{0, 10 * MINUTES_PER_DAY};
    // A 100 px width is all labels, leaving no room for bars, so no pages are made.
    EXPECT_TRUE(paginate(100, 440, 5, span, 10, layout).empty());   // no room beside the labels
    // 59 px is one less than the header plus one row, so no pages are made.
    EXPECT_TRUE(paginate(500, 59, 5, span, 10, layout).empty());    // no room for a row
    // At 60 px each page holds one row. The 10 days at 10 px a day fit one column, so 5 rows make
    // 5 pages.
    EXPECT_EQ(paginate(500, 60, 5, span, 10, layout).size(), 5u);   // one row a page
}

}  // namespace
}  // namespace tallyloom
