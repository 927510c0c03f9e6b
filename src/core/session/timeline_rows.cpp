#include "timeline_rows.hpp"

#include <utility>

#include "hierarchy.hpp"
#include "structure.hpp"
#include "timeline_bars.hpp"

namespace tallyloom {
namespace {

const ItemList* list_of(const Node& node) {
    if (node.kind() == NodeKind::Portfolio) return &static_cast<const Portfolio&>(node).projects;
    return static_cast<const BaseItem&>(node).child_list();
}

}  // namespace

TimelineRows::TimelineRows(Session& session, OpenPredicate is_open) : session_(session), is_open_(std::move(is_open)) {
    session_.add_observer(this);
}

TimelineRows::~TimelineRows() { session_.remove_observer(this); }

// ---- reading ------------------------------------------------------------------------------

int TimelineRows::depth(std::size_t row) const {
    const int focus_level = focus_ == nullptr ? 0 : level_of(*focus_);
    return level_of(*rows_[row]) - focus_level - 1;
}

std::string TimelineRows::label(std::size_t row) const { return label_of(*rows_[row]); }

bool TimelineRows::shows_children_of(const Node& holder) const {
    if (&holder == focus_) return true;
    return holder.kind() != NodeKind::Portfolio && totals_.contains(static_cast<const BaseItem&>(holder).id());
}

bool TimelineRows::is_shown(const BaseItem& item) const {
    return item.parent() != nullptr && shows_children_of(*item.parent());
}

long TimelineRows::total(const BaseItem& item) const {
    auto it = totals_.find(item.id());
    return it == totals_.end() ? 1 : it->second;
}

long TimelineRows::row_of(const BaseItem& item) const {
    if (!is_shown(item)) return -1;
    const Node& holder = *item.parent();
    long row = &holder == focus_ ? 0 : row_of(static_cast<const BaseItem&>(holder)) + 1;
    const ItemList& siblings = *list_of(holder);
    for (int i = 0; i < item.row(); ++i) row += total(*siblings[static_cast<std::size_t>(i)]);
    return row;
}

// ---- building -----------------------------------------------------------------------------

void TimelineRows::expand(const BaseItem& item, std::vector<const BaseItem*>& out) {
    const std::size_t start = out.size();
    out.push_back(&item);
    if (const std::optional<TimeRange> dates = dates_extent(item)) extent_ = extent_ ? united(*extent_, *dates) : *dates;
    const ItemList* children = item.child_list();
    if (children == nullptr || !is_open_(item)) return;
    for (const ItemPtr& child : *children) expand(*child, out);
    totals_[item.id()] = static_cast<long>(out.size() - start);
}

void TimelineRows::clear() {
    rows_.clear();
    totals_.clear();
    extent_.reset();
    moving_ = nullptr;
}

void TimelineRows::set_focus(const Node* focus) {
    clear();
    focus_ = focus;
    if (focus_ != nullptr) {
        if (const ItemList* children = list_of(*focus_)) {
            for (const ItemPtr& child : *children) expand(*child, rows_);
        }
    }
    changed();
}

void TimelineRows::changed() {
    touched_ = false;
    if (on_changed) on_changed();
}

void TimelineRows::adjust_totals(const Node* from, long delta) {
    for (const Node* at = from; at != nullptr && at != focus_ && at->kind() != NodeKind::Portfolio; at = at->parent()) {
        totals_[static_cast<const BaseItem*>(at)->id()] += delta;
    }
}

void TimelineRows::insert_rows(const Node& holder, const BaseItem& first_item, std::vector<const BaseItem*> rows) {
    if (rows.empty()) return;
    const long at = row_of(first_item);
    rows_.insert(rows_.begin() + at, rows.begin(), rows.end());
    adjust_totals(&holder, static_cast<long>(rows.size()));
    touched_ = true;
}

void TimelineRows::erase_rows(const BaseItem& item) {
    const long at = row_of(item);
    const long count = total(item);
    const auto first = rows_.begin() + at;
    const auto last = first + count;
    for (auto it = first; it != last; ++it) totals_.erase((*it)->id());
    rows_.erase(first, last);
    adjust_totals(item.parent(), -count);
    touched_ = true;
}

void TimelineRows::open_branch(const BaseItem& item, bool open) {
    const long row = row_of(item);
    if (open) {
        std::vector<const BaseItem*> added;
        for (const ItemPtr& child : *item.child_list()) expand(*child, added);
        totals_[item.id()] = 1 + static_cast<long>(added.size());
        rows_.insert(rows_.begin() + row + 1, added.begin(), added.end());
        adjust_totals(item.parent(), static_cast<long>(added.size()));
    } else {
        const long hidden = total(item) - 1;
        const auto first = rows_.begin() + row + 1;
        const auto last = first + hidden;
        for (auto it = first; it != last; ++it) totals_.erase((*it)->id());
        rows_.erase(first, last);
        totals_.erase(item.id());
        adjust_totals(item.parent(), -hidden);
    }
    touched_ = true;
}

void TimelineRows::sync_branch(const BaseItem& item) {
    if (changing_ > 0) {
        waiting_.push_back(item.id());
        return;
    }
    if (item.child_list() == nullptr || !is_shown(item)) return;
    const bool open = is_open_(item);
    if (open == is_open(item)) return;
    open_branch(item, open);
    changed();
}

void TimelineRows::finish_change() {
    if (--changing_ > 0) return;
    // Settled one by one: opening one branch can show another that was asked about.
    for (const ItemId id : std::exchange(waiting_, {})) {
        const BaseItem* item = session_.find_item(id);
        if (item == nullptr || item->child_list() == nullptr || !is_shown(*item)) continue;
        if (is_open_(*item) != is_open(*item)) open_branch(*item, !is_open(*item));
    }
    if (touched_) changed();
}

// ---- following the session ----------------------------------------------------------------

void TimelineRows::rows_about_to_be_inserted(const Node&, int, int) { ++changing_; }

void TimelineRows::rows_inserted(const Node& holder, int first, int last) {
    if (shows_children_of(holder)) {
        const ItemList& list = *list_of(holder);
        std::vector<const BaseItem*> added;
        for (int r = first; r <= last; ++r) expand(*list[static_cast<std::size_t>(r)], added);
        insert_rows(holder, *list[static_cast<std::size_t>(first)], std::move(added));
    }
    finish_change();
}

void TimelineRows::rows_about_to_be_removed(const Node& holder, int first, int last) {
    ++changing_;
    const ItemList& list = *list_of(holder);
    for (int r = first; r <= last; ++r) {
        const BaseItem& item = *list[static_cast<std::size_t>(r)];
        if (focus_ != nullptr && is_within(*focus_, item)) {
            // The focus goes with it: nothing is left to show until the view focuses anew.
            clear();
            focus_ = nullptr;
            touched_ = true;
            return;
        }
    }
    if (!shows_children_of(holder)) return;
    // From the last, so that each row found is still where it was counted.
    for (int r = last; r >= first; --r) erase_rows(*list[static_cast<std::size_t>(r)]);
}

void TimelineRows::rows_removed(const Node&, int, int) { finish_change(); }

void TimelineRows::row_about_to_be_moved(const Node& from, int row, const Node&, int) {
    ++changing_;
    const BaseItem& item = *(*list_of(from))[static_cast<std::size_t>(row)];
    // The focus travelling with its own sub-tree (or inside it) changes no row.
    moving_ = focus_ != nullptr && is_within(*focus_, item) ? nullptr : &item;
    if (moving_ != nullptr && shows_children_of(from)) erase_rows(item);
}

void TimelineRows::row_moved(const Node&, int, const Node& to, int) {
    const BaseItem* item = std::exchange(moving_, nullptr);
    if (item != nullptr && shows_children_of(to)) {
        std::vector<const BaseItem*> added;
        expand(*item, added);
        insert_rows(to, *item, std::move(added));
    }
    finish_change();
}

void TimelineRows::nodes_changed(const std::vector<const Node*>& nodes) {
    bool shown_changed = false;
    for (const Node* node : nodes) {
        if (node->kind() == NodeKind::Portfolio) continue;
        const auto& item = static_cast<const BaseItem&>(*node);
        if (!is_shown(item)) continue;
        shown_changed = true;
        if (const std::optional<TimeRange> dates = dates_extent(item)) {
            extent_ = extent_ ? united(*extent_, *dates) : *dates;
        }
        // A new status may open or close the branch, as it does in the tree.
        if (item.child_list() != nullptr && is_open_(item) != is_open(item)) open_branch(item, !is_open(item));
    }
    if (shown_changed) changed();
}

void TimelineRows::portfolio_about_to_be_replaced() {
    clear();
    focus_ = nullptr;
    changed();
}

}  // namespace tallyloom
