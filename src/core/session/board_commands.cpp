/*
 * Carries out board commands that move an item between status columns or among its siblings. Each
 * command looks the item up by id and returns nothing when it is missing. It then asks the
 * matching *_refusal function and returns any message it gives as a refusal. Otherwise it makes
 * its edits through a ChangeSet and hands them to finish. The refusal functions are separate so
 * that a caller can learn why a move would be refused without attempting it.
 */
#include "board_commands.hpp"

#include <algorithm>

#include "change_set.hpp"
#include "clock.hpp"
#include "hierarchy.hpp"
#include "item_commands.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

Message with_type(const char* key, const BaseItem& item) { return Message{key, {}, {{"item_type", item_type_key(item.kind())}}}; }

// check rolls up the derived fields and validates the result. On a problem the ChangeSet has
// already undone its edits, so the result is just invalid. Otherwise commit records one history
// step with the item as its subject, and the result selects the item.
CommandResult finish(ChangeSet& changes, const BaseItem& item, Message message) {
    if (auto problem = changes.check()) return CommandResult::invalid(*problem);
    changes.commit(item.id());
    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    result.message = std::move(message);
    result.select = item.id();
    return result;
}

}  // namespace

Message move_status_refusal(const BaseItem& item, int steps) {
    if (has_children(item)) return with_type("status_item_managed_by_children", item);
    // The status is clamped to the board's range, so a move that clamps back to the current status
    // does nothing. For example, a Done item moved +1 gets the already-status message with the
    // column named.
    if (std::clamp(item.status + steps, STATUS_TODO, STATUS_DONE) == item.status) {
        Message m = with_type("status_item_already_status", item);
        m.keyed.emplace_back("status", column_key(item.status));
        return m;
    }
    return {};
}

CommandResult move_status(Session& session, ItemId id, int steps) {
    BaseItem* item = session.find_item(id);
    if (item == nullptr) return CommandResult::nothing();
    const int old_status = item->status;
    // Computed before the refusal check. Once the check passes, it always differs from old_status.
    const int new_status = std::clamp(old_status + steps, STATUS_TODO, STATUS_DONE);
    if (Message refusal = move_status_refusal(*item, steps); !refusal.empty())
        return CommandResult::refused(std::move(refusal));
    ItemFields fields = fields_of(*item);
    fields.status = new_status;
    // Only a Done item can be cancelled: leaving Done takes the flag back.
    if (new_status != STATUS_DONE) fields.cancelled = false;
    // A single stamp serves every column reached, so a jump from To Do to Done gives start and end
    // the same minute.
    const std::string stamp = current_minute_timestamp();
    // A drag across two columns passes the middle one: each column reached has its rule.
    const int step = new_status > old_status ? 1 : -1;
    // The loop walks each status after old_status up to new_status. For To Do +2, it reaches In
    // Progress (setting the start) and then Done (setting the end). Going back from Done to To Do,
    // reaching In Progress clears the end and reaching To Do clears the start.
    for (int reached = old_status + step; reached != new_status + step; reached += step) {
        if (step < 0) {
            if (reached == STATUS_TODO) {
                fields.actual_start_date.reset();
            } else {
                fields.actual_end_date.reset();
            }
        } else if (reached == STATUS_IN_PROGRESS) {
            fields.actual_start_date = stamp;
        } else {
            fields.actual_end_date = stamp;
        }
    }
    ChangeSet changes(session);
    changes.set_fields(*item, std::move(fields));
    Message m = with_type("status_item_status_changed", *item);
    m.keyed.emplace_back("status", column_key(new_status));
    return finish(changes, *item, std::move(m));
}

Message move_among_siblings_refusal(const BaseItem& item, int offset) {
    // A neighbour outside [0, count) means the item is already at that edge. For example, row 0
    // with offset -1 gives -1, which is refused as already first.
    const int neighbour = item.row() + offset;
    const int count = static_cast<int>(sibling_list(item).size());
    if (neighbour < 0 || neighbour >= count)
        return with_type(offset < 0 ? "status_item_already_first" : "status_item_already_last", item);
    return {};
}

CommandResult move_among_siblings(Session& session, ItemId id, int offset) {
    BaseItem* item = session.find_item(id);
    if (item == nullptr) return CommandResult::nothing();
    const int neighbour = item->row() + offset;
    if (Message refusal = move_among_siblings_refusal(*item, offset); !refusal.empty())
        return CommandResult::refused(std::move(refusal));
    ChangeSet changes(session);
    // The destination is the neighbour's row, which is the row the item ends at, so the two
    // siblings trade places.
    changes.move(*item, *item->parent(), static_cast<std::size_t>(neighbour));
    return finish(changes, *item, with_type(offset < 0 ? "status_item_moved_up" : "status_item_moved_down", *item));
}

CommandResult reorder_before(Session& session, ItemId id, ItemId before_id) {
    BaseItem* item = session.find_item(id);
    // Moving an item before itself is nothing to do.
    if (item == nullptr || before_id == id) return CommandResult::nothing();
    const ItemList& siblings = sibling_list(*item);
    // With before_id 0 the destination is the end of the sibling list.
    std::size_t destination = siblings.size();
    if (before_id != 0) {
        const BaseItem* before = session.find_item(before_id);
        // Only a sibling under the same parent can be the target; any other id leaves everything
        // as it is.
        if (before == nullptr || before->parent() != item->parent()) return CommandResult::nothing();
        destination = static_cast<std::size_t>(before->row());
    }
    const auto index = static_cast<std::size_t>(item->row());
    // Take siblings A B C D. Moving A (row 0) before D (row 3) lowers 3 to 2, leaving B C A D.
    // Moving C before D also gives 2, which equals C's row, so nothing happens.
    if (destination > index) --destination;  // counted without the item itself
    if (destination == index) return CommandResult::nothing();
    ChangeSet changes(session);
    changes.move(*item, *item->parent(), destination);
    // The direction of the move decides between the moved-up and moved-down messages.
    return finish(changes, *item, with_type(destination < index ? "status_item_moved_up" : "status_item_moved_down", *item));
}

}  // namespace tallyloom
