#pragma once
// The board's three columns as item models over the children of the focused node: each
// column lists the children in its status, in the order of their list (cancelled ones
// in Done). They follow the session through the portfolio model's signals and change
// only when something about the focused node's children changed.
#include <QAbstractListModel>
#include <QPixmap>
#include <array>
#include <functional>
#include <vector>

#include "portfolio_model.hpp"

namespace tallyloom {

class BoardColumn;

class Board : public QObject {
    Q_OBJECT

public:
    enum Role {
        IdRole = roles::Id,
        ResponsibleRole = roles::Responsible,
        DesiredEndRole = roles::DesiredEnd,
        OverdueRole = roles::Overdue,
        ProgressRole = roles::Progress,
        CardDateRole = roles::CardDate,
    };

    explicit Board(PortfolioModel& source, QObject* parent = nullptr);
    ~Board() override;

    BoardColumn& column(int status) const { return *columns_[static_cast<std::size_t>(status)]; }
    // The node whose children the board shows (null: none).
    const Node* focused() const { return focused_; }
    void set_focused(const Node* node);

    // The column and row of an item's card, or {-1, -1}.
    std::pair<int, int> place_of(ItemId id) const;

    // The status icon by status * 2 + cancelled.
    std::function<QPixmap(int)> icon_for;
    std::function<QString(const BaseItem&)> description_for;
    // The date a card shows, said with what it is ("Due 2024-05-01 09:00"); empty for none.
    std::function<QString(const BaseItem&)> card_date_for;

    // The card's text: its number and title, with the cancel mark in front when cancelled.
    static QString card_text(const BaseItem& item);

    // Everything on the cards again (after a change of language or of the icons).
    void refresh();

    // Only the children that pass `keep` have cards (null: all of them).
    void set_filter(std::function<bool(const BaseItem&)> keep);
    bool filtered() const { return static_cast<bool>(keep_); }

signals:
    // The cards changed (a rebuild or an update): for the empty-board hint and the like.
    void cards_changed();

private:
    friend class BoardColumn;
    void sync();
    void on_rows_removed(const QModelIndex& parent);
    bool shows_or_counts(const Node* holder) const;
    PortfolioModel& source_;
    const Node* focused_ = nullptr;
    std::function<bool(const BaseItem&)> keep_;
    std::array<BoardColumn*, 3> columns_{};
};

class BoardColumn : public QAbstractListModel {
    Q_OBJECT

public:
    BoardColumn(Board& board, int status);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int status() const { return status_; }
    BaseItem* item_at(int row) const;
    BaseItem* item_at(const QModelIndex& index) const { return index.isValid() ? item_at(index.row()) : nullptr; }
    int row_of(ItemId id) const;

private:
    friend class Board;
    // Makes the column show `items`, telling views only what differs.
    void show(std::vector<BaseItem*> items);
    void touch(int row);

    Board& board_;
    int status_;
    std::vector<BaseItem*> items_;
};

}  // namespace tallyloom
