/*
 * Presents the session's portfolio to Qt's item views as a one-column tree whose single top row is
 * the portfolio itself, with the projects and their sub-items below it. Each index carries its
 * Node pointer as the internal pointer, so index, parent and data read the session's nodes
 * directly. The session calls the observer methods in pairs around each change, and each pair
 * becomes Qt's matching begin and end call for insert, remove, move or reset, which must bracket
 * the change in that order. After changes that shift later siblings, labels_changed asks the views
 * to repaint their labels.
 */
#include "portfolio_model.hpp"

#include "hierarchy.hpp"
#include "structure.hpp"
#include "display_text.hpp"

namespace tallyloom {
namespace {

// Rows under a node: the portfolio's projects, an item's child list, or 0 when the item has no
// list.
int child_count(const Node& node) {
    if (node.kind() == NodeKind::Portfolio) return static_cast<int>(static_cast<const Portfolio&>(node).projects.size());
    const ItemList* list = static_cast<const BaseItem&>(node).child_list();
    return list ? static_cast<int>(list->size()) : 0;
}

// Reads the same lists as child_count; a node without a list or an out-of-range row gives null,
// which index turns into an invalid index.
const Node* child_at(const Node& node, int row) {
    const ItemList* list = node.kind() == NodeKind::Portfolio ? &static_cast<const Portfolio&>(node).projects
                                                               : static_cast<const BaseItem&>(node).child_list();
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->size())) return nullptr;
    return (*list)[static_cast<std::size_t>(row)].get();
}

}  // namespace

PortfolioModel::PortfolioModel(Session& session, QObject* parent) : QAbstractItemModel(parent), session_(session) {
    session_.add_observer(this);
}

PortfolioModel::~PortfolioModel() { session_.remove_observer(this); }

QModelIndex PortfolioModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        // The invisible root holds exactly one row, the portfolio, so any other row under it is
        // invalid.
        return row == 0 ? createIndex(0, 0, static_cast<Node*>(&session_.portfolio())) : QModelIndex();
    }
    const Node* child = child_at(*node_at(parent), row);
    return child ? createIndex(row, 0, const_cast<Node*>(child)) : QModelIndex();
}

QModelIndex PortfolioModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    // The parent comes from the node itself, not from the index; the portfolio has none, which
    // gives the invisible root.
    const Node* holder = node_at(child)->parent();
    return holder ? index_of(holder) : QModelIndex();
}

int PortfolioModel::rowCount(const QModelIndex& parent) const {
    // The invisible root always reports one row, in step with index.
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    return child_count(*node_at(parent));
}

int PortfolioModel::columnCount(const QModelIndex&) const { return 1; }

bool PortfolioModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant PortfolioModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = node_at(index);
    const bool is_portfolio = node->kind() == NodeKind::Portfolio;
    const auto* item = is_portfolio ? nullptr : static_cast<const BaseItem*>(node);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            // A label is made for the rows shown only; a text of any size is cut to a line.
            if (is_portfolio) return elide_for_display(static_cast<const Portfolio*>(node)->name);
            return QString::fromStdString(label_of(*item)) + QStringLiteral(": ") + elide_for_display(item->title);
        }
        case Qt::DecorationRole:
            if (is_portfolio || !icon_for) return {};
            // Key example: status 2 and cancelled give 2 * 2 + 1 = 5. StatusRole uses the same
            // key, so icons and status share one numbering.
            return icon_for(item->status * 2 + (item->cancelled ? 1 : 0));
        case Qt::AccessibleDescriptionRole:
            if (is_portfolio || !description_for) return {};
            return description_for(*item);
        case IdRole: return QVariant::fromValue<qulonglong>(is_portfolio ? 0 : item->id());
        case KindRole: return static_cast<int>(node->kind());
        case StatusRole: return is_portfolio ? -1 : item->status * 2 + (item->cancelled ? 1 : 0);
        default: return {};
    }
}

Qt::ItemFlags PortfolioModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Activities never hold rows: the view need not ask.
    if (node_at(index)->kind() == NodeKind::Activity) f |= Qt::ItemNeverHasChildren;
    return f;
}

QModelIndex PortfolioModel::index_of(const Node* node) const {
    if (node == nullptr) return {};
    if (node->kind() == NodeKind::Portfolio) return createIndex(0, 0, const_cast<Node*>(node));
    // An item's row is its position in its holder's list, read from the node; the portfolio is row
    // 0 under the root.
    return createIndex(node->row(), 0, const_cast<Node*>(node));
}

Node* PortfolioModel::node_at(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

ItemId PortfolioModel::id_at(const QModelIndex& index) const {
    const Node* node = node_at(index);
    // Both the portfolio and an invalid index give id 0, the value IdRole reports for the
    // portfolio.
    return node && node->kind() != NodeKind::Portfolio ? static_cast<const BaseItem*>(node)->id() : 0;
}

void PortfolioModel::rows_about_to_be_inserted(const Node& holder, int first, int last) {
    // Called before the session changes its lists, so Qt sees the old rows; the matching end call
    // comes in rows_inserted.
    beginInsertRows(index_of(&holder), first, last);
}

void PortfolioModel::rows_inserted(const Node& holder, int first, int /*last*/) {
    endInsertRows();
    // Only rows after the inserted ones are renumbered. Example: inserting at row 4 of what are
    // now 5 children leaves nothing after it, since 4 + 1 < 5 is false, so no repaint is asked
    // for.
    if (first + 1 < child_count(holder)) emit labels_changed();
}

void PortfolioModel::rows_about_to_be_removed(const Node& holder, int first, int last) {
    beginRemoveRows(index_of(&holder), first, last);
}

void PortfolioModel::rows_removed(const Node& holder, int first, int /*last*/) {
    endRemoveRows();
    // Checked against the count after removal: removing row 2 of 5 leaves 4 children and 2 < 4, so
    // later rows were renumbered; removing row 4 gives 4 < 4, false.
    if (first < child_count(holder)) emit labels_changed();
}

void PortfolioModel::row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) {
    // A move carries a single row, so first and last are both `row`.
    beginMoveRows(index_of(&from), row, row, index_of(&to), to_row);
}

void PortfolioModel::row_moved(const Node&, int, const Node&, int) {
    endMoveRows();
    // Unlike insert and remove, a move asks for a repaint of labels without checking which rows
    // shifted.
    emit labels_changed();
}

void PortfolioModel::nodes_changed(const std::vector<const Node*>& nodes) {
    for (const Node* node : nodes) {
        const QModelIndex at = index_of(node);
        // Each node is reported as its own one-cell range, because the changed nodes need not be
        // siblings.
        emit dataChanged(at, at);
    }
}

// The portfolio is replaced between this call and portfolio_replaced, so every index handed out
// before it becomes invalid.
void PortfolioModel::portfolio_about_to_be_replaced() { beginResetModel(); }

void PortfolioModel::portfolio_replaced() { endResetModel(); }

}  // namespace tallyloom
