#pragma once
// Moving an item under another holder of the level above: a task to another work
// package, a work package to another project, an activity to another task.
#include <string>
#include <vector>

#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

// Moves `item` with its sub-tree to the end of `new_parent`'s list. Both holders roll up
// and the result is checked like every command: one undo step, the item selected in the
// tree. Nothing when `new_parent` is its holder already; refused, naming the level the
// item can go under, for a holder of another level or one inside the item's own sub-tree.
// Its cost follows the two holders' paths and lists, never the plan.
CommandResult move_to_parent(Session& session, ItemId item, ItemId new_parent);

// The message refusing `item` under a holder of the wrong level.
Message wrong_parent_message(const BaseItem& item);

// A holder an item can be moved under, as a list of choices shows it.
struct ParentChoice {
    ItemId id = 0;
    std::string label;  // WP2.1
    std::string title;
};

// Every holder of the level above `item`, in tree order, except its own holder; empty for
// a project (it stays under the portfolio) and for an unknown id. One walk of the
// levels above the item (for an activity: every project, work package and task), each
// label made from its holder's; no items of the item's own level or below are visited.
std::vector<ParentChoice> valid_parents(const Session& session, ItemId item);

}  // namespace tallyloom
