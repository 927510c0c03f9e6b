// The session and its commands without any window: what each command changes, what it
// refuses, what undo and redo give back, and what views are told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board_commands.hpp"
#include "change_set.hpp"
#include "clock.hpp"
#include "drop_commands.hpp"
#include "file_commands.hpp"
#include "file_test_support.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_builders.hpp"
#include "item_commands.hpp"
#include "session_test_support.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// P1 (WP1.1 (T1.1.1 (A1.1.1.1, A1.1.1.2), T1.1.2), WP1.2), P2
std::unique_ptr<Portfolio> sample() {
    auto p = std::make_unique<Portfolio>("Plan");
    auto& p1 = add<Project>(p->projects, "Launch");
    auto& wp11 = add<WorkPackage>(p1.work_packages, "Build");
    auto& t111 = add<Task>(wp11.tasks, "Code");
    add<Activity>(t111.activities, "Write");
    add<Activity>(t111.activities, "Review");
    add<Task>(wp11.tasks, "Test");
    add<WorkPackage>(p1.work_packages, "Ship");
    add<Project>(p->projects, "Later");
    return p;
}

// Turns each observer call into text or a pointer, so a test can compare the exact order of
// notices with one expected list.
class Recorder : public SessionObserver {
public:
    std::vector<std::string> events;
    std::vector<const Node*> changed;
    // Recorded as "insert first-last"; for example, a copy appended as a third project reads
    // "insert 2-2".
    void rows_about_to_be_inserted(const Node&, int first, int last) override {
        events.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
    }
    void rows_about_to_be_removed(const Node&, int first, int last) override {
        events.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
    }
    void row_about_to_be_moved(const Node&, int row, const Node&, int to_row) override {
        events.push_back("move " + std::to_string(row) + ">" + std::to_string(to_row));
    }
    // Adds to what is already held rather than replacing it, so a test clears the list before the
    // next check.
    void nodes_changed(const std::vector<const Node*>& nodes) override {
        changed.insert(changed.end(), nodes.begin(), nodes.end());
    }
};

// Each test gets a fresh Session built from sample(). SetUp fixes the clock so that every stamped
// date reads "2024-05-02 10:30", and TearDown lets it go so later tests see the real time.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 10, 30)); }
    void TearDown() override { set_fixed_now(std::nullopt); }
    Session session{sample()};
};

TEST_F(SessionTest, LinksGiveEveryItemItsHolderPlaceLabelAndId) {
    for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
        EXPECT_EQ(e.item->parent(), e.parent);
        EXPECT_EQ(label_of(*e.item), e.label);
        EXPECT_EQ(session.find_item(e.item->id()), e.item);
    }
    // The count covers the eight items only, not the portfolio. Id 0 looks up the portfolio
    // itself.
    EXPECT_EQ(Structure::size(session.portfolio()), 8u);
    EXPECT_EQ(session.find(0), &session.portfolio());
    // Ids are never shared, not even by a copy of the same item.
    BaseItem& code = by_label(session, "T1.1.1");
    // A duplicate made from an existing item still gets its own id.
    ItemPtr copy = duplicate_item(code, "copy");
    EXPECT_NE(copy->id(), code.id());
}

TEST_F(SessionTest, StructuralChangesKeepPlacesAndLabelsExact) {
    Portfolio& p = session.portfolio();
    BaseItem& launch = by_label(session, "P1");
    BaseItem& later = by_label(session, "P2");
    Structure::move(p, later, p, 0);
    EXPECT_EQ(label_of(later), "P1");
    EXPECT_EQ(label_of(by_label(session, "A2.1.1.2")), "A2.1.1.2");
    EXPECT_EQ(launch.row(), 1);

    BaseItem& write = by_label(session, "A2.1.1.1");
    const ItemId write_id = write.id();
    // Two parents up from the activity Write is the work package Build, so the whole branch of
    // five items is detached. None of its ids can be found while it is out, and Ship moves up to
    // WP2.1.
    ItemPtr taken = Structure::remove(p, static_cast<BaseItem&>(*write.parent()->parent()));  // WP2.1 with all it holds
    EXPECT_EQ(session.find_item(write_id), nullptr);
    EXPECT_EQ(by_label(session, "WP2.1").title, "Ship");
    // Inserting at row 1 under Launch puts Build after Ship. The same objects come back and are
    // found again by id, and Write now reads A2.2.1.1.
    Structure::insert(p, launch, 1, std::move(taken));
    EXPECT_EQ(session.find_item(write_id), &write);
    EXPECT_EQ(label_of(write), "A2.2.1.1");
    for (const HierarchyEntry& e : walk_portfolio(p)) {
        EXPECT_EQ(e.item->parent(), e.parent);
        EXPECT_EQ(label_of(*e.item), e.label);
    }
}

TEST_F(SessionTest, FrozenCopyRebuildsOnlyThePathOfAChange) {
    const auto first = Structure::freeze(session.portfolio());
    ItemInput input;
    input.title = "Write tests";
    ASSERT_TRUE(edit_item(session, by_label(session, "A1.1.1.1").id(), input).done());
    const auto second = Structure::freeze(session.portfolio());
    EXPECT_EQ(first->projects[1], second->projects[1]);  // P2 untouched: the same record
    const auto& wp_first = first->projects[0]->children;
    const auto& wp_second = second->projects[0]->children;
    EXPECT_NE(first->projects[0], second->projects[0]);
    EXPECT_EQ(wp_first[1], wp_second[1]);  // WP1.2
    EXPECT_EQ(wp_first[0]->children[1], wp_second[0]->children[1]);  // T1.1.2
    EXPECT_EQ(wp_first[0]->children[0]->children[1], wp_second[0]->children[0]->children[1]);  // A1.1.1.2
    EXPECT_EQ(wp_second[0]->children[0]->children[0]->fields.title, "Write tests");
    // The copy reads back as the live portfolio (where a cleared date reads as none).
    EXPECT_EQ(build_portfolio(*second)->to_dict().dump(),
              Portfolio::from_dict(session.portfolio().to_dict())->to_dict().dump());
}

// Status 0, 1 and 2 are To Do, In Progress and Done. An add stamps nothing for To Do, a start for
// In Progress, and a start and an end for Done, whether or not the Done item is cancelled.
TEST_F(SessionTest, AddStampsTheDatesItsStatusCallsForAndSelectsTheNewCard) {
    struct Case {
        int status;
        bool cancelled;
        bool start;
        bool end;
    };
    for (const Case c : {Case{0, false, false, false}, Case{1, false, true, false}, Case{2, false, true, true},
                         Case{2, true, true, true}}) {
        ItemInput input;
        input.title = "New";
        input.status = c.status;
        input.cancelled = c.cancelled;
        // T1.1.2 holds no activities at first, so each of the four adds in the loop puts an
        // activity under it. The command's select field carries the new item's id.
        const ItemId task = by_label(session, "T1.1.2").id();
        const CommandResult r = add_item(session, task, input);
        ASSERT_TRUE(r.done());
        const BaseItem& added = *session.find_item(r.select);
        EXPECT_EQ(added.parent(), session.find(task));
        EXPECT_EQ(added.kind(), NodeKind::Activity);
        EXPECT_EQ(added.actual_start_date.has_value(), c.start);
        EXPECT_EQ(added.actual_end_date.has_value(), c.end);
        if (c.start) {
            EXPECT_EQ(*added.actual_start_date, "2024-05-02 10:30");
        }
        EXPECT_EQ(added.cancelled, c.cancelled);
        EXPECT_EQ(r.message.key, "status_item_added");
        // The first keyed value in the message names the kind that was added.
        EXPECT_EQ(r.message.keyed.at(0).second, "item_activity");
    }
    // An activity cannot hold children, so adding under one is refused.
    EXPECT_EQ(add_item(session, by_label(session, "A1.1.1.1").id(), ItemInput{.title = "x"}).outcome,
              CommandResult::Outcome::Refused);
}

// Each case names the stored status and dates, the status asked for, whether the form's date
// fields were touched, what they held, and the dates expected afterwards. Read in order: Done back
// to To Do drops both dates; Done to In Progress keeps only the start; touched fields win as
// typed; To Do to In Progress stamps now; In Progress to Done keeps the start and stamps the end;
// and Done to Done keeps both.
TEST_F(SessionTest, EditStampsActualDatesByTheStatusChange) {
    struct Case {
        int from;
        const char* start;
        const char* end;
        int to;
        bool modified;
        const char* form_start;
        const char* form_end;
        std::optional<std::string> want_start;
        std::optional<std::string> want_end;
    };
    const std::string now = "2024-05-02 10:30";
    const Case cases[] = {
        {2, "2024-03-01 08:00", "2024-03-05 17:00", 0, false, "", "", std::nullopt, std::nullopt},
        {2, "2024-03-01 08:00", "2024-03-05 17:00", 1, false, "", "", "2024-03-01 08:00", std::nullopt},
        {2, "2024-03-01 08:00", "2024-03-05 17:00", 0, true, "2024-03-01 08:00", "2024-03-06 09:00",
         "2024-03-01 08:00", "2024-03-06 09:00"},
        {0, nullptr, nullptr, 1, false, "", "", now, std::nullopt},
        {0, nullptr, nullptr, 1, true, "2024-05-01 09:00", "", "2024-05-01 09:00", std::nullopt},
        {1, "2024-04-01 08:00", nullptr, 2, false, "", "", "2024-04-01 08:00", now},
        {2, "2024-03-01 08:00", "2024-03-05 17:00", 2, false, "", "", "2024-03-01 08:00", "2024-03-05 17:00"},
    };
    for (const Case& c : cases) {
        BaseItem& item = by_label(session, "A1.1.1.1");
        item.status = c.from;
        // The state is set directly on the item, without a command, so each case starts from its
        // own status and dates even though the loop reuses one item.
        item.actual_start_date = c.start ? DateText(c.start) : std::nullopt;
        item.actual_end_date = c.end ? DateText(c.end) : std::nullopt;
        ItemInput input;
        input.title = item.title;
        input.status = c.to;
        // The flag is set only when the item stays Done, because any other status with the flag
        // set is refused.
        input.cancelled = c.from == 2 && c.to == 2;
        input.actual_dates_modified = c.modified;
        input.actual_start_date = c.form_start;
        input.actual_end_date = c.form_end;
        ASSERT_TRUE(edit_item(session, item.id(), input).done());
        EXPECT_EQ(item.actual_start_date, c.want_start) << c.from << "->" << c.to;
        EXPECT_EQ(item.actual_end_date, c.want_end) << c.from << "->" << c.to;
    }
    // A cleared desired date is no date, in the one form the file writes.
    BaseItem& item = by_label(session, "A1.1.1.1");
    // The edit below leaves the desired start out of the form, so the stored date is cleared to no
    // value, not to an empty text.
    item.desired_start_date = "2024-05-01 09:00";
    ASSERT_TRUE(edit_item(session, item.id(), ItemInput{.title = "T", .status = item.status, .cancelled = item.cancelled}).done());
    EXPECT_EQ(item.desired_start_date, std::nullopt);
}

// Cancelled is a way of being Done: an add or an edit asked for another status with the
// flag set is refused and changes nothing, as the form could never ask for it.
TEST_F(SessionTest, CancelledGoesOnlyWithDone) {
    // All three calls in the list run before the loop checks them. An edit, an add and a trial
    // edit are each refused with the same key, and afterwards the dump and the empty undo history
    // show that none of them changed anything.
    BaseItem& write = by_label(session, "A1.1.1.1");
    const ItemId holder = by_label(session, "T1.1.2").id();
    const std::string before = dump(session);
    for (const int status : {STATUS_TODO, STATUS_IN_PROGRESS}) {
        SCOPED_TRACE(status);
        const ItemInput input{.title = "Write", .status = status, .cancelled = true};
        for (const CommandResult& r : {edit_item(session, write.id(), input), add_item(session, holder, input),
                                       edit_item(session, write.id(), input, Run::Trial)}) {
            EXPECT_EQ(r.outcome, CommandResult::Outcome::Refused);
            EXPECT_EQ(r.message.key, "status_cancelled_not_done");
        }
    }
    EXPECT_EQ(dump(session), before);
    EXPECT_FALSE(session.history().can_undo());

    // Done together with the flag is the one accepted combination.
    ASSERT_TRUE(edit_item(session, write.id(), ItemInput{.title = "Write", .status = STATUS_DONE, .cancelled = true}).done());
    EXPECT_TRUE(write.cancelled);
    // Leaving Done on the board takes the flag back.
    ASSERT_TRUE(move_status(session, write.id(), -1).done());
    EXPECT_EQ(write.status, STATUS_IN_PROGRESS);
    EXPECT_FALSE(write.cancelled);
}

// Code holds two To Do activities, so its status and actual dates follow them. The edit changes
// only the title: the status stays 0, and the typed start is not kept.
TEST_F(SessionTest, EditOfAParentKeepsTheStatusAndDatesItsChildrenGive) {
    BaseItem& code = by_label(session, "T1.1.1");
    ItemInput input;
    input.title = "Coding";
    input.status = 2;
    input.actual_dates_modified = true;
    input.actual_start_date = "2020-01-01 00:00";
    ASSERT_TRUE(edit_item(session, code.id(), input).done());
    EXPECT_EQ(code.title, "Coding");
    EXPECT_EQ(code.status, 0);
    EXPECT_FALSE(code.actual_start_date);
}

// The second argument counts columns, as these calls show: +2 takes To Do to Done, +1 from Done is
// refused, and -1 from Done reaches In Progress. Each column reached stamps its date.
TEST_F(SessionTest, MoveStatusStampsEachColumnReachedAndRefusesWhatDoesNotApply) {
    BaseItem& write = by_label(session, "A1.1.1.1");
    ASSERT_TRUE(move_status(session, write.id(), 2).done());  // To Do straight to Done
    EXPECT_EQ(write.status, 2);
    EXPECT_EQ(write.actual_start_date, DateText("2024-05-02 10:30"));
    EXPECT_EQ(write.actual_end_date, DateText("2024-05-02 10:30"));
    // With one of its two activities Done, Code becomes In Progress within the same step, so the
    // history holds one entry, not two.
    EXPECT_EQ(by_label(session, "T1.1.1").status, 1);  // rolled up in the same step
    EXPECT_EQ(session.history().undo_size(), 1u);

    const CommandResult end = move_status(session, write.id(), 1);
    EXPECT_EQ(end.outcome, CommandResult::Outcome::Refused);
    EXPECT_EQ(end.message.key, "status_item_already_status");
    const CommandResult parent = move_status(session, by_label(session, "T1.1.1").id(), 1);
    EXPECT_EQ(parent.message.key, "status_item_managed_by_children");
    EXPECT_EQ(cancel_item(session, by_label(session, "T1.1.1").id()).message.key, "status_item_managed_by_children");

    // Leaving Done drops the end and keeps the start, and adds a second history step.
    ASSERT_TRUE(move_status(session, write.id(), -1).done());
    EXPECT_EQ(write.actual_start_date, DateText("2024-05-02 10:30"));
    EXPECT_FALSE(write.actual_end_date);
    EXPECT_EQ(session.history().undo_size(), 2u);
}

// Test is the last of two tasks, so it cannot go down. One step up makes it T1.1.1, and after that
// it cannot go up.
TEST_F(SessionTest, ReorderingMovesAmongSiblingsOnly) {
    const ItemId test = by_label(session, "T1.1.2").id();
    EXPECT_EQ(move_among_siblings(session, test, +1).message.key, "status_item_already_last");
    ASSERT_TRUE(move_among_siblings(session, test, -1).done());
    EXPECT_EQ(label_of(*session.find_item(test)), "T1.1.1");
    EXPECT_EQ(move_among_siblings(session, test, -1).message.key, "status_item_already_first");

    const ItemId later = by_label(session, "P2").id();
    const ItemId launch = by_label(session, "P1").id();
    // A target of id 0, which is the portfolio, gives Nothing rather than a refusal.
    EXPECT_EQ(reorder_before(session, later, 0).outcome, CommandResult::Outcome::Nothing);
    // Placing Later before Launch puts it at row 0 and is reported as a move up.
    const CommandResult up = reorder_before(session, later, launch);
    ASSERT_TRUE(up.done());
    EXPECT_EQ(up.message.key, "status_item_moved_up");
    EXPECT_EQ(session.find_item(later)->row(), 0);
}

// The copy of Build brings its five items, so the count goes from 8 to 13. It is appended as the
// third work package, and its title gets the suffix in brackets.
TEST_F(SessionTest, CopyDeleteAndRename) {
    BaseItem& build = by_label(session, "WP1.1");
    const CommandResult copied = copy_item(session, build.id(), "copy");
    ASSERT_TRUE(copied.done());
    const BaseItem& copy = *session.find_item(copied.select);
    EXPECT_EQ(label_of(copy), "WP1.3");
    EXPECT_EQ(copy.title, "Build (copy)");
    EXPECT_EQ(copy.status, 0);
    EXPECT_TRUE(copied.in_tree);
    EXPECT_EQ(Structure::size(session.portfolio()), 13u);

    // Deleting Build removes the same five items and selects its project. The copy slides up to
    // WP1.2.
    const CommandResult deleted = delete_item(session, build.id());
    ASSERT_TRUE(deleted.done());
    EXPECT_EQ(deleted.select, by_label(session, "P1").id());
    EXPECT_EQ(label_of(copy), "WP1.2");
    EXPECT_EQ(Structure::size(session.portfolio()), 8u);

    // Copy, delete and this rename make three undo steps. A rename to an empty name gives Nothing
    // and adds no step.
    ASSERT_TRUE(rename_portfolio(session, "Plan").done());  // the same name is still a change
    EXPECT_EQ(session.history().undo_size(), 3u);
    EXPECT_EQ(rename_portfolio(session, "").outcome, CommandResult::Outcome::Nothing);
}

// An item added under a task without activities decides the task's status and dates;
// undoing the add gives the task its own back.
TEST_F(SessionTest, UndoingTheFirstChildGivesTheHolderItsOwnStatusBack) {
    // Test has no activities, so its own status (In Progress) and start date stand until the add
    // below. A Done child then decides both: status 2 and the stamped start. Undo must give back
    // the task's own values, not recompute them.
    BaseItem& test = by_label(session, "T1.1.2");
    ItemInput input;
    input.title = "Fix";
    input.status = 1;
    input.actual_dates_modified = true;
    input.actual_start_date = "2024-04-01 09:00";
    ASSERT_TRUE(edit_item(session, test.id(), input).done());
    const std::string before = dump(session);
    ASSERT_TRUE(add_item(session, test.id(), ItemInput{.title = "Check", .status = 2}).done());
    EXPECT_EQ(test.status, 2);
    EXPECT_EQ(test.actual_start_date, DateText("2024-05-02 10:30"));
    const std::string after = dump(session);
    ASSERT_TRUE(undo(session).done());
    EXPECT_EQ(test.status, 1);
    EXPECT_EQ(test.actual_start_date, DateText("2024-04-01 09:00"));
    EXPECT_EQ(dump(session), before);
    ASSERT_TRUE(redo(session).done());
    EXPECT_EQ(dump(session), after);
}

// A task whose two activities are Done with one-sided dates would take an actual end
// before its actual start; the edit that would cause it changes nothing.
TEST_F(SessionTest, ACommandWhoseResultBreaksTheRulesChangesNothing) {
    // Write is made Done with only an end date, 2026-12-01, and the state is marked saved so the
    // dirty check below means something. Review then asks for Done with only a start, 2027-01-10.
    // Code's start would then be after its end, so the edit is Invalid. Nothing changes, the
    // marker stays clear, no step is recorded and the portfolio still validates.
    BaseItem& write = by_label(session, "A1.1.1.1");
    BaseItem& review = by_label(session, "A1.1.1.2");
    ItemInput done_without_start;
    done_without_start.title = write.title;
    done_without_start.status = 2;
    done_without_start.actual_dates_modified = true;
    done_without_start.actual_end_date = "2026-12-01 09:00";
    ASSERT_TRUE(edit_item(session, write.id(), done_without_start).done());
    session.mark_saved();
    const std::string before = dump(session);

    ItemInput later_start;
    later_start.title = review.title;
    later_start.status = 2;
    later_start.actual_dates_modified = true;
    later_start.actual_start_date = "2027-01-10 09:00";
    Recorder recorder;
    session.add_observer(&recorder);
    const CommandResult r = edit_item(session, review.id(), later_start);
    EXPECT_EQ(r.outcome, CommandResult::Outcome::Invalid);
    EXPECT_EQ(r.problem, "Code: actual end precedes actual start");
    // The rule and the item by name, for the window to word in the user's language.
    EXPECT_EQ(r.rule, PortfolioRule::actual_dates_reversed);
    EXPECT_EQ(r.rule_values, (PortfolioError::NamedValues{{"item", "Code"}}));
    EXPECT_EQ(dump(session), before);
    EXPECT_FALSE(session.dirty());
    EXPECT_FALSE(session.history().can_undo());
    EXPECT_NO_THROW(session.portfolio().validate());
    session.remove_observer(&recorder);
}

// A text is limited in its own bytes, so that whatever an edit lets in the file reads back.
TEST_F(SessionTest, AnEditWithATextOverTheLimitIsRefused) {
    // Each appended character adds three bytes, as the loop's step shows. With a 1 MiB limit, as
    // the message below says, 349525 characters make 1048575 bytes and the final "x" brings the
    // text to exactly 1048576.
    BaseItem& write = by_label(session, "A1.1.1.1");
    std::string longest;
    while (longest.size() + 3 <= MAX_ITEM_TEXT_BYTES) longest += "\u6587";
    longest += "x";  // exactly the limit
    ItemInput input;
    input.title = write.title;
    input.status = write.status;
    input.description = longest;
    ASSERT_TRUE(edit_item(session, write.id(), input).done());
    EXPECT_EQ(write.description, longest);
    const std::string before = dump(session);

    // One more character puts the text three bytes over the limit, so the edit is Invalid and the
    // item keeps the text at the limit.
    input.description = longest + "\u6587";
    const CommandResult r = edit_item(session, write.id(), input);
    EXPECT_EQ(r.outcome, CommandResult::Outcome::Invalid);
    EXPECT_EQ(r.problem, "Write has a text longer than 1 MiB");
    EXPECT_EQ(r.rule, PortfolioRule::item_text_too_long);
    EXPECT_EQ(r.rule_values, (PortfolioError::NamedValues{{"item", "Write"}, {"limit", "1 MiB"}}));
    EXPECT_EQ(dump(session), before);
}

// Deleting a child can leave the others' one-sided dates reversed on their parent. A
// second task stays To Do, so the work package and the project stay open and the task is
// the first item, in the portfolio's order, that the fault shows in.
TEST(SessionChecks, DeletingTheChildThatSpannedTheOthersIsRefused) {
    // Activity a has only a start (2026-06-01), b only an end (2026-01-01), and c spans 2025-12-01
    // to 2026-12-31. With c present, Release reads 2025-12-01 as its start and a later end.
    // Without c its start, 2026-06-01, would fall after its end, 2026-01-01.
    auto p = std::make_unique<Portfolio>("Plan");
    auto& package = add<WorkPackage>(add<Project>(p->projects, "P").work_packages, "W");
    auto& task = add<Task>(package.tasks, "Release");
    add<Task>(package.tasks, "Docs");
    auto& start_only = add<Activity>(task.activities, "a");
    start_only.status = 2;
    start_only.actual_start_date = "2026-06-01 09:00";
    auto& end_only = add<Activity>(task.activities, "b");
    end_only.status = 2;
    end_only.actual_end_date = "2026-01-01 09:00";
    auto& spanning = add<Activity>(task.activities, "c");
    spanning.status = 2;
    spanning.actual_start_date = "2025-12-01 09:00";
    spanning.actual_end_date = "2026-12-31 09:00";
    Session session(std::move(p));
    ASSERT_NO_THROW(session.portfolio().validate());
    // The delete is Invalid: c stays in place, Release keeps c's start, and no step is recorded.
    const CommandResult r = delete_item(session, spanning.id());
    EXPECT_EQ(r.outcome, CommandResult::Outcome::Invalid);
    EXPECT_EQ(r.problem, "Release: actual end precedes actual start");
    EXPECT_EQ(task.activities.size(), 3u);
    EXPECT_EQ(session.find_item(spanning.id()), &spanning);
    EXPECT_EQ(*task.actual_start_date, "2025-12-01 09:00");
    EXPECT_FALSE(session.history().can_undo());
}

// Stores a dump after each of the five commands, with the saved state first. Undo and redo must
// then walk exactly through this list.
TEST_F(SessionTest, UndoAndRedoGiveBackEachStateWithItsMarkerAndSelectWhatChanged) {
    session.mark_saved();
    std::vector<std::string> states{dump(session)};
    const ItemId code = by_label(session, "T1.1.1").id();
    const ItemId write = by_label(session, "A1.1.1.1").id();
    ASSERT_TRUE(move_status(session, write, 1).done());
    states.push_back(dump(session));
    const CommandResult added = add_item(session, code, ItemInput{.title = "Fix"});
    ASSERT_TRUE(added.done());
    states.push_back(dump(session));
    ASSERT_TRUE(delete_item(session, by_label(session, "WP1.1").id()).done());
    states.push_back(dump(session));
    ASSERT_TRUE(move_among_siblings(session, by_label(session, "P2").id(), -1).done());
    states.push_back(dump(session));
    ASSERT_TRUE(rename_portfolio(session, "Renamed").done());
    states.push_back(dump(session));

    // Undoes one step at a time, from the fifth state back to the first, checking each state on
    // the way.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        const CommandResult r = undo(session);
        ASSERT_TRUE(r.done());
        EXPECT_EQ(dump(session), states[i - 1]) << "undo to state " << i - 1;
    }
    // Reaching the state that was marked saved clears the marker again.
    EXPECT_FALSE(session.dirty());  // back at the saved state: no marker
    EXPECT_EQ(undo(session).message.key, "status_nothing_to_undo");
    for (std::size_t i = 1; i < states.size(); ++i) {
        const CommandResult r = redo(session);
        ASSERT_TRUE(r.done());
        EXPECT_EQ(dump(session), states[i]) << "redo to state " << i;
        EXPECT_TRUE(session.dirty());
        // The third state comes from the add. Redoing it selects the same id as the first add, so
        // the item comes back with its id.
        if (i == 2) {
            EXPECT_EQ(r.select, added.select);
        }
    }
    // Structure and look-ups stay exact through all of it.
    for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
        EXPECT_EQ(e.item->parent(), e.parent);
        EXPECT_EQ(session.find_item(e.item->id()), e.item);
    }
    // Three undos take back the rename, the reorder and the delete. The fourth undo removes the
    // added activity and selects Code, the task that held it.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(undo(session).done());
    EXPECT_EQ(undo(session).select, code);  // the added item is gone: its task remains
    EXPECT_EQ(redo(session).select, added.select);

    // Any new command after an undo empties the redo side.
    ASSERT_TRUE(move_status(session, write, 1).done());  // a new change ends the redo side
    EXPECT_EQ(redo(session).message.key, "status_nothing_to_redo");
}

// 101 renames give the names "Name 0" to "Name 100". Only 100 steps are kept, so undo stops at
// "Name 0", and the step back to "Plan" is lost.
TEST_F(SessionTest, TheHistoryKeepsTheNewestHundredSteps) {
    for (int i = 0; i < 101; ++i) ASSERT_TRUE(rename_portfolio(session, "Name " + std::to_string(i)).done());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(undo(session).done());
    EXPECT_EQ(session.portfolio().name, "Name 0");
    EXPECT_EQ(undo(session).message.key, "status_nothing_to_undo");
}

// A status move sends no row notices. It lists the card and its three holders as changed, and
// nothing more.
TEST_F(SessionTest, ViewsAreToldExactlyWhatChanged) {
    Recorder recorder;
    session.add_observer(&recorder);
    const BaseItem& write = by_label(session, "A1.1.1.1");
    ASSERT_TRUE(move_status(session, write.id(), 1).done());
    EXPECT_TRUE(recorder.events.empty());
    // The card, its task, work package and project: nothing else.
    EXPECT_EQ(recorder.changed.size(), 4u);
    recorder.changed.clear();

    // Moving Code down one place among its two siblings is recorded as "move 0>2": the target
    // counts positions before the item is taken out. The copy of P2 is then appended at row 2, and
    // deleting Launch removes row 0.
    ASSERT_TRUE(move_among_siblings(session, by_label(session, "T1.1.1").id(), +1).done());
    ASSERT_TRUE(copy_item(session, by_label(session, "P2").id(), "copy").done());
    ASSERT_TRUE(delete_item(session, by_label(session, "P1").id()).done());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"move 0>2", "insert 2-2", "remove 0-0"}));
    session.remove_observer(&recorder);
}

// A drop from column 0 to column 2 is planned as a status change and, once applied, is one undo
// step, as the buttons give.
TEST_F(SessionTest, DropsDecideAsTheButtonsDo) {
    const ItemId write = by_label(session, "A1.1.1.1").id();
    const ItemId review = by_label(session, "A1.1.1.2").id();
    const ItemId code = by_label(session, "T1.1.1").id();
    const ItemId test = by_label(session, "T1.1.2").id();

    DropPlan two = plan_column_drop(session, write, 0, 2);
    EXPECT_EQ(two.kind, DropPlan::Kind::Status);
    ASSERT_TRUE(apply_drop(session, write, two).done());
    EXPECT_EQ(session.find_item(write)->status, 2);
    EXPECT_EQ(session.history().undo_size(), 1u);

    // Dropping Code into another column is refused, because its status follows its activities.
    EXPECT_EQ(plan_column_drop(session, code, 0, 1).kind, DropPlan::Kind::Refused);
    // Write already sits directly before Review, so placing it before Review gives Nothing, while
    // placing it after Review is a real reorder.
    EXPECT_EQ(plan_reorder(session, write, review).kind, DropPlan::Kind::Nothing);  // already there
    EXPECT_EQ(plan_reorder_after(session, write, review).kind, DropPlan::Kind::Reorder);

    // In the tree: on a sibling's lower half, inside its open branch, outside the siblings.
    EXPECT_EQ(plan_tree_drop(session, code, test, true, false).kind, DropPlan::Kind::Reorder);
    // T1.1.2 on a row inside T1.1.1's branch goes after T1.1.1, where it is already.
    EXPECT_EQ(plan_tree_drop(session, test, review, false, true).kind, DropPlan::Kind::Nothing);
    // WP1.2 is outside Test's siblings. The drop is refused with the same key the down button
    // gives for a last item.
    const DropPlan outside = plan_tree_drop(session, test, by_label(session, "WP1.2").id(), false, false);
    EXPECT_EQ(outside.kind, DropPlan::Kind::Refused);
    EXPECT_EQ(outside.message.key, "status_item_already_last");
    EXPECT_EQ(plan_tree_drop(session, test, by_label(session, "WP1.1").id(), false, true).message.key,
              "status_item_already_first");
}

// A timer the test fires by hand.
class ManualTimer : public Timer {
public:
    // The start count is kept through a pointer the test owns, because the timer itself is moved
    // into the session. Each start keeps the delay and the callback until stop or the next start.
    explicit ManualTimer(int* starts) : starts_(starts) {}
    void start(int ms, std::function<void()> fire) override {
        ++*starts_;
        delay = ms;
        fire_ = std::move(fire);
    }
    void stop() override { fire_ = nullptr; }
    bool active() const override { return fire_ != nullptr; }
    int delay = 0;
    std::function<void()> fire_;

private:
    int* starts_;
};

// Two quick changes restart the timer twice with a 750 ms delay, and no file is written until the
// test fires the callback by hand. The test waits for the write before reading the file back. The
// stored copy is marked dirty and reads back as the live portfolio.
TEST_F(SessionTest, ChangesAreMirroredToTheRecoveryFileAfterTheDelay) {
    testing::TempDir dir;
    int starts = 0;
    auto timer = std::make_unique<ManualTimer>(&starts);
    ManualTimer* clock = timer.get();
    session.attach_recovery(RecoveryStore(dir.path()), std::move(timer));
    const ItemId write = by_label(session, "A1.1.1.1").id();
    ASSERT_TRUE(move_status(session, write, 1).done());
    ASSERT_TRUE(move_status(session, write, 1).done());
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(clock->delay, 750);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "recovery.json"));
    clock->fire_();
    session.wait_for_recovery_writes();
    auto stored = RecoveryStore(dir.path()).load();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->dirty);
    EXPECT_EQ(Portfolio::from_dict(stored->portfolio_data)->to_dict().dump(), dump(session));

    // Saving writes the clean state at once and drops the pending write.
    ASSERT_TRUE(rename_portfolio(session, "Saved").done());
    // Right after the rename the recovery write is only pending, waiting for the delay.
    EXPECT_TRUE(session.recovery_save_pending());
    // Saving clears the pending write and writes the clean state, which then reads back as not
    // dirty.
    const CommandResult saved = save_to(session, (dir.path() / "plan.json").string());
    ASSERT_TRUE(saved.done());
    EXPECT_FALSE(session.recovery_save_pending());
    session.wait_for_recovery_writes();
    EXPECT_FALSE(RecoveryStore(dir.path()).load()->dirty);
    EXPECT_FALSE(session.recovery_write_failed());
}

// Installing a recovered portfolio keeps it dirty, flags it as recovered, keeps its path and
// empties the history. A new portfolio clears the path and the flag and raises the generation. An
// opened file starts clean. A save that fails is Invalid and leaves the earlier path in place.
TEST_F(SessionTest, FileCommandsSetTheFlagsAndEmptyTheHistory) {
    ASSERT_TRUE(rename_portfolio(session, "Changed").done());
    ASSERT_TRUE(install_recovered(session, sample(), std::string("/tmp/x.json"), true).done());
    EXPECT_TRUE(session.dirty());
    EXPECT_TRUE(session.recovered_session());
    EXPECT_FALSE(session.history().can_undo());
    EXPECT_EQ(session.save_location(), std::optional<std::string>("/tmp/x.json"));
    const std::uint64_t generation = session.generation();

    ASSERT_TRUE(new_portfolio(session, "Fresh").done());
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.recovered_session());
    EXPECT_FALSE(session.save_location());
    EXPECT_GT(session.generation(), generation);

    ASSERT_TRUE(install_opened(session, sample(), "/tmp/y.json").done());
    EXPECT_FALSE(session.dirty());
    EXPECT_EQ(session.save_location(), std::optional<std::string>("/tmp/y.json"));

    const CommandResult failed = save_to(session, "/nonexistent-folder/plan.json");
    EXPECT_EQ(failed.outcome, CommandResult::Outcome::Invalid);
    EXPECT_EQ(session.save_location(), std::optional<std::string>("/tmp/y.json"));
}

}  // namespace
}  // namespace tallyloom
