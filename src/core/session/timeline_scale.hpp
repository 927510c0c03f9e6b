#pragma once
// Time on the timeline: the minutes that dates become, the zoom levels, the mapping
// between time and x, and the ticks of the date scale. The names of months and weekdays
// are the view's (its locale); this gives it the days they stand for.
#include <cstdint>
#include <optional>
#include <vector>

#include "dates.hpp"

namespace tallyloom {

// Minutes since 1970-01-01 00:00 of the local calendar. Items write local wall-clock
// times without a zone, so every day has 1440 minutes here and daylight saving never
// makes a bar jump.
using TimelineMinute = std::int64_t;
inline constexpr TimelineMinute MINUTES_PER_DAY = 1440;

TimelineMinute timeline_minute(const MinuteStamp& stamp);
TimelineMinute timeline_minute(int year, int month, int day, int hour = 0, int minute = 0);
// A date text as a minute; nullopt for null, an empty text or one that does not read.
std::optional<TimelineMinute> timeline_minute(const DateText& text);
// The local time now (clock.hpp), cut to the minute.
TimelineMinute timeline_now();

// A day of the calendar, with its weekday 1 (Monday) to 7 (Sunday).
struct CivilDay {
    int year = 1970;
    int month = 1;
    int day = 1;
    int weekday = 4;
    friend bool operator==(const CivilDay&, const CivilDay&) = default;
};
// The day that holds `minute`.
CivilDay civil_day_of(TimelineMinute minute);

// A stretch of time from `from` up to, not including, `to`.
struct TimeRange {
    TimelineMinute from = 0;
    TimelineMinute to = 0;
    bool empty() const { return to <= from; }
    bool contains(TimelineMinute m) const { return from <= m && m < to; }
    TimelineMinute length() const { return empty() ? 0 : to - from; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};
// The smallest range holding both (an empty range counts as nothing).
TimeRange united(const TimeRange& a, const TimeRange& b);

enum class TimelineZoom { Days, Weeks, Months, Quarters };
// `steps` levels out (positive, towards Quarters) or in (negative), held at the ends.
TimelineZoom zoom_step(TimelineZoom zoom, int steps);
// A width per day that gives each level's unit room for its label: a weekday and day
// number at Days, a date at Weeks, a month name at Months, "Q1 2025" at Quarters. The
// view may scale these with its font.
double default_pixels_per_day(TimelineZoom zoom);

// What starts at a tick; also the units of the calendar, smallest first.
enum class TickKind { Day, WeekStart, MonthStart, QuarterStart, YearStart };
// The unit a zoom level steps by: Day, WeekStart, MonthStart or QuarterStart.
TickKind zoom_unit(TimelineZoom zoom);
// The first minute of the day, week, month, quarter or year that holds `minute`. Weeks
// start on `first_weekday`, 1 (Monday) to 7 (Sunday), as the view's locale says.
TimelineMinute unit_start(TimelineMinute minute, TickKind unit, int first_weekday = 1);
// The first minute of the next such unit.
TimelineMinute next_unit_start(TimelineMinute minute, TickKind unit, int first_weekday = 1);

// Time against x at one zoom level: x is 0 at `origin` and grows by pixels_per_day
// a day. The view adds its own offset (the row labels' width, the scroll position).
class TimelineScale {
public:
    TimelineScale(TimelineZoom zoom, TimelineMinute origin, double pixels_per_day);
    TimelineScale(TimelineZoom zoom, TimelineMinute origin)
        : TimelineScale(zoom, origin, default_pixels_per_day(zoom)) {}

    TimelineZoom zoom() const { return zoom_; }
    TimelineMinute origin() const { return origin_; }
    double pixels_per_day() const { return pixels_per_day_; }

    double x_of(TimelineMinute minute) const;
    // The minute under x (the one that starts at or before it).
    TimelineMinute minute_at(double x) const;
    double width_of(const TimeRange& range) const;

private:
    TimelineZoom zoom_;
    TimelineMinute origin_;
    double pixels_per_day_;
};

struct TimelineTick {
    TimelineMinute at = 0;
    double x = 0;                  // scale.x_of(at)
    TickKind kind = TickKind::Day;  // the largest unit that starts here
    CivilDay day;                  // what the view labels (weekday tells a week start too)
};
// Every start of the zoom's unit and of each larger unit within `range`, left to right:
// every day at Days; week and month starts at Weeks; month starts at Months; quarter
// starts at Quarters. Their number follows the range, never the plan.
std::vector<TimelineTick> scale_ticks(const TimelineScale& scale, const TimeRange& range,
                                      int first_weekday = 1);

// The time a bar area `width` wide shows, scrolled `scroll_x` from the scale's origin.
TimeRange visible_time(const TimelineScale& scale, double scroll_x, double width);
// The scroll offset that puts `minute` at `x` of the bar area: zooming about the pointer
// keeps the time under it, zooming by keys the time in the middle.
double scroll_keeping(const TimelineScale& scale, TimelineMinute minute, double x);

// The time the view scrolls over: the rows' dates (if any) and now, widened to whole
// units of the zoom with one unit to spare at each end. Its start is the scale's origin.
TimeRange timeline_span(const std::optional<TimeRange>& dates, TimelineMinute now, TimelineZoom zoom,
                        int first_weekday = 1);

}  // namespace tallyloom
