/*
 * Carries the session's state behind the window: the portfolio, the unsaved and continued-session
 * flags, the undo history and the recovery writes. Each structural edit is handed to Structure
 * between an "about to" and a "done" observer call, so that views can follow row by row. Field
 * edits are reported separately: callers gather the nodes, pass them to roll_up to re-derive their
 * ancestors, then to notify_changed. mark_changed arms the recovery timer, whose firing calls
 * save_recovery_now. mark_saved writes at once. Both do nothing for recovery until attach_recovery
 * has created the writer.
 */
#include "session.hpp"

#include <algorithm>
#include <unordered_set>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "structure.hpp"

namespace tallyloom {

// The tree is linked first, and only then are its derived fields made consistent, so a session
// never holds a portfolio whose derived fields disagree with its children.
Session::Session(std::unique_ptr<Portfolio> portfolio) : portfolio_(std::move(portfolio)) {
    Structure::link(*portfolio_);
    portfolio_->make_consistent();
}

Session::~Session() {
    // The writer finishes what it was handed before the session goes.
    recovery_writer_.reset();
}

Node* Session::find(ItemId id) { return Structure::find_node(*portfolio_, id); }

BaseItem* Session::find_item(ItemId id) { return Structure::find(*portfolio_, id); }

void Session::add_observer(SessionObserver* observer) { observers_.push_back(observer); }

void Session::remove_observer(SessionObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void Session::notify_state() {
    each_observer([](SessionObserver& o) { o.state_changed(); });
}

// The flag is set before observers hear of it, so a title or menu that reads dirty() in
// state_changed sees the new value.
void Session::mark_changed() {
    dirty_ = true;
    notify_state();
    schedule_recovery_save();
}

// Clearing the history makes the saved state the oldest one undo can reach. The recovery copy is
// written without delay, and any pending timed write is dropped.
void Session::mark_saved() {
    dirty_ = false;
    recovered_ = false;
    history_.clear();
    notify_state();
    save_recovery_now();
}

void Session::set_flags(bool dirty, bool recovered) {
    dirty_ = dirty;
    recovered_ = recovered;
    notify_state();
}

// The new portfolio is made ready before anyone is warned. Observers are warned while the old one
// is still current. The generation is bumped before observers are told of the replacement. The old
// portfolio is destroyed last, after every observer has moved to the new one.
void Session::replace_portfolio(std::unique_ptr<Portfolio> portfolio) {
    Structure::link(*portfolio);
    portfolio->make_consistent();
    each_observer([](SessionObserver& o) { o.portfolio_about_to_be_replaced(); });
    // The history's changes point into the old portfolio: they go first.
    history_.clear();
    std::unique_ptr<Portfolio> old = std::exchange(portfolio_, std::move(portfolio));
    ++generation_;
    each_observer([](SessionObserver& o) { o.portfolio_replaced(); });
    notify_state();
    old.reset();
}

// ---- recovery ----------------------------------------------------------------------------

void Session::attach_recovery(RecoveryStore store, std::unique_ptr<Timer> timer) {
    // Any earlier writer, timer and store are torn down first. The new store is set before the
    // writer, so a writer never exists without a store. on_recovery_failure is read only when a
    // write fails, so it may be assigned after this call.
    detach_recovery();
    recovery_store_ = std::move(store);
    recovery_timer_ = std::move(timer);
    recovery_writer_ = std::make_unique<RecoveryWriter>([this](const std::string& message) {
        if (on_recovery_failure) on_recovery_failure(message);
    });
}

// The timer is stopped first so that it cannot fire save_recovery_now during the teardown. The
// writer goes before the store, which keeps the rule that a writer implies a store.
void Session::detach_recovery() {
    if (recovery_timer_) recovery_timer_->stop();
    recovery_writer_.reset();
    recovery_timer_.reset();
    recovery_store_.reset();
}

// Each call restarts the countdown, so a burst of changes yields a single write 750 ms after the
// last one. Without a timer attached, no write is scheduled.
void Session::schedule_recovery_save() {
    if (!recovery_timer_) return;
    recovery_timer_->start(RECOVERY_DELAY_MS, [this] { save_recovery_now(); });
}

// Stopping the timer keeps a pending timed write from repeating this one.
void Session::save_recovery_now() {
    if (recovery_timer_) recovery_timer_->stop();
    if (!recovery_writer_) return;
    // Only the items changed since the last write are copied here; the text is made and
    // written on the writer's thread.
    recovery_writer_->submit(RecoveryJob{*recovery_store_, Structure::freeze(*portfolio_), portfolio_->save_location,
                                         dirty_, utc_iso_timestamp(now())});
}

void Session::wait_for_recovery_writes() {
    if (recovery_writer_) recovery_writer_->wait();
}

// Without an attached writer there is nothing to fail, so this returns false.
bool Session::recovery_write_failed() const { return recovery_writer_ && recovery_writer_->last_write_failed(); }

// ---- low-level edits ---------------------------------------------------------------------

void Session::set_fields(BaseItem& item, const ItemFields& f) {
    item.title = f.title;
    item.status = f.status;
    item.responsible = f.responsible;
    item.description = f.description;
    // Construction turns a missing creation date into now; here the item keeps its own.
    if (f.creation_date && !f.creation_date->empty()) item.creation_date = *f.creation_date;
    item.desired_start_date = f.desired_start_date;
    item.actual_start_date = f.actual_start_date;
    item.desired_end_date = f.desired_end_date;
    item.actual_end_date = f.actual_end_date;
    item.cancelled = f.cancelled;
    Structure::touch(item);
}

// An oversized row appends. With 3 children and row 10, `at` is 3. first equals last because
// exactly one row is inserted.
BaseItem& Session::insert(Node& holder, std::size_t row, ItemPtr item) {
    const int count = static_cast<int>(children_of(holder)->size());
    const int at = static_cast<int>(std::min<std::size_t>(row, static_cast<std::size_t>(count)));
    each_observer([&](SessionObserver& o) { o.rows_about_to_be_inserted(holder, at, at); });
    BaseItem& inserted = Structure::insert(*portfolio_, holder, static_cast<std::size_t>(at), std::move(item));
    each_observer([&](SessionObserver& o) { o.rows_inserted(holder, at, at); });
    return inserted;
}

// The holder and row are read before the removal, because Structure::remove takes the item out of
// its holder.
ItemPtr Session::remove(BaseItem& item) {
    Node& holder = *item.parent();
    const int row = item.row();
    each_observer([&](SessionObserver& o) { o.rows_about_to_be_removed(holder, row, row); });
    ItemPtr taken = Structure::remove(*portfolio_, item);
    each_observer([&](SessionObserver& o) { o.rows_removed(holder, row, row); });
    return taken;
}

// Example within one holder of 5, with the item at row 1 and row 10: size_without is 4, so to_row
// is 4. Observers are then given 5, because Qt's destination counts the item still in place.
// Returning early for an unchanged place sends no notification.
void Session::move(BaseItem& item, Node& holder, std::size_t row) {
    Node& from = *item.parent();
    const int from_row = item.row();
    const std::size_t size_without = children_of(holder)->size() - (&from == &holder ? 1 : 0);
    const int to_row = static_cast<int>(std::min(row, size_without));
    if (&from == &holder && to_row == from_row) return;
    // Observers count the destination with the item still in place.
    const int qt_row = &from == &holder && to_row > from_row ? to_row + 1 : to_row;
    each_observer([&](SessionObserver& o) { o.row_about_to_be_moved(from, from_row, holder, qt_row); });
    Structure::move(*portfolio_, item, holder, static_cast<std::size_t>(to_row));
    each_observer([&](SessionObserver& o) { o.row_moved(from, from_row, holder, qt_row); });
}

void Session::rename(std::string name) { portfolio_->name = std::move(name); }

// Each starting node counts as its own first ancestor; the portfolio is never re-derived. A walk
// stops at a node already seen, since everything above it is queued already. The stable sort by
// deepest level orders the queue. Only nodes whose derive_from_children reports a change are
// touched and returned.
std::vector<Node*> Session::roll_up(const std::vector<Node*>& nodes) {
    // Each ancestor once, deepest first, so every child is final before its parent reads it.
    std::vector<BaseItem*> order;
    std::unordered_set<Node*> seen;
    for (Node* node : nodes) {
        for (Node* at = node; at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent()) {
            if (!seen.insert(at).second) break;
            order.push_back(static_cast<BaseItem*>(at));
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const BaseItem* a, const BaseItem* b) { return level_of(*a) > level_of(*b); });
    std::vector<Node*> changed;
    for (BaseItem* item : order) {
        if (derive_from_children(*item)) {
            Structure::touch(*item);
            changed.push_back(item);
        }
    }
    return changed;
}

// Nodes that the command removed from the portfolio, and repeats, are dropped; the first
// occurrence keeps its order. Observers are not called when nothing is left.
void Session::notify_changed(const std::vector<Node*>& nodes) {
    std::vector<const Node*> live;
    std::unordered_set<const Node*> seen;
    for (const Node* node : nodes) {
        if (Structure::contains(*portfolio_, *node) && seen.insert(node).second) live.push_back(node);
    }
    if (live.empty()) return;
    each_observer([&](SessionObserver& o) { o.nodes_changed(live); });
}

}  // namespace tallyloom
