#pragma once
// One command's changes to the session, made one by one as the command goes (views are
// told as they happen), then judged as a whole: the ancestors of what changed take their
// derived fields, and what may now break the portfolio's rules is checked: the items
// changed or added and those ancestors, never the rest of the plan. A change set that
// fails the check, or that its command drops, takes everything back; one that passes
// becomes one undo step.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history.hpp"
#include "models.hpp"

namespace tallyloom {

class Session;

class ChangeSet {
public:
    explicit ChangeSet(Session& session);
    // Takes back whatever was not committed.
    ~ChangeSet();
    ChangeSet(const ChangeSet&) = delete;
    ChangeSet& operator=(const ChangeSet&) = delete;

    void set_fields(BaseItem& item, ItemFields fields);
    // A new item or sub-tree (checked whole) at `row` of `holder`'s list.
    BaseItem& insert(Node& holder, std::size_t row, ItemPtr item);
    void remove(BaseItem& item);
    // To `row` of `holder`'s list counted without the item.
    void move(BaseItem& item, Node& holder, std::size_t row);
    void rename(std::string name);

    bool empty() const { return changes_.empty(); }

    // Rolls up and checks. On failure everything is taken back and the rule broken is
    // returned (its message names the item); the set is then empty.
    std::optional<PortfolioError> check();
    // One undo step with `subject` to show afterwards, and the portfolio marked changed.
    // Call after a successful check.
    void commit(ItemId subject);

private:
    void take_back();
    // Keeps the derived fields of `holder` when it has no children yet (see DerivedChange).
    void note_first_children(Node& holder);

    Session& session_;
    std::vector<std::unique_ptr<Change>> changes_;
    std::vector<Node*> touched_;   // whose own fields changed, or whose list changed
    std::vector<BaseItem*> added_;  // new sub-trees, checked whole
    std::vector<Node*> rolled_;    // ancestors whose derived fields changed
    // Holders that get their first children, with their fields before.
    std::vector<std::pair<BaseItem*, ItemFields>> leaves_;
    bool checked_ = false;
};

// The ancestors of `item` (the item first) as ids, for HistoryStep::subject.
std::vector<ItemId> subject_path(const Node& node);

}  // namespace tallyloom
