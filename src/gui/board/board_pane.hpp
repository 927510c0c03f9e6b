#pragma once
// The board's widgets: the three column headings, the three columns of cards, and the
// hint over an empty board. One card is selected across the three columns at most.
#include <QWidget>
#include <array>
#include <functional>

#include "board_model.hpp"

class QLabel;
class QListView;

namespace tallyloom {

class BoardPane : public QWidget {
    Q_OBJECT

public:
    // `cancelled_icon` gives the tree's current cancelled icon, for the cards' cancel mark.
    BoardPane(Board& board, std::function<QPixmap()> cancelled_icon, QWidget* parent = nullptr);

    QListView* list(int column) const { return lists_[static_cast<std::size_t>(column)]; }
    QLabel* heading(int column) const { return headings_[static_cast<std::size_t>(column)]; }
    QLabel* empty_hint() const { return empty_hint_; }
    // The column whose list is `object` (or its viewport), or -1.
    int column_of(const QObject* object) const;

    // The selected card's item, and its column (-1 when none).
    BaseItem* selected_item() const;
    int selected_column() const;
    // Selects the card of `id`, scrolls to it and gives its column the keyboard focus.
    bool select(ItemId id);
    void clear_selection();
    // Selects a card in the nearest column to the left (-1) or right (+1) that has cards.
    void move_selection(int from_column, int direction);

    void set_texts(const std::array<QString, 3>& headings, const QString& hint);
    void set_hint_visible(bool visible);

signals:
    // A card was selected, or the selected card was let go.
    void selection_changed();
    // Every card selection was dropped (a card selected afterwards tells its list's
    // selection model as usual).
    void selection_cleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_empty_hint();
    // A heading whose word is wider than its column is drawn smaller, and says itself at
    // the usual size in its tooltip.
    void explain_cut_heading(QLabel* heading);

    Board& board_;
    std::array<QLabel*, 3> headings_{};
    std::array<QListView*, 3> lists_{};
    QLabel* empty_hint_ = nullptr;
    bool fitting_ = false;  // a heading's font is being fitted to its column
};

}  // namespace tallyloom
