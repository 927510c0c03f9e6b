/*
 * Turns an item's status and its four date texts into what one timeline row draws. bars_of
 * converts each date with timeline_minute and places each pair through place_pair, as a span when
 * both ends are in order and as markers otherwise. Before the actual pair is placed, an item in
 * progress has its open actual end set to now. extent and dates_extent fold minutes into a
 * TimeRange through widen. Markers go into a fixed array with a count.
 */
#include "timeline_bars.hpp"

#include <algorithm>

#include "hierarchy.hpp"

namespace tallyloom {
namespace {

// No bounds check is made. place_pair adds at most two markers, and bars_of calls it twice, so
// marker_count stays at most 4.
void add_marker(TimelineBars& bars, TimelineMinute at, MarkerKind kind) {
    bars.markers[static_cast<std::size_t>(bars.marker_count++)] = TimelineMarker{at, kind};
}

// A span when both ends are known and in order, markers for whatever else is known.
void place_pair(TimelineBars& bars, std::optional<TimelineSpan>& span, std::optional<TimelineMinute> start,
                std::optional<TimelineMinute> end, MarkerKind start_kind, MarkerKind end_kind) {
    // Equal ends give a zero-length span. Ends running backwards, such as start 500 and end 300,
    // give two markers instead of a bar.
    if (start && end && *start <= *end) {
        span = TimelineSpan{*start, *end};
        return;
    }
    if (start) add_marker(bars, *start, start_kind);
    if (end) add_marker(bars, *end, end_kind);
}

// A single minute covers [at, at+1), so a lone date still gives a non-empty range. The argument
// type selects the two-range overload.
void widen(std::optional<TimeRange>& range, TimelineMinute at) {
    tallyloom::widen(range, std::optional<TimeRange>(TimeRange{at, at + 1}));
}

}  // namespace

// When both ranges exist they are united; a missing `more` leaves `range` unchanged.
void widen(std::optional<TimeRange>& range, const std::optional<TimeRange>& more) {
    if (more) range = range ? united(*range, *more) : *more;
}

TimelineState timeline_state(const BaseItem& item) {
    switch (item.status) {
        case STATUS_IN_PROGRESS: return TimelineState::InProgress;
        case STATUS_DONE: return item.cancelled ? TimelineState::Cancelled : TimelineState::Done;
        default: return TimelineState::ToDo;
    }
}

TimelineBars bars_of(const BaseItem& item, TimelineMinute now) {
    TimelineBars bars;
    bars.state = timeline_state(item);
    bars.greyed = bars.state == TimelineState::Cancelled;

    const std::optional<TimelineMinute> desired_start = timeline_minute(item.desired_start_date);
    const std::optional<TimelineMinute> desired_end = timeline_minute(item.desired_end_date);
    const std::optional<TimelineMinute> actual_start = timeline_minute(item.actual_start_date);
    std::optional<TimelineMinute> actual_end = timeline_minute(item.actual_end_date);

    place_pair(bars, bars.planned, desired_start, desired_end, MarkerKind::PlannedStart, MarkerKind::PlannedEnd);

    // Work in progress without an end runs until now, once it has begun.
    if (item.status == STATUS_IN_PROGRESS && actual_start && !actual_end && *actual_start <= now) {
        actual_end = now;
        bars.actual_until_now = true;
    }
    place_pair(bars, bars.actual, actual_start, actual_end, MarkerKind::ActualStart, MarkerKind::ActualEnd);

    // The desired end is enough even without a planned span. Done items, cancelled ones included,
    // are never overdue.
    bars.overdue = desired_end && *desired_end < now && item.status != STATUS_DONE;
    bars.no_dates = !desired_start && !desired_end && !actual_start && !actual_end;
    return bars;
}

// Spans contribute both ends and markers their single minute, each widened by one minute.
std::optional<TimeRange> TimelineBars::extent() const {
    std::optional<TimeRange> range;
    for (const std::optional<TimelineSpan>& span : {planned, actual}) {
        if (!span) continue;
        widen(range, span->start);
        widen(range, span->end);
    }
    for (const TimelineMarker* m = begin_markers(); m != end_markers(); ++m) widen(range, m->at);
    return range;
}

// Reads the texts directly rather than bars_of, so an in-progress bar running to now does not
// enlarge it.
std::optional<TimeRange> dates_extent(const BaseItem& item) {
    std::optional<TimeRange> range;
    for (const DateText* text :
         {&item.desired_start_date, &item.desired_end_date, &item.actual_start_date, &item.actual_end_date}) {
        if (const std::optional<TimelineMinute> at = timeline_minute(*text)) widen(range, *at);
    }
    return range;
}

}  // namespace tallyloom
