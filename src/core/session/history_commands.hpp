#pragma once
// Undo and redo: each takes back or does again one command's changes, with the unsaved
// marker as it was then.
#include "command_result.hpp"
#include "session.hpp"

namespace tallyloom {

// Selects the changed item afterwards, or its nearest ancestor still there.
CommandResult undo(Session& session);
CommandResult redo(Session& session);

}  // namespace tallyloom
