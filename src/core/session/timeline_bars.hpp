#pragma once
// What one row of the timeline draws, from the item's four dates: the planned span as an
// outlined bar, the actual span as a filled bar, markers where only one end is known.
// Colours and texts are the view's; this says which state, grey or overdue they show.
#include <array>
#include <optional>

#include "models.hpp"
#include "timeline_scale.hpp"

namespace tallyloom {

// The four states the user tells apart; the filled bar takes the colour of its state.
enum class TimelineState { ToDo, InProgress, Done, Cancelled };
TimelineState timeline_state(const BaseItem& item);

// A stretch between two known dates, never backwards (start <= end).
struct TimelineSpan {
    TimelineMinute start = 0;
    TimelineMinute end = 0;
    friend bool operator==(const TimelineSpan&, const TimelineSpan&) = default;
};

// A date without its other end, or one end of a pair that runs backwards.
enum class MarkerKind { PlannedStart, PlannedEnd, ActualStart, ActualEnd };
struct TimelineMarker {
    TimelineMinute at = 0;
    MarkerKind kind = MarkerKind::PlannedStart;
    friend bool operator==(const TimelineMarker&, const TimelineMarker&) = default;
};

struct TimelineBars {
    // Desired start to desired end: the outlined bar.
    std::optional<TimelineSpan> planned;
    // Actual start to actual end, or to now while the item is in progress: the filled bar.
    std::optional<TimelineSpan> actual;
    // The filled bar ends at now because the work goes on.
    bool actual_until_now = false;
    // At most one per date; kept in place so that a paint allocates nothing.
    std::array<TimelineMarker, 4> markers{};
    int marker_count = 0;
    TimelineState state = TimelineState::ToDo;
    // Cancelled: the row is drawn in grey.
    bool greyed = false;
    // The desired end has passed and the item is not Done: the planned bar's end (or
    // the planned end's marker) takes the overdue colour.
    bool overdue = false;
    // No date at all: the row shows its title and a quiet "no dates" (key timeline_no_dates).
    bool no_dates = false;

    const TimelineMarker* begin_markers() const { return markers.data(); }
    const TimelineMarker* end_markers() const { return markers.data() + marker_count; }
    // The time that the bars and markers cover; nullopt without dates.
    std::optional<TimeRange> extent() const;
};

// The bars of an item at `now`. A pair of dates that runs backwards (which the commands
// refuse, but a file edited by hand may hold) is shown as its two markers, never as a
// bar drawn backwards; an actual start after now on an item in progress is a marker too.
TimelineBars bars_of(const BaseItem& item, TimelineMinute now);

// The time that an item's dates cover (desired and actual); nullopt without dates. What
// the rows gather to size the scroll range.
std::optional<TimeRange> dates_extent(const BaseItem& item);

// Widens `range` to cover `more` as well; nothing (nullopt) widens nothing.
void widen(std::optional<TimeRange>& range, const std::optional<TimeRange>& more);

}  // namespace tallyloom
