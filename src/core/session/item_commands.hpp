#pragma once
// The commands that create, change and remove items through their fields: add, edit,
// cancel, copy, delete, and renaming the portfolio.
#include <string>

#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

// What the item form gives: every text as typed, an empty date for none.
struct ItemInput {
    std::string title{};
    int status = 0;
    bool cancelled = false;
    std::string responsible{};
    std::string description{};
    std::string desired_start_date{};
    std::string desired_end_date{};
    // The user changed and confirmed the actual dates: they win over the stamps.
    bool actual_dates_modified = false;
    std::string actual_start_date{};
    std::string actual_end_date{};
};

// How a command is run: for real, or only to learn whether it would be made (the item
// form asks before it closes); a trial changes nothing in the end.
enum class Run { Commit, Trial };

// A new item of the holder's child kind, last in its list, with the actual dates its
// status calls for. Selects the new card.
CommandResult add_item(Session& session, ItemId holder, const ItemInput& input, Run run = Run::Commit);
// Sets the item's fields from the form, stamping the actual dates a status change calls
// for unless the form's own dates win. An item with sub-items keeps its status and
// actual dates, which follow them.
CommandResult edit_item(Session& session, ItemId item, const ItemInput& input, Run run = Run::Commit);
// Done and cancelled; refused for an item with sub-items.
CommandResult cancel_item(Session& session, ItemId item);
// A copy of the item and its sub-tree, titled with `copy_label`, progress reset, last
// among its siblings. Selects the copy in the tree.
CommandResult copy_item(Session& session, ItemId item, const std::string& copy_label);
// Removes the item with its sub-tree. Selects its parent.
CommandResult delete_item(Session& session, ItemId item);
// A non-empty name; the same name again still counts as a change.
CommandResult rename_portfolio(Session& session, const std::string& name);

// True for an item that holds sub-items (its status and actual dates follow them).
bool has_children(const BaseItem& item);

}  // namespace tallyloom
