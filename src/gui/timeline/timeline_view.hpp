#pragma once
// The timeline in the window: the focused node's children and their open sub-items, one
// row each, with planned and actual dates as bars over a date scale. It follows the
// session through its own rows, change by change, and paints only the rows and the days
// in view, so scrolling, zooming and a command cost what the screen shows.
#include <QAbstractScrollArea>
#include <QLocale>
#include <functional>
#include <memory>
#include <unordered_map>

#include "timeline_painter.hpp"
#include "timeline_rows.hpp"

namespace tallyloom {

class TimelineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    TimelineView(Session& session, TimelineRows::OpenPredicate is_open, QWidget* parent = nullptr);
    ~TimelineView() override;

    TimelineRows& rows() const { return *rows_; }
    // Shows the children of `focus`; keeps the selection when its item still has a row.
    // The view goes back to where the user left it on that node this session; a node shown
    // for the first time opens at its earliest date (today when it has none).
    void set_focus(const Node* focus);
    // Shows only the search's rows (null: every row again); see TimelineRows::set_filter.
    // While the view is hidden its rows wait until it shows, so that typing a search
    // under the board costs nothing here.
    void set_filter(const FindResult* found);

    // ---- zoom ----
    TimelineZoom zoom() const { return zoom_; }
    // Keeps the time at the bar area's x `anchor` in place (the middle when negative).
    void set_zoom(TimelineZoom zoom, double anchor = -1);
    void zoom_by(int steps, double anchor = -1) { set_zoom(zoom_step(zoom_, steps), anchor); }

    // ---- selection ----
    // The selected item, or null.
    BaseItem* selected_item() const;
    long selected_row() const;
    // Selects the row of `id` and scrolls it into view; no row (or 0) clears the selection.
    void select(ItemId id);
    void clear_selection() { select(0); }
    // Scrolls so that the selected row is in view.
    void show_selected();

    // ---- what is drawn ----
    // Texts in the interface language, and the locale of its month and weekday names.
    void set_texts(const TimelineTexts& texts, const QLocale& locale);
    // The clock of the today line and of bars that run to now (tests fix it).
    void set_clock(std::function<TimelineMinute()> clock);
    TimelineMinute now() const { return clock_(); }
    const TimelineLayout& layout() const { return layout_; }
    TimelineScale scale() const;
    TimelineViewport current_viewport() const;
    // What a paint of `viewport` with this view's rows, scale, colours and texts needs.
    TimelinePaintContext paint_context(const QPalette& palette) const;
    // The time the view scrolls over.
    const TimeRange& span() const { return span_; }
    // Scrolls the bar area to today (as a new focus does).
    void show_today();
    // Scrolls the bar area so that `minute` is at its left edge.
    void scroll_to_time(TimelineMinute minute);

signals:
    // A click or a key selected the row of `item` (the user's gesture).
    void item_chosen(tallyloom::BaseItem* item);
    // A double click on a row.
    void item_activated(tallyloom::BaseItem* item);
    void zoom_changed(tallyloom::TimelineZoom zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where the view stood on a node: the time at the bar area's left edge and the
    // vertical scroll.
    struct Place {
        TimelineMinute left;
        int y;
    };
    void remember_place();
    // The remembered place of the focus, else its earliest date, else today.
    void go_to_place();
    void apply_filter();
    void rows_changed();
    // Measures the span and the scroll ranges again, keeping the time at the left edge.
    void update_ranges();
    void update_metrics();
    void choose_row(long row);
    long row_at(const QPoint& pos) const;

    Session& session_;
    std::unique_ptr<TimelineRows> rows_;
    TimelineZoom zoom_ = TimelineZoom::Weeks;
    double pixels_per_day_ = 12;
    TimelineLayout layout_;
    TimeRange span_;
    ItemId selected_ = 0;
    // Today waits to be scrolled to until the view has a width.
    bool today_pending_ = false;
    TimelineTexts texts_;
    QLocale locale_;
    int first_weekday_ = 1;
    std::function<TimelineMinute()> clock_;
    // By focused node (the portfolio as 0), for this portfolio only.
    std::unordered_map<ItemId, Place> places_;
    const FindResult* filter_ = nullptr;
    bool filter_waiting_ = false;  // set while hidden, not yet applied to the rows
};

}  // namespace tallyloom
