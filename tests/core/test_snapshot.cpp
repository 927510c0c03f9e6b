// Frozen portfolio copies for the undo history: what they share, and that restoring one
// gives what reading the dictionary form gives.
#include <gtest/gtest.h>

#include "item_builders.hpp"
#include "snapshot.hpp"

namespace tallyloom {
namespace {


// P1 > WP1.1 > T1.1.1 > (A1.1.1.1, A1.1.1.2); P2 > WP2.1.
struct Example {
    Portfolio portfolio{"Plan"};
    Project* p1;
    WorkPackage* wp11;
    Task* t111;
    Activity* a1;
    Activity* a2;
    Project* p2;

    Example() {
        p1 = &add<Project>(portfolio.projects, "p1");
        wp11 = &add<WorkPackage>(p1->work_packages, "wp11");
        t111 = &add<Task>(wp11->tasks, "t111");
        a1 = &add<Activity>(t111->activities, "a1");
        a2 = &add<Activity>(t111->activities, "a2");
        p2 = &add<Project>(portfolio.projects, "p2");
        add<WorkPackage>(p2->work_packages, "wp21");
    }
};

TEST(Snapshot, RestoresWhatTheDictionaryFormRestores) {
    Example e;
    e.a1->status = 2;
    e.a1->cancelled = true;
    e.a1->actual_start_date = "2024-02-01 09:00";
    e.a1->actual_end_date = "2024-02-02 09:00";
    e.a2->description = "two\nlines";
    e.a2->desired_start_date = "";  // a cleared date, as the form leaves it
    e.a2->desired_end_date = "2024-12-31 17:00";
    e.portfolio.make_consistent();
    SnapshotBuilder builder;
    const auto frozen = builder.take(e.portfolio);
    const auto restored = restore_portfolio(*frozen);
    EXPECT_EQ(restored->to_dict(), Portfolio::from_dict(e.portfolio.to_dict())->to_dict());
    EXPECT_NE(restored->projects.front().get(), e.p1);  // new objects, not the live ones
}

TEST(Snapshot, SharesEveryRecordWhoseSubTreeDidNotChange) {
    Example e;
    SnapshotBuilder builder;
    const auto before = builder.take(e.portfolio);
    e.a2->title = "changed";
    const auto after = builder.take(e.portfolio);

    EXPECT_EQ(before->projects[1], after->projects[1]);  // P2 untouched
    const ItemRecord& t_before = *before->projects[0]->children[0]->children[0];
    const ItemRecord& t_after = *after->projects[0]->children[0]->children[0];
    EXPECT_EQ(t_before.children[0], t_after.children[0]);  // the sibling activity
    EXPECT_NE(t_before.children[1], t_after.children[1]);
    EXPECT_NE(before->projects[0], after->projects[0]);  // the path above the change
    EXPECT_EQ(t_before.children[1]->fields.title, "a2");
    EXPECT_EQ(t_after.children[1]->fields.title, "changed");

    // Structure counts as change too: a removed child, a reordered list.
    e.t111->activities.pop_back();
    std::swap(e.portfolio.projects[0], e.portfolio.projects[1]);
    const auto reshaped = builder.take(e.portfolio);
    EXPECT_EQ(reshaped->projects[0], after->projects[1]);
    EXPECT_EQ(reshaped->projects[1]->children[0]->children[0]->children.size(), 1u);
    EXPECT_EQ(restore_portfolio(*after)->to_dict(), [&] {
        Example fresh;
        fresh.a2->title = "changed";
        return fresh.portfolio.to_dict();
    }());
}

TEST(Snapshot, RestoringFailsTheChecksLikeReading) {
    Example e;
    e.wp11->title = "";
    SnapshotBuilder builder;
    const auto frozen = builder.take(e.portfolio);
    EXPECT_THROW(restore_portfolio(*frozen), PortfolioValidationError);
}

// Undo and redo rebuild only what changed: every item whose sub-tree is the same in both
// copies moves over as the same object, wherever it now stands.
TEST(Snapshot, RestoringBesideTheLivePortfolioKeepsTheUnchangedObjects) {
    Example e;
    SnapshotBuilder builder;
    const auto before = builder.take(e.portfolio);
    e.a2->title = "changed";
    std::swap(e.portfolio.projects[0], e.portfolio.projects[1]);
    const auto now = builder.take(e.portfolio);
    WorkPackage* wp21 = static_cast<WorkPackage*>(e.p2->work_packages[0].get());

    const auto restored = restore_portfolio_reusing(*before, *now, e.portfolio);
    EXPECT_EQ(restored->to_dict(), restore_portfolio(*before)->to_dict());
    ASSERT_EQ(restored->projects.size(), 2u);
    EXPECT_EQ(restored->projects[1].get(), e.p2);  // moved back to its place whole
    EXPECT_EQ(restored->projects[1]->child_list()->at(0).get(), wp21);
    // The changed path is new; beside it the unchanged activity is the same object.
    Project& p1 = static_cast<Project&>(*restored->projects[0]);
    EXPECT_NE(&p1, e.p1);
    Task& t111 = static_cast<Task&>(*p1.work_packages[0]->child_list()->at(0));
    EXPECT_NE(&t111, e.t111);
    EXPECT_EQ(t111.activities[0].get(), e.a1);
    EXPECT_NE(t111.activities[1].get(), e.a2);
    EXPECT_EQ(t111.activities[1]->title, "a2");
}

TEST(Snapshot, RestoringBesideTheLivePortfolioThatFailsTheChecksPutsEverythingBack) {
    Example e;
    SnapshotBuilder builder;
    e.wp11->title = "";
    const auto broken = builder.take(e.portfolio);
    e.wp11->title = "wp11";
    e.a1->title = "edited";
    const auto now = builder.take(e.portfolio);
    const Json live_before = e.portfolio.to_dict();

    EXPECT_THROW(restore_portfolio_reusing(*broken, *now, e.portfolio), PortfolioValidationError);
    EXPECT_EQ(e.portfolio.to_dict(), live_before);
    EXPECT_EQ(e.portfolio.projects[0].get(), e.p1);
    EXPECT_EQ(e.portfolio.projects[1].get(), e.p2);
    EXPECT_EQ(e.t111->activities[0].get(), e.a1);
    EXPECT_EQ(e.t111->activities[1].get(), e.a2);
}

// A removed item shifts its later siblings by one place: they are still matched, so the
// copy stays small.
TEST(Snapshot, SharesTheSiblingsAfterARemovedItem) {
    Example e;
    add<Activity>(e.t111->activities, "a3");
    SnapshotBuilder builder;
    const auto before = builder.take(e.portfolio);
    e.t111->activities.erase(e.t111->activities.begin());
    const auto after = builder.take(e.portfolio);
    const auto& old_list = before->projects[0]->children[0]->children[0]->children;
    const auto& new_list = after->projects[0]->children[0]->children[0]->children;
    ASSERT_EQ(new_list.size(), 2u);
    EXPECT_EQ(new_list[0], old_list[1]);
    EXPECT_EQ(new_list[1], old_list[2]);
}

}  // namespace
}  // namespace tallyloom
