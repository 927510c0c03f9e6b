/*
 * Turns the drop of a dragged card or tree node into a DropPlan, then runs that plan through the
 * same commands the buttons use. The plan_ functions only look items up in the session. apply_drop
 * is the one step that changes anything. plan_tree_drop resolves the target row to one of the
 * item's siblings and passes it to plan_reorder_after or plan_reorder. plan_reorder gives Nothing
 * when the item already stands where the drop would put it.
 */
#include "drop_commands.hpp"

#include "board_commands.hpp"
#include "item_commands.hpp"
#include "move_commands.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// The item_type value is keyed, so the window words the item's kind in the user's language.
Message with_type(const char* key, const BaseItem& item) { return Message{key, {}, {{"item_type", item_type_key(item.kind())}}}; }

}  // namespace

DropPlan plan_column_drop(Session& session, ItemId id, int from, int to) {
    DropPlan plan;
    const BaseItem* item = session.find_item(id);
    // An unknown item, or a drop back on its own column, gives the default Nothing plan.
    if (item == nullptr || from == to) return plan;
    // steps is set before the child check, so even a refused plan keeps it. apply_drop then routes
    // the refusal through move_status. For example, from 0 to 2 gives 2.
    plan.steps = to - from;
    if (has_children(*item)) {
        plan.kind = DropPlan::Kind::Refused;
        plan.message = with_type("status_item_managed_by_children", *item);
    } else {
        plan.kind = DropPlan::Kind::Status;
    }
    return plan;
}

DropPlan plan_reorder(Session& session, ItemId id, ItemId before) {
    DropPlan plan;
    const BaseItem* item = session.find_item(id);
    if (item == nullptr || before == id) return plan;
    const ItemList& siblings = sibling_list(*item);
    // now_before is the id of the sibling just after the item, or 0 when the item is last. A drop
    // only moves the item if `before` differs from it.
    const auto next = static_cast<std::size_t>(item->row()) + 1;
    const ItemId now_before = next < siblings.size() ? siblings[next]->id() : 0;
    if (before != 0) {
        const BaseItem* other = session.find_item(before);
        // A `before` that is unknown, or that stands under another holder, gives Nothing.
        if (other == nullptr || other->parent() != item->parent()) return plan;
    }
    // Example: with siblings [a, item, c], a drop before c finds now_before equal to c, so the
    // plan is Nothing.
    if (before == now_before) return plan;
    plan.kind = DropPlan::Kind::Reorder;
    plan.before = before;
    return plan;
}

DropPlan plan_reorder_after(Session& session, ItemId id, ItemId after) {
    const BaseItem* item = session.find_item(id);
    if (item == nullptr) return {};
    const ItemList& siblings = sibling_list(*item);
    std::size_t i = 0;
    if (after != 0) {
        const BaseItem* other = session.find_item(after);
        if (other == nullptr || other->parent() != item->parent()) return {};
        // i is the row just after `after`. It stays 0 when `after` is 0, which puts the item
        // first.
        i = static_cast<std::size_t>(other->row()) + 1;
    }
    // If the item itself stands at i, the sibling after it becomes the target. Example: with [a,
    // item, c], a drop after a gives i=1, which is the item, so i becomes 2. That is c, which
    // equals now_before, so plan_reorder gives Nothing.
    if (i < siblings.size() && siblings[i].get() == item) ++i;
    return plan_reorder(session, id, i < siblings.size() ? siblings[i]->id() : 0);
}

DropPlan plan_tree_drop(Session& session, ItemId id, ItemId target_id, bool below, bool upwards, bool onto) {
    const BaseItem* item = session.find_item(id);
    const Node* target = session.find(target_id);
    if (item == nullptr || target == nullptr) return {};
    // The sibling whose branch holds the target row.
    const Node* sibling = target;
    while (sibling != nullptr && sibling->parent() != item->parent()) sibling = sibling->parent();
    // among_siblings holds only when the walk up ends on a non-portfolio node that is neither the
    // item's holder nor null. That node is the item's sibling, or the item itself, whose branch
    // holds the row.
    const bool among_siblings = sibling != nullptr && sibling != item->parent() && sibling->kind() != NodeKind::Portfolio;
    if (onto && !among_siblings) {
        DropPlan plan;
        // A drop onto the item's own holder changes nothing and is not refused.
        if (target == item->parent()) return plan;
        // Only a holder exactly one level above the item can take it.
        if (level_of(*target) == level_of(*item) - 1) {
            plan.kind = DropPlan::Kind::Reparent;
            plan.parent = static_cast<const BaseItem*>(target)->id();
        } else {
            plan.kind = DropPlan::Kind::Refused;
            // Any other level is refused with wrong_parent_message, which names the level the item
            // can go under.
            plan.message = wrong_parent_message(*item);
        }
        return plan;
    }
    if (!among_siblings) {
        DropPlan plan;
        plan.kind = DropPlan::Kind::Refused;
        // A drop between rows outside the siblings counts as a move past the first or last place.
        // `upwards` chooses which.
        plan.message = with_type(upwards ? "status_item_already_first" : "status_item_already_last", *item);
        return plan;
    }
    const ItemId sibling_id = static_cast<const BaseItem*>(sibling)->id();
    // A row inside a sibling's branch, or the lower edge of the sibling's own row, puts the item
    // after that sibling. Otherwise it goes before it.
    if (sibling != target || below) return plan_reorder_after(session, id, sibling_id);
    return plan_reorder(session, id, sibling_id);
}

CommandResult apply_drop(Session& session, ItemId item, const DropPlan& plan) {
    switch (plan.kind) {
        case DropPlan::Kind::Status: return move_status(session, item, plan.steps);
        case DropPlan::Kind::Reorder: return reorder_before(session, item, plan.before);
        case DropPlan::Kind::Reparent: return move_to_parent(session, item, plan.parent);
        case DropPlan::Kind::Refused:
            // A card's refused move says so as its button does.
            if (plan.steps != 0) return move_status(session, item, plan.steps);
            return CommandResult::refused(plan.message);
        case DropPlan::Kind::Nothing: break;
    }
    // A Nothing plan gives an empty result with no message and no undo step.
    return CommandResult::nothing();
}

}  // namespace tallyloom
