#pragma once
// Rules that span the levels of a portfolio: status values, which kind holds which,
// the numbered walk, the status roll-up and the duplication of sub-trees.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models.hpp"

namespace tallyloom {

inline constexpr int STATUS_TODO = 0;
inline constexpr int STATUS_IN_PROGRESS = 1;
inline constexpr int STATUS_DONE = 2;

// Name of the child list of each holder kind, and the kind of its children.
extern const std::map<NodeKind, std::string> CHILD_ATTRIBUTE;
extern const std::map<NodeKind, NodeKind> CHILD_TYPE;
// English names of the four item kinds.
extern const std::map<NodeKind, std::string> ITEM_TYPE_NAME;

// One item's place in the hierarchy.
struct HierarchyEntry {
    BaseItem* item;
    Node* parent;       // the portfolio for a project
    std::string label;  // P1, WP1.2, T1.2.3, A1.2.3.4
    int level;          // 1 project ... 4 activity

    // The label, a colon, a space and the title.
    std::string display_text() const { return label + ": " + item->title; }
};

// A holder's child list as handed out by children_of: either the holder's own list, to
// change in place, or, for an activity, a fresh empty list owned by this object alone and
// connected to nothing, so that no other call can empty or fill it under its user. Use it
// like a pointer to the list; it cannot be bound to a plain ItemList& from a temporary.
class ChildList {
public:
    // The holder's own list.
    explicit ChildList(ItemList& list) : list_(&list) {}
    // A new unconnected empty list.
    ChildList() : own_(std::make_unique<ItemList>()), list_(own_.get()) {}

    ItemList& operator*() const { return *list_; }
    ItemList* operator->() const { return list_; }
    ItemList* get() const { return list_; }
    // False for the unconnected list of an item without children.
    bool connected() const { return own_ == nullptr; }

private:
    std::unique_ptr<ItemList> own_;
    ItemList* list_;
};

// The holder's child list (see ChildList).
ChildList children_of(Node& holder);

// "Project", "Work Package", "Task", "Activity"; "Portfolio" for the portfolio.
std::string item_type_name(const Node& node);

// Every item once, depth first, parents before children, with its label.
std::vector<HierarchyEntry> walk_portfolio(Portfolio& portfolio);

// The walk's entries whose parent is the very object `parent`.
std::vector<HierarchyEntry> direct_child_entries(Portfolio& portfolio, const Node* parent);

// Derives status, cancelled flag and actual dates of every item with children from those
// children, deepest first; clears the cancelled flag of every leaf that is not Done.
void make_hierarchy_consistent(Portfolio& portfolio);

// One item of the roll-up: its derived fields from its children as they are now (the
// cancelled rule alone for an item without children). True when a field changed.
bool derive_from_children(BaseItem& item);

// The item's own fields, as its constructor takes them.
ItemFields fields_of(const BaseItem& item);

// An independent copy of `item` and its sub-tree, titled "<title> (<copy_label>)", with
// every item reset to To Do, not cancelled, no actual dates, and one creation date.
ItemPtr duplicate_item(const BaseItem& item, const std::string& copy_label,
                       const std::optional<std::string>& creation_date = std::nullopt);

}  // namespace tallyloom
