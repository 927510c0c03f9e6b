// Frozen portfolio copies for the recovery writer: what they share with the copy before,
// and that they read back as the live portfolio reads back from its dictionary form.
#include <gtest/gtest.h>

#include "item_builders.hpp"
#include "snapshot.hpp"
#include "structure.hpp"

namespace tallyloom {
namespace {

// P1 > WP1.1 > T1.1.1 > (A1.1.1.1, A1.1.1.2, A1.1.1.3); P2 > WP2.1.
struct Example {
    Portfolio portfolio{"Plan"};
    Project* p1;
    WorkPackage* wp11;
    Task* t111;
    Activity* a1;
    Activity* a2;
    Activity* a3;
    Project* p2;

    Example() {
        p1 = &add<Project>(portfolio.projects, "p1");
        wp11 = &add<WorkPackage>(p1->work_packages, "wp11");
        t111 = &add<Task>(wp11->tasks, "t111");
        a1 = &add<Activity>(t111->activities, "a1");
        a2 = &add<Activity>(t111->activities, "a2");
        a3 = &add<Activity>(t111->activities, "a3");
        p2 = &add<Project>(portfolio.projects, "p2");
        add<WorkPackage>(p2->work_packages, "wp21");
        Structure::link(portfolio);
    }
};

TEST(Snapshot, ReadsBackWhatTheDictionaryFormReadsBack) {
    Example e;
    e.a1->status = 2;
    e.a1->cancelled = true;
    e.a1->actual_start_date = "2024-02-01 09:00";
    e.a1->actual_end_date = "2024-02-02 09:00";
    e.a2->description = "two\nlines";
    e.a2->desired_start_date = "";  // a cleared date, as the form leaves it
    e.a2->desired_end_date = "2024-12-31 17:00";
    e.portfolio.make_consistent();
    const auto frozen = Structure::freeze(e.portfolio);
    const auto built = build_portfolio(*frozen);
    EXPECT_EQ(built->to_dict(), Portfolio::from_dict(e.portfolio.to_dict())->to_dict());
    EXPECT_NE(built->projects.front().get(), e.p1);  // new objects, not the live ones
}

TEST(Snapshot, SharesEveryRecordWhoseSubTreeDidNotChange) {
    Example e;
    const auto before = Structure::freeze(e.portfolio);
    e.a2->title = "changed";
    Structure::touch(*e.a2);
    const auto after = Structure::freeze(e.portfolio);

    EXPECT_EQ(before->projects[1], after->projects[1]);  // P2 untouched
    const ItemRecord& t_before = *before->projects[0]->children[0]->children[0];
    const ItemRecord& t_after = *after->projects[0]->children[0]->children[0];
    EXPECT_EQ(t_before.children[0], t_after.children[0]);  // the sibling activities
    EXPECT_EQ(t_before.children[2], t_after.children[2]);
    EXPECT_NE(t_before.children[1], t_after.children[1]);
    EXPECT_NE(before->projects[0], after->projects[0]);  // the path above the change
    EXPECT_EQ(t_before.children[1]->fields.title, "a2");
    EXPECT_EQ(t_after.children[1]->fields.title, "changed");

    // Structure counts as change too: a removed child shifts its later siblings, which
    // are still shared; a reordered list shares the items it reorders.
    Structure::remove(e.portfolio, *e.a1);
    Structure::move(e.portfolio, *e.p2, e.portfolio, 0);
    const auto reshaped = Structure::freeze(e.portfolio);
    EXPECT_EQ(reshaped->projects[0], after->projects[1]);
    const auto& activities = reshaped->projects[1]->children[0]->children[0]->children;
    ASSERT_EQ(activities.size(), 2u);
    EXPECT_EQ(activities[0], t_after.children[1]);
    EXPECT_EQ(activities[1], t_after.children[2]);
    EXPECT_EQ(build_portfolio(*reshaped)->to_dict(), e.portfolio.to_dict());
}

}  // namespace
}  // namespace tallyloom
