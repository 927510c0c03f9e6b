#pragma once
// The undo history: each step holds the changes one command made, each able to take
// itself back and do itself again, so a step costs what its command changed (a card's
// fields, a moved place, a removed sub-tree kept whole) and never a copy of the plan.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "models.hpp"

namespace tallyloom {

class Session;

// One change of a step. Steps are undone newest first and redone oldest first, so each
// change finds the portfolio exactly as it left it: it may hold plain pointers.
class Change {
public:
    virtual ~Change() = default;
    virtual void undo(Session& session) = 0;
    virtual void redo(Session& session) = 0;
    // Where the change happened: the nodes whose ancestors take their derived fields anew
    // after it is undone or redone (both holders of a move between two).
    virtual std::vector<Node*> places() const = 0;
};

struct HistoryStep {
    std::vector<std::unique_ptr<Change>> changes;
    bool dirty_before = false;
    bool recovered_before = false;
    bool dirty_after = true;
    bool recovered_after = false;
    // What to show after the step is undone or redone: the changed item, then its
    // ancestors; the first one still in the portfolio wins.
    std::vector<ItemId> subject;
};

class History {
public:
    static constexpr std::size_t DEPTH = 100;

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    std::size_t undo_size() const { return undo_.size(); }
    std::size_t redo_size() const { return redo_.size(); }
    // Counts the steps recorded, undone and redone, each a change of the portfolio: a
    // command that waited on a dialog compares it to learn that the portfolio moved on.
    std::uint64_t revision() const { return revision_; }

    // A new step: the oldest drop out beyond DEPTH, and the redo steps are gone.
    void record(HistoryStep step);
    void clear();

    // The newest step of either side, taken off it (the caller replays it and hands it
    // to the other side).
    HistoryStep take_undo();
    HistoryStep take_redo();
    void push_undo(HistoryStep step) { undo_.push_back(std::move(step)); }
    void push_redo(HistoryStep step) { redo_.push_back(std::move(step)); }

private:
    std::vector<HistoryStep> undo_;  // oldest first
    std::vector<HistoryStep> redo_;
    std::uint64_t revision_ = 0;
};

}  // namespace tallyloom
