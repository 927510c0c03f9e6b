// Moving an item under another holder: by the command, by a drop on a tree row, and
// the list of holders a "Move to" choice offers.
#include <gtest/gtest.h>

#include "clock.hpp"
#include "drop_commands.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_builders.hpp"
#include "move_commands.hpp"
#include "session_test_support.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// P1 Launch (WP1.1 Build (T1.1.1 Code (A Write [Done], A Review), T1.1.2 Test [In Progress]),
//            WP1.2 Ship (T1.2.1 Pack (A Label))), P2 Later (WP2.1 Plan)
std::unique_ptr<Portfolio> sample() {
    // Status 2 is Done and 1 is In Progress, matching the tree sketch above. Write carries both
    // actual dates and Test only a start, so the move tests can trace how dates roll up into
    // parents.
    auto p = std::make_unique<Portfolio>("Plan");
    auto& p1 = add<Project>(p->projects, "Launch");
    auto& build = add<WorkPackage>(p1.work_packages, "Build");
    auto& code = add<Task>(build.tasks, "Code");
    auto& write = add<Activity>(code.activities, "Write");
    write.status = 2;
    write.actual_start_date = "2024-03-01 08:00";
    write.actual_end_date = "2024-03-04 17:00";
    add<Activity>(code.activities, "Review");
    auto& test = add<Task>(build.tasks, "Test");
    test.status = 1;
    test.actual_start_date = "2024-02-01 09:00";
    auto& ship = add<WorkPackage>(p1.work_packages, "Ship");
    add<Activity>(add<Task>(ship.tasks, "Pack").activities, "Label");
    add<WorkPackage>(add<Project>(p->projects, "Later").work_packages, "Plan");
    return p;
}

// Records each row_about_to_be_moved call as "old parent:row>new parent:row", so a test can check
// both places and that exactly one move was announced.
class Moves : public SessionObserver {
public:
    std::vector<std::string> events;
    void row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) override {
        events.push_back(display(from) + ":" + std::to_string(row) + ">" + display(to) + ":" +
                         std::to_string(to_row));
    }

private:
    // The portfolio has no label, so it is shown by a fixed word; every other node is cast to an
    // item to get its label.
    static std::string display(const Node& n) {
        return n.kind() == NodeKind::Portfolio ? "portfolio"
                                               : label_of(static_cast<const BaseItem&>(n));
    }
};

// Each test gets a fresh session built from sample() and a clock pinned at 10:30.
class MoveTest : public ::testing::Test {
protected:
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 10, 30)); }
    void TearDown() override { set_fixed_now(std::nullopt); }
    Session session{sample()};
};

TEST_F(MoveTest, AnItemGoesLastUnderItsNewParentAndBothParentsRollUpInOneStep) {
    // Marking saved first lets the test check that undoing back to this point clears the dirty
    // flag.
    session.mark_saved();
    const std::string before = dump(session);
    BaseItem& write = by_label(session, "A1.1.1.1");
    BaseItem& code = by_label(session, "T1.1.1");
    BaseItem& pack = by_label(session, "T1.2.1");
    // Code starts In Progress because its children are Write (Done) and Review (To Do).
    ASSERT_EQ(code.status, 1);
    ASSERT_EQ(pack.status, 0);
    Moves moves;
    session.add_observer(&moves);

    const CommandResult r = move_to_parent(session, write.id(), pack.id());
    ASSERT_TRUE(r.done()) << r.problem;
    EXPECT_EQ(write.parent(), &pack);
    // Pack already holds Label, so Write goes after it as the second child, while Review moves up
    // to take Write's old label.
    EXPECT_EQ(label_of(write), "A1.2.1.2");  // after Label
    EXPECT_EQ(label_of(by_label(session, "A1.1.1.1")), "A1.1.1.1");
    EXPECT_EQ(by_label(session, "A1.1.1.1").title, "Review");
    // The old parent keeps only a To Do child; the new one has To Do beside Done.
    EXPECT_EQ(code.status, 0);
    EXPECT_FALSE(code.actual_start_date);
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.actual_start_date, DateText("2024-03-01 08:00"));
    // Row 0 under Code goes to row 1 under Pack, and only one event is raised, so both parents'
    // roll-ups are not reported as separate moves.
    EXPECT_EQ(moves.events, (std::vector<std::string>{"T1.1.1:0>T1.2.1:1"}));
    // What the view shows and selects.
    EXPECT_EQ(r.message.key, "status_item_moved_to_parent");
    EXPECT_EQ(r.message.values,
              (std::vector<std::pair<std::string, std::string>>{{"parent", "T1.2.1"}, {"title", "Pack"}}));
    // keyed holds values that are themselves text keys, here the item type, unlike the plain
    // values for parent label and title.
    EXPECT_EQ(r.message.keyed,
              (std::vector<std::pair<std::string, std::string>>{{"item_type", "item_activity"}}));
    EXPECT_EQ(r.select, write.id());
    EXPECT_TRUE(r.in_tree);
    EXPECT_TRUE(session.dirty());
    EXPECT_EQ(session.history().undo_size(), 1u);
    EXPECT_NO_THROW(session.portfolio().validate());
    const std::string after = dump(session);

    // Undo must restore the whole dump, select the moved item again and return to the saved state,
    // so the session is no longer dirty.
    const CommandResult back = undo(session);
    ASSERT_TRUE(back.done());
    EXPECT_EQ(dump(session), before);
    EXPECT_EQ(back.select, write.id());
    EXPECT_EQ(label_of(write), "A1.1.1.1");
    EXPECT_EQ(code.status, 1);
    EXPECT_FALSE(session.dirty());
    ASSERT_TRUE(redo(session).done());
    EXPECT_EQ(dump(session), after);
    session.remove_observer(&moves);
}

// A task without activities keeps its own status and dates; the first activity moved
// under it decides them, and undoing the move gives the task its own back.
TEST_F(MoveTest, AHolderWithoutChildrenGetsItsOwnValuesBackWhenTheMoveIsUndone) {
    const std::string before = dump(session);
    BaseItem& test = by_label(session, "T1.1.2");
    const ItemId write = by_label(session, "A1.1.1.1").id();
    ASSERT_TRUE(move_to_parent(session, write, test.id()).done());
    // Test had status 1, a start of 2024-02-01 09:00 and no end. Its only child is now Write, so
    // it takes Write's Done status and both of Write's dates.
    EXPECT_EQ(test.status, 2);
    EXPECT_EQ(test.actual_start_date, DateText("2024-03-01 08:00"));
    EXPECT_EQ(test.actual_end_date, DateText("2024-03-04 17:00"));
    // Redo and a second undo are run to show the restore holds on repeated steps, not only the
    // first time.
    const std::string after = dump(session);
    ASSERT_TRUE(undo(session).done());
    EXPECT_EQ(test.status, 1);
    EXPECT_EQ(test.actual_start_date, DateText("2024-02-01 09:00"));
    EXPECT_FALSE(test.actual_end_date);
    EXPECT_EQ(dump(session), before);
    ASSERT_TRUE(redo(session).done());
    EXPECT_EQ(dump(session), after);
    ASSERT_TRUE(undo(session).done());
    EXPECT_EQ(dump(session), before);
}

TEST_F(MoveTest, AWorkPackageWithItsWholeBranchGoesToAnotherProject) {
    BaseItem& build = by_label(session, "WP1.1");
    const BaseItem& review = by_label(session, "A1.1.1.2");
    ASSERT_TRUE(move_to_parent(session, build.id(), by_label(session, "P2").id()).done());
    // Build goes last under Later, after Plan, and its whole branch is renumbered. Ship moves up
    // to WP1.1, so T1.1.1 is now Pack.
    EXPECT_EQ(label_of(build), "WP2.2");
    EXPECT_EQ(label_of(review), "A2.2.1.2");
    EXPECT_EQ(label_of(by_label(session, "T1.1.1")), "T1.1.1");
    EXPECT_EQ(by_label(session, "T1.1.1").title, "Pack");
    // Later held only Plan (To Do); with Build In Progress beside it, it rolls up to In Progress.
    EXPECT_EQ(by_label(session, "P2").status, 1);  // Build is In Progress
    // The moved activity is still found by its id, so id lookup follows the item to its new place.
    EXPECT_EQ(session.find_item(review.id()), &review);
    // Every entry in the walk must have a parent pointer and label that agree with the tree after
    // the move.
    for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
        EXPECT_EQ(e.item->parent(), e.parent);
        EXPECT_EQ(label_of(*e.item), e.label);
    }
}

TEST_F(MoveTest, AWrongHolderIsRefusedWithTheLevelTheItemCanGoUnder) {
    session.mark_saved();
    const std::string before = dump(session);
    struct Case {
        const char* item;
        const char* parent;  // "" for the portfolio
        CommandResult::Outcome outcome;
        const char* parent_type;
    };
    using O = CommandResult::Outcome;
    // parent_type names the level the item may go under. A move to the current parent, including a
    // project to the portfolio, does nothing rather than being refused. Moving a task into its own
    // activity is refused like any other wrong level.
    const Case cases[] = {
        {"A1.1.1.1", "T1.1.1", O::Nothing, ""},  // its own parent
        {"A1.1.1.1", "WP1.2", O::Refused, "item_task"},
        {"A1.1.1.1", "A1.1.1.2", O::Refused, "item_task"},
        {"T1.1.1", "A1.1.1.1", O::Refused, "item_workpackage"},  // into its own sub-tree
        {"T1.1.1", "P2", O::Refused, "item_workpackage"},
        {"T1.1.1", "", O::Refused, "item_workpackage"},
        {"WP1.1", "T1.2.1", O::Refused, "item_project"},
        {"P1", "P2", O::Refused, "item_portfolio"},
        {"P1", "", O::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " under " + c.parent);
        BaseItem& item = by_label(session, c.item);
        // Id 0 stands for the portfolio as the new holder.
        const ItemId parent = *c.parent ? by_label(session, c.parent).id() : 0;
        const CommandResult r = move_to_parent(session, item.id(), parent);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == O::Refused) {
            EXPECT_EQ(r.message.key, "status_item_wrong_parent");
            EXPECT_EQ(r.message.keyed.at(0), (std::pair<std::string, std::string>{
                                                 "item_type", item_type_key(item.kind())}));
            EXPECT_EQ(r.message.keyed.at(1),
                      (std::pair<std::string, std::string>{"parent_type", c.parent_type}));
        }
    }
    // Ids that are gone by now do nothing.
    EXPECT_EQ(move_to_parent(session, 987654, 0).outcome, O::Nothing);
    EXPECT_EQ(move_to_parent(session, by_label(session, "T1.1.2").id(), 987654).outcome,
              O::Nothing);
    EXPECT_EQ(dump(session), before);
    EXPECT_FALSE(session.dirty());
    EXPECT_FALSE(session.history().can_undo());
}

// Moving out the child whose dates spanned its siblings' one-sided ones would leave its
// old parent ending before it starts.
TEST(MoveChecks, AMoveThatBreaksTheRulesChangesNothing) {
    auto p = std::make_unique<Portfolio>("Plan");
    auto& wp = add<WorkPackage>(add<Project>(p->projects, "P").work_packages, "W");
    auto& release = add<Task>(wp.tasks, "Release");
    auto& other = add<Task>(wp.tasks, "Other");
    auto& start_only = add<Activity>(release.activities, "a");
    start_only.status = 2;
    start_only.actual_start_date = "2026-06-01 09:00";
    auto& end_only = add<Activity>(release.activities, "b");
    end_only.status = 2;
    end_only.actual_end_date = "2026-01-01 09:00";
    // With c, Release spans 2025-12-01 to 2026-12-31 (earliest start, latest end). Without c, it
    // would start 2026-06-01 but end 2026-01-01, so the move must be rejected as a whole.
    auto& spanning = add<Activity>(release.activities, "c");
    spanning.status = 2;
    spanning.actual_start_date = "2025-12-01 09:00";
    spanning.actual_end_date = "2026-12-31 09:00";
    Session session(std::move(p));
    const std::string before = dump(session);
    const CommandResult r = move_to_parent(session, spanning.id(), other.id());
    EXPECT_EQ(r.outcome, CommandResult::Outcome::Invalid);
    EXPECT_EQ(r.problem, "Release: actual end precedes actual start");
    EXPECT_EQ(dump(session), before);
    EXPECT_EQ(spanning.parent(), &release);
    // Other gets no roll-up from the rejected move, and no undo step is recorded.
    EXPECT_EQ(other.status, 0);
    EXPECT_FALSE(session.history().can_undo());
}

TEST_F(MoveTest, TheChoicesAreTheHoldersOfTheLevelAboveInTreeOrderButTheOwnOne) {
    auto labels = [&](const char* item) {
        std::vector<std::string> out;
        // Each choice's title and label must match the item its id points to, so the list cannot
        // go stale against the tree.
        for (const ParentChoice& c : valid_parents(session, by_label(session, item).id())) {
            EXPECT_EQ(session.find_item(c.id)->title, c.title);
            EXPECT_EQ(label_of(*session.find_item(c.id)), c.label);
            out.push_back(c.label + " " + c.title);
        }
        return out;
    };
    // Review sits under Code, so Code is left out and the other tasks follow in tree order. A
    // project has no choices, because the portfolio is its only holder and already its own.
    EXPECT_EQ(labels("A1.1.1.2"), (std::vector<std::string>{"T1.1.2 Test", "T1.2.1 Pack"}));
    EXPECT_EQ(labels("T1.2.1"), (std::vector<std::string>{"WP1.1 Build", "WP2.1 Plan"}));
    EXPECT_EQ(labels("WP2.1"), (std::vector<std::string>{"P1 Launch"}));
    EXPECT_TRUE(labels("P2").empty());
    EXPECT_TRUE(valid_parents(session, 987654).empty());
    // Every choice is accepted.
    const ItemId review = by_label(session, "A1.1.1.2").id();
    // The choices are taken once before the loop, so Review moves first under Test and then under
    // Pack, and both moves must succeed.
    for (const ParentChoice& c : valid_parents(session, review)) {
        EXPECT_TRUE(move_to_parent(session, review, c.id).done()) << c.label;
    }
}

TEST_F(MoveTest, ADropOnTheMiddleOfARowMovesUnderItWhenItIsOfTheLevelAbove) {
    const ItemId test = by_label(session, "T1.1.2").id();
    const ItemId code = by_label(session, "T1.1.1").id();
    const ItemId build = by_label(session, "WP1.1").id();
    const ItemId ship = by_label(session, "WP1.2").id();
    // Named only so the last argument reads as a drop onto the middle of a row.
    const bool onto = true;

    const DropPlan on_ship = plan_tree_drop(session, test, ship, false, false, onto);
    EXPECT_EQ(on_ship.kind, DropPlan::Kind::Reparent);
    EXPECT_EQ(on_ship.parent, ship);
    // On its own parent it is where it was; on a sibling's row it reorders as between rows.
    EXPECT_EQ(plan_tree_drop(session, test, build, false, true, onto).kind,
              DropPlan::Kind::Nothing);
    const DropPlan on_code = plan_tree_drop(session, test, code, false, true, onto);
    EXPECT_EQ(on_code.kind, DropPlan::Kind::Reorder);
    EXPECT_EQ(on_code.before, code);
    // Rows of the wrong level say where the task can go.
    for (const char* row : {"P2", "T1.2.1", "A1.2.1.1", ""}) {
        SCOPED_TRACE(row);
        const DropPlan wrong = plan_tree_drop(session, test, *row ? by_label(session, row).id() : 0,
                                              false, false, onto);
        EXPECT_EQ(wrong.kind, DropPlan::Kind::Refused);
        EXPECT_EQ(wrong.message.key, "status_item_wrong_parent");
        EXPECT_EQ(wrong.steps, 0);
        const CommandResult refused = apply_drop(session, test, wrong);
        EXPECT_EQ(refused.outcome, CommandResult::Outcome::Refused);
        EXPECT_EQ(refused.message.key, "status_item_wrong_parent");
    }
    // Between rows the same places keep the reorder rules.
    EXPECT_EQ(plan_tree_drop(session, test, ship, false, false).message.key,
              "status_item_already_last");
    EXPECT_FALSE(session.history().can_undo());

    const CommandResult moved = apply_drop(session, test, on_ship);
    ASSERT_TRUE(moved.done());
    // Test goes last under Ship, after Pack, as one undo step.
    EXPECT_EQ(label_of(*session.find_item(test)), "T1.2.2");
    EXPECT_EQ(session.history().undo_size(), 1u);
    // A project onto any row but the portfolio's stays among the projects: a row in the
    // branch of the project after it puts it after that one.
    const ItemId launch = by_label(session, "P1").id();
    const DropPlan project =
        plan_tree_drop(session, launch, by_label(session, "WP2.1").id(), false, false, onto);
    EXPECT_EQ(project.kind, DropPlan::Kind::Reorder);
    // Before 0 means no project to go before, so Launch goes to the end, after Later whose branch
    // holds the target row.
    EXPECT_EQ(project.before, 0u);
    // Onto the portfolio row, a project is already where it belongs, so nothing happens.
    EXPECT_EQ(plan_tree_drop(session, launch, 0, false, true, onto).kind, DropPlan::Kind::Nothing);
}

}  // namespace
}  // namespace tallyloom
