#pragma once
// Moving items across the board's columns and among their siblings.
#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

// Moves a card `steps` columns to the right (negative: left), clamped to the board.
// Each column reached stamps its date: In Progress the actual start, Done the actual
// end; going back clears them. Refused for an item with sub-items or one already in the
// end column. Selects the card.
CommandResult move_status(Session& session, ItemId item, int steps);
// Why move_status would refuse, without doing anything; empty when it would move.
Message move_status_refusal(const BaseItem& item, int steps);
// Swaps the item with its previous (-1) or next (+1) sibling.
CommandResult move_among_siblings(Session& session, ItemId item, int offset);
// Why move_among_siblings would refuse; empty when it would move.
Message move_among_siblings_refusal(const BaseItem& item, int offset);
// Moves the item among its siblings to just before `before` (to the end for 0), as many
// places as that takes, in one step; nothing when it stands there already.
CommandResult reorder_before(Session& session, ItemId item, ItemId before);

}  // namespace tallyloom
