/*
 * Draws one viewport of the timeline with QPainter, and derives the timeline's colours, sizes and
 * pixels per day from a palette and a font. paint_timeline paints in layers, each under its own
 * save, clip and restore. The bar area comes first (grid lines, selection band, bars and markers,
 * the today line), then the label column over it, then the header corner and the scale through
 * paint_scale. Which rows are drawn comes from visible_rows, narrowed by an optional limit; the
 * time comes from visible_time; positions come from x_at, row_top and row_geometry. Scale labels
 * come from the context's locale and TimelineTexts.
 */
#include "timeline_painter.hpp"

#include <QDate>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "display_text.hpp"
#include "item_delegates.hpp"
#include "readable_colour.hpp"
#include "structure.hpp"
#include "timeline_rows.hpp"

namespace tallyloom {
namespace {

// Graphics (not text) need a contrast of 3 to their background to be told apart.
constexpr double kGraphicContrast = 3.0;
// kIndent is the extra label indent for each level of tree depth. kTextGap is the padding between
// text and the lines or edges around it.
constexpr double kIndent = 12.0;
constexpr double kTextGap = 4.0;

QRectF rect_of(const TimelineRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// Converts a civil day to a QDate so the locale can format the Weeks labels.
QDate date_of(const CivilDay& day) { return QDate(day.year, day.month, day.day); }

// A blend of two colours, `amount` of the second.
QColor mix(const QColor& a, const QColor& b, double amount) {
    // Each channel moves linearly, and the result is opaque. For example, mix(white, black, 0.15)
    // gives 0.85 on every channel.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * amount),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

// The label of a tick of the zoom's own unit, the lower line of the scale.
QString unit_label(const TimelinePaintContext& c, const CivilDay& day) {
    // At Days zoom the label is the locale's short weekday and the day number, such as "Wed 30".
    // At Quarters zoom, month 11 gives (11 - 1) / 3 + 1 = 4.
    switch (c.scale.zoom()) {
        case TimelineZoom::Days:
            return c.locale.dayName(day.weekday, QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(day.day);
        case TimelineZoom::Weeks: return c.locale.toString(date_of(day), QStringLiteral("d MMM"));
        case TimelineZoom::Months: return c.locale.standaloneMonthName(day.month, QLocale::ShortFormat);
        case TimelineZoom::Quarters: return c.texts.quarter((day.month - 1) / 3 + 1);
    }
    // Reached only for a zoom value outside the four cases.
    return {};
}

// The larger unit named on the upper line: months over days and weeks, years over months
// and quarters.
TickKind upper_unit(TimelineZoom zoom) {
    return zoom == TimelineZoom::Days || zoom == TimelineZoom::Weeks ? TickKind::MonthStart : TickKind::YearStart;
}

QString upper_label(const TimelinePaintContext& c, const CivilDay& day) {
    if (upper_unit(c.scale.zoom()) == TickKind::MonthStart) {
        // A day cell sits under a wide month, so Days zoom uses the full month name. Weeks zoom
        // uses the short one.
        const auto format = c.scale.zoom() == TimelineZoom::Days ? QLocale::LongFormat : QLocale::ShortFormat;
        return c.locale.standaloneMonthName(day.month, format) + QLatin1Char(' ') + QString::number(day.year);
    }
    return QString::number(day.year);
}

// A tick that starts one of the zoom's units (a month start at Weeks zoom may fall mid-week).
bool starts_unit(const TimelinePaintContext& c, const TimelineTick& tick) {
    // At Weeks zoom only ticks on the first weekday open a cell. At every other zoom each tick
    // does.
    if (c.scale.zoom() == TimelineZoom::Weeks) return tick.day.weekday == c.first_weekday;
    return true;
}

// The diamond's corners are the midpoints of the rectangle's four sides.
void draw_diamond(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.center().x(), r.bottom());
    path.lineTo(r.left(), r.center().y());
    path.closeSubpath();
    p.drawPath(path);
}

void paint_scale(QPainter& p, const TimelinePaintContext& c, const TimelineViewport& v, const TimeRange& time) {
    const QFontMetricsF metrics(c.font);
    // The header is split into two lines: the larger unit above and the zoom's unit below.
    const double half = c.layout.header_height / 2;
    const QRectF area(c.layout.label_width, 0, v.width - c.layout.label_width, c.layout.header_height);
    p.save();
    // The clip keeps scale text out of the corner above the label column when units are scrolled
    // to the left.
    p.setClipRect(area);
    p.fillRect(area, c.colours.header_background);

    // Upper line: the larger unit, its name kept in view while its start is scrolled off.
    const TickKind upper = upper_unit(c.scale.zoom());
    p.setPen(c.colours.text);
    // The loop starts at the unit that contains time.from, which can begin left of the view, so
    // the unit that is partly scrolled off still gets its name.
    for (TimelineMinute at = unit_start(time.from, upper, c.first_weekday); at < time.to;) {
        const TimelineMinute next = next_unit_start(at, upper, c.first_weekday);
        const double left = x_at(c.scale, c.layout, v, at);
        const double right = x_at(c.scale, c.layout, v, next);
        // The text is pulled right to the label column. For example, a month starting at x 150
        // with a 280-pixel label column has its name drawn from 284.
        const double text_left = std::max(left, c.layout.label_width) + kTextGap;
        const QString text = upper_label(c, civil_day_of(at));
        // The name is elided to fit before the next unit's line, less a gap. The width is kept at
        // 0 or more for units narrower than the gaps.
        const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, right - text_left - kTextGap));
        p.drawText(QRectF(text_left, 0, std::max(0.0, right - text_left), half), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // A one-pixel line at each unit's start runs down through both lines of the scale.
        p.fillRect(QRectF(left, 0, 1, c.layout.header_height), c.colours.grid);
        at = next;
    }

    // Lower line: one label per unit of the zoom, centred in its cell when it fits.
    const std::vector<TimelineTick> ticks = scale_ticks(c.scale, time, c.first_weekday);
    const TickKind unit = zoom_unit(c.scale.zoom());
    for (const TimelineTick& tick : ticks) {
        if (!starts_unit(c, tick)) continue;
        const double left = x_at(c.scale, c.layout, v, tick.at);
        // A cell reaches from this tick to the start of the next unit of the zoom.
        const double right = x_at(c.scale, c.layout, v, next_unit_start(tick.at, unit, c.first_weekday));
        p.fillRect(QRectF(left, half, 1, half), c.colours.grid);
        const QString text = unit_label(c, tick.day);
        // The cell is inset 2 pixels on each side, so the text keeps clear of the grid lines.
        const QRectF cell(left + 2, half, right - left - 4, half);
        // A label that fits is centred. One that does not is left-aligned and elided to the cell.
        if (metrics.horizontalAdvance(text) <= cell.width()) {
            p.drawText(cell, Qt::AlignCenter, text);
        } else {
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, cell.width()));
        }
    }
    // The scale's bottom border.
    p.fillRect(QRectF(c.layout.label_width, c.layout.header_height - 1, area.width(), 1), c.colours.grid);
    p.restore();
}

void paint_bars(QPainter& p, const TimelinePaintContext& c, const TimelineBars& bars, const RowGeometry& g) {
    // Greyed rows draw both their outline and their fill in the cancelled colour.
    const QColor outline = bars.greyed ? c.colours.cancelled : c.colours.outline;
    const QColor fill = bars.greyed ? c.colours.cancelled : state_colour(c.colours, bars.state);
    if (g.planned) {
        // Moving each edge in by half a pixel puts the one-pixel outline inside the bar, on pixel
        // centres.
        const QRectF r = rect_of(*g.planned).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        // The overdue part is filled over the planned outline.
        if (g.overdue_end) {
            const QRectF end = rect_of(*g.overdue_end);
            p.fillRect(end, c.colours.overdue);
        }
    }
    // The actual bar is drawn after the planned one, so it covers it where they overlap.
    if (g.actual) p.fillRect(rect_of(*g.actual), fill);
    for (int i = 0; i < g.marker_count; ++i) {
        // Marker i of the bars goes with geometry i. Only the first marker_count of each are
        // drawn.
        const TimelineMarker& marker = bars.markers[static_cast<std::size_t>(i)];
        const bool planned = marker.kind == MarkerKind::PlannedStart || marker.kind == MarkerKind::PlannedEnd;
        const bool late = marker.kind == MarkerKind::PlannedEnd && bars.overdue;
        // A planned end on an overdue item is drawn solid in the overdue colour. Other planned
        // markers are hollow: the outline colour, filled with the background. Actual markers are
        // solid in the fill colour.
        const QColor colour = late ? c.colours.overdue : planned ? outline : fill;
        p.setPen(QPen(colour, 1.5));
        p.setBrush(planned && !late ? QBrush(c.colours.background) : QBrush(colour));
        draw_diamond(p, rect_of(g.markers[static_cast<std::size_t>(i)]));
    }
}

}  // namespace

QString timeline_scale_label(const TimelinePaintContext& context, const CivilDay& day, bool upper) {
    return upper ? upper_label(context, day) : unit_label(context, day);
}

TimelineColours timeline_colours(const QPalette& palette) {
    TimelineColours c;
    c.background = palette.color(QPalette::Base);
    c.label_background = palette.color(QPalette::Base);
    c.header_background = palette.color(QPalette::Window);
    c.text = palette.color(QPalette::Text);
    // The placeholder colour is brought up to the text contrast of 4.5 against the bar background.
    c.quiet = readable_colour(palette.color(QPalette::PlaceholderText), c.background);
    // Grid, outline and cancelled colours are blends from background towards text. On white with
    // black text the grid is 0.85 grey.
    c.grid = mix(c.background, c.text, 0.15);
    c.outline = mix(c.background, c.text, 0.75);
    // The state colours only need the graphic contrast of 3, since they mark bars rather than
    // text.
    c.todo = readable_colour(QColor(0x78, 0x86, 0x95), c.background, kGraphicContrast);
    c.in_progress = readable_colour(QColor(0x1e, 0x78, 0xd2), c.background, kGraphicContrast);
    c.done = readable_colour(QColor(0x2e, 0x8b, 0x3e), c.background, kGraphicContrast);
    c.cancelled = mix(c.background, c.text, 0.35);
    // The overdue colour comes from CardDelegate::overdue_colour for the same palette.
    c.overdue = CardDelegate::overdue_colour(palette);
    c.today = readable_colour(QColor(0xe6, 0x7e, 0x00), c.background, kGraphicContrast);
    c.selection = palette.color(QPalette::Highlight);
    c.selection_text = palette.color(QPalette::HighlightedText);
    return c;
}

QColor state_colour(const TimelineColours& colours, TimelineState state) {
    switch (state) {
        case TimelineState::ToDo: return colours.todo;
        case TimelineState::InProgress: return colours.in_progress;
        case TimelineState::Done: return colours.done;
        case TimelineState::Cancelled: return colours.cancelled;
    }
    // Reached only for a state outside the four cases.
    return colours.todo;
}

TimelineLayout timeline_layout_for(const QFont& font) {
    const QFontMetricsF metrics(font);
    TimelineLayout layout;
    // With a line height of 16 the row is 26 high and the header 2 × 16 + 8 = 40. An average
    // character width of 7 gives a 280-pixel label column.
    layout.row_height = std::ceil(metrics.height() * 1.6);
    layout.header_height = std::ceil(metrics.height() * 2 + 8);
    layout.label_width = std::ceil(metrics.averageCharWidth() * 40);
    return layout;
}

double timeline_pixels_per_day(TimelineZoom zoom, const QFont& font) {
    // The defaults suit a font whose digits are about 7 px wide.
    const QFontMetricsF metrics(font);
    // The factor never falls below 1, so small fonts keep the default widths. A '0' that is 8.4
    // pixels wide gives 1.2.
    const double scale = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('0')) / 7.0);
    // A day's cell holds a short weekday name and the day's number.
    if (zoom == TimelineZoom::Days) {
        // At Days zoom the day is also made wide enough for "Wed. 30" plus 10 pixels, whichever
        // width is larger.
        return std::max(default_pixels_per_day(zoom) * scale, std::ceil(metrics.horizontalAdvance(QStringLiteral("Wed. 30")) + 10));
    }
    return default_pixels_per_day(zoom) * scale;
}

QString timeline_row_text(const TimelineRows& rows, std::size_t row) {
    // The row's label and the item's title, the title shortened by elide_for_display.
    return QString::fromStdString(rows.label(row)) + QStringLiteral(": ") + elide_for_display(rows.item(row).title);
}

void paint_timeline(QPainter& p, const TimelinePaintContext& c, const TimelineViewport& v, RowRange limit) {
    const TimelineLayout& layout = c.layout;
    const QRectF whole(0, 0, v.width, v.height);
    p.save();
    // The outer clip keeps every layer inside the viewport, and the outer save leaves the
    // painter's state as the caller set it.
    p.setClipRect(whole);
    p.setFont(c.font);
    p.fillRect(whole, c.colours.background);

    const std::size_t count = c.rows ? c.rows->size() : 0;
    RowRange rows = visible_rows(count, layout, v);
    // A non-empty limit intersects the visible rows. For example, visible 10 to 40 with a limit of
    // 30 to 60 draws 30 to 40.
    if (!limit.empty()) rows = RowRange{std::max(rows.first, limit.first), std::min(rows.last, limit.last)};
    const TimeRange time = visible_time(c.scale, layout, v);
    const QRectF bar_area(layout.label_width, layout.header_height, v.width - layout.label_width,
                          v.height - layout.header_height);
    // The y just below the last drawn row, or the top of the first row when none is drawn.
    const double rows_bottom = row_top(rows.empty() ? rows.first : rows.last, layout, v);
    const QFontMetricsF metrics(c.font);

    // ---- the bar area: grid, rows, today ----
    p.save();
    p.setClipRect(bar_area);
    // Vertical grid lines at each unit start, the same rule the scale's lower line follows.
    for (const TimelineTick& tick : scale_ticks(c.scale, time, c.first_weekday)) {
        if (!starts_unit(c, tick)) continue;
        p.fillRect(QRectF(x_at(c.scale, layout, v, tick.at), layout.header_height, 1, bar_area.height()), c.colours.grid);
    }
    for (std::size_t row = rows.first; row < rows.last; ++row) {
        // Bars are worked out from the current time, so overdue parts follow c.now.
        const TimelineBars bars = bars_of(c.rows->item(row), c.now);
        const RowGeometry g = row_geometry(bars, row, c.scale, layout, v);
        if (static_cast<long>(row) == c.selected_row) {
            QColor band = c.colours.selection;
            // The band is mostly transparent, so the bars show through it.
            band.setAlphaF(0.18f);
            p.fillRect(rect_of(g.row), band);
        }
        // A row without dates shows italic text in place of bars. The font is set back before the
        // next row.
        if (bars.no_dates) {
            p.setPen(c.colours.quiet);
            QFont italic = c.font;
            italic.setItalic(true);
            p.setFont(italic);
            p.drawText(QRectF(layout.label_width + kTextGap * 2, g.row.y, g.row.width, g.row.height),
                       Qt::AlignLeft | Qt::AlignVCenter, c.texts.no_dates);
            p.setFont(c.font);
            continue;
        }
        paint_bars(p, c, bars, g);
    }
    const double today = x_at(c.scale, layout, v, c.now);
    // The today line is 2 pixels wide, centred on now, and drawn only when now is in the visible
    // time.
    if (time.contains(c.now)) p.fillRect(QRectF(today - 1, layout.header_height, 2, bar_area.height()), c.colours.today);
    p.restore();

    // ---- the row labels ----
    const QRectF label_area(0, layout.header_height, layout.label_width, v.height - layout.header_height);
    p.save();
    p.setClipRect(label_area);
    p.fillRect(label_area, c.colours.label_background);
    for (std::size_t row = rows.first; row < rows.last; ++row) {
        const double top = row_top(row, layout, v);
        const QRectF cell(0, top, layout.label_width, layout.row_height);
        const bool selected = static_cast<long>(row) == c.selected_row;
        if (selected) p.fillRect(cell, c.colours.selection);
        const BaseItem& item = c.rows->item(row);
        // A selected row uses the selection text colour; otherwise cancelled items are greyed.
        p.setPen(selected ? c.colours.selection_text : item.cancelled ? c.colours.cancelled : c.colours.text);
        // Each level of depth indents by kIndent: depth 2 starts the text at 4 + 24 = 28 pixels.
        const double indent = kTextGap + kIndent * c.rows->depth(row);
        const QRectF text_cell = cell.adjusted(indent, 0, -kTextGap, 0);
        p.drawText(text_cell, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(timeline_row_text(*c.rows, row), Qt::ElideRight, text_cell.width()));
    }
    p.restore();
    p.fillRect(QRectF(layout.label_width - 1, 0, 1, std::min(v.height, std::max(rows_bottom, layout.header_height))),
               c.colours.grid);
    p.fillRect(QRectF(layout.label_width - 1, layout.header_height, 1, v.height - layout.header_height), c.colours.grid);

    // ---- the scale, and the corner above the labels ----
    p.fillRect(QRectF(0, 0, layout.label_width, layout.header_height), c.colours.header_background);
    p.fillRect(QRectF(0, layout.header_height - 1, layout.label_width, 1), c.colours.grid);
    paint_scale(p, c, v, time);
    // The today mark is repeated on the scale's lower line, clipped so it stays right of the label
    // column.
    if (time.contains(c.now)) {
        p.save();
        p.setClipRect(QRectF(layout.label_width, 0, v.width - layout.label_width, layout.header_height));
        p.fillRect(QRectF(today - 1, layout.header_height / 2, 2, layout.header_height / 2), c.colours.today);
        p.restore();
    }
    p.restore();
}

}  // namespace tallyloom
