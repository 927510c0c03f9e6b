#pragma once
// Two small delegates of the main window's views: the board's cards show the cancel mark
// as an icon, and the tree's rows get a fixed height.
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

namespace tallyloom {

// A card whose text starts with the cancel mark "❌" is drawn with the tree's cancelled
// icon in the mark's place: many systems have no font with that character and would show
// an empty box. The card's text itself, and every look-up by it, keep the mark.
class CardDelegate : public QStyledItemDelegate {
public:
    // `cancelled_icon` gives the tree's current cancelled icon (null when there is none).
    CardDelegate(std::function<QPixmap()> cancelled_icon, QObject* parent = nullptr);

    // Public so that tests can see what a card is drawn with.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    // The picture drawn for the mark: the cancelled icon, or a red cross of the font's
    // icon size when the icon file is missing.
    QPixmap mark_pixmap(const QFont& font) const;

private:
    std::function<QPixmap()> cancelled_icon_;
};

// Rows `row_height()` pixels high, whatever the font's own line height.
class TreeRowDelegate : public QStyledItemDelegate {
public:
    TreeRowDelegate(std::function<int()> row_height, QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<int()> row_height_;
};

}  // namespace tallyloom
