#pragma once
// The delegate that draws the board's cards.
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "item_roles.hpp"

namespace tallyloom {

// A card whose text starts with the cancel mark "❌" is drawn with the tree's cancelled
// icon in the mark's place: many systems have no font with that character and would show
// an empty box. The card's text itself, and every look-up by it, keep the mark.
//
// A card is drawn as a framed box: the status icon, the card's text wrapped to the
// column's width, and a quieter second line with the person responsible and the card's
// date said with what it is (due, started, done), a due date in red when the item is
// overdue. A card whose item has sub-items also shows how many of them are finished
// ("3/5") at the right of that line, and a thin bar of that share under it. The roles
// below carry what the second line needs; Qt::ToolTipRole carries the description.
class CardDelegate : public QStyledItemDelegate {
public:
    static constexpr int ResponsibleRole = roles::Responsible;
    static constexpr int DesiredEndRole = roles::DesiredEnd;
    static constexpr int OverdueRole = roles::Overdue;
    static constexpr int ProgressRole = roles::Progress;
    static constexpr int CardDateRole = roles::CardDate;

    // `cancelled_icon` gives the tree's current cancelled icon (null when there is none).
    CardDelegate(std::function<QPixmap()> cancelled_icon, QObject* parent = nullptr);

    // Public so that tests can see what a card is drawn with.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

    // The picture drawn for the mark: the cancelled icon, or a red cross of the font's
    // icon size when the icon file is missing.
    QPixmap mark_pixmap(const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The column's width, and card_height at that width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height a card needs in a row `row_width` pixels wide; the painting wraps the
    // text at the same width, so no line is cut off.
    int card_height(const QStyleOptionViewItem& option, const QModelIndex& index, int row_width) const;

    // The colour of an overdue date on a card drawn with `palette`: red, as light or as
    // dark as it takes to stay readable on the card.
    static QColor overdue_colour(const QPalette& palette);

    // The second line's text without the count, "" when the item has neither a person
    // nor a date to show.
    static QString second_line(const QModelIndex& index);
    // The lines under a card's text as drawn, each the person's part (cut with "…" when
    // it has to be, with the separator when the date follows) and the date's part. The
    // date is what a card exists to show, so it is never the one cut: the person gives
    // way to it, and when the two cannot share a line the date goes on lines of its own
    // below, broken where it must be. `first_room` is the first line's width beside the
    // count, `width` that of the lines below it. Only as much of the person's name as a
    // line can hold is measured, so this costs the same whatever its length.
    struct FootLine {
        QString person;
        QString date;
    };
    struct Foot {
        std::vector<FootLine> lines;
        bool cut = false;  // part of the person or of the date is not shown
    };
    // With `lines_only` the lines are counted but the person's part is left empty and
    // `cut` unset: a card's height needs no more, and the board asks it of every card.
    static Foot lay_out_foot(const QString& person, const QString& date, const QFont& small_font, qreal first_room,
                             qreal width, bool lines_only = false);
    // The foot of the card of `index` in a card text box `width` pixels wide, drawn with
    // the card's `font`.
    static Foot card_foot(const QModelIndex& index, const QFont& font, qreal width, bool lines_only = false);
    // The foot as the card drawn in `option.rect` shows it.
    Foot foot_in(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // How many sub-items are finished, "3/5"; "" for an item without sub-items.
    static QString progress_text(const QModelIndex& index);

    // A card shows at most a few lines of its text; the tooltip shows the text as far as
    // the card cuts it, above the description, or only the description (Qt::ToolTipRole).
    QString card_tooltip(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // How many lines a card's foot takes, by what decides it. The board asks every card's
    // height whenever its cards change, as on each keystroke of a search, and the same
    // cards come back; measuring their texts each time cost more than the rest of a card.
    std::size_t foot_lines(const QModelIndex& index, const QFont& font, qreal width) const;

    std::function<QPixmap()> cancelled_icon_;
    mutable QHash<QString, std::size_t> foot_lines_;
};

}  // namespace tallyloom
