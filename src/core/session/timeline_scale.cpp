/*
 * Turns written dates into minutes counted from 1970-01-01 and back into calendar days, and places
 * those minutes on the timeline's pixel axis. Every conversion goes through a day index clamped to
 * years 1 to 9999, so unit starts, ticks and civil days stay inside the calendar. TimelineScale
 * holds an origin minute and a pixels-per-day width; x_of and minute_at invert each other up to
 * flooring. scale_ticks steps from each unit start to the nearest next one across the zoom's unit
 * and every larger one, and timeline_span pads the covered time by one whole unit on each side.
 */
#include "timeline_scale.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "clock.hpp"

namespace tallyloom {
namespace {

namespace chr = std::chrono;

// The calendar the dates can name: years 1 to 9999. Minutes outside it (an x far off
// the plan) are held at its ends, so no conversion overflows.
constexpr std::int64_t FIRST_DAY = -719162;  // 0001-01-01
constexpr std::int64_t LAST_DAY = 2932896;   // 9999-12-31

// Rounds toward negative infinity, where / truncates: floor_div(-1, MINUTES_PER_DAY) gives q = 0
// with a nonzero remainder and mixed signs, so -1, putting the minute before day 0's midnight on
// day -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Callers pass this on to chrono, which this clamp keeps within years 1 to 9999.
std::int64_t day_index(TimelineMinute minute) {
    return std::clamp(floor_div(minute, MINUTES_PER_DAY), FIRST_DAY, LAST_DAY);
}

// chrono's sys_days counts from 1970-01-01, so that day gives 0 and the day before it gives -1.
std::int64_t days_from_civil(int y, int m, int d) {
    const chr::sys_days day{chr::year{y} / chr::month{static_cast<unsigned>(m)} / chr::day{static_cast<unsigned>(d)}};
    return day.time_since_epoch().count();
}

// "YYYY-MM-DD HH:MM" exactly, a day that exists and a time of day; nullopt for anything
// else, which the full parser then judges.
std::optional<MinuteStamp> read_plain_stamp(const std::string& s) {
    // The layout is checked first; digits are checked by two(), which gives -1 for any pair that
    // is not two digits.
    if (s.size() != 16 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':') return std::nullopt;
    auto two = [&](std::size_t i) {
        const int hi = s[i] - '0', lo = s[i + 1] - '0';
        return hi >= 0 && hi <= 9 && lo >= 0 && lo <= 9 ? hi * 10 + lo : -1;
    };
    // The first four characters are read as two pairs, so the year is century * 100 + year.
    const int century = two(0), year = two(2), month = two(5), day = two(8), hour = two(11), minute = two(14);
    if (century < 0 || year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59) {
        return std::nullopt;
    }
    const MinuteStamp stamp{century * 100 + year, month, day, hour, minute};
    // A year written as 0000 is refused, since the calendar begins at year 1.
    if (stamp.year < 1) return std::nullopt;
    const chr::year_month_day ymd{chr::year{stamp.year} / chr::month{static_cast<unsigned>(month)} /
                                  chr::day{static_cast<unsigned>(day)}};
    // ok() refuses a day past its month's end, such as the 30th of February or the 29th in a
    // common year.
    if (!ymd.ok()) return std::nullopt;
    return stamp;
}

chr::year_month_day ymd_of(std::int64_t day) {
    return chr::year_month_day{chr::sys_days{chr::days{static_cast<chr::days::rep>(day)}}};
}

// 1 (Monday) to 7 (Sunday); day 0, 1970-01-01, was a Thursday.
int weekday_of(std::int64_t day) { return static_cast<int>(((day + 3) % 7 + 7) % 7) + 1; }

// First day of the block of months_per_unit months that holds `day`, moved on by add_units blocks:
// with 3 months per unit, zero-based month 7 floors to 6 and, with one unit added, becomes 9.
std::int64_t month_start_day(std::int64_t day, int months_per_unit, int add_units) {
    const chr::year_month_day ymd = ymd_of(day);
    int y = static_cast<int>(ymd.year());
    int m0 = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    m0 = m0 / months_per_unit * months_per_unit + add_units * months_per_unit;
    // Carries whole years out of the month index: a yearly unit with one added turns index 0 into
    // 12, so one year on and month 0.
    y += m0 / 12;
    m0 %= 12;
    // One day past LAST_DAY is the exclusive end that scale_ticks clips to.
    if (y > 9999) return LAST_DAY + 1;
    return days_from_civil(y, m0 + 1, 1);
}

}  // namespace

TimelineMinute timeline_minute(const MinuteStamp& s) { return timeline_minute(s.year, s.month, s.day, s.hour, s.minute); }

// Hour and minute are not range-checked here; read_plain_stamp checks them for the plain form.
TimelineMinute timeline_minute(int year, int month, int day, int hour, int minute) {
    return days_from_civil(year, month, day) * MINUTES_PER_DAY + hour * 60 + minute;
}

std::optional<TimelineMinute> timeline_minute(const DateText& text) {
    // No text, or empty text, has no minute.
    if (!text || text->empty()) return std::nullopt;
    // Almost every date is written as the program writes it, which reads without the
    // tolerant parser's detours; a new focus reads every date under it.
    if (const std::optional<MinuteStamp> plain = read_plain_stamp(*text)) return timeline_minute(*plain);
    // Anything the plain reader refused, including a valid date in another layout, gets its chance
    // here.
    const std::optional<MinuteStamp> stamp = parse_minute_timestamp(*text);
    if (!stamp) return std::nullopt;
    return timeline_minute(*stamp);
}

TimelineMinute timeline_now() {
    // std::tm counts years from 1900 and months from 0.
    const std::tm tm = local_time_now();
    return timeline_minute(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// A minute far off the calendar gets its first or last day.
CivilDay civil_day_of(TimelineMinute minute) {
    const std::int64_t day = day_index(minute);
    const chr::year_month_day ymd = ymd_of(day);
    return CivilDay{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())), weekday_of(day)};
}

TimeRange united(const TimeRange& a, const TimeRange& b) {
    // An empty range bounds nothing, so it leaves the other unchanged instead of stretching it to
    // its own ends.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return TimeRange{std::min(a.from, b.from), std::max(a.to, b.to)};
}

TimelineZoom zoom_step(TimelineZoom zoom, int steps) {
    // Stepping past either end stays at the first or last zoom.
    const int level = std::clamp(static_cast<int>(zoom) + steps, 0, static_cast<int>(TimelineZoom::Quarters));
    return static_cast<TimelineZoom>(level);
}

double default_pixels_per_day(TimelineZoom zoom) {
    switch (zoom) {
        case TimelineZoom::Days: return 40.0;
        case TimelineZoom::Weeks: return 12.0;
        case TimelineZoom::Months: return 4.0;
        case TimelineZoom::Quarters: return 1.5;
    }
    return 4.0;
}

TickKind zoom_unit(TimelineZoom zoom) {
    switch (zoom) {
        case TimelineZoom::Days: return TickKind::Day;
        case TimelineZoom::Weeks: return TickKind::WeekStart;
        case TimelineZoom::Months: return TickKind::MonthStart;
        case TimelineZoom::Quarters: return TickKind::QuarterStart;
    }
    return TickKind::Day;
}

TimelineMinute unit_start(TimelineMinute minute, TickKind unit, int first_weekday) {
    const std::int64_t day = day_index(minute);
    switch (unit) {
        case TickKind::Day: return day * MINUTES_PER_DAY;
        case TickKind::WeekStart: {
            // Days back to the latest first_weekday: a Wednesday (3) with weeks starting Monday
            // (1) goes back 2; the added 7 keeps the remainder non-negative when the weekday is
            // before the first one.
            const int back = ((weekday_of(day) - std::clamp(first_weekday, 1, 7)) % 7 + 7) % 7;
            return std::max(day - back, FIRST_DAY) * MINUTES_PER_DAY;
        }
        case TickKind::MonthStart: return month_start_day(day, 1, 0) * MINUTES_PER_DAY;
        case TickKind::QuarterStart: return month_start_day(day, 3, 0) * MINUTES_PER_DAY;
        case TickKind::YearStart: return month_start_day(day, 12, 0) * MINUTES_PER_DAY;
    }
    return day * MINUTES_PER_DAY;
}

TimelineMinute next_unit_start(TimelineMinute minute, TickKind unit, int first_weekday) {
    // Counting from the unit's start makes the result one whole unit after that start, whatever
    // minute inside the unit was given.
    const std::int64_t day = day_index(unit_start(minute, unit, first_weekday));
    switch (unit) {
        case TickKind::Day: return (day + 1) * MINUTES_PER_DAY;
        case TickKind::WeekStart: return (day + 7) * MINUTES_PER_DAY;
        case TickKind::MonthStart: return month_start_day(day, 1, 1) * MINUTES_PER_DAY;
        case TickKind::QuarterStart: return month_start_day(day, 3, 1) * MINUTES_PER_DAY;
        case TickKind::YearStart: return month_start_day(day, 12, 1) * MINUTES_PER_DAY;
    }
    return (day + 1) * MINUTES_PER_DAY;
}

// ---- the scale ---------------------------------------------------------------------------

TimelineScale::TimelineScale(TimelineZoom zoom, TimelineMinute origin, double pixels_per_day)
    : zoom_(zoom),
      origin_(origin),
      // A width that is not a positive number would map all time to one x.
      pixels_per_day_(std::isfinite(pixels_per_day) && pixels_per_day > 1e-6 ? pixels_per_day
                                                                              : default_pixels_per_day(zoom)) {}

double TimelineScale::x_of(TimelineMinute minute) const {
    // The origin maps to x 0; minutes before it give negative x.
    return static_cast<double>(minute - origin_) * pixels_per_day_ / static_cast<double>(MINUTES_PER_DAY);
}

TimelineMinute TimelineScale::minute_at(double x) const {
    double minutes = x * static_cast<double>(MINUTES_PER_DAY) / pixels_per_day_;
    // Beyond the calendar either way (or not a number): its ends.
    constexpr double LIMIT = 1e13;
    // The clamp keeps the cast to TimelineMinute defined for any x, however far off.
    minutes = std::isnan(minutes) ? 0.0 : std::clamp(minutes, -LIMIT, LIMIT);
    // A hair's allowance, so that the x of a minute maps back to that minute and not to
    // the one before it by a rounding error.
    return origin_ + static_cast<TimelineMinute>(std::floor(minutes + 1e-6));
}

double TimelineScale::width_of(const TimeRange& range) const {
    return static_cast<double>(range.length()) * pixels_per_day_ / static_cast<double>(MINUTES_PER_DAY);
}

std::vector<TimelineTick> scale_ticks(const TimelineScale& scale, const TimeRange& range, int first_weekday) {
    std::vector<TimelineTick> ticks;
    // The range is clipped to the calendar; nothing left after clipping means no ticks.
    const TimelineMinute from = std::max(range.from, FIRST_DAY * MINUTES_PER_DAY);
    const TimelineMinute to = std::min(range.to, (LAST_DAY + 1) * MINUTES_PER_DAY);
    if (to <= from) return ticks;
    // The zoom's unit and every larger one; each tick is the nearest next start of any.
    const int smallest = static_cast<int>(zoom_unit(scale.zoom()));
    const int largest = static_cast<int>(TickKind::YearStart);
    auto first_at_or_after = [&](TimelineMinute m, int unit) {
        const TimelineMinute start = unit_start(m, static_cast<TickKind>(unit), first_weekday);
        return start >= m ? start : next_unit_start(m, static_cast<TickKind>(unit), first_weekday);
    };
    TimelineMinute at = to;
    for (int u = smallest; u <= largest; ++u) at = std::min(at, first_at_or_after(from, u));
    while (at < to) {
        TickKind kind = TickKind::Day;
        // Each tick is named after the largest unit that starts there, Day when none larger does:
        // at Weeks zoom a tick on a month start is a MonthStart.
        for (int u = largest; u > 0; --u) {
            if (unit_start(at, static_cast<TickKind>(u), first_weekday) == at) {
                kind = static_cast<TickKind>(u);
                break;
            }
        }
        ticks.push_back(TimelineTick{at, scale.x_of(at), kind, civil_day_of(at)});
        TimelineMinute next = to;
        // The next tick is the nearest start of any of these units, so at Weeks zoom month starts
        // fall between week starts.
        for (int u = smallest; u <= largest; ++u) {
            next = std::min(next, next_unit_start(at, static_cast<TickKind>(u), first_weekday));
        }
        if (next <= at) break;  // the calendar's end
        at = next;
    }
    return ticks;
}

TimeRange visible_time(const TimelineScale& scale, double scroll_x, double width) {
    const TimelineMinute from = scale.minute_at(scroll_x);
    // The minute that the right edge cuts still shows.
    TimelineMinute to = scale.minute_at(scroll_x + std::max(width, 0.0));
    // The end is exclusive: when flooring left `to` short of the right edge, or the view has no
    // width, one more minute keeps the range from being empty.
    if (scale.x_of(to) < scroll_x + width || to == from) ++to;
    return TimeRange{from, to};
}

// The scroll offset that puts `minute` at x within the view.
double scroll_keeping(const TimelineScale& scale, TimelineMinute minute, double x) { return scale.x_of(minute) - x; }

TimeRange timeline_span(const std::optional<TimeRange>& dates, TimelineMinute now, TimelineZoom zoom,
                        int first_weekday) {
    // Now is always covered, so with no dates the span still shows today.
    TimeRange covered{now, now + 1};
    if (dates) covered = united(*dates, covered);
    const TickKind unit = zoom_unit(zoom);
    // The start of the unit before the one holding covered.from: at Months zoom, a start in
    // mid-month gives the first of the previous month.
    const TimelineMinute from = unit_start(unit_start(covered.from, unit, first_weekday) - 1, unit, first_weekday);
    // Likewise, the end of the unit after the one holding the last covered minute.
    const TimelineMinute to = next_unit_start(next_unit_start(covered.to - 1, unit, first_weekday), unit, first_weekday);
    return TimeRange{from, to};
}

}  // namespace tallyloom
