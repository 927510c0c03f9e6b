#include "hierarchy.hpp"

#include "clock.hpp"

namespace tallyloom {

const std::map<NodeKind, std::string> CHILD_ATTRIBUTE = {
    {NodeKind::Portfolio, "projects"},
    {NodeKind::Project, "work_packages"},
    {NodeKind::WorkPackage, "tasks"},
    {NodeKind::Task, "activities"},
};

const std::map<NodeKind, NodeKind> CHILD_TYPE = {
    {NodeKind::Portfolio, NodeKind::Project},
    {NodeKind::Project, NodeKind::WorkPackage},
    {NodeKind::WorkPackage, NodeKind::Task},
    {NodeKind::Task, NodeKind::Activity},
};

const std::map<NodeKind, std::string> ITEM_TYPE_NAME = {
    {NodeKind::Project, "Project"},
    {NodeKind::WorkPackage, "Work Package"},
    {NodeKind::Task, "Task"},
    {NodeKind::Activity, "Activity"},
};

ChildList children_of(Node& holder) {
    if (holder.kind() == NodeKind::Portfolio) return ChildList(static_cast<Portfolio&>(holder).projects);
    if (ItemList* list = static_cast<BaseItem&>(holder).child_list()) return ChildList(*list);
    return ChildList();
}

std::string item_type_name(const Node& node) {
    auto it = ITEM_TYPE_NAME.find(node.kind());
    return it != ITEM_TYPE_NAME.end() ? it->second : "Portfolio";
}

namespace {

constexpr const char* kLabelPrefix[] = {"", "P", "WP", "T", "A"};

void walk_level(ItemList& items, Node* parent, const std::string& numbers, int level,
                std::vector<HierarchyEntry>& out) {
    int n = 0;
    for (ItemPtr& item : items) {
        const std::string mine = numbers.empty() ? std::to_string(++n) : numbers + "." + std::to_string(++n);
        out.push_back(HierarchyEntry{item.get(), parent, kLabelPrefix[level] + mine, level});
        // Activities are the fourth and last level. A list holding an item of the wrong
        // kind (which validation refuses) must not take the walk past that level.
        if (level >= 4) continue;
        if (ItemList* children = item->child_list()) walk_level(*children, item.get(), mine, level + 1, out);
    }
}

// The entries of one list alone, labelled under `numbers`.
void append_children(ItemList& items, Node* parent, const std::string& numbers, int level,
                     std::vector<HierarchyEntry>& out) {
    int n = 0;
    for (ItemPtr& item : items) {
        const std::string mine = numbers.empty() ? std::to_string(++n) : numbers + "." + std::to_string(++n);
        out.push_back(HierarchyEntry{item.get(), parent, kLabelPrefix[level] + mine, level});
    }
}

// The item `target` that holds children, searched in the walk's order no deeper than the
// walk goes; `path` gets its 1-based position at every level.
BaseItem* find_holder(ItemList& items, const Node* target, std::vector<int>& path) {
    int n = 0;
    for (ItemPtr& item : items) {
        path.push_back(++n);
        if (item.get() == target) return item->child_list() != nullptr ? item.get() : nullptr;
        if (path.size() < 4) {
            if (ItemList* children = item->child_list()) {
                if (BaseItem* found = find_holder(*children, target, path)) return found;
            }
        }
        path.pop_back();
    }
    return nullptr;
}

// The item's derived fields from its children's as they are now; true when any changed.
bool reconcile_one(BaseItem& item) {
    ItemList* children = item.child_list();
    if (children == nullptr || children->empty()) {
        if (item.status != STATUS_DONE && item.cancelled) {
            item.cancelled = false;
            return true;
        }
        return false;
    }
    const int old_status = item.status;
    const bool old_cancelled = item.cancelled;
    // Compared by value: a parent's dates are copies of its children's.
    const DateText old_start = item.actual_start_date;
    const DateText old_end = item.actual_end_date;

    bool all_todo = true, all_done = true, all_cancelled = true;
    const std::string* earliest_start = nullptr;
    const std::string* latest_end = nullptr;
    for (const ItemPtr& child : *children) {
        all_todo = all_todo && child->status == STATUS_TODO;
        all_done = all_done && child->status == STATUS_DONE;
        all_cancelled = all_cancelled && child->cancelled;
        if (child->actual_start_date && !child->actual_start_date->empty() &&
            (!earliest_start || *child->actual_start_date < *earliest_start)) {
            earliest_start = &*child->actual_start_date;
        }
        if (child->actual_end_date && !child->actual_end_date->empty() &&
            (!latest_end || *child->actual_end_date > *latest_end)) {
            latest_end = &*child->actual_end_date;
        }
    }
    // The chosen texts belong to children, never to the item itself, so they can be
    // assigned directly; assigning into an engaged date reuses its storage, which keeps
    // the roll-up that runs on every refresh free of allocations once settled.
    auto assign = [](DateText& target, const std::string* value) {
        if (value) {
            target = *value;
        } else {
            target.reset();
        }
    };
    if (all_todo) {
        item.status = STATUS_TODO;
        item.actual_start_date.reset();
        item.actual_end_date.reset();
    } else if (all_done) {
        item.status = STATUS_DONE;
        assign(item.actual_start_date, earliest_start);
        assign(item.actual_end_date, latest_end);
    } else {
        item.status = STATUS_IN_PROGRESS;
        assign(item.actual_start_date, earliest_start);
        item.actual_end_date.reset();
    }
    item.cancelled = item.status == STATUS_DONE && all_cancelled;
    return item.status != old_status || item.cancelled != old_cancelled || item.actual_start_date != old_start ||
           item.actual_end_date != old_end;
}

void reconcile(BaseItem& item) {
    if (ItemList* children = item.child_list()) {
        for (ItemPtr& child : *children) reconcile(*child);
    }
    reconcile_one(item);
}

// The item and its sub-tree as new objects with the same fields, built by the same
// constructors as reading the dictionary form builds them, without going through it.
ItemPtr clone_item(const BaseItem& item) {
    ItemFields fields = fields_of(item);
    ItemPtr copy;
    if (const ItemList* list = item.child_list()) {
        ItemList children;
        children.reserve(list->size());
        for (const ItemPtr& child : *list) children.push_back(clone_item(*child));
        copy = make_item(item.kind(), std::move(fields), std::move(children));
    } else {
        copy = make_item(item.kind(), std::move(fields));
    }
    if (item.mistyped) copy->mistyped = std::make_unique<Json>(*item.mistyped);
    return copy;
}

void reset_progress(BaseItem& item, const std::string& stamp) {
    item.status = STATUS_TODO;
    item.cancelled = false;
    item.creation_date = stamp;
    item.actual_start_date.reset();
    item.actual_end_date.reset();
    if (ItemList* children = item.child_list()) {
        for (ItemPtr& child : *children) reset_progress(*child, stamp);
    }
}

}  // namespace

ItemFields fields_of(const BaseItem& item) {
    return ItemFields{item.title,
                      item.status,
                      item.responsible,
                      item.description,
                      item.creation_date,
                      item.desired_start_date,
                      item.actual_start_date,
                      item.desired_end_date,
                      item.actual_end_date,
                      item.cancelled};
}

std::vector<HierarchyEntry> walk_portfolio(Portfolio& portfolio) {
    std::vector<HierarchyEntry> out;
    walk_level(portfolio.projects, &portfolio, "", 1, out);
    return out;
}

std::vector<HierarchyEntry> direct_child_entries(Portfolio& portfolio, const Node* parent) {
    std::vector<HierarchyEntry> out;
    if (parent == &portfolio) {
        append_children(portfolio.projects, &portfolio, "", 1, out);
        return out;
    }
    // Only the path to the parent is searched and only its children are labelled: the
    // board asks for this after every command, so it must not cost a whole walk.
    std::vector<int> path;
    if (BaseItem* found = find_holder(portfolio.projects, parent, path)) {
        const int level = static_cast<int>(path.size());
        if (level < 4) {
            std::string numbers;
            for (int n : path) {
                if (!numbers.empty()) numbers += '.';
                numbers += std::to_string(n);
            }
            append_children(*found->child_list(), found, numbers, level + 1, out);
        }
    }
    return out;
}

bool derive_from_children(BaseItem& item) { return reconcile_one(item); }

void make_hierarchy_consistent(Portfolio& portfolio) {
    for (ItemPtr& project : portfolio.projects) reconcile(*project);
}

ItemPtr duplicate_item(const BaseItem& item, const std::string& copy_label,
                       const std::optional<std::string>& creation_date) {
    ItemPtr copy = clone_item(item);
    copy->title = item.title + " (" + copy_label + ")";
    const std::string stamp =
        creation_date && !creation_date->empty() ? *creation_date : current_minute_timestamp();
    reset_progress(*copy, stamp);
    return copy;
}

}  // namespace tallyloom
