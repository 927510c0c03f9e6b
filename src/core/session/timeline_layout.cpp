/*
 * Maps rows and minutes to widget or page coordinates. x_at adds the label column and row_top adds
 * the header, each then subtracting its scroll offset. row_geometry places a row's bars with these
 * same functions. hit_test rebuilds the bars and geometry of the single row under the point and
 * asks part_at, so a hit matches what was painted. paginate cuts a time span and a row count into
 * page viewports, which are laid out by the same functions.
 */
#include "timeline_layout.hpp"

#include <algorithm>
#include <cmath>

#include "timeline_rows.hpp"

namespace tallyloom {
namespace {

// Bands of a row, as fractions of its height: the outlined bar, and the filled bar
// inside it, so that both read where they overlap.
constexpr double PLANNED_TOP = 0.2;
constexpr double PLANNED_BOTTOM = 0.8;
constexpr double ACTUAL_TOP = 0.35;
constexpr double ACTUAL_BOTTOM = 0.65;
// Marker squares are 0.6 of the row height and centred vertically in it.
constexpr double MARKER_SIZE = 0.6;
// The overdue end: half a row wide, or the whole bar when it is shorter.
constexpr double OVERDUE_END = 0.5;

// The width comes from the difference of two scale positions, so the scroll offset cancels out. A
// one-minute span is still 2 pixels wide.
TimelineRect bar(const TimelineSpan& span, double top, double height, const TimelineScale& scale,
                 const TimelineLayout& layout, const TimelineViewport& viewport) {
    const double left = x_at(scale, layout, viewport, span.start);
    const double width = std::max(scale.x_of(span.end) - scale.x_of(span.start), RowGeometry::MIN_BAR_WIDTH);
    return TimelineRect{left, top, width, height};
}

// Only whole rows count, and a non-positive height holds none. Callers check row_height > 0 first.
std::size_t rows_in(double height, double row_height) {
    return height <= 0 ? 0 : static_cast<std::size_t>(std::floor(height / row_height));
}

}  // namespace

// Example: a widget height of 340, header 40, row height 24 and scroll_y 30 give an area of 300.
// first is floor(30/24) = 1. The bottom is 330, so last is ceil(13.75) = 14, which includes the
// partly shown row 13. Taking the larger of first and last keeps the range from running backwards
// when scrolled past the end.
RowRange visible_rows(std::size_t row_count, const TimelineLayout& layout, const TimelineViewport& viewport) {
    const double area = viewport.height - layout.header_height;
    if (row_count == 0 || area <= 0 || layout.row_height <= 0) return {};
    // Scrolled past either end (an elastic overscroll): what is left in view.
    const double top = std::max(viewport.scroll_y, 0.0);
    const double bottom = std::max(viewport.scroll_y + area, 0.0);
    const double count = static_cast<double>(row_count);
    const auto first = static_cast<std::size_t>(std::min(std::floor(top / layout.row_height), count));
    // A row whose top is at the bottom edge is not in view.
    const auto last = static_cast<std::size_t>(std::min(std::ceil(bottom / layout.row_height), count));
    return RowRange{first, std::max(first, last)};
}

// The bar area's width is the widget's width without the label column.
TimeRange visible_time(const TimelineScale& scale, const TimelineLayout& layout, const TimelineViewport& viewport) {
    return visible_time(scale, viewport.scroll_x, viewport.width - layout.label_width);
}

double rows_height(std::size_t row_count, const TimelineLayout& layout) {
    return static_cast<double>(row_count) * layout.row_height;
}

// Example: row 20 has its top at 480. With a 300 area and scroll 0, its bottom at 504 is out of
// view, so the result is 504 - 300 = 204. A row above the view scrolls to its top, and a row
// already whole in view keeps the offset.
double scroll_y_showing(std::size_t row, const TimelineLayout& layout, const TimelineViewport& viewport) {
    const double top = static_cast<double>(row) * layout.row_height;
    const double area = std::max(viewport.height - layout.header_height, 0.0);
    if (top < viewport.scroll_y) return top;
    if (top + layout.row_height > viewport.scroll_y + area) return std::max(top + layout.row_height - area, 0.0);
    return viewport.scroll_y;
}

double x_at(const TimelineScale& scale, const TimelineLayout& layout, const TimelineViewport& viewport,
            TimelineMinute minute) {
    return layout.label_width + scale.x_of(minute) - viewport.scroll_x;
}

double row_top(std::size_t row, const TimelineLayout& layout, const TimelineViewport& viewport) {
    return layout.header_height + static_cast<double>(row) * layout.row_height - viewport.scroll_y;
}

// The row band starts right of the label column, with its width clamped at 0 on a narrow widget.
RowGeometry row_geometry(const TimelineBars& bars, std::size_t row, const TimelineScale& scale,
                         const TimelineLayout& layout, const TimelineViewport& viewport) {
    RowGeometry g;
    const double top = row_top(row, layout, viewport);
    const double h = layout.row_height;
    g.row = TimelineRect{layout.label_width, top, std::max(viewport.width - layout.label_width, 0.0), h};
    g.label = TimelineRect{0, top, layout.label_width, h};
    if (bars.planned) {
        g.planned = bar(*bars.planned, top + h * PLANNED_TOP, h * (PLANNED_BOTTOM - PLANNED_TOP), scale, layout, viewport);
        if (bars.overdue) {
            // Anchored at the bar's right end. With a row height of 24 the overdue end is 12 wide,
            // and a bar 8 wide is taken whole.
            const double width = std::min(g.planned->width, h * OVERDUE_END);
            g.overdue_end = TimelineRect{g.planned->right() - width, g.planned->y, width, g.planned->height};
        }
    }
    if (bars.actual) {
        g.actual = bar(*bars.actual, top + h * ACTUAL_TOP, h * (ACTUAL_BOTTOM - ACTUAL_TOP), scale, layout, viewport);
    }
    const double size = h * MARKER_SIZE;
    // Same index as bars.markers, which lets part_at map a rectangle back to its kind.
    for (int i = 0; i < bars.marker_count; ++i) {
        const double centre = x_at(scale, layout, viewport, bars.markers[static_cast<std::size_t>(i)].at);
        g.markers[static_cast<std::size_t>(i)] = TimelineRect{centre - size / 2, top + (h - size) / 2, size, size};
    }
    g.marker_count = bars.marker_count;
    return g;
}

// The label cell and the row band do not overlap, since the band starts at label_width. Markers
// are tried last-drawn first, then the filled bar, then the outlined one.
TimelinePart part_at(const RowGeometry& g, const TimelineBars& bars, double x, double y, MarkerKind* marker) {
    if (g.label.contains(x, y)) return TimelinePart::Label;
    if (!g.row.contains(x, y)) return TimelinePart::None;
    // The last marker drawn is the one on top.
    for (int i = g.marker_count; i-- > 0;) {
        if (g.markers[static_cast<std::size_t>(i)].contains(x, y)) {
            if (marker != nullptr) *marker = bars.markers[static_cast<std::size_t>(i)].kind;
            return TimelinePart::Marker;
        }
    }
    if (g.actual && g.actual->contains(x, y)) return TimelinePart::Actual;
    if (g.planned && g.planned->contains(x, y)) return TimelinePart::Planned;
    return TimelinePart::Row;
}

TimelineHit hit_test(const TimelineRows& rows, const TimelineScale& scale, const TimelineLayout& layout,
                     const TimelineViewport& viewport, TimelineMinute now, double x, double y) {
    TimelineHit hit;
    // Points outside the widget return None with no minute.
    if (x < 0 || y < 0 || x >= viewport.width || y >= viewport.height) return hit;
    if (x >= layout.label_width) hit.minute = scale.minute_at(viewport.scroll_x + x - layout.label_width);
    if (y < layout.header_height) {
        // The corner above the label column has no minute, so it stays None.
        if (hit.minute) hit.part = TimelinePart::Scale;
        return hit;
    }
    const double from_top = viewport.scroll_y + y - layout.header_height;
    if (from_top < 0 || layout.row_height <= 0) return hit;
    const auto row = static_cast<std::size_t>(std::floor(from_top / layout.row_height));
    if (row >= rows.size()) return hit;
    // The bars are rebuilt with the same `now` the painter used, so bars running until now match
    // what was drawn.
    const TimelineBars bars = bars_of(rows.item(row), now);
    const RowGeometry geometry = row_geometry(bars, row, scale, layout, viewport);
    hit.part = part_at(geometry, bars, x, y, &hit.marker);
    if (hit.part != TimelinePart::None) hit.row = static_cast<long>(row);
    return hit;
}

// ---- pages ---------------------------------------------------------------------------------

std::vector<TimelinePage> paginate(double page_width, double page_height, std::size_t row_count,
                                   const TimeRange& span, double pixels_per_day, const TimelineLayout& layout) {
    // Example: page 1000 wide, label column 240, so bar_width is 760. At 100 pixels per day a page
    // takes 7 days, and a 20-day span needs 3 columns. A page 500 high with a 40 header holds 19
    // rows, so 50 rows need 3 bands. Pages are emitted band by band, left to right within each.
    std::vector<TimelinePage> pages;
    const double bar_width = page_width - layout.label_width;
    const std::size_t rows_per_page = layout.row_height > 0 ? rows_in(page_height - layout.header_height, layout.row_height) : 0;
    if (bar_width < 1 || rows_per_page == 0 || !(pixels_per_day > 0)) return pages;

    // Whole days where a page holds one; else as many whole minutes as fit, at least one.
    const double days = std::floor(bar_width / pixels_per_day);
    const TimelineMinute per_page =
        days >= 1 ? static_cast<TimelineMinute>(days) * MINUTES_PER_DAY
                  : std::max<TimelineMinute>(1, static_cast<TimelineMinute>(std::floor(bar_width * MINUTES_PER_DAY / pixels_per_day)));
    // A zero-length span is treated as one minute, so it still yields one column.
    const TimelineMinute length = std::max<TimelineMinute>(span.length(), 1);
    const auto columns = static_cast<std::size_t>((length + per_page - 1) / per_page);
    // Zero rows still give a single band, which is a page with its scale.
    const std::size_t bands = std::max<std::size_t>(1, (row_count + rows_per_page - 1) / rows_per_page);

    // One scale, whose origin is the span's start, serves every page. Each viewport's scroll_x is
    // the x of its page's start, so x_at puts that start at the label column. The last column's
    // time stops at the span's end.
    const TimelineScale scale(TimelineZoom::Days, span.from, pixels_per_day);
    pages.reserve(columns * bands);
    for (std::size_t band = 0; band < bands; ++band) {
        const RowRange rows{band * rows_per_page, std::min(row_count, (band + 1) * rows_per_page)};
        for (std::size_t column = 0; column < columns; ++column) {
            const TimelineMinute from = span.from + static_cast<TimelineMinute>(column) * per_page;
            const TimeRange time{from, std::min(from + per_page, span.from + length)};
            const TimelineViewport viewport{scale.x_of(from), static_cast<double>(rows.first) * layout.row_height,
                                            page_width, page_height};
            pages.push_back(TimelinePage{static_cast<int>(column), static_cast<int>(band), rows, time, viewport});
        }
    }
    return pages;
}

}  // namespace tallyloom
