#pragma once
// What dropping a dragged card or tree node does. The views work out where the pointer
// is (a column, a card, a tree row); these decide what that means and run the command
// a button would run, with its refusals, messages and single undo step.
#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

struct DropPlan {
    enum class Kind { Nothing, Status, Reorder, Refused } kind = Kind::Nothing;
    int steps = 0;      // Status, and a refused card move: columns to the right
    ItemId before = 0;  // Reorder: the sibling it goes before; 0 for the end
    Message message;    // Refused: why, as the button says it
};

// A card dragged from column `from` to another column `to` (0 To Do ... 2 Done).
DropPlan plan_column_drop(Session& session, ItemId item, int from, int to);
// The item to stand just before `before` among its siblings (0: last). Nothing when it
// stands there already.
DropPlan plan_reorder(Session& session, ItemId item, ItemId before);
// The item to stand just after its sibling `after` (0: first).
DropPlan plan_reorder_after(Session& session, ItemId item, ItemId after);
// A tree node dropped on the row of `target`, in its lower half when `below`; `upwards`
// when that row is above the node's own. A row inside a sibling's open branch counts as
// after that sibling; a row outside the node's siblings is refused.
DropPlan plan_tree_drop(Session& session, ItemId item, ItemId target, bool below, bool upwards);

CommandResult apply_drop(Session& session, ItemId item, const DropPlan& plan);

}  // namespace tallyloom
