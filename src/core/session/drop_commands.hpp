#pragma once
// What dropping a dragged card or tree node does. The views work out where the pointer
// is (a column, a card, a tree row); these decide what that means and run the command
// a button would run, with its refusals, messages and single undo step.
#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

struct DropPlan {
    // Reparent: the item goes last under `parent`, another holder of the level above.
    enum class Kind { Nothing, Status, Reorder, Reparent, Refused } kind = Kind::Nothing;
    int steps = 0;      // Status, and a refused card move: columns to the right
    ItemId before = 0;  // Reorder: the sibling it goes before; 0 for the end
    ItemId parent = 0;  // Reparent: the new holder
    Message message;    // Refused: why, as the button says it
};

// A card dragged from column `from` to another column `to` (0 To Do ... 2 Done).
DropPlan plan_column_drop(Session& session, ItemId item, int from, int to);
// The item to stand just before `before` among its siblings (0: last). Nothing when it
// stands there already.
DropPlan plan_reorder(Session& session, ItemId item, ItemId before);
// The item to stand just after its sibling `after` (0: first).
DropPlan plan_reorder_after(Session& session, ItemId item, ItemId after);
// A tree node (or a card) dropped on the row of `target`. Between rows (`onto` false) it
// reorders: before the row, or after it when `below` (the row's lower edge); `upwards`
// when that row is above the node's own. A row inside a sibling's open branch counts as
// after that sibling; a row outside the node's siblings is refused as a reorder past the
// first or last place.
// On the middle of a row (`onto`): a holder of the level above plans a move under it
// (nothing for the item's own holder); a row among the item's siblings and their branches
// reorders as between rows; any other row is refused with the level the item can go
// under, and the view shows no drop line for it.
DropPlan plan_tree_drop(Session& session, ItemId item, ItemId target, bool below, bool upwards, bool onto = false);

CommandResult apply_drop(Session& session, ItemId item, const DropPlan& plan);

}  // namespace tallyloom
