/*
 * Gathers one command's edits into a unit that is validated as a whole and undone as a whole. Each
 * edit method applies its change to the Session at once. It also records an undoable Change and
 * notes the holders touched, the items added, and the items about to get their first children.
 * check rolls up derived fields, adds a DerivedChange for each former leaf whose derived fields
 * moved, and validates the affected items; on an error it takes everything back. commit moves the
 * changes into one HistoryStep and notifies the session. A ChangeSet destroyed with changes still
 * held undoes them.
 */
#include "change_set.hpp"

#include <algorithm>
#include <unordered_set>

#include "hierarchy.hpp"
#include "item_commands.hpp"
#include "session.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

class FieldsChange final : public Change {
public:
    FieldsChange(BaseItem& item, ItemFields before, ItemFields after)
        : item_(&item), before_(std::move(before)), after_(std::move(after)) {}
    // The whole field set is stored for both sides, so undo restores each field, not only those
    // the command meant to change.
    void undo(Session& s) override { s.set_fields(*item_, before_); }
    void redo(Session& s) override { s.set_fields(*item_, after_); }
    std::vector<Node*> places() const override { return {item_}; }

private:
    BaseItem* item_;
    ItemFields before_, after_;
};

// An item put in (`inserted` true) or taken out. While it is out of the portfolio the
// change owns it, with its whole sub-tree.
class PlaceChange final : public Change {
public:
    PlaceChange(BaseItem& item, Node& holder, std::size_t row, ItemPtr held)
        : item_(&item), holder_(&holder), row_(row), held_(std::move(held)) {}
    void undo(Session& s) override { toggle(s); }
    void redo(Session& s) override { toggle(s); }
    std::vector<Node*> places() const override { return {holder_}; }

private:
    // A non-null held_ means the item is out of the portfolio. An insert starts with nullptr, so
    // its undo removes the item; a removal starts holding it, so its undo puts it back at row_.
    // Both directions toggle, so they must be called alternately.
    void toggle(Session& s) {
        if (held_) {
            s.insert(*holder_, row_, std::move(held_));
        } else {
            held_ = s.remove(*item_);
        }
    }
    BaseItem* item_;
    Node* holder_;
    std::size_t row_;
    ItemPtr held_;
};

class MoveChange final : public Change {
public:
    MoveChange(BaseItem& item, Node& from, std::size_t from_row, Node& to, std::size_t to_row)
        : item_(&item), from_(&from), from_row_(from_row), to_(&to), to_row_(to_row) {}
    // Undo puts the item back under its old holder at its old row.
    void undo(Session& s) override { s.move(*item_, *from_, from_row_); }
    void redo(Session& s) override { s.move(*item_, *to_, to_row_); }
    std::vector<Node*> places() const override { return {from_, to_}; }

private:
    BaseItem* item_;
    Node* from_;
    std::size_t from_row_;
    Node* to_;
    std::size_t to_row_;
};

// The status, cancelled flag and actual dates of a holder that had no children before
// the command: the roll-up gives it new ones, and once its children are taken back it
// has nothing to derive its own from, so they are kept here.
class DerivedChange final : public Change {
public:
    DerivedChange(BaseItem& item, const ItemFields& before, const ItemFields& after)
        : item_(&item), before_(derived_part(before)), after_(derived_part(after)) {}
    void undo(Session& s) override { apply(s, before_); }
    void redo(Session& s) override { apply(s, after_); }
    std::vector<Node*> places() const override { return {item_}; }

    // Only the four derived fields are compared; a change to any other field is not a reason for a
    // DerivedChange.
    static bool same(const ItemFields& a, const ItemFields& b) {
        return a.status == b.status && a.cancelled == b.cancelled && a.actual_start_date == b.actual_start_date &&
               a.actual_end_date == b.actual_end_date;
    }

private:
    struct Derived {
        int status;
        bool cancelled;
        DateText actual_start_date, actual_end_date;
    };
    static Derived derived_part(const ItemFields& f) {
        return Derived{f.status, f.cancelled, f.actual_start_date, f.actual_end_date};
    }
    // The item's current fields are read and only the four derived ones are overwritten, so other
    // fields stay under the control of their own recorded changes.
    void apply(Session& s, const Derived& d) {
        ItemFields fields = fields_of(*item_);
        fields.status = d.status;
        fields.cancelled = d.cancelled;
        fields.actual_start_date = d.actual_start_date;
        fields.actual_end_date = d.actual_end_date;
        s.set_fields(*item_, fields);
    }
    BaseItem* item_;
    Derived before_, after_;
};

class RenameChange final : public Change {
public:
    RenameChange(Portfolio& portfolio, std::string before, std::string after)
        : portfolio_(&portfolio), before_(std::move(before)), after_(std::move(after)) {}
    void undo(Session& s) override { s.rename(before_); }
    void redo(Session& s) override { s.rename(after_); }
    std::vector<Node*> places() const override { return {portfolio_}; }

private:
    Portfolio* portfolio_;
    std::string before_, after_;
};

// Adds `node` unless it is there already.
template <typename T>
void add_once(std::vector<T*>& list, T* node) {
    for (T* n : list) {
        if (n == node) return;
    }
    list.push_back(node);
}

}  // namespace

// Ids run from the node up to the top, with the portfolio as 0. For example, item 7 under
// top-level item 3 gives {7, 3, 0}.
std::vector<ItemId> subject_path(const Node& node) {
    std::vector<ItemId> path;
    for (const Node* at = &node; at != nullptr; at = at->parent()) {
        path.push_back(at->kind() == NodeKind::Portfolio ? 0 : static_cast<const BaseItem*>(at)->id());
    }
    return path;
}

ChangeSet::ChangeSet(Session& session) : session_(session) {}

// Changes still held here were neither committed nor taken back, so leaving the scope undoes them.
ChangeSet::~ChangeSet() {
    if (!changes_.empty()) take_back();
}

void ChangeSet::set_fields(BaseItem& item, ItemFields fields) {
    // The old fields are read before the session applies the new ones.
    ItemFields before = fields_of(item);
    session_.set_fields(item, fields);
    changes_.push_back(std::make_unique<FieldsChange>(item, std::move(before), std::move(fields)));
    add_once(touched_, static_cast<Node*>(&item));
}

// Records the fields of an item that is about to get its first child, once per item. The portfolio
// and items that already have children are skipped.
void ChangeSet::note_first_children(Node& holder) {
    if (holder.kind() == NodeKind::Portfolio) return;
    auto& item = static_cast<BaseItem&>(holder);
    if (has_children(item)) return;
    for (const auto& [leaf, fields] : leaves_) {
        if (leaf == &item) return;
    }
    leaves_.emplace_back(&item, fields_of(item));
}

BaseItem& ChangeSet::insert(Node& holder, std::size_t row, ItemPtr item) {
    note_first_children(holder);
    BaseItem& inserted = session_.insert(holder, row, std::move(item));
    // The row stored is the one the item actually landed at, read back after the insert.
    changes_.push_back(std::make_unique<PlaceChange>(inserted, holder, static_cast<std::size_t>(inserted.row()), nullptr));
    add_once(touched_, &holder);
    add_once(added_, &inserted);
    return inserted;
}

void ChangeSet::remove(BaseItem& item) {
    Node& holder = *item.parent();
    // Holder and row are read before the removal takes the item out of its holder.
    const auto row = static_cast<std::size_t>(item.row());
    ItemPtr held = session_.remove(item);
    changes_.push_back(std::make_unique<PlaceChange>(item, holder, row, std::move(held)));
    add_once(touched_, &holder);
}

void ChangeSet::move(BaseItem& item, Node& holder, std::size_t row) {
    Node& from = *item.parent();
    const auto from_row = static_cast<std::size_t>(item.row());
    // Within the same holder no first child can appear, so only a move to another holder is noted.
    if (&from != &holder) note_first_children(holder);
    session_.move(item, holder, row);
    // A move that leaves the item where it was records nothing and marks nothing touched.
    if (item.parent() == &from && static_cast<std::size_t>(item.row()) == from_row) return;
    changes_.push_back(std::make_unique<MoveChange>(item, from, from_row, holder, static_cast<std::size_t>(item.row())));
    add_once(touched_, &from);
    add_once(touched_, &holder);
}

void ChangeSet::rename(std::string name) {
    Portfolio& portfolio = session_.portfolio();
    std::string before = portfolio.name;
    session_.rename(name);
    changes_.push_back(std::make_unique<RenameChange>(portfolio, std::move(before), std::move(name)));
    add_once(touched_, static_cast<Node*>(&portfolio));
}

std::optional<PortfolioError> ChangeSet::check() {
    checked_ = true;
    // The nodes roll_up returns are kept for notification at commit or take_back.
    for (Node* node : session_.roll_up(touched_)) add_once(rolled_, node);
    for (auto& [leaf, before] : leaves_) {
        const ItemFields after = fields_of(*leaf);
        // Pushed after the edits, so undo (which runs in reverse) restores these fields before it
        // removes the children again.
        if (!DerivedChange::same(before, after)) changes_.push_back(std::make_unique<DerivedChange>(*leaf, before, after));
    }
    // Cleared so that a second check does not record the same DerivedChange twice.
    leaves_.clear();
    try {
        // The items whose own fields changed, every ancestor of a change, and new
        // sub-trees whole (their items were not checked before), in the order a check of
        // the whole file meets them (parents before children, rows in order), so the
        // message is the one saving would give.
        std::unordered_set<const Node*> seen;
        std::vector<std::pair<std::vector<int>, const BaseItem*>> due;
        // Rows from the top down, for example {1, 0, 2}. Sorted as vectors, a parent's rows are a
        // prefix of its child's and sort first.
        auto place_of = [](const Node& node) {
            std::vector<int> rows;
            for (const Node* at = &node; at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent()) {
                rows.push_back(static_cast<const BaseItem*>(at)->row());
            }
            std::reverse(rows.begin(), rows.end());
            return rows;
        };
        for (Node* node : touched_) {
            for (Node* at = node; at != nullptr && at->kind() != NodeKind::Portfolio; at = at->parent()) {
                // Once an ancestor has been seen, every node above it is already queued.
                if (!seen.insert(at).second) break;
                due.emplace_back(place_of(*at), static_cast<const BaseItem*>(at));
            }
        }
        for (BaseItem* item : added_) {
            // An item added and then removed again within the same command is not validated.
            if (!Structure::contains(session_.portfolio(), *item)) continue;
            std::vector<const BaseItem*> stack{item};
            while (!stack.empty()) {
                const BaseItem* at = stack.back();
                stack.pop_back();
                if (seen.insert(at).second) due.emplace_back(place_of(*at), at);
                if (const ItemList* children = at->child_list()) {
                    for (const ItemPtr& child : *children) stack.push_back(child.get());
                }
            }
        }
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [place, item] : due) validate_item_fields(*item);
    } catch (const PortfolioError& e) {
        // After a failed check nothing of the command remains applied; the error is returned for
        // the caller to report.
        take_back();
        return e;
    }
    return std::nullopt;
}

void ChangeSet::commit(ItemId subject) {
    if (!checked_) {
        // A failed check has already taken everything back, so commit records nothing.
        if (auto failure = check()) return;
    }
    std::vector<Node*> changed = touched_;
    for (Node* node : rolled_) add_once(changed, node);
    for (BaseItem* item : added_) add_once(changed, static_cast<Node*>(item));
    HistoryStep step;
    step.changes = std::move(changes_);
    changes_.clear();
    step.dirty_before = session_.dirty();
    step.recovered_before = session_.recovered_session();
    // After any committed command the session counts as having unsaved changes; the recovered flag
    // is kept as it was.
    step.dirty_after = true;
    step.recovered_after = session_.recovered_session();
    // When the subject id is not found, the step has no subject path.
    if (Node* node = session_.find(subject)) step.subject = subject_path(*node);
    session_.history().record(std::move(step));
    session_.notify_changed(changed);
    session_.mark_changed();
}

void ChangeSet::take_back() {
    // Undone newest first, so each change meets the state it left behind.
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) (*it)->undo(session_);
    changes_.clear();
    // The derived fields follow the children back to what they were.
    std::vector<Node*> changed = session_.roll_up(touched_);
    for (Node* node : rolled_) add_once(changed, node);
    for (Node* node : touched_) add_once(changed, node);
    session_.notify_changed(changed);
    touched_.clear();
    added_.clear();
    rolled_.clear();
    leaves_.clear();
}

}  // namespace tallyloom
