/*
 * Builds each item command on a ChangeSet. A command finds its target, refuses bad input early and
 * prepares the new fields or item. It then records the edit in the set and hands it to finish,
 * which checks the result and commits it as one undo step. Only add_item and edit_item can run as
 * a trial that checks without committing. A status change on an item without children stamps its
 * actual dates with the current minute.
 */
#include "item_commands.hpp"

#include "change_set.hpp"
#include "clock.hpp"
#include "hierarchy.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// An empty form text becomes a null DateText, never an empty date string.
DateText empty_to_null(const std::string& text) { return text.empty() ? DateText() : DateText(text); }

// The item_type argument is the translation key of the item's kind, so one message key serves
// every level.
Message with_type(const char* key, const BaseItem& item) { return Message{key, {}, {{"item_type", item_type_key(item.kind())}}}; }

// Commits `changes` with one undo step, or reports the rule the result would break. A
// trial commits nothing: the change set takes its changes back as it goes.
CommandResult finish(ChangeSet& changes, ItemId subject, Message message, ItemId select, bool in_tree = false,
                     Run run = Run::Commit) {
    // The check runs for both kinds of run, so a trial reports exactly the problem a commit would
    // meet, and a failure leaves no undo step.
    if (auto problem = changes.check()) return CommandResult::invalid(*problem);
    if (run == Run::Commit) changes.commit(subject);
    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    result.message = std::move(message);
    result.select = select;
    result.in_tree = in_tree;
    return result;
}

// Cancelled is a way of being Done: with another status the flag would be dropped by the
// roll-up the next time the plan is read, so such a change is not made at all.
bool breaks_status_rules(int status, bool cancelled) { return cancelled && status != STATUS_DONE; }

CommandResult cancelled_not_done() { return CommandResult::refused(Message{"status_cancelled_not_done", {}, {}}); }

}  // namespace

bool has_children(const BaseItem& item) {
    const ItemList* children = item.child_list();
    return children != nullptr && !children->empty();
}

CommandResult add_item(Session& session, ItemId holder_id, const ItemInput& input, Run run) {
    Node* holder = session.find(holder_id);
    // An unknown holder id is refused with the same message as an activity, which is the deepest
    // kind and holds no children.
    if (holder == nullptr || holder->kind() == NodeKind::Activity) {
        return CommandResult::refused(Message{"error_cannot_add_child", {}, {}});
    }
    if (breaks_status_rules(input.status, input.cancelled)) return cancelled_not_done();
    ItemFields fields;
    fields.title = input.title;
    fields.status = input.status;
    fields.cancelled = input.cancelled;
    fields.responsible = input.responsible;
    fields.description = input.description;
    fields.desired_start_date = input.desired_start_date;
    fields.desired_end_date = input.desired_end_date;
    ItemPtr item = make_item(CHILD_TYPE.at(holder->kind()), std::move(fields));
    // One reading of the clock serves both stamps, so an item created Done starts and ends in the
    // same minute.
    if (input.status == STATUS_IN_PROGRESS || input.status == STATUS_DONE) {
        const std::string stamp = current_minute_timestamp();
        item->actual_start_date = stamp;
        if (input.status == STATUS_DONE) item->actual_end_date = stamp;
    }
    ChangeSet changes(session);
    // The index equals the list's current size, which places the new item last among its siblings.
    BaseItem& added = changes.insert(*holder, children_of(*holder)->size(), std::move(item));
    const ItemId id = added.id();
    return finish(changes, id, with_type("status_item_added", added), id, false, run);
}

CommandResult edit_item(Session& session, ItemId id, const ItemInput& input, Run run) {
    BaseItem* target = session.find_item(id);
    if (target == nullptr) return CommandResult::nothing();
    ItemFields fields = fields_of(*target);
    fields.title = input.title;
    fields.responsible = input.responsible;
    fields.description = input.description;
    // A cleared date is no date: null, as the file writes it.
    fields.desired_start_date = empty_to_null(input.desired_start_date);
    fields.desired_end_date = empty_to_null(input.desired_end_date);
    // For an item with children, status, cancelled and actual dates stay as fields_of copied them,
    // whatever the form sent.
    if (!has_children(*target)) {
        if (breaks_status_rules(input.status, input.cancelled)) return cancelled_not_done();
        const int old_status = target->status;
        const int new_status = input.status;
        fields.status = new_status;
        fields.cancelled = input.cancelled;
        if (old_status != new_status) {
            const std::string stamp = current_minute_timestamp();
            if (new_status == STATUS_TODO) {
                fields.actual_start_date.reset();
                fields.actual_end_date.reset();
            } else if (new_status == STATUS_IN_PROGRESS) {
                if (old_status == STATUS_TODO) {
                    fields.actual_start_date = stamp;
                } else {
                    fields.actual_end_date.reset();
                }
            } else {
                if (!fields.actual_start_date || fields.actual_start_date->empty()) fields.actual_start_date = stamp;
                fields.actual_end_date = stamp;
            }
        }
        // Confirmed form dates replace the stamps just computed, and an empty one clears its date.
        if (input.actual_dates_modified) {
            fields.actual_start_date = empty_to_null(input.actual_start_date);
            fields.actual_end_date = empty_to_null(input.actual_end_date);
        }
    }
    ChangeSet changes(session);
    changes.set_fields(*target, std::move(fields));
    return finish(changes, id, with_type("status_item_saved", *target), id, false, run);
}

CommandResult cancel_item(Session& session, ItemId id) {
    BaseItem* target = session.find_item(id);
    if (target == nullptr) return CommandResult::nothing();
    // The refusal comes before any fields are built, so a refused cancel records nothing in the
    // history.
    if (has_children(*target)) return CommandResult::refused(with_type("status_item_managed_by_children", *target));
    ItemFields fields = fields_of(*target);
    fields.status = STATUS_DONE;
    fields.cancelled = true;
    ChangeSet changes(session);
    changes.set_fields(*target, std::move(fields));
    return finish(changes, id, with_type("status_item_cancelled", *target), id);
}

CommandResult copy_item(Session& session, ItemId id, const std::string& copy_label) {
    BaseItem* target = session.find_item(id);
    if (target == nullptr) return CommandResult::nothing();
    ItemPtr copy = duplicate_item(*target, copy_label);
    // The copy joins the original's own holder rather than a chosen one, and its new id is both
    // the subject and the selection.
    Node& holder = *target->parent();
    ChangeSet changes(session);
    BaseItem& added = changes.insert(holder, children_of(holder)->size(), std::move(copy));
    const ItemId copy_id = added.id();
    return finish(changes, copy_id, with_type("status_item_copied", *target), copy_id, /*in_tree=*/true);
}

CommandResult delete_item(Session& session, ItemId id) {
    BaseItem* target = session.find_item(id);
    if (target == nullptr) return CommandResult::nothing();
    Node& holder = *target->parent();
    // Deleting a project leaves the portfolio as subject and selection, given as id 0.
    const ItemId holder_id = holder.kind() == NodeKind::Portfolio ? 0 : static_cast<BaseItem&>(holder).id();
    Message message = with_type("status_item_deleted", *target);
    ChangeSet changes(session);
    changes.remove(*target);
    return finish(changes, holder_id, std::move(message), holder_id, /*in_tree=*/true);
}

CommandResult rename_portfolio(Session& session, const std::string& name) {
    // An empty name is treated as nothing done rather than refused, so no message or undo step
    // results.
    if (name.empty()) return CommandResult::nothing();
    ChangeSet changes(session);
    changes.rename(name);
    return finish(changes, 0, Message{"status_portfolio_renamed", {{"name", name}}, {}}, 0, /*in_tree=*/true);
}

}  // namespace tallyloom
