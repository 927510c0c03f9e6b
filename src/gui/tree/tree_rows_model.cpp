/*
 * Flattens the portfolio tree into one list of visible rows for a list view: the portfolio at row
 * 0, then each open branch's descendants after it, in order. rows_ holds the node pointers in
 * display order, and totals_ holds for each open item how many rows it spans, itself included; an
 * item missing from totals_ is closed and spans one row. Changes from the PortfolioModel's signals
 * become local inserts, removals and total adjustments instead of a rebuild. A search swaps in its
 * own row list with a parallel match list; while it is on, source changes mark the saved tree rows
 * stale and emit filter_outdated.
 */
#include "tree_rows_model.hpp"

#include <QColor>
#include <algorithm>

#include "hierarchy.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

const ItemList* list_of(const Node& node) {
    if (node.kind() == NodeKind::Portfolio) return &static_cast<const Portfolio&>(node).projects;
    return static_cast<const BaseItem&>(node).child_list();
}

int state_key(const BaseItem& item) { return item.status * 2 + (item.cancelled ? 1 : 0); }

}  // namespace

TreeRowsModel::TreeRowsModel(PortfolioModel& source, QObject* parent) : QAbstractListModel(parent), source_(source) {
    // Removals are handled before the source lists change, while the leaving items can still be
    // counted; insertions and moves are handled afterwards, once the new positions exist.
    connect(&source_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TreeRowsModel::on_rows_about_to_be_removed);
    connect(&source_, &QAbstractItemModel::rowsInserted, this, &TreeRowsModel::on_rows_inserted);
    connect(&source_, &QAbstractItemModel::rowsAboutToBeMoved, this, &TreeRowsModel::on_rows_about_to_be_moved);
    connect(&source_, &QAbstractItemModel::rowsMoved, this, &TreeRowsModel::on_rows_moved);
    connect(&source_, &QAbstractItemModel::dataChanged, this, &TreeRowsModel::on_data_changed);
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        beginResetModel();
        // Pointers into the old portfolio are dropped here, before the source replaces it.
        kept_ = nullptr;
        rows_.clear();
        unfiltered_current_ = false;
    });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        const bool was_filtered = filtered_;
        filtered_ = false;
        matches_.clear();
        rebuild();
        endResetModel();
        // The search result refers to the replaced portfolio, so the filter is dropped and
        // listeners are told to search again.
        if (was_filtered) emit filter_outdated();
    });
    connect(&source_, &PortfolioModel::labels_changed, this, &TreeRowsModel::on_labels_changed);
    rebuild();
}

int TreeRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TreeRowsModel::data(const QModelIndex& index, int role) const {
    const Node* node = node_at(index);
    if (node == nullptr) return {};
    switch (role) {
        case DepthRole: return level_of(*node);
        case BranchRole:
            if (filtered_) {
                // Open when the next row is one of its children.
                const Node* next = node_at(index.row() + 1);
                return next != nullptr && next->parent() == node ? 2 : 0;
            }
            // 0 when the node has no children, 1 when closed, 2 when open; the portfolio always
            // reads as open.
            return has_children(node) ? (is_open(node) ? 2 : 1) : 0;
        case Qt::ForegroundRole:
            // A holder shown only for what it holds is drawn fainter than a found item.
            if (filtered_ && index.row() > 0 && !is_match(index.row())) {
                return QColor(Qt::gray);
            }
            return source_.data(source_.index_of(node), role);
        default: return source_.data(source_.index_of(node), role);
    }
}

Qt::ItemFlags TreeRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

Node* TreeRowsModel::node_at(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

int TreeRowsModel::total(const Node* node) const {
    // The portfolio spans every row; a closed item, or one not yet settled, spans one.
    if (node->kind() == NodeKind::Portfolio) return static_cast<int>(rows_.size());
    auto it = totals_.find(id_of(node));
    return it == totals_.end() ? 1 : it->second;
}

bool TreeRowsModel::has_children(const Node* node) const {
    const ItemList* list = list_of(*node);
    return list != nullptr && !list->empty();
}

bool TreeRowsModel::is_open(const Node* node) const {
    return node->kind() == NodeKind::Portfolio || totals_.contains(id_of(node));
}

int TreeRowsModel::row_of(const Node* node) const {
    if (node == nullptr) return -1;
    if (filtered_) {
        // A scan of the pointers: cheaper than a table made on every keystroke.
        auto it = std::find(rows_.begin(), rows_.end(), node);
        return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    }
    if (node->kind() == NodeKind::Portfolio) return rows_.empty() ? -1 : 0;
    const Node* holder = node->parent();
    // A node under a closed holder has no row, and neither does anything below a hidden holder,
    // since the recursion returns -1.
    if (holder == nullptr || !is_open(holder)) return -1;
    const int above = row_of(holder);
    if (above < 0) return -1;
    // Example: the portfolio is row 0 and the first project is open with two visible children
    // (total 3), so the second project lands at 0 + 1 + 3 = 4.
    int row = above + 1;
    const ItemList& siblings = *list_of(*holder);
    for (int i = 0; i < node->row(); ++i) row += total(siblings[static_cast<std::size_t>(i)].get());
    return row;
}

QModelIndex TreeRowsModel::index_of(const Node* node) const {
    const int row = row_of(node);
    return row < 0 ? QModelIndex() : index(row, 0);
}

int TreeRowsModel::last_row_of(const Node* node) const {
    const int row = row_of(node);
    // Filtered rows keep no totals, so the node's block is found by scanning the following rows
    // while they lie within it.
    if (filtered_ && row >= 0) {
        int last = row;
        while (node_at(last + 1) != nullptr && is_within(*node_at(last + 1), *node)) ++last;
        return last;
    }
    return row < 0 ? -1 : row + total(node) - 1;
}

// Done items start closed; every other status starts open.
bool TreeRowsModel::rule_open(const BaseItem& item) const { return item.status != STATUS_DONE; }

bool TreeRowsModel::wanted_open(const BaseItem& item) {
    // A user's choice holds only while the item keeps the status key it was made under.
    if (auto it = choices_.find(item.id()); it != choices_.end()) {
        if (it->second.status == state_key(item)) return it->second.open;
        choices_.erase(it);  // a new status: the usual rule again
    }
    return rule_open(item);
}

void TreeRowsModel::settle(const BaseItem& item) {
    if (item.kind() == NodeKind::Activity) return;
    if (wanted_open(item)) {
        // try_emplace keeps an existing total; a new entry of 1 marks the item open until flatten
        // counts its rows.
        totals_.try_emplace(item.id(), 1);
    } else {
        totals_.erase(item.id());
    }
}

// Appends node and, when it is open, every visible descendant depth-first, then records the number
// of rows added as the node's total. Settling comes before the open check, so each branch follows
// the current rule or choice.
void TreeRowsModel::flatten(const Node* node, std::vector<Node*>& out, bool settle_branches) {
    const std::size_t start = out.size();
    out.push_back(const_cast<Node*>(node));
    if (node->kind() != NodeKind::Portfolio && settle_branches) settle(static_cast<const BaseItem&>(*node));
    if (!is_open(node)) return;
    if (const ItemList* list = list_of(*node)) {
        for (const ItemPtr& child : *list) flatten(child.get(), out, settle_branches);
    }
    if (node->kind() != NodeKind::Portfolio) totals_[id_of(node)] = static_cast<int>(out.size() - start);
}

void TreeRowsModel::adjust_totals(const Node* from, int delta) {
    // The portfolio's total is rows_.size(), so the walk stops below it.
    for (const Node* at = from; at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent()) {
        auto it = totals_.find(id_of(at));
        if (it == totals_.end()) return;  // closed: nothing above sees the change
        it->second += delta;
    }
}

bool TreeRowsModel::holds_kept(const Node* node) const {
    // True when kept_ lies strictly inside node, so closing node would hide it.
    return kept_ != nullptr && kept_ != node && is_within(*kept_, *node);
}

void TreeRowsModel::rebuild() {
    rows_.clear();
    // Open states of a portfolio that is gone mean nothing: ids are never reused, but
    // the table should not grow with every portfolio opened.
    Session& session = source_.session();
    // Ids the session no longer finds are dropped; the entries that remain mark their items open
    // for the new flatten.
    for (auto it = totals_.begin(); it != totals_.end();) {
        it = session.find_item(it->first) != nullptr ? std::next(it) : totals_.erase(it);
    }
    flatten(&session.portfolio(), rows_, true);
}

void TreeRowsModel::set_open(const Node* node, bool open, bool by_user) {
    if (filtered_) return;  // the filtered rows show every holder of a found item open
    if (node == nullptr || node->kind() == NodeKind::Portfolio || node->kind() == NodeKind::Activity) return;
    const auto& item = static_cast<const BaseItem&>(*node);
    // The choice is stored even when the state is already as asked, so a later status-driven
    // change does not override it until the status key changes.
    if (by_user) choices_[item.id()] = Choice{open, state_key(item)};
    if (open == is_open(node)) return;
    const int row = row_of(node);
    if (open) {
        std::vector<Node*> added;
        // Marked open before the children are flattened; the real total is set once their rows are
        // counted.
        totals_[item.id()] = 1;
        if (const ItemList* list = list_of(*node)) {
            for (const ItemPtr& child : *list) flatten(child.get(), added, true);
        }
        totals_[item.id()] = 1 + static_cast<int>(added.size());
        if (row >= 0 && !added.empty()) {
            // beginInsertRows comes before rows_ changes, and the totals are fixed before
            // endInsertRows, so views reacting to the end find row_of in agreement with rows_.
            beginInsertRows(QModelIndex(), row + 1, row + static_cast<int>(added.size()));
            rows_.insert(rows_.begin() + row + 1, added.begin(), added.end());
            adjust_totals(node->parent(), static_cast<int>(added.size()));
            endInsertRows();
        } else {
            // The node itself is hidden, yet its open ancestors up to the first closed one still
            // count the new rows.
            adjust_totals(node->parent(), static_cast<int>(added.size()));
        }
    } else {
        // Example: an open item with total 4 hides 3 rows, row + 1 to row + 3.
        const int hidden = total(node) - 1;
        if (row >= 0 && hidden > 0) {
            beginRemoveRows(QModelIndex(), row + 1, row + hidden);
            rows_.erase(rows_.begin() + row + 1, rows_.begin() + row + 1 + hidden);
            totals_.erase(item.id());
            adjust_totals(node->parent(), -hidden);
            endRemoveRows();
        } else {
            totals_.erase(item.id());
            adjust_totals(node->parent(), -hidden);
        }
    }
    if (row >= 0) {
        // Only a visible row gets its arrow repainted and branch_toggled emitted.
        const QModelIndex at = index(row, 0);
        emit dataChanged(at, at, {BranchRole});
        emit branch_toggled(at, open);
    }
}

void TreeRowsModel::reveal(const Node* node) {
    if (node == nullptr || filtered_) return;
    std::vector<const Node*> above;
    for (const Node* at = node->parent(); at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent()) {
        above.push_back(at);
    }
    // Outermost first: row_of gives -1 under a closed holder, so opening from the top lets each
    // branch find its row and insert its children into the view.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        if (!is_open(*it)) set_open(*it, true, false);
    }
}

void TreeRowsModel::on_rows_inserted(const QModelIndex& parent, int first, int last) {
    // While filtered, inserts only mark the saved tree rows stale; the filtered rows wait for a
    // new search.
    if (filtered_) {
        unfiltered_current_ = false;
        emit filter_outdated();
        return;
    }
    const Node* holder = source_.node_at(parent);
    if (holder == nullptr) return;
    if (!is_open(holder)) {
        // Settled now, so the branches are right when the holder opens.
        std::vector<Node*> scratch;
        for (int r = first; r <= last; ++r) flatten((*list_of(*holder))[static_cast<std::size_t>(r)].get(), scratch, true);
        return;
    }
    std::vector<Node*> added;
    for (int r = first; r <= last; ++r) flatten((*list_of(*holder))[static_cast<std::size_t>(r)].get(), added, true);
    // The source has already inserted, so the first new child's row comes from its earlier
    // siblings' totals, which are unchanged.
    const int at = row_of((*list_of(*holder))[static_cast<std::size_t>(first)].get());
    const int count = static_cast<int>(added.size());
    if (at >= 0) {
        beginInsertRows(QModelIndex(), at, at + count - 1);
        rows_.insert(rows_.begin() + at, added.begin(), added.end());
        adjust_totals(holder, count);
        endInsertRows();
        // The holder may have had no children before: its arrow appears.
        const int holder_row = row_of(holder);
        if (holder_row >= 0) emit dataChanged(index(holder_row, 0), index(holder_row, 0), {BranchRole});
    } else {
        adjust_totals(holder, count);
    }
}

void TreeRowsModel::on_rows_about_to_be_removed(const QModelIndex& parent, int first, int last) {
    const Node* holder = source_.node_at(parent);
    if (holder == nullptr) return;
    if (filtered_) {
        remove_filtered_rows(*holder, first, last);
        return;
    }
    // Still the old list: the items leave only after this returns.
    const ItemList& list = *list_of(*holder);
    for (int r = first; r <= last; ++r) {
        // A kept node inside a removed sub-tree is forgotten, so no pointer to it is left behind.
        if (kept_ != nullptr && is_within(*kept_, *list[static_cast<std::size_t>(r)])) kept_ = nullptr;
    }
    if (!is_open(holder)) return;
    int count = 0;
    // Each removed child spans its whole total, so an open branch takes its visible descendants
    // with it. Their entries in totals_ stay until rebuild drops the ids the session no longer
    // finds.
    for (int r = first; r <= last; ++r) count += total(list[static_cast<std::size_t>(r)].get());
    const int at = row_of(list[static_cast<std::size_t>(first)].get());
    if (at >= 0) {
        beginRemoveRows(QModelIndex(), at, at + count - 1);
        rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
        adjust_totals(holder, -count);
        endRemoveRows();
    } else {
        adjust_totals(holder, -count);
    }
}

void TreeRowsModel::on_rows_about_to_be_moved(const QModelIndex& from, int first, int last, const QModelIndex&, int) {
    if (filtered_) {
        unfiltered_current_ = false;
        return;  // worked out again after the move
    }
    // A move is shown as the rows leaving and coming back.
    const Node* holder = source_.node_at(from);
    if (holder == nullptr) return;
    // Only the first moved node is remembered; on_rows_moved reads its new position from it and
    // takes the moved rows as consecutive from there.
    moving_ = (*list_of(*holder))[static_cast<std::size_t>(first)].get();
    moving_count_ = last - first + 1;
    const Node* kept = kept_;
    on_rows_about_to_be_removed(from, first, last);
    kept_ = kept;  // the moved item stays in the portfolio
    // The rows are gone from the view, so the holder's total no longer counts them; the
    // moved sub-tree's own totals stay as they are.
}

void TreeRowsModel::on_rows_moved(const QModelIndex&, int, int, const QModelIndex& to, int) {
    if (filtered_) {
        unfiltered_current_ = false;
        emit filter_outdated();
        return;
    }
    if (moving_ == nullptr) return;
    const int at = moving_->row();
    moving_ = nullptr;
    // The moved rows go back in through the insert path, which flattens them again and counts them
    // into the new holder's open ancestors.
    on_rows_inserted(to, at, at + moving_count_ - 1);
}

void TreeRowsModel::on_data_changed(const QModelIndex& top, const QModelIndex& bottom) {
    if (filtered_) {
        unfiltered_current_ = false;
        // A new text or status may change what is found.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0));
        emit filter_outdated();
        return;
    }
    // The range comes from one source parent, so its rows are siblings read by position.
    for (int r = top.row(); r <= bottom.row(); ++r) {
        const Node* node = source_.node_at(top.siblingAtRow(r));
        if (node == nullptr) continue;
        if (node->kind() != NodeKind::Portfolio && node->kind() != NodeKind::Activity) {
            // A new status may call for the branch to open or close, but it never closes
            // over the node that must stay in sight.
            const bool open = wanted_open(static_cast<const BaseItem&>(*node));
            // Passed as not by the user, so no choice is recorded and the status rule keeps
            // deciding.
            if (open != is_open(node) && (open || !holds_kept(node))) set_open(node, open, false);
        }
        const int row = row_of(node);
        if (row >= 0) emit dataChanged(index(row, 0), index(row, 0));
    }
}

void TreeRowsModel::on_labels_changed() {
    // A renumbering can change the text of rows anywhere below it, so every row's display text is
    // refreshed.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::DisplayRole});
}

// ---- filtering -----------------------------------------------------------------------------

void TreeRowsModel::set_filter(const FindResult& found) {
    beginResetModel();
    if (!filtered_) {
        // The first search keeps the tree rows aside in unfiltered_; later searches keep those
        // saved rows and replace only the filtered list.
        unfiltered_.swap(rows_);
        unfiltered_current_ = true;
    }
    filtered_ = true;
    // The lists keep their room from one keystroke to the next.
    rows_.clear();
    matches_.clear();
    rows_.reserve(found.rows.size() + 1);
    matches_.reserve(found.rows.size() + 1);
    // Row 0 is always the portfolio and never a match; matches_ stays index-aligned with rows_.
    rows_.push_back(&source_.session().portfolio());
    matches_.push_back(false);
    for (const FindResult::Row& row : found.rows) {
        rows_.push_back(row.item);
        matches_.push_back(row.match);
    }
    endResetModel();
}

void TreeRowsModel::prepare_filter(std::size_t rows) {
    // Outside a filter, the filtered rows are built in unfiltered_'s room (set_filter
    // swaps the two).
    std::vector<Node*>& list = filtered_ ? rows_ : unfiltered_;
    // Resizing up and then down leaves the size as it was but the capacity at least rows + 1, the
    // extra place being for the portfolio row, because shrinking a vector does not give back its
    // room. Example: capacity 8 and rows 10 give room for 11.
    if (list.capacity() <= rows) {
        const std::size_t kept = list.size();
        list.resize(rows + 1);
        list.resize(kept);
    }
    if (matches_.capacity() <= rows) {
        const std::size_t kept = matches_.size();
        matches_.resize(rows + 1);
        matches_.resize(kept);
    }
}

void TreeRowsModel::clear_filter() {
    if (!filtered_) return;
    beginResetModel();
    filtered_ = false;
    matches_.clear();
    // The saved rows are swapped back when no change arrived during the search; otherwise the tree
    // rows are built anew.
    if (unfiltered_current_) {
        rows_.swap(unfiltered_);
    } else {
        rebuild();
    }
    unfiltered_.clear();
    unfiltered_current_ = false;
    endResetModel();
}

bool TreeRowsModel::is_match(int row) const {
    // Bounds are checked, so any row outside the filtered list reads as no match.
    return filtered_ && row >= 0 && row < static_cast<int>(matches_.size()) && matches_[static_cast<std::size_t>(row)];
}

void TreeRowsModel::remove_filtered_rows(const Node& holder, int first, int last) {
    unfiltered_current_ = false;
    const ItemList& list = *list_of(holder);
    for (int r = first; r <= last; ++r) {
        const Node* gone = list[static_cast<std::size_t>(r)].get();
        if (kept_ != nullptr && is_within(*kept_, *gone)) kept_ = nullptr;
        // The filtered rows of a sub-tree follow one another.
        auto begin = std::find_if(rows_.begin(), rows_.end(), [gone](const Node* n) { return n == gone; });
        if (begin == rows_.end()) continue;
        // The sub-tree ends at the first later row that is not within the removed node.
        auto end = std::find_if(begin + 1, rows_.end(), [gone](const Node* n) { return !is_within(*n, *gone); });
        const int at = static_cast<int>(begin - rows_.begin());
        const int count = static_cast<int>(end - begin);
        beginRemoveRows(QModelIndex(), at, at + count - 1);
        rows_.erase(begin, end);
        // matches_ is cut in step, so the greyed colour keeps following the right rows.
        matches_.erase(matches_.begin() + at, matches_.begin() + at + count);
        endRemoveRows();
    }
    // The remaining rows may still miss changes elsewhere, so a new search is asked for.
    emit filter_outdated();
}

}  // namespace tallyloom
