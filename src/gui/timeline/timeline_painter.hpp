#pragma once
// Draws the timeline: the row labels down the left, the date scale along the top and each
// row's bars, for one viewport. The screen and the pages of an export draw through the
// same painter, and the geometry comes from the core's layout, so what is hit is what
// was drawn and a page looks like the window.
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QString>
#include <functional>

#include "timeline_layout.hpp"

class QPainter;

namespace tallyloom {

class TimelineRows;

// The timeline's colours, taken from a palette so that they read on light and dark themes.
struct TimelineColours {
    QColor background;      // the bar area
    QColor label_background;
    QColor header_background;
    QColor text;
    QColor quiet;           // "no dates", the scale's larger unit
    QColor grid;
    QColor outline;         // the planned bar
    QColor todo;
    QColor in_progress;
    QColor done;
    QColor cancelled;       // greyed rows
    QColor overdue;
    QColor today;
    QColor selection;
    QColor selection_text;
};
TimelineColours timeline_colours(const QPalette& palette);
// The filled bar's colour for a state.
QColor state_colour(const TimelineColours& colours, TimelineState state);

// The texts the painter shows besides dates, in the interface language.
struct TimelineTexts {
    QString no_dates = QStringLiteral("no dates");
    // A quarter's label from its number, 1 to 4.
    std::function<QString(int)> quarter = [](int q) { return QStringLiteral("Q%1").arg(q); };
};

// Sizes from the font: a row a line and a half high, a scale of two lines, labels about
// forty characters wide.
TimelineLayout timeline_layout_for(const QFont& font);
// The pixels per day of a zoom level for a font: wider fonts get wider units.
double timeline_pixels_per_day(TimelineZoom zoom, const QFont& font);

struct TimelinePaintContext {
    const TimelineRows* rows = nullptr;
    TimelineScale scale{TimelineZoom::Weeks, 0};
    TimelineLayout layout;
    TimelineColours colours;
    TimelineTexts texts;
    QLocale locale;
    QFont font;
    TimelineMinute now = 0;
    int first_weekday = 1;
    long selected_row = -1;
};

// Paints what `viewport` shows, rows limited to `rows` (all rows when empty), onto a
// painter whose origin is the widget's or page's top left.
void paint_timeline(QPainter& painter, const TimelinePaintContext& context, const TimelineViewport& viewport,
                    RowRange rows = {});

// What the scale writes for the unit that starts on `day`: the zoom's own unit on the
// lower line (a weekday and day, a date, a month, a quarter), the larger one above it
// (a month and year, or a year), in the context's locale.
QString timeline_scale_label(const TimelinePaintContext& context, const CivilDay& day, bool upper);

// The number and title of a row's item, as the tree shows them.
QString timeline_row_text(const TimelineRows& rows, std::size_t row);

}  // namespace tallyloom
