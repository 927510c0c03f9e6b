/*
 * Presents the children of one focused node as kanban cards in three list models, one per status,
 * with the status value itself as the column index. Board listens to the PortfolioModel and
 * rebuilds the card lists through sync only when a change touches the focused node or a child of
 * it. sync applies the optional filter keep_ and hands each column its vector of raw item
 * pointers, from which BoardColumn answers view roles. Focus is cleared before the focused node
 * can be removed or the model reset.
 */
#include "board_model.hpp"

#include <QPoint>

#include "clock.hpp"
#include "display_text.hpp"
#include "hierarchy.hpp"
#include "progress.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// The portfolio's list is its projects; for an item, whatever child_list returns, which sync
// checks for null.
const ItemList* list_of(const Node& node) {
    if (node.kind() == NodeKind::Portfolio) return &static_cast<const Portfolio&>(node).projects;
    return static_cast<const BaseItem&>(node).child_list();
}

}  // namespace

Board::Board(PortfolioModel& source, QObject* parent) : QObject(parent), source_(source) {
    // The columns have no parent; the Board owns them and deletes them in its destructor.
    for (int s = 0; s < 3; ++s) columns_[static_cast<std::size_t>(s)] = new BoardColumn(*this, s);
    // Anything below the focused node, or the node itself going away, may change the cards.
    connect(&source_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        if (shows_or_counts(source_.node_at(parent))) sync();
    });
    connect(&source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Runs while the removed rows still exist, so each can be tested with is_within
                // against the focused node; on a match focus is dropped, which also empties the
                // columns.
                const Node* holder = source_.node_at(parent);
                if (focused_ == nullptr || holder == nullptr) return;
                const ItemList& list = *list_of(*holder);
                for (int r = first; r <= last; ++r) {
                    if (is_within(*focused_, *list[static_cast<std::size_t>(r)])) {
                        set_focused(nullptr);
                        return;
                    }
                }
            });
    connect(&source_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent) { on_rows_removed(parent); });
    connect(&source_, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex& from, int, int, const QModelIndex& to) {
                if (shows_or_counts(source_.node_at(from)) || shows_or_counts(source_.node_at(to))) sync();
            });
    connect(&source_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        // A changed node matters when its parent is shown or counted, that is, when it is a card
        // or a sub-item a card counts; one sync covers the whole range.
        for (int r = top.row(); r <= bottom.row(); ++r) {
            const Node* node = source_.node_at(top.siblingAtRow(r));
            if (node != nullptr && shows_or_counts(node->parent())) {
                sync();
                return;
            }
        }
    });
    // Label changes alter card text only, not which cards exist, so refresh repaints instead of
    // rebuilding.
    connect(&source_, &PortfolioModel::labels_changed, this, &Board::refresh);
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { set_focused(nullptr); });
}

Board::~Board() {
    for (BoardColumn* column : columns_) delete column;
}

void Board::on_rows_removed(const QModelIndex& parent) {
    if (shows_or_counts(source_.node_at(parent))) sync();
}

// A card counts the sub-items of its item: a change in a card's own list changes the
// card, not only a change of the focused node's list.
bool Board::shows_or_counts(const Node* holder) const {
    if (focused_ == nullptr || holder == nullptr) return false;
    return holder == focused_ || holder->parent() == focused_;
}

void Board::set_focused(const Node* node) {
    focused_ = node;
    sync();
}

void Board::sync() {
    std::array<std::vector<BaseItem*>, 3> cards;
    if (focused_ != nullptr) {
        if (const ItemList* list = list_of(*focused_)) {
            for (const ItemPtr& child : *list) {
                if (keep_ && !keep_(*child)) continue;
                // Statuses outside STATUS_TODO..STATUS_DONE get no card; an empty keep_ keeps
                // every child.
                if (child->status >= STATUS_TODO && child->status <= STATUS_DONE) {
                    cards[static_cast<std::size_t>(child->status)].push_back(child.get());
                }
            }
        }
    }
    for (int s = 0; s < 3; ++s) columns_[static_cast<std::size_t>(s)]->show(std::move(cards[static_cast<std::size_t>(s)]));
    emit cards_changed();
}

void Board::set_filter(std::function<bool(const BaseItem&)> keep) {
    keep_ = std::move(keep);
    sync();
}

void Board::refresh() {
    for (BoardColumn* column : columns_) {
        // Empty columns are skipped, since index(-1) would be invalid.
        if (column->rowCount() > 0) emit column->dataChanged(column->index(0), column->index(column->rowCount() - 1));
    }
}

// Searches the columns in status order; gives {-1, -1} when no card has the id.
std::pair<int, int> Board::place_of(ItemId id) const {
    for (int s = 0; s < 3; ++s) {
        const int row = columns_[static_cast<std::size_t>(s)]->row_of(id);
        if (row >= 0) return {s, row};
    }
    return {-1, -1};
}

QString Board::card_text(const BaseItem& item) {
    // The label keeps the texts of one board apart however the titles are cut.
    const QString text = QString::fromStdString(label_of(item)) + QStringLiteral(": ") +
                         elide_for_display(item.title, DISPLAY_CARD_LIMIT);
    // Cancelled items get a cross mark before the label.
    return item.cancelled ? QString::fromUtf8("\u274C") + text : text;
}

BoardColumn::BoardColumn(Board& board, int status) : board_(board), status_(status) {}

int BoardColumn::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

BaseItem* BoardColumn::item_at(int row) const {
    return row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(row)] : nullptr;
}

int BoardColumn::row_of(ItemId id) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->id() == id) return static_cast<int>(i);
    }
    return -1;
}

QVariant BoardColumn::data(const QModelIndex& index, int role) const {
    const BaseItem* item = item_at(index);
    if (item == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole: return Board::card_text(*item);
        case Qt::DecorationRole:
            if (!board_.icon_for) return {};
            // Packs status and cancellation into one key: status 1 cancelled gives 3, so icon_for
            // sees two icons per status.
            return board_.icon_for(item->status * 2 + (item->cancelled ? 1 : 0));
        case Qt::ToolTipRole:
            if (item->description.empty()) return {};
            return elide_for_display(item->description, DISPLAY_MESSAGE_LIMIT);
        case Qt::AccessibleDescriptionRole:
            return board_.description_for ? board_.description_for(*item) : QVariant();
        case Board::IdRole: return QVariant::fromValue<qulonglong>(item->id());
        case Board::ResponsibleRole: return elide_for_display(item->responsible);
        // An item with no desired end date shows an empty text.
        case Board::DesiredEndRole: return QString::fromStdString(item->desired_end_date.value_or(""));
        // Compared as dates, not as texts: "2026-4-3 8:00" is a valid date too.
        case Board::OverdueRole: return is_overdue(*item, current_minute());
        case Board::ProgressRole: {
            const ChildProgress progress = child_progress(*item);
            // The pair is packed into a QPoint, x finished and y total; nothing is returned when
            // the progress is not shown.
            if (!progress.shown()) return {};
            return QPoint(progress.finished, progress.total);
        }
        case Board::CardDateRole: return board_.card_date_for ? board_.card_date_for(*item) : QString();
        default: return {};
    }
}

Qt::ItemFlags BoardColumn::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void BoardColumn::show(std::vector<BaseItem*> items) {
    // A reset is avoided here because it drops every view's selection.
    if (items == items_) {
        // The same cards in the same order: only their contents may have changed.
        if (!items_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

}  // namespace tallyloom
