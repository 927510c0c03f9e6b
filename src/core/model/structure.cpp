/*
 * Keeps three derived facts of a portfolio tree exact: each item's holder and row, the id index,
 * and each item's cached frozen record. link sets all of them at once; insert, remove and move
 * adjust only the lists they change and then call touch, which drops cached records on the path up
 * to the portfolio. freeze then rebuilds only the dropped records and shares every other one with
 * earlier copies. The free functions read these links to number, name and place items.
 */
#include "structure.hpp"

#include <algorithm>
#include <stdexcept>

#include "hierarchy.hpp"

namespace tallyloom {
namespace {

ItemList* list_of(Node& holder) {
    // The portfolio's list is its projects; an item's list is its child list, which is null for an
    // activity.
    if (holder.kind() == NodeKind::Portfolio) return &static_cast<Portfolio&>(holder).projects;
    return static_cast<BaseItem&>(holder).child_list();
}

}  // namespace

void Structure::link(Portfolio& portfolio) {
    // The index is rebuilt from nothing, so ids of items no longer in the lists disappear.
    portfolio.items_by_id_.clear();
    // Reserving for a guess keeps the table from growing step by step on a large file.
    portfolio.items_by_id_.reserve(portfolio.projects.size() * 64);
    struct Frame {
        Node* holder;
        ItemList* list;
    };
    // Each frame pairs a holder with its list; the overall visiting order does not matter, because
    // each item gets its own holder, row and index entry.
    std::vector<Frame> stack{{&portfolio, &portfolio.projects}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < frame.list->size(); ++i) {
            BaseItem& item = *(*frame.list)[i];
            item.parent_ = frame.holder;
            item.row_ = static_cast<int>(i);
            // Every cached record is dropped, since the lists may have been filled or changed
            // directly before linking.
            item.frozen_.reset();
            // emplace leaves an id that is already present mapped to the item that was indexed
            // first.
            portfolio.items_by_id_.emplace(item.id_, &item);
            if (ItemList* children = item.child_list()) stack.push_back({&item, children});
        }
    }
}

BaseItem* Structure::find(const Portfolio& portfolio, ItemId id) {
    auto it = portfolio.items_by_id_.find(id);
    return it == portfolio.items_by_id_.end() ? nullptr : it->second;
}

Node* Structure::find_node(Portfolio& portfolio, ItemId id) {
    // Id 0 always names the portfolio itself and never an item.
    if (id == 0) return &portfolio;
    return find(portfolio, id);
}

bool Structure::contains(const Portfolio& portfolio, const Node& node) {
    if (&node == &portfolio) return true;
    if (node.kind() == NodeKind::Portfolio) return false;
    // The address found by id must be this node, so an item taken out of this portfolio, or an
    // item of another portfolio with the same id, is not contained.
    return find(portfolio, static_cast<const BaseItem&>(node).id_) == &node;
}

BaseItem& Structure::insert(Portfolio& portfolio, Node& holder, std::size_t row, ItemPtr item) {
    ItemList* list = list_of(holder);
    // The holders are the portfolio and every item that has a child list.
    if (list == nullptr) throw std::invalid_argument("an activity holds no items");
    // A row past the end appends: row 9 in a list of 3 becomes row 3.
    row = std::min(row, list->size());
    BaseItem& inserted = *item;
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(row), std::move(item));
    // Every item from the insertion point onward moves down one row and is renumbered.
    for (std::size_t i = row; i < list->size(); ++i) (*list)[i]->row_ = static_cast<int>(i);
    inserted.parent_ = &holder;
    // The sub-tree's own links are right already when it comes back from the history;
    // a new sub-tree (a copy, a new item) is linked here.
    std::vector<BaseItem*> stack{&inserted};
    while (!stack.empty()) {
        BaseItem* node = stack.back();
        stack.pop_back();
        // Each item of the sub-tree is indexed, and the holder and row of each child are set
        // again.
        portfolio.items_by_id_.emplace(node->id_, node);
        if (ItemList* children = node->child_list()) {
            for (std::size_t i = 0; i < children->size(); ++i) {
                BaseItem& child = *(*children)[i];
                child.parent_ = node;
                child.row_ = static_cast<int>(i);
                stack.push_back(&child);
            }
        }
    }
    // Only the holder's chain loses its cached records; the inserted sub-tree keeps any records it
    // already had.
    touch(holder);
    return inserted;
}

ItemPtr Structure::remove(Portfolio& portfolio, BaseItem& item) {
    Node* holder = item.parent_;
    ItemList* list = holder ? list_of(*holder) : nullptr;
    const auto row = static_cast<std::size_t>(item.row_);
    // The item must sit exactly where its own links say; otherwise it throws and nothing changes.
    if (list == nullptr || row >= list->size() || (*list)[row].get() != &item) {
        throw std::invalid_argument("the item is not in the portfolio");
    }
    ItemPtr taken = std::move((*list)[row]);
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(row));
    for (std::size_t i = row; i < list->size(); ++i) (*list)[i]->row_ = static_cast<int>(i);
    std::vector<BaseItem*> stack{&item};
    while (!stack.empty()) {
        BaseItem* node = stack.back();
        stack.pop_back();
        // Every id of the sub-tree leaves the index; the sub-items keep their links to the taken
        // item.
        portfolio.items_by_id_.erase(node->id_);
        if (ItemList* children = node->child_list()) {
            for (ItemPtr& child : *children) stack.push_back(child.get());
        }
    }
    item.parent_ = nullptr;
    item.row_ = -1;
    // The holder comes from the pointer saved above, because the item's own link was just cleared.
    touch(*holder);
    return taken;
}

void Structure::move(Portfolio& portfolio, BaseItem& item, Node& holder, std::size_t row) {
    (void)portfolio;
    Node* from_holder = item.parent_;
    ItemList* from = from_holder ? list_of(*from_holder) : nullptr;
    ItemList* to = list_of(holder);
    const auto from_row = static_cast<std::size_t>(item.row_);
    if (from == nullptr || to == nullptr || from_row >= from->size() || (*from)[from_row].get() != &item) {
        throw std::invalid_argument("the item cannot move there");
    }
    if (from == to) {
        // Within one list the item's own slot is free, so the last valid row is size - 1.
        row = std::min(row, from->size() - 1);
        if (row == from_row) return;
        // One rotation moves the item and shifts the items between by one place.
        if (row < from_row) {
            // Moving up: from row 4 to row 1, the rotation puts the item at row 1 and shifts rows
            // 1 to 3 down to rows 2 to 4.
            std::rotate(from->begin() + static_cast<std::ptrdiff_t>(row),
                        from->begin() + static_cast<std::ptrdiff_t>(from_row),
                        from->begin() + static_cast<std::ptrdiff_t>(from_row) + 1);
        } else {
            // Moving down: from row 1 to row 3, rows 2 and 3 shift up to rows 1 and 2 and the item
            // lands at row 3, so the range ends one past `row`.
            std::rotate(from->begin() + static_cast<std::ptrdiff_t>(from_row),
                        from->begin() + static_cast<std::ptrdiff_t>(from_row) + 1,
                        from->begin() + static_cast<std::ptrdiff_t>(row) + 1);
        }
        const std::size_t first = std::min(row, from_row), last = std::max(row, from_row);
        // Only the rows between the old place and the new place changed.
        for (std::size_t i = first; i <= last; ++i) (*from)[i]->row_ = static_cast<int>(i);
        // The item's own record stays cached because its fields did not change; the holder's chain
        // is dropped because its child order did.
        touch(holder);
        return;
    }
    ItemPtr taken = std::move((*from)[from_row]);
    from->erase(from->begin() + static_cast<std::ptrdiff_t>(from_row));
    for (std::size_t i = from_row; i < from->size(); ++i) (*from)[i]->row_ = static_cast<int>(i);
    // The item is already out of the old list, so the clamp is against the destination as it now
    // stands.
    row = std::min(row, to->size());
    to->insert(to->begin() + static_cast<std::ptrdiff_t>(row), std::move(taken));
    for (std::size_t i = row; i < to->size(); ++i) (*to)[i]->row_ = static_cast<int>(i);
    item.parent_ = &holder;
    // Both chains lose their cached records; ids do not change, so the index is left as it is.
    touch(*from_holder);
    touch(holder);
}

void Structure::touch(Node& node) {
    // The walk ends at the portfolio, which keeps no cached record.
    for (Node* at = &node; at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent_) {
        auto& item = static_cast<BaseItem&>(*at);
        // Above an item already dropped, every copy is dropped already.
        if (!item.frozen_ && at != &node) break;
        item.frozen_.reset();
    }
}

ItemRecordPtr Structure::freeze_item(const BaseItem& item) {
    // A cached record is returned as a shared pointer, so a writer that holds it keeps it even
    // after touch drops the item's own reference.
    if (item.frozen_) return item.frozen_;
    std::vector<ItemRecordPtr> children;
    if (const ItemList* list = item.child_list()) {
        children.reserve(list->size());
        // Children are frozen first, so this record is built from their current records and reuses
        // every cached one.
        for (const ItemPtr& child : *list) children.push_back(freeze_item(*child));
    }
    item.frozen_ = std::make_shared<const ItemRecord>(ItemRecord{item.kind(), fields_of(item), std::move(children)});
    return item.frozen_;
}

std::shared_ptr<const PortfolioRecord> Structure::freeze(const Portfolio& portfolio) {
    // Each call makes a new portfolio record; only item records are shared between calls.
    auto record = std::make_shared<PortfolioRecord>();
    record->name = portfolio.name;
    record->projects.reserve(portfolio.projects.size());
    for (const ItemPtr& project : portfolio.projects) record->projects.push_back(freeze_item(*project));
    return record;
}

int level_of(const Node& node) {
    switch (node.kind()) {
        case NodeKind::Project: return 1;
        case NodeKind::WorkPackage: return 2;
        case NodeKind::Task: return 3;
        case NodeKind::Activity: return 4;
        // The portfolio, and any other kind, gives level 0.
        default: return 0;
    }
}

std::string label_of(const BaseItem& item) {
    // The prefix is indexed by level_of, so an activity takes "A" and index 0 is never used for an
    // item.
    static constexpr const char* kPrefix[] = {"", "P", "WP", "T", "A"};
    int rows[4];
    int depth = 0;
    // The walk collects at most four rows, each counted from 1. An activity in row 0 of a task in
    // row 2 of a work package in row 1 of project row 0 collects 1, 3, 2, 1 and gives A1.2.3.1.
    for (const Node* at = &item; at != nullptr && at->kind() != NodeKind::Portfolio && depth < 4; at = at->parent()) {
        rows[depth++] = at->row() + 1;
    }
    std::string label = kPrefix[level_of(item)];
    // The rows were collected nearest first, so they are written in reverse order.
    for (int i = depth; i-- > 0;) {
        label += std::to_string(rows[i]);
        if (i > 0) label += '.';
    }
    return label;
}

std::string display_text_of(const BaseItem& item) { return label_of(item) + ": " + item.title; }

std::vector<Node*> ancestors_of(const Node& node) {
    std::vector<Node*> out;
    // The walk starts at the holder, so the node itself is left out and an unlinked node gives an
    // empty list.
    for (Node* at = node.parent(); at != nullptr; at = at->parent()) out.push_back(at);
    return out;
}

ItemId id_of(const Node* node) {
    // Both null and the portfolio give 0, the id that find_node maps back to the portfolio.
    return node == nullptr || node->kind() == NodeKind::Portfolio ? 0 : static_cast<const BaseItem*>(node)->id();
}

bool is_within(const Node& node, const Node& ancestor) {
    // The walk starts at the node itself, so every node is within itself.
    for (const Node* at = &node; at != nullptr; at = at->parent()) {
        if (at == &ancestor) return true;
    }
    return false;
}

// One body serves both overloads; the const overload hands the list back as const.
const ItemList& sibling_list(const BaseItem& item) { return sibling_list(const_cast<BaseItem&>(item)); }

ItemList& sibling_list(BaseItem& item) {
    ItemList* list = item.parent() ? list_of(*item.parent()) : nullptr;
    // An item without a holder throws instead of returning a list.
    if (list == nullptr) throw std::invalid_argument("the item is not in a portfolio");
    return *list;
}

}  // namespace tallyloom
