/*
 * Lays out items left to right and starts a new row when the next item would pass the right edge.
 * One private pass, arrange, both measures and places: heightForWidth calls it only to measure,
 * and setGeometry calls it to place the items. The layout owns its items and deletes them when it
 * is destroyed.
 */
#include "flow_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace tallyloom {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) { setSpacing(spacing); }

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    // An index out of range gives null instead of failing, and the destructor's loop depends on
    // that null to stop.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // The largest single minimum is enough, because in the worst case each item gets a row of its
    // own.
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // All in one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        if (width > 0) width += spacing();
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // An item is narrowed to the area's width but never below its minimum, so an item wider
        // than the area overflows it instead of being squeezed.
        const QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX)).expandedTo(item->minimumSize());
        // The first item of a row never wraps. With a 100-pixel area at x 0 and spacing 10, items
        // 60 and 50 wide go to x 0 and then, since 70 + 50 > 100, to x 0 of the next row.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += row_height + spacing();
            row_height = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        row_height = std::max(row_height, size.height());
    }
    const QMargins m = contentsMargins();
    // The height is measured from rect's top, so the top margin is counted through area.y() and
    // the bottom margin is added here.
    return y + row_height - rect.y() + m.bottom();
}

}  // namespace tallyloom
