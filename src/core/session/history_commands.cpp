/*
 * Replays the newest history step, backward for undo or forward for redo. It first runs the step's
 * changes and collects the places where they happened. It then rolls derived fields up from those
 * places and tells observers what changed. Finally it restores the step's flags, moves the step to
 * the other side of the history and schedules a recovery save.
 */
#include "history_commands.hpp"

#include "change_set.hpp"

namespace tallyloom {
namespace {

enum class Way { Back, Forward };

CommandResult replay(Session& session, Way way) {
    History& history = session.history();
    const bool back = way == Way::Back;
    // With nothing on the asked side the history is left untouched and the command is refused
    // rather than treated as an error.
    if (back ? !history.can_undo() : !history.can_redo()) {
        return CommandResult::refused(Message{back ? "status_nothing_to_undo" : "status_nothing_to_redo", {}, {}});
    }
    HistoryStep step = back ? history.take_undo() : history.take_redo();
    std::vector<Node*> places;
    if (back) {
        // Each change gives its holder, plus a second holder when it has one, so that the roll-up
        // reaches the ancestors on both sides of a move.
        for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
            (*it)->undo(session);
            places.push_back((*it)->place());
            if (Node* other = (*it)->other_place()) places.push_back(other);
        }
    } else {
        for (auto& change : step.changes) {
            change->redo(session);
            places.push_back(change->place());
            if (Node* other = change->other_place()) places.push_back(other);
        }
    }
    // Every state in the history passed the checks when it was made, and the roll-up
    // gives the same derived fields from the same children, so a replay needs no check.
    std::vector<Node*> changed = session.roll_up(places);
    // Observers hear of the places themselves as well as the ancestors whose derived fields the
    // roll-up recomputed.
    changed.insert(changed.end(), places.begin(), places.end());
    session.notify_changed(changed);

    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    result.message = Message{back ? "status_undo_completed" : "status_redo_completed", {}, {}};
    // The first subject id still in the portfolio becomes the selection; if none survives, the
    // result's default selection stays.
    for (ItemId id : step.subject) {
        if (session.find(id) != nullptr) {
            result.select = id;
            break;
        }
    }
    // Undo restores the flags from before the command and redo those from after it, so undoing
    // back to a saved state clears the unsaved marker again.
    session.set_flags(back ? step.dirty_before : step.dirty_after, back ? step.recovered_before : step.recovered_after);
    if (back) {
        history.push_redo(std::move(step));
    } else {
        history.push_undo(std::move(step));
    }
    session.notify_state();
    session.schedule_recovery_save();
    return result;
}

}  // namespace

CommandResult undo(Session& session) { return replay(session, Way::Back); }

CommandResult redo(Session& session) { return replay(session, Way::Forward); }

}  // namespace tallyloom
