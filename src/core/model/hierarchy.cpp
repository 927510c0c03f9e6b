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

// The roll-up of one parent over its children's values, fed one child at a time.
class RollUp {
public:
    void add(int status, bool cancelled, const std::string* start, const std::string* end) {
        all_todo_ = all_todo_ && status == STATUS_TODO;
        all_done_ = all_done_ && status == STATUS_DONE;
        all_cancelled_ = all_cancelled_ && cancelled;
        if (start && !start->empty() && (!earliest_start_ || *start < *earliest_start_)) earliest_start_ = start;
        if (end && !end->empty() && (!latest_end_ || *end > *latest_end_)) latest_end_ = end;
    }
    void add(const BaseItem& child) {
        add(child.status, child.cancelled, child.actual_start_date ? &*child.actual_start_date : nullptr,
            child.actual_end_date ? &*child.actual_end_date : nullptr);
    }
    void add(const ItemProgress& child) {
        add(child.status, child.cancelled, child.actual_start_date, child.actual_end_date);
    }
    // What the parent takes; the dates point into the children's values.
    ItemProgress result() const {
        ItemProgress out;
        if (all_todo_) {
            out.status = STATUS_TODO;
        } else if (all_done_) {
            out.status = STATUS_DONE;
            out.actual_start_date = earliest_start_;
            out.actual_end_date = latest_end_;
        } else {
            out.status = STATUS_IN_PROGRESS;
            out.actual_start_date = earliest_start_;
        }
        out.cancelled = out.status == STATUS_DONE && all_cancelled_;
        return out;
    }

private:
    bool all_todo_ = true, all_done_ = true, all_cancelled_ = true;
    const std::string* earliest_start_ = nullptr;
    const std::string* latest_end_ = nullptr;
};

bool same_date(const DateText& date, const std::string* value) {
    return value ? date.has_value() && *date == *value : !date.has_value();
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
    RollUp roll_up;
    for (const ItemPtr& child : *children) roll_up.add(*child);
    const ItemProgress progress = roll_up.result();
    if (item.status == progress.status && item.cancelled == progress.cancelled &&
        same_date(item.actual_start_date, progress.actual_start_date) &&
        same_date(item.actual_end_date, progress.actual_end_date)) {
        return false;
    }
    // The chosen texts belong to children, never to the item itself, so they can be
    // assigned directly; assigning into an engaged date reuses its storage.
    auto assign = [](DateText& target, const std::string* value) {
        if (value) {
            target = *value;
        } else {
            target.reset();
        }
    };
    item.status = progress.status;
    assign(item.actual_start_date, progress.actual_start_date);
    assign(item.actual_end_date, progress.actual_end_date);
    item.cancelled = progress.cancelled;
    return true;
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
