#pragma once
// The rows of the timeline: the focused node's children, each followed by its sub-items
// while its branch is open, one row per item. The list is built once when the focus
// changes and then follows the session change by change, so a view reads any row by its
// index, and a paint costs the rows in view, not the plan.
//
// While a search is shown the rows are those of the search below the focus (the found
// items and their holders, as the tree shows them then), whatever branches are open.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "find_index.hpp"
#include "session.hpp"
#include "timeline_scale.hpp"

namespace tallyloom {

class TimelineRows : public SessionObserver {
public:
    // Whether an item's branch is open, as the tree shows it. It must answer for any
    // item, also one under a closed branch or one just inserted, with the state that
    // branch will have when it shows.
    using OpenPredicate = std::function<bool(const BaseItem&)>;

    // Follows `session` from now on. A view that takes its open states from the tree
    // should make this after the tree's own model, so that the tree has settled a new
    // item's branch before the rows ask about it.
    TimelineRows(Session& session, OpenPredicate is_open);
    ~TimelineRows() override;
    TimelineRows(const TimelineRows&) = delete;
    TimelineRows& operator=(const TimelineRows&) = delete;

    // Shows the children of `focus` (the portfolio or an item; null shows nothing). Costs
    // the rows it shows.
    void set_focus(const Node* focus) { show(focus, filter_); }
    const Node* focus() const { return focus_; }
    // Builds the rows again for the same focus, when many open states changed at once.
    void refresh() { set_focus(focus_); }
    // Shows only the rows of `found` below the focus; null (or a search that asks for
    // nothing) shows every row again. `found` is read at each new focus, so it has to
    // stay alive and be worked out again after every change of the portfolio; meanwhile
    // the rows of removed items go, and other changes wait for the new search.
    void set_filter(const FindResult* found) { show(focus_, found); }
    // A new focus and a new search at once, the rows built once: costs the rows below the
    // focus in the search, O(log) to find them.
    void show(const Node* focus, const FindResult* found);
    bool filtered() const { return filter_ != nullptr; }
    // Measures the dates below every holder, which a search's rows are seen against: done
    // once (a walk of the plan) and then kept up with every change, so that no keystroke
    // reads dates, whichever holder the search focuses. Cheap when measured already; the
    // first search does it.
    void prepare_filter();

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const BaseItem& item(std::size_t row) const { return *rows_[row].item; }
    // 0 for a child of the focus, 1 for a grandchild, ...: the label's indentation.
    int depth(std::size_t row) const;
    // The item's number as in the tree (P1, WP1.2, ...).
    std::string label(std::size_t row) const;
    // The row of an item, or -1 when it has none (outside the focus, under a closed
    // branch). Costs the item's depth times its siblings, not the plan.
    long row_of(const BaseItem& item) const;
    // True when the item has a row and its sub-items follow it as rows.
    bool is_open(const BaseItem& item) const;

    // The predicate may now answer otherwise for `item` (the tree opened or closed its
    // branch): its sub-items' rows come or go. Cheap when nothing changed, so the view
    // may call it for every branch the tree toggles.
    void sync_branch(const BaseItem& item);

    // The time that the rows' dates and the focus's own cover, for the scroll range. It
    // grows as rows come and dates change, and is measured afresh at the next focus or
    // refresh, so it may be wider than the rows now need. While searching it is the time
    // of everything below the focus, so that it stays put as the search changes.
    const std::optional<TimeRange>& date_extent() const { return extent_; }

    // Runs after every change of the rows or of a shown item's fields.
    std::function<void()> on_changed;
    // Runs when the session's portfolio is about to be replaced by another.
    std::function<void()> on_replaced;

    // ---- SessionObserver ----
    void rows_about_to_be_inserted(const Node& holder, int first, int last) override;
    void rows_inserted(const Node& holder, int first, int last) override;
    void rows_about_to_be_removed(const Node& holder, int first, int last) override;
    void rows_removed(const Node& holder, int first, int last) override;
    void row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) override;
    void row_moved(const Node& from, int row, const Node& to, int to_row) override;
    void nodes_changed(const std::vector<const Node*>& nodes) override;
    void portfolio_about_to_be_replaced() override;

private:
    struct Row {
        const BaseItem* item;
        // Rows of the item's sub-tree as shown, its own included: 1 while closed.
        long total;
        // Its children's rows follow (also for an open branch that has no children yet).
        bool open;
    };

    // The row of `holder`'s first child when its children stand in the rows (it is the
    // focus, or a shown item whose branch is open), else -1.
    long children_start(const Node& holder) const;
    // Appends `item`'s rows (itself and what shows under it) to `out`.
    void expand(const BaseItem& item, std::vector<Row>& out);
    // Puts the rows of newly shown items in, starting where `first_item` now stands.
    void insert_rows(const Node& holder, const BaseItem& first_item, const std::vector<Row>& rows);
    // Takes a shown item's rows out, with its own.
    void erase_rows(const BaseItem& item);
    // Adds `delta` to the totals of `from` and each holder above it, up to the focus.
    void adjust_totals(const Node* from, long delta);
    void open_branch(const BaseItem& item, long row, bool open);
    // The search's rows below the focus.
    void build_filtered();
    // The totals and open marks of the search's rows, from the items' levels: each row
    // holds the rows after it that stand deeper.
    void recount();
    void clear();
    // A notification's changes are done: branches asked about meanwhile are settled now,
    // and the view hears of it if the rows changed.
    void finish_change();
    void changed();

    Session& session_;
    OpenPredicate is_open_;
    const Node* focus_ = nullptr;
    const FindResult* filter_ = nullptr;
    // The rows as they were before the search, given back when it ends unless anything
    // changed meanwhile: building them afresh costs a walk of every open branch.
    std::vector<Row> unfiltered_;
    std::optional<TimeRange> unfiltered_extent_;
    const Node* unfiltered_focus_ = nullptr;
    bool unfiltered_current_ = false;
    // Per holder, the dates of everything below it, for searches; a holder with nothing
    // dated below it has no entry. A measure only grows: a date moved in or a sub-item
    // moved out may leave it wider than it needs to be, as the extent may be.
    bool measured_ = false;
    std::unordered_map<const Node*, TimeRange> below_;
    // The dates below `node`, from the measure.
    std::optional<TimeRange> below(const Node& node) const;
    // Measures `node`'s sub-tree into below_; gives the dates below `node`.
    std::optional<TimeRange> measure(const Node& node);
    // `item`'s dates and those below it, measured into below_.
    std::optional<TimeRange> measure_with(const BaseItem& item);
    // Widens the measures of `holder` and of each holder above it by `dates`.
    void widen_below(const Node* holder, const std::optional<TimeRange>& dates);
    // Drops the measures of `item`'s sub-tree, which leaves the plan (its addresses may
    // be reused).
    void forget_below(const BaseItem& item);
    // The item a move is taking, whatever the rows do with it.
    const BaseItem* travelling_ = nullptr;
    std::vector<Row> rows_;
    std::optional<TimeRange> extent_;
    // Between a change's two notifications the rows and the portfolio disagree; a branch
    // the view asks about then waits for the change to finish.
    int changing_ = 0;
    std::vector<ItemId> waiting_;
    // The item a move is taking, between its two halves; null when the focus goes with it.
    const BaseItem* moving_ = nullptr;
    // The rows changed since the view last heard of it.
    bool touched_ = false;
};

}  // namespace tallyloom
