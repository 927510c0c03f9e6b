#pragma once
// Where the timeline's parts stand on the screen or a page: the row labels down the
// left, the date scale along the top, one band per row with its bars. The painter and
// the pointer ask the same functions, so what is hit is what was drawn.
//
// Coordinates are those of the whole timeline widget (or page): the label column takes
// x from 0 to label_width, the scale y from 0 to header_height, and the bars the rest,
// scrolled by the viewport's offsets. Sizes are the view's (its font, its zoom).
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "timeline_bars.hpp"
#include "timeline_scale.hpp"

namespace tallyloom {

class TimelineRows;

struct TimelineLayout {
    double label_width = 240;   // the row labels beside the bars
    double header_height = 40;  // the date scale above them
    double row_height = 24;
};

// What is in view: the scroll offsets of the bar area (x from the scale's origin, y from
// the first row's top) and the size of the whole widget.
struct TimelineViewport {
    double scroll_x = 0;
    double scroll_y = 0;
    double width = 0;
    double height = 0;
};

struct TimelineRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool contains(double px, double py) const { return px >= x && px < right() && py >= y && py < bottom(); }
};

// Rows from `first` up to, not including, `last`.
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t size() const { return last > first ? last - first : 0; }
    bool empty() const { return last <= first; }
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The rows that the viewport shows, wholly or in part. Constant time.
RowRange visible_rows(std::size_t row_count, const TimelineLayout& layout, const TimelineViewport& viewport);
// The time that the viewport's bar area shows.
TimeRange visible_time(const TimelineScale& scale, const TimelineLayout& layout, const TimelineViewport& viewport);
// Height of all rows, for the vertical scroll range.
double rows_height(std::size_t row_count, const TimelineLayout& layout);
// The vertical scroll offset that shows `row` whole, moving as little as it can: what
// the view sets after a selection, a command, undo or redo.
double scroll_y_showing(std::size_t row, const TimelineLayout& layout, const TimelineViewport& viewport);
// The widget x of a minute (the today line: x_at(..., timeline_now())).
double x_at(const TimelineScale& scale, const TimelineLayout& layout, const TimelineViewport& viewport,
            TimelineMinute minute);
// The widget y of a row's top.
double row_top(std::size_t row, const TimelineLayout& layout, const TimelineViewport& viewport);

// Where one row's parts stand. Bars keep at least MIN_BAR_WIDTH, so that a span of one
// minute still shows; markers are squares centred on their date, for a diamond.
struct RowGeometry {
    static constexpr double MIN_BAR_WIDTH = 2.0;

    TimelineRect row;    // the row's band across the bar area
    TimelineRect label;  // its cell in the label column
    std::optional<TimelineRect> planned;  // outlined
    std::optional<TimelineRect> actual;   // filled, inside the planned band
    // The planned bar's end drawn in the overdue colour.
    std::optional<TimelineRect> overdue_end;
    std::array<TimelineRect, 4> markers{};  // one per bars.markers, same order
    int marker_count = 0;
};
RowGeometry row_geometry(const TimelineBars& bars, std::size_t row, const TimelineScale& scale,
                         const TimelineLayout& layout, const TimelineViewport& viewport);

enum class TimelinePart {
    None,     // outside every row
    Scale,    // the date scale
    Label,    // a row's label
    Row,      // a row's band, on no bar
    Planned,  // the outlined bar
    Actual,   // the filled bar
    Marker,
};
struct TimelineHit {
    TimelinePart part = TimelinePart::None;
    long row = -1;  // for Label, Row, Planned, Actual and Marker
    MarkerKind marker = MarkerKind::PlannedStart;  // for Marker
    // The time under the point, in the bar area and the scale.
    std::optional<TimelineMinute> minute;
};
// The part of a row's geometry at a point: markers over the filled bar over the
// outlined one, as they are drawn.
TimelinePart part_at(const RowGeometry& geometry, const TimelineBars& bars, double x, double y,
                     MarkerKind* marker = nullptr);
// What is at widget point (x, y).
TimelineHit hit_test(const TimelineRows& rows, const TimelineScale& scale, const TimelineLayout& layout,
                     const TimelineViewport& viewport, TimelineMinute now, double x, double y);

// ---- pages of an export --------------------------------------------------------------------

// One page: a stretch of time across and a band of rows down, each page with its own
// label column and scale. Its viewport, with the scale whose origin is the span's start,
// lays it out like the screen.
struct TimelinePage {
    int column = 0;  // place across, from the left
    int band = 0;    // place down, from the top
    RowRange rows;
    TimeRange time;
    TimelineViewport viewport;
};
// The pages, left to right and then top to bottom, that show `row_count` rows over
// `span` on pages of `page_width` x `page_height` pixels at `pixels_per_day`. A page holds
// whole days when it has room for one, and whole rows. Empty when a page cannot hold the
// label column with one more pixel, or the scale with one row.
std::vector<TimelinePage> paginate(double page_width, double page_height, std::size_t row_count,
                                   const TimeRange& span, double pixels_per_day, const TimelineLayout& layout);

}  // namespace tallyloom
