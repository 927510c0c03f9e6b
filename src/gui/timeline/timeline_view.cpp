/*
 * Shows a session's items on a scrolling timeline. TimelineRows picks the rows for a focus node
 * and a find filter, the scroll bars hold the position in layout pixels from the span's start, and
 * each paint draws the current viewport through paint_timeline. The scroll position is remembered
 * for each focus node in places_ and restored when that node returns; otherwise the view opens at
 * the earliest date or at today. Work that needs a width or visibility (placing today, applying a
 * filter) waits in today_pending_ and filter_waiting_ until a resize or show event. The selection
 * is an ItemId whose row is looked up each time, so it survives row changes. Clicks and keys
 * choose rows and emit item_chosen and item_activated, and Ctrl with the wheel or keys calls
 * zoom_by.
 */
#include "timeline_view.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "structure.hpp"

namespace tallyloom {

TimelineView::TimelineView(Session& session, TimelineRows::OpenPredicate is_open, QWidget* parent)
    : QAbstractScrollArea(parent),
      session_(session),
      rows_(std::make_unique<TimelineRows>(session, std::move(is_open))),
      clock_([] { return timeline_now(); }) {
    setObjectName("timeline");
    setFocusPolicy(Qt::StrongFocus);
    // Clicks on the viewport give the keyboard focus to this widget.
    viewport()->setFocusProxy(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_->on_changed = [this] { rows_changed(); };
    // When the rows are replaced, the saved places belong to other nodes and are dropped.
    rows_->on_replaced = [this] {
        places_.clear();
        // The search of the old portfolio is over; the find bar gives the new one.
        filter_ = nullptr;
        filter_waiting_ = false;
    };
    // Layout, pixels per day and ranges are set from the font before the first show.
    update_metrics();
}

TimelineView::~TimelineView() = default;

void TimelineView::set_focus(const Node* focus) {
    // The old focus's place is saved before the rows switch to the new one.
    remember_place();
    rows_->show(focus, filter_);
    filter_waiting_ = false;
    // The ranges must follow the new rows before go_to_place, since scroll values depend on the
    // new span.
    update_ranges();
    go_to_place();
    // A selection that is not among the new rows is cleared.
    if (selected_row() < 0) selected_ = 0;
    show_selected();
    viewport()->update();
}

void TimelineView::remember_place() {
    const Node* focus = rows_->focus();
    // Before the view had a width it stood nowhere the user chose.
    if (focus == nullptr || today_pending_) return;
    // The left edge is stored as a minute rather than a pixel, so it stays right after the span or
    // zoom has changed.
    places_[id_of(focus)] =
        Place{scale().minute_at(horizontalScrollBar()->value()), verticalScrollBar()->value()};
}

void TimelineView::go_to_place() {
    const Node* focus = rows_->focus();
    if (focus != nullptr) {
        if (const auto place = places_.find(id_of(focus)); place != places_.end()) {
            // A saved place wins over the earliest date and over today.
            today_pending_ = false;
            scroll_to_time(place->second.left);
            verticalScrollBar()->setValue(place->second.y);
            return;
        }
    }
    verticalScrollBar()->setValue(0);
    // The focus's dates and those of its rows.
    const std::optional<TimeRange>& dates = rows_->date_extent();
    if (!dates) {
        show_today();
        return;
    }
    // The earliest date a little in from the left edge, where the eye starts; this needs
    // no width, so it holds before the view is first shown.
    today_pending_ = false;
    const double lead = 2 * layout_.row_height;
    // A lead of two row heights is turned into minutes. A row of 26 at 40 pixels per day gives 52
    // / 40 = 1.3 days, or 1872 minutes before the earliest date.
    scroll_to_time(dates->from - static_cast<TimelineMinute>(lead / pixels_per_day_ * MINUTES_PER_DAY));
}

void TimelineView::set_filter(const FindResult* found) {
    // An inactive result counts as no filter. Nothing happens when there was none before either.
    const FindResult* now = found != nullptr && found->active ? found : nullptr;
    if (now == nullptr && filter_ == nullptr) return;
    filter_ = now;
    if (!isVisible()) {
        // A hidden view applies the filter in showEvent.
        filter_waiting_ = true;
        return;
    }
    apply_filter();
}

void TimelineView::apply_filter() {
    filter_waiting_ = false;
    rows_->set_filter(filter_);
    if (selected_row() < 0) selected_ = 0;
    show_selected();
}

// ---- sizes and ranges ------------------------------------------------------------------------

void TimelineView::update_metrics() {
    layout_ = timeline_layout_for(font());
    pixels_per_day_ = timeline_pixels_per_day(zoom_, font());
    // Vertical steps are one row. Horizontal steps are a day but at least 8 pixels.
    verticalScrollBar()->setSingleStep(static_cast<int>(layout_.row_height));
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::max(8.0, pixels_per_day_)));
    update_ranges();
}

// The scale's x 0 is the span's start, the same origin the scroll bar values use.
TimelineScale TimelineView::scale() const { return TimelineScale(zoom_, span_.from, pixels_per_day_); }

TimelineViewport TimelineView::current_viewport() const {
    return TimelineViewport{static_cast<double>(horizontalScrollBar()->value()),
                            static_cast<double>(verticalScrollBar()->value()),
                            static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
}

void TimelineView::update_ranges() {
    const TimelineScale old_scale = scale();
    const bool had_span = !span_.empty();
    // The left edge's minute is read under the old scale, before the span is recomputed.
    const TimelineMinute left = old_scale.minute_at(horizontalScrollBar()->value());
    span_ = timeline_span(rows_->date_extent(), clock_(), zoom_, first_weekday_);
    const TimelineViewport v = current_viewport();
    const double bar_width = std::max(0.0, v.width - layout_.label_width);
    const double area = std::max(0.0, v.height - layout_.header_height);
    const double total_width = scale().width_of(span_);
    // The range is the span's width less the visible bar width. For example, 3000 and 800 give 0
    // to 2200.
    horizontalScrollBar()->setRange(0, static_cast<int>(std::ceil(std::max(0.0, total_width - bar_width))));
    horizontalScrollBar()->setPageStep(static_cast<int>(bar_width));
    verticalScrollBar()->setRange(0, static_cast<int>(std::ceil(std::max(0.0, rows_height(rows_->size(), layout_) - area))));
    verticalScrollBar()->setPageStep(static_cast<int>(area));
    // A span that grew at its start moves the origin: the same time stays at the left edge.
    if (had_span) horizontalScrollBar()->setValue(static_cast<int>(std::lround(scale().x_of(left))));
}

void TimelineView::show_today() {
    // Today a third of the way across, with the past before it and more of the future after.
    const double bar_width = viewport()->width() - layout_.label_width;
    // Without a width or while hidden, the placing is done again on the next resize or show.
    today_pending_ = bar_width <= 0 || !isVisible();
    // With a 900-pixel bar area at 30 pixels per day, the left edge is 10 days, or 14400 minutes,
    // before now.
    scroll_to_time(clock_() - static_cast<TimelineMinute>(std::max(0.0, bar_width) / 3 / pixels_per_day_ * MINUTES_PER_DAY));
}

void TimelineView::scroll_to_time(TimelineMinute minute) {
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(scale().x_of(minute))));
}

void TimelineView::set_zoom(TimelineZoom zoom, double anchor) {
    if (zoom == zoom_) return;
    const TimelineViewport v = current_viewport();
    const double bar_width = std::max(0.0, v.width - layout_.label_width);
    // The anchor is limited to the bar area. A negative anchor means the middle of the bar area.
    const double x = anchor >= 0 ? std::min(anchor, bar_width) : bar_width / 2;
    const TimelineMinute kept = scale().minute_at(v.scroll_x + x);
    zoom_ = zoom;
    pixels_per_day_ = timeline_pixels_per_day(zoom_, font());
    // An empty span makes update_ranges skip its left-edge correction; the scroll value is set
    // from the kept minute below.
    span_ = {};
    update_ranges();
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::max(8.0, pixels_per_day_)));
    // scroll_keeping places the kept minute back at the same x under the new zoom.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(scroll_keeping(scale(), kept, x))));
    viewport()->update();
    emit zoom_changed(zoom_);
}

void TimelineView::set_texts(const TimelineTexts& texts, const QLocale& locale) {
    texts_ = texts;
    locale_ = locale;
    // The first weekday moves week starts, so the span and ranges are recomputed.
    first_weekday_ = static_cast<int>(locale.firstDayOfWeek());
    update_ranges();
    viewport()->update();
}

void TimelineView::set_clock(std::function<TimelineMinute()> clock) {
    clock_ = std::move(clock);
    // The span depends on the current time, so a new clock recomputes it.
    update_ranges();
    viewport()->update();
}

// ---- the rows follow the session ---------------------------------------------------------------

void TimelineView::rows_changed() {
    update_ranges();
    // After a command, an undo or a redo the selected item stays in sight.
    if (selected_ != 0 && session_.find_item(selected_) == nullptr) selected_ = 0;
    show_selected();
    viewport()->update();
}

// ---- selection ------------------------------------------------------------------------------

BaseItem* TimelineView::selected_item() const {
    if (selected_ == 0) return nullptr;
    BaseItem* item = session_.find_item(selected_);
    // Null when nothing is selected, the item is gone or it is not among the rows.
    return item != nullptr && rows_->row_of(*item) >= 0 ? item : nullptr;
}

long TimelineView::selected_row() const {
    BaseItem* item = selected_ != 0 ? session_.find_item(selected_) : nullptr;
    return item != nullptr ? rows_->row_of(*item) : -1;
}

void TimelineView::select(ItemId id) {
    if (id == selected_) {
        // Selecting the same item again only scrolls it into sight.
        show_selected();
        return;
    }
    selected_ = id;
    // An item that is not among the rows leaves no selection.
    if (selected_row() < 0) selected_ = 0;
    show_selected();
    viewport()->update();
}

void TimelineView::show_selected() {
    const long row = selected_row();
    if (row < 0) return;
    // scroll_y_showing gives the vertical scroll value that brings the row into view.
    const double y = scroll_y_showing(static_cast<std::size_t>(row), layout_, current_viewport());
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void TimelineView::choose_row(long row) {
    if (rows_->empty()) return;
    // The row is clamped, so Up on the first row or Page Down past the end lands on the first or
    // last row.
    row = std::clamp<long>(row, 0, static_cast<long>(rows_->size()) - 1);
    BaseItem& item = const_cast<BaseItem&>(rows_->item(static_cast<std::size_t>(row)));
    select(item.id());
    emit item_chosen(&item);
}

long TimelineView::row_at(const QPoint& pos) const {
    // The row under the point in the current viewport, or a negative value when none is there.
    const TimelineHit hit = hit_test(*rows_, scale(), layout_, current_viewport(), clock_(), pos.x(), pos.y());
    return hit.row;
}

// ---- painting --------------------------------------------------------------------------------

TimelinePaintContext TimelineView::paint_context(const QPalette& palette) const {
    // A snapshot of the view's state for one paint.
    TimelinePaintContext c;
    c.rows = rows_.get();
    c.scale = scale();
    c.layout = layout_;
    c.colours = timeline_colours(palette);
    c.texts = texts_;
    c.locale = locale_;
    c.font = font();
    c.now = clock_();
    c.first_weekday = first_weekday_;
    c.selected_row = selected_row();
    return c;
}

void TimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    TimelinePaintContext context = paint_context(palette());
    if (!hasFocus()) {
        // Without the keyboard focus the selection is shown in the inactive colours.
        context.colours.selection = palette().color(QPalette::Inactive, QPalette::Highlight);
        context.colours.selection_text = palette().color(QPalette::Inactive, QPalette::HighlightedText);
    }
    paint_timeline(painter, context, current_viewport());
}

void TimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_ranges();
    // Today is placed once the view has its width.
    if (today_pending_) show_today();
}

void TimelineView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (filter_waiting_) apply_filter();
    if (today_pending_) show_today();
}

// Painting reads the scroll bar values itself, so scrolling only needs a repaint.
void TimelineView::scrollContentsBy(int, int) { viewport()->update(); }

void TimelineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font widens the units: the time at the left edge stays there.
        const TimelineMinute left = scale().minute_at(horizontalScrollBar()->value());
        // The layout, pixels per day and scroll steps follow the new font.
        update_metrics();
        scroll_to_time(left);
        show_selected();
    }
}

void TimelineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The selection colours depend on focus, so focus changes repaint.
    viewport()->update();
}

void TimelineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- the pointer and the keys ----------------------------------------------------------------

void TimelineView::mousePressEvent(QMouseEvent* event) {
    // Any button takes the focus; only the left button chooses a row.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const long row = row_at(event->position().toPoint());
    if (row >= 0) choose_row(row);
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const long row = row_at(event->position().toPoint());
    if (row < 0) return;
    choose_row(row);
    // Activation follows only when the chosen row's item is a valid selection.
    if (BaseItem* item = selected_item()) emit item_activated(item);
}

void TimelineView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        if (delta != 0) {
            // Wheel forward zooms in (towards days), about the time under the pointer.
            const double anchor = event->position().x() - layout_.label_width;
            zoom_by(delta > 0 ? -1 : +1, anchor >= 0 ? anchor : -1);
        }
        // The event is accepted so the scroll area does not also scroll.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TimelineView::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const long row = selected_row();
    // A page is the number of whole rows shown, less one, and at least 1. For example, (500 - 40)
    // / 26 gives 17, so 16.
    const long page = std::max<long>(1, static_cast<long>((viewport()->height() - layout_.header_height) / layout_.row_height) - 1);
    if (mods == Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal: zoom_by(-1); return;
            case Qt::Key_Minus: zoom_by(+1); return;
            default: break;
        }
    }
    if (mods == Qt::NoModifier || mods == Qt::KeypadModifier) {
        switch (event->key()) {
            // With nothing selected, any movement key picks the first row.
            case Qt::Key_Up: choose_row(row < 0 ? 0 : row - 1); return;
            case Qt::Key_Down: choose_row(row < 0 ? 0 : row + 1); return;
            case Qt::Key_PageUp: choose_row(row < 0 ? 0 : row - page); return;
            case Qt::Key_PageDown: choose_row(row < 0 ? 0 : row + page); return;
            case Qt::Key_Home: choose_row(0); return;
            // With no rows, choose_row does nothing.
            case Qt::Key_End: choose_row(static_cast<long>(rows_->size()) - 1); return;
            case Qt::Key_Left:
                horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
                return;
            case Qt::Key_Right:
                horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                return;
            default: break;
        }
    }
    // Keys that are not handled here go to the scroll area.
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace tallyloom
