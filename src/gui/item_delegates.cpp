/*
 * Draws board cards and tree rows. CardDelegate takes a leading cancel mark off the text a card is
 * painted with and shows a picture in its place. That picture is the icon the callback gives, or,
 * when the callback gives none, a cross drawn to the font's size. TreeRowDelegate keeps the base
 * class's width and asks its callback for the height every time it is sized.
 */
#include "item_delegates.hpp"

#include <QFontInfo>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace tallyloom {
namespace {

// Built once, on the first call, and then shared by every later comparison and removal.
const QString& cancel_mark() {
    static const QString mark = QString::fromUtf8("\u274C");
    return mark;
}

}  // namespace

CardDelegate::CardDelegate(std::function<QPixmap()> cancelled_icon, QObject* parent)
    : QStyledItemDelegate(parent), cancelled_icon_(std::move(cancelled_icon)) {}

void CardDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Cards without the mark are drawn just as the base delegate prepares them.
    if (!option->text.startsWith(cancel_mark())) return;
    const QPixmap mark = mark_pixmap(option->font);
    option->text.remove(0, cancel_mark().size());
    option->icon = QIcon(mark);
    // Uses the device-independent size so that a high-DPI pixmap is not drawn at its pixel count.
    option->decorationSize = mark.deviceIndependentSize().toSize();
    option->features |= QStyleOptionViewItem::HasDecoration;
}

QPixmap CardDelegate::mark_pixmap(const QFont& font) const {
    // An empty callback, or one that returns a null pixmap, leads to the drawn cross.
    const QPixmap icon = cancelled_icon_ ? cancelled_icon_() : QPixmap();
    if (!icon.isNull()) return icon;
    // The same edge as the tree's icons: 1.3333 times the font's point size.
    const int edge = std::max(8, static_cast<int>(std::lround(1.3333 * QFontInfo(font).pointSizeF())));
    QPixmap cross(edge, edge);
    cross.fill(Qt::transparent);
    QPainter painter(&cross);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a sixth of the edge but never thinner than 2 px; a 16 px edge gives a width of
    // about 2.67.
    painter.setPen(QPen(QColor(0xd0, 0x21, 0x21), std::max(2.0, edge / 6.0), Qt::SolidLine, Qt::RoundCap));
    // The lines keep 20% away from each side; for a 16 px edge they run from 3.2 to 12.8.
    const double inset = edge * 0.2;
    painter.drawLine(QPointF(inset, inset), QPointF(edge - inset, edge - inset));
    painter.drawLine(QPointF(edge - inset, inset), QPointF(inset, edge - inset));
    return cross;
}

TreeRowDelegate::TreeRowDelegate(std::function<int()> row_height, QObject* parent)
    : QStyledItemDelegate(parent), row_height_(std::move(row_height)) {}

QSize TreeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Calls row_height_ on every size request, so a new height applies the next time the view lays
    // out its rows.
    size.setHeight(row_height_());
    return size;
}

}  // namespace tallyloom
