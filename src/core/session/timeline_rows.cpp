#include "timeline_rows.hpp"

#include <algorithm>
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
    return level_of(*rows_[row].item) - focus_level - 1;
}

std::string TimelineRows::label(std::size_t row) const { return label_of(*rows_[row].item); }

long TimelineRows::children_start(const Node& holder) const {
    if (focus_ == nullptr) return -1;
    if (&holder == focus_) return 0;
    if (holder.kind() == NodeKind::Portfolio) return -1;
    const long row = row_of(static_cast<const BaseItem&>(holder));
    return row >= 0 && rows_[static_cast<std::size_t>(row)].open ? row + 1 : -1;
}

long TimelineRows::row_of(const BaseItem& item) const {
    if (item.parent() == nullptr) return -1;
    long row = children_start(*item.parent());
    if (row < 0) return -1;
    if (filter_ != nullptr) {
        // Only some siblings have rows: past those before it, up to the holder's end.
        const long end = item.parent() == focus_ ? static_cast<long>(rows_.size())
                                                 : row - 1 + rows_[static_cast<std::size_t>(row - 1)].total;
        for (; row < end; row += rows_[static_cast<std::size_t>(row)].total) {
            if (rows_[static_cast<std::size_t>(row)].item == &item) return row;
        }
        return -1;
    }
    // Past the siblings before it, each with what shows under it.
    for (int i = 0; i < item.row(); ++i) row += rows_[static_cast<std::size_t>(row)].total;
    return row;
}

bool TimelineRows::is_open(const BaseItem& item) const {
    const long row = row_of(item);
    return row >= 0 && rows_[static_cast<std::size_t>(row)].open;
}

// ---- building -----------------------------------------------------------------------------

void TimelineRows::expand(const BaseItem& item, std::vector<Row>& out) {
    const std::size_t start = out.size();
    out.push_back(Row{&item, 1, false});
    widen(extent_, dates_extent(item));
    const ItemList* children = item.child_list();
    if (children == nullptr || !is_open_(item)) return;
    for (const ItemPtr& child : *children) expand(*child, out);
    out[start].open = true;
    out[start].total = static_cast<long>(out.size() - start);
}

void TimelineRows::clear() {
    rows_.clear();
    extent_.reset();
    moving_ = nullptr;
}

void TimelineRows::show(const Node* focus, const FindResult* found) {
    const FindResult* next = found != nullptr && found->active ? found : nullptr;
    if (next == nullptr && filter_ != nullptr && unfiltered_current_ && focus == unfiltered_focus_) {
        // The search ends where it began, nothing changed meanwhile: the rows come back.
        rows_.swap(unfiltered_);
        extent_ = unfiltered_extent_;
        filter_ = nullptr;
        unfiltered_current_ = false;
        unfiltered_.clear();
        changed();
        return;
    }
    if (next != nullptr && filter_ == nullptr && focus == focus_ && focus_ != nullptr) {
        rows_.swap(unfiltered_);
        unfiltered_extent_ = extent_;
        unfiltered_focus_ = focus_;
        unfiltered_current_ = true;
    }
    clear();
    focus_ = focus;
    filter_ = next;
    // The focus's own dates belong to the time its rows are seen against.
    if (focus_ != nullptr && focus_->kind() != NodeKind::Portfolio) extent_ = dates_extent(static_cast<const BaseItem&>(*focus_));
    if (focus_ != nullptr) {
        if (filter_ != nullptr) {
            build_filtered();
        } else if (const ItemList* children = list_of(*focus_)) {
            for (const ItemPtr& child : *children) expand(*child, rows_);
        }
    }
    changed();
}

void TimelineRows::build_filtered() {
    prepare_filter();
    widen(extent_, below(*focus_));
    const auto [first, last] = filter_->rows_within(*focus_);
    rows_.reserve(last - first);
    for (std::size_t r = first; r < last; ++r) rows_.push_back(Row{filter_->rows[r].item, 1, false});
    recount();
}

void TimelineRows::prepare_filter() {
    if (measured_) return;
    measured_ = true;
    below_.clear();
    measure(session_.portfolio());
}

std::optional<TimeRange> TimelineRows::below(const Node& node) const {
    const auto found = below_.find(&node);
    return found != below_.end() ? std::optional<TimeRange>(found->second) : std::nullopt;
}

std::optional<TimeRange> TimelineRows::measure(const Node& node) {
    // Four levels at most: the recursion stays shallow.
    std::optional<TimeRange> all;
    if (const ItemList* children = list_of(node)) {
        for (const ItemPtr& child : *children) widen(all, measure_with(*child));
    }
    if (all) {
        below_[&node] = *all;
    } else {
        below_.erase(&node);
    }
    return all;
}

std::optional<TimeRange> TimelineRows::measure_with(const BaseItem& item) {
    std::optional<TimeRange> dates = dates_extent(item);
    widen(dates, measure(item));
    return dates;
}

void TimelineRows::widen_below(const Node* holder, const std::optional<TimeRange>& dates) {
    if (!dates) return;
    for (; holder != nullptr; holder = holder->parent()) {
        const auto [at, added] = below_.try_emplace(holder, *dates);
        if (!added) at->second = united(at->second, *dates);
    }
}

void TimelineRows::forget_below(const BaseItem& top) {
    std::vector<const BaseItem*> stack{&top};
    while (!stack.empty()) {
        const BaseItem& item = *stack.back();
        stack.pop_back();
        if (const ItemList* children = item.child_list(); children != nullptr && !children->empty()) {
            below_.erase(&item);
            for (const ItemPtr& child : *children) stack.push_back(child.get());
        }
    }
}

void TimelineRows::recount() {
    // The rows still open, one per level at most (levels only grow along them); a row
    // closes at the next one that stands no deeper.
    long open_at[5] = {};
    int open_level[5] = {};
    int depth = 0;
    auto close = [&](long end) {
        Row& row = rows_[static_cast<std::size_t>(open_at[--depth])];
        row.total = end - open_at[depth];
        row.open = row.total > 1;
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int level = level_of(*rows_[r].item);
        while (depth > 0 && open_level[depth - 1] >= level) close(static_cast<long>(r));
        open_at[depth] = static_cast<long>(r);
        open_level[depth++] = level;
    }
    while (depth > 0) close(static_cast<long>(rows_.size()));
}

void TimelineRows::changed() {
    touched_ = false;
    if (on_changed) on_changed();
}

void TimelineRows::adjust_totals(const Node* from, long delta) {
    // The holders' rows stand before the change, so they are found as they were.
    for (const Node* at = from; at != nullptr && at != focus_ && at->kind() != NodeKind::Portfolio; at = at->parent()) {
        rows_[static_cast<std::size_t>(row_of(static_cast<const BaseItem&>(*at)))].total += delta;
    }
}

void TimelineRows::insert_rows(const Node& holder, const BaseItem& first_item, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    const long at = row_of(first_item);
    rows_.insert(rows_.begin() + at, rows.begin(), rows.end());
    adjust_totals(&holder, static_cast<long>(rows.size()));
    touched_ = true;
}

void TimelineRows::erase_rows(const BaseItem& item) {
    const long at = row_of(item);
    const long count = rows_[static_cast<std::size_t>(at)].total;
    rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
    adjust_totals(item.parent(), -count);
    touched_ = true;
}

void TimelineRows::open_branch(const BaseItem& item, long row, bool open) {
    Row& own = rows_[static_cast<std::size_t>(row)];
    if (open) {
        std::vector<Row> added;
        for (const ItemPtr& child : *item.child_list()) expand(*child, added);
        own.open = true;
        own.total = 1 + static_cast<long>(added.size());
        rows_.insert(rows_.begin() + row + 1, added.begin(), added.end());
        adjust_totals(item.parent(), static_cast<long>(added.size()));
    } else {
        const long hidden = own.total - 1;
        own.open = false;
        own.total = 1;
        rows_.erase(rows_.begin() + row + 1, rows_.begin() + row + 1 + hidden);
        adjust_totals(item.parent(), -hidden);
    }
    touched_ = true;
}

void TimelineRows::sync_branch(const BaseItem& item) {
    if (filter_ != nullptr) {
        unfiltered_current_ = false;  // the search shows its rows whatever is open
        return;
    }
    if (changing_ > 0) {
        waiting_.push_back(item.id());
        return;
    }
    if (item.child_list() == nullptr) return;
    const long row = row_of(item);
    if (row < 0) return;
    const bool open = is_open_(item);
    if (open == rows_[static_cast<std::size_t>(row)].open) return;
    open_branch(item, row, open);
    changed();
}

void TimelineRows::finish_change() {
    if (--changing_ > 0) return;
    // Settled one by one: opening one branch can show another that was asked about.
    for (const ItemId id : std::exchange(waiting_, {})) {
        if (filter_ != nullptr) break;
        const BaseItem* item = session_.find_item(id);
        if (item == nullptr || item->child_list() == nullptr) continue;
        const long row = row_of(*item);
        if (row < 0) continue;
        const bool open = is_open_(*item);
        if (open != rows_[static_cast<std::size_t>(row)].open) open_branch(*item, row, open);
    }
    if (touched_) changed();
}

// ---- following the session ----------------------------------------------------------------

void TimelineRows::rows_about_to_be_inserted(const Node&, int, int) {
    ++changing_;
    unfiltered_current_ = false;
}

void TimelineRows::rows_inserted(const Node& holder, int first, int last) {
    if (measured_) {
        for (int r = first; r <= last; ++r) widen_below(&holder, measure_with(*(*list_of(holder))[static_cast<std::size_t>(r)]));
    }
    // While searching, new items have rows once the search has run again.
    if (filter_ == nullptr && children_start(holder) >= 0) {
        const ItemList& list = *list_of(holder);
        std::vector<Row> added;
        for (int r = first; r <= last; ++r) expand(*list[static_cast<std::size_t>(r)], added);
        insert_rows(holder, *list[static_cast<std::size_t>(first)], added);
    }
    finish_change();
}

void TimelineRows::rows_about_to_be_removed(const Node& holder, int first, int last) {
    ++changing_;
    unfiltered_current_ = false;
    const ItemList& list = *list_of(holder);
    if (measured_) {
        for (int r = first; r <= last; ++r) forget_below(*list[static_cast<std::size_t>(r)]);
    }
    for (int r = first; r <= last; ++r) {
        if (focus_ != nullptr && is_within(*focus_, *list[static_cast<std::size_t>(r)])) {
            // The focus goes with it: nothing is left to show until the view focuses anew.
            clear();
            focus_ = nullptr;
            touched_ = true;
            return;
        }
    }
    if (filter_ != nullptr) {
        // The search's rows may stand in an order a move left behind: each row is looked
        // at, and the totals counted again.
        const auto gone = [&](const Row& row) {
            for (int r = first; r <= last; ++r) {
                if (is_within(*row.item, *list[static_cast<std::size_t>(r)])) return true;
            }
            return false;
        };
        if (std::erase_if(rows_, gone) > 0) {
            recount();
            touched_ = true;
        }
        return;
    }
    if (children_start(holder) < 0) return;
    // From the last, so that each row found is still where it was counted.
    for (int r = last; r >= first; --r) erase_rows(*list[static_cast<std::size_t>(r)]);
}

void TimelineRows::rows_removed(const Node&, int, int) { finish_change(); }

void TimelineRows::row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) {
    ++changing_;
    unfiltered_current_ = false;
    const ItemList& list = *list_of(from);
    const BaseItem& item = *list[static_cast<std::size_t>(row)];
    travelling_ = &item;
    // The focus travelling with its own sub-tree (or inside it) changes no row.
    moving_ = focus_ != nullptr && is_within(*focus_, item) ? nullptr : &item;
    // While searching, the rows follow once the search has run again.
    if (filter_ != nullptr) moving_ = nullptr;
    if (moving_ == nullptr) return;
    const long start = children_start(from);
    if (start < 0) return;
    if (&from == &to) {
        // Among its siblings: its rows trade places with those it passes, however long
        // the list around them.
        const long at = row_of(item);
        const long count = rows_[static_cast<std::size_t>(at)].total;
        long before = start;
        for (int i = 0; i < to_row; ++i) before += rows_[static_cast<std::size_t>(before)].total;
        const auto first = rows_.begin();
        if (before > at) {
            std::rotate(first + at, first + at + count, first + before);
        } else {
            std::rotate(first + before, first + at, first + at + count);
        }
        touched_ = true;
        moving_ = nullptr;
        return;
    }
    erase_rows(item);
}

void TimelineRows::row_moved(const Node&, int, const Node& to, int) {
    // Its dates count below its new holders now (those it left keep them: a measure
    // only grows).
    const BaseItem* travelled = std::exchange(travelling_, nullptr);
    if (travelled != nullptr && measured_) {
        std::optional<TimeRange> dates = dates_extent(*travelled);
        widen(dates, below(*travelled));
        widen_below(&to, dates);
    }
    const BaseItem* item = std::exchange(moving_, nullptr);
    if (item != nullptr && children_start(to) >= 0) {
        std::vector<Row> added;
        expand(*item, added);
        insert_rows(to, *item, added);
    }
    finish_change();
}

void TimelineRows::nodes_changed(const std::vector<const Node*>& nodes) {
    unfiltered_current_ = false;  // a status opens or closes branches, a date widens
    bool shown_changed = false;
    for (const Node* node : nodes) {
        if (node->kind() == NodeKind::Portfolio) continue;
        const auto& item = static_cast<const BaseItem&>(*node);
        const std::optional<TimeRange> dates = dates_extent(item);
        if (measured_) widen_below(item.parent(), dates);
        // While searching the extent is that of everything below the focus.
        if (filter_ != nullptr && focus_ != nullptr && node != focus_ && is_within(item, *focus_)) widen(extent_, dates);
        const long row = row_of(item);
        if (row < 0) continue;
        shown_changed = true;
        widen(extent_, dates);
        // A new status may open or close the branch, as it does in the tree.
        if (filter_ == nullptr && item.child_list() != nullptr &&
            is_open_(item) != rows_[static_cast<std::size_t>(row)].open) {
            open_branch(item, row, !rows_[static_cast<std::size_t>(row)].open);
        }
    }
    if (shown_changed) changed();
}

void TimelineRows::portfolio_about_to_be_replaced() {
    // Nothing of the old portfolio is kept: its items are freed before the search runs
    // again, and the view focuses the new portfolio before that.
    unfiltered_current_ = false;
    unfiltered_.clear();
    unfiltered_focus_ = nullptr;
    clear();
    focus_ = nullptr;
    filter_ = nullptr;
    measured_ = false;
    below_.clear();
    if (on_replaced) on_replaced();
    changed();
}

}  // namespace tallyloom
