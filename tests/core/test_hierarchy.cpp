// The hierarchy rules: the numbered walk, child lists, kind names, the status roll-up
// and the duplication of sub-trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "change_set.hpp"
#include "item_builders.hpp"
#include "session.hpp"

namespace tallyloom {
namespace {

// ---- building trees -----------------------------------------------------------------------


// P1 > WP1.1 > (T1.1.1 > A1.1.1.1, A1.1.1.2), T1.1.2; WP1.2; P2.
struct Example {
    Portfolio portfolio{"Plan"};
    Project* p1;
    WorkPackage* wp11;
    Task* t111;
    Activity* a1111;
    Activity* a1112;
    Task* t112;
    WorkPackage* wp12;
    Project* p2;

    // The order of these calls fixes sibling order, and sibling order is what the walk numbers by:
    // p1 is added before p2 and so becomes P1, wp11 before wp12 and so becomes WP1.1.
    Example() {
        p1 = &add<Project>(portfolio.projects, "p1");
        wp11 = &add<WorkPackage>(p1->work_packages, "wp11");
        t111 = &add<Task>(wp11->tasks, "t111");
        a1111 = &add<Activity>(t111->activities, "a1111");
        a1112 = &add<Activity>(t111->activities, "a1112");
        t112 = &add<Task>(wp11->tasks, "t112");
        wp12 = &add<WorkPackage>(p1->work_packages, "wp12");
        p2 = &add<Project>(portfolio.projects, "p2");
    }
};

// Collects the labels in walk order so that a whole numbering can be compared as one vector.
std::vector<std::string> labels(const std::vector<HierarchyEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

// ---- walk and numbering ---------------------------------------------------------------------

TEST(Walk, ExampleOrderParentsAndLevels) {
    Example x;
    // The expected lists below show a depth-first walk in which each item comes before its
    // children. Levels run from 1 for a project to 4 for an activity. A project's parent is the
    // portfolio itself, not an item.
    const auto entries = walk_portfolio(x.portfolio);
    ASSERT_EQ(labels(entries), (std::vector<std::string>{"P1", "WP1.1", "T1.1.1", "A1.1.1.1", "A1.1.1.2",
                                                         "T1.1.2", "WP1.2", "P2"}));
    const std::vector<BaseItem*> items = {x.p1, x.wp11, x.t111, x.a1111, x.a1112, x.t112, x.wp12, x.p2};
    const std::vector<Node*> parents = {&x.portfolio, x.p1, x.wp11, x.t111, x.t111, x.wp11, x.p1, &x.portfolio};
    const std::vector<int> levels = {1, 2, 3, 4, 4, 3, 2, 1};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].item, items[i]) << i;
        EXPECT_EQ(entries[i].parent, parents[i]) << i;
        EXPECT_EQ(entries[i].level, levels[i]) << i;
    }
    // The display text is the label, a colon and a space, then the title.
    EXPECT_EQ(entries[2].display_text(), "T1.1.1: t111");
}

TEST(Walk, EmptyPortfolio) {
    Portfolio p;
    EXPECT_TRUE(walk_portfolio(p).empty());
    // Asking for the portfolio's own children also yields nothing when it has no projects.
    EXPECT_TRUE(direct_child_entries(p, &p).empty());
}

TEST(Walk, NumbersAboveNineAreWrittenInFull) {
    Example x;
    // wp12 had no tasks, so these ten become T1.2.1 to T1.2.10, and index 9 holds the tenth.
    for (int i = 0; i < 10; ++i) add<Task>(x.wp12->tasks, "t" + std::to_string(i + 1));
    // The list holds base pointers, so the cast is needed to reach the task's activity list.
    auto& tenth = static_cast<Task&>(*x.wp12->tasks[9]);
    add<Activity>(tenth.activities, "deep");
    const auto children = direct_child_entries(x.portfolio, x.wp12);
    ASSERT_EQ(children.size(), 10u);
    EXPECT_EQ(children[0].label, "T1.2.1");
    EXPECT_EQ(children[9].label, "T1.2.10");
    EXPECT_EQ(children[9].item, &tenth);
    // A number above nine is written in full in the middle of a label too, not only at its end.
    EXPECT_EQ(labels(direct_child_entries(x.portfolio, &tenth)), std::vector<std::string>{"A1.2.10.1"});
}

TEST(Walk, SwappingProjectsRenumbersEverythingBelow) {
    Example x;
    add<WorkPackage>(x.p2->work_packages, "wp21");
    // Labels follow position, not the item: after the swap the former p2 is P1 and its new wp21 is
    // WP1.1, while the whole sub-tree of the former p1 moves to 2.x.
    std::swap(x.portfolio.projects[0], x.portfolio.projects[1]);
    const auto entries = walk_portfolio(x.portfolio);
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"P1", "WP1.1", "P2", "WP2.1", "T2.1.1", "A2.1.1.1",
                                                         "A2.1.1.2", "T2.1.2", "WP2.2"}));
    EXPECT_EQ(entries[0].item, x.p2);
    // Index 5 is a1111, because P1, WP1.1, P2, WP2.1 and T2.1.1 come before it.
    EXPECT_EQ(entries[5].item, x.a1111);
}

TEST(Walk, DirectChildren) {
    Example x;
    const auto projects = direct_child_entries(x.portfolio, &x.portfolio);
    EXPECT_EQ(labels(projects), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(labels(direct_child_entries(x.portfolio, x.t111)), (std::vector<std::string>{"A1.1.1.1", "A1.1.1.2"}));
    EXPECT_EQ(labels(direct_child_entries(x.portfolio, x.p1)), (std::vector<std::string>{"WP1.1", "WP1.2"}));
    EXPECT_TRUE(direct_child_entries(x.portfolio, x.a1111).empty());
    Task stranger({.title = "t111"});
    // Items are found by identity, so an item outside the tree gets no children even when its
    // title matches one inside; a null holder gets none either.
    EXPECT_TRUE(direct_child_entries(x.portfolio, &stranger).empty());
    EXPECT_TRUE(direct_child_entries(x.portfolio, nullptr).empty());
}

TEST(Walk, EqualItemsAreDistinctEntries) {
    Portfolio p;
    auto& wp = add<WorkPackage>(add<Project>(p.projects, "P").work_packages, "WP");
    auto& a = add<Task>(wp.tasks, "Same");
    auto& b = add<Task>(wp.tasks, "Same");
    // The two tasks are equal in value, but entries are told apart by address.
    ASSERT_EQ(a.to_dict(), b.to_dict());
    const auto entries = direct_child_entries(p, &wp);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].item, entries[1].item);
    std::set<const BaseItem*> keys;
    for (const auto& e : walk_portfolio(p)) keys.insert(e.item);
    // Four distinct addresses: the project, the work package and both tasks.
    EXPECT_EQ(keys.size(), 4u);
}

TEST(Walk, MisplacedItemsDoNotTakeTheWalkPastFourLevels) {
    // Validation refuses such a tree, but the walk may run on it before that.
    Portfolio p;
    auto& t = add<Task>(add<WorkPackage>(add<Project>(p.projects, "P").work_packages, "WP").tasks, "T");
    auto& misplaced = add<Project>(t.activities, "Q");
    add<WorkPackage>(misplaced.work_packages, "below");
    const auto entries = walk_portfolio(p);
    // The project stored in a task's activity list is walked as a fourth-level item with an
    // activity label. Its own work package "below" gets no entry, so the walk ends after four
    // entries.
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"P1", "WP1.1", "T1.1.1", "A1.1.1.1"}));
    EXPECT_EQ(entries.back().item, &misplaced);
}

TEST(ChildLists, OwnListsAndTheUnconnectedOne) {
    Example x;
    // For each item that holds children, the child list refers to the item's own vector, so its
    // address is that vector's address.
    EXPECT_EQ(children_of(x.portfolio).get(), &x.portfolio.projects);
    EXPECT_EQ(children_of(*x.p1).get(), &x.p1->work_packages);
    EXPECT_EQ(children_of(*x.wp11).get(), &x.wp11->tasks);
    EXPECT_EQ(children_of(*x.t111).get(), &x.t111->activities);
    EXPECT_TRUE(children_of(*x.t111).connected());
    // Changes through the returned list are changes of the portfolio.
    add<Task>(*children_of(*x.wp12), "new");
    // The task added through the child list shows up in the walk, which grows from 8 to 9 entries.
    EXPECT_EQ(walk_portfolio(x.portfolio).size(), 9u);

    // An activity has no children, so it gets a list that belongs to no item.
    const ChildList none = children_of(*x.a1111);
    EXPECT_FALSE(none.connected());
    EXPECT_TRUE(none->empty());
    add<Activity>(*none, "lost");
    // Adding to that list leaves the tree as it was, still 9 entries.
    EXPECT_EQ(walk_portfolio(x.portfolio).size(), 9u);
    // A second call, for the same activity or another, neither sees nor empties the first
    // caller's list.
    for (BaseItem* activity : {static_cast<BaseItem*>(x.a1111), static_cast<BaseItem*>(x.a1112)}) {
        const ChildList again = children_of(*activity);
        EXPECT_TRUE(again->empty());
        EXPECT_NE(again.get(), none.get());
    }
    // The list made earlier still holds what was added to it, so each unconnected list lives on
    // its own, apart from later calls.
    ASSERT_EQ(none->size(), 1u);
    EXPECT_EQ(none->front()->title, "lost");
}

TEST(ChildLists, TablesMatchTheDictionaryForm) {
    Example x;
    // CHILD_ATTRIBUTE maps a kind to the dictionary key of its child list, and CHILD_TYPE maps it
    // to the kind of its children.
    EXPECT_EQ(CHILD_ATTRIBUTE.at(NodeKind::Portfolio), "projects");
    EXPECT_TRUE(x.portfolio.to_dict().contains(CHILD_ATTRIBUTE.at(NodeKind::Portfolio)));
    for (BaseItem* holder : std::vector<BaseItem*>{x.p1, x.wp11, x.t111}) {
        // For each holder, the key must appear in its dictionary form and the first child must
        // have the listed kind.
        EXPECT_TRUE(holder->to_dict().contains(CHILD_ATTRIBUTE.at(holder->kind())));
        EXPECT_EQ(children_of(*holder)->front()->kind(), CHILD_TYPE.at(holder->kind()));
    }
    EXPECT_EQ(CHILD_TYPE.at(NodeKind::Portfolio), NodeKind::Project);
    // An activity is a leaf, so it has an entry in neither table.
    EXPECT_FALSE(CHILD_ATTRIBUTE.contains(NodeKind::Activity));
    EXPECT_FALSE(CHILD_TYPE.contains(NodeKind::Activity));
}

TEST(KindNames, EnglishNames) {
    Example x;
    // These are display names; the work package's name has a space in it.
    EXPECT_EQ(item_type_name(*x.p1), "Project");
    EXPECT_EQ(item_type_name(*x.wp11), "Work Package");
    EXPECT_EQ(item_type_name(*x.t111), "Task");
    EXPECT_EQ(item_type_name(*x.a1111), "Activity");
    EXPECT_EQ(item_type_name(x.portfolio), "Portfolio");
}

// ---- status roll-up -------------------------------------------------------------------------

struct Child {
    // One work package made for a roll-up case: not cancelled and without dates unless the case
    // says otherwise.
    int status;
    bool cancelled = false;
    DateText start{};
    DateText end{};
};
// What the project must hold after the roll-up.
struct Derived {
    int status;
    bool cancelled;
    DateText start;
    DateText end;
};

// Three fixed times in rising order (JAN, FEB, JUN), so that earliest and latest are easy to read
// off a case.
const char* JAN = "2024-01-10 08:00";
const char* FEB = "2024-02-10 08:00";
const char* JUN = "2024-06-10 08:00";

TEST(RollUp, ParentFollowsItsChildren) {
    struct Case {
        const char* name;
        std::vector<Child> children;
        Derived expected;
    };
    // Worked example, first case: the start is the earlier of JAN and FEB, which is JAN, and the
    // end is the later of FEB and JUN, which is JUN. The project is cancelled only when every
    // child is. Dates of to-do children, and empty texts, count for nothing. A status of 7 on
    // every child gives in progress, neither to do nor done.
    const Case cases[] = {
        {"done beside done-cancelled", {{2, false, JAN, FEB}, {2, true, FEB, JUN}}, {2, false, JAN, JUN}},
        {"two done-cancelled", {{2, true, FEB, FEB}, {2, true, JAN, JUN}}, {2, true, JAN, JUN}},
        {"to do beside done", {{0}, {2, false, FEB, JUN}}, {1, false, FEB, std::nullopt}},
        {"to do beside cancelled", {{0}, {2, true}}, {1, false, std::nullopt, std::nullopt}},
        {"in progress beside to do", {{1, false, JUN}, {0}, {1, false, FEB}}, {1, false, FEB, std::nullopt}},
        {"all to do", {{0, false, JAN, FEB}, {0}}, {0, false, std::nullopt, std::nullopt}},
        {"all done, no end", {{2, false, JAN}, {2, false, FEB}}, {2, false, JAN, std::nullopt}},
        {"all done, no dates", {{2}, {2}}, {2, false, std::nullopt, std::nullopt}},
        {"empty texts are not dates", {{2, false, "", JAN}, {2, false, FEB, ""}}, {2, false, FEB, JAN}},
        {"one-sided dates", {{2, false, std::nullopt, JAN}, {2, false, JUN, std::nullopt}}, {2, false, JUN, JAN}},
        {"single cancelled child", {{2, true, JAN, FEB}}, {2, true, JAN, FEB}},
        {"status outside the range", {{7}, {7}}, {1, false, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        Portfolio p;
        auto& project = add<Project>(p.projects, "P");
        // The project starts with values no case expects, done, cancelled and 1999 dates, so each
        // case shows that the roll-up replaces all four derived fields.
        project.status = 2;
        project.cancelled = true;
        project.actual_start_date = "1999-01-01 00:00";
        project.actual_end_date = "1999-12-31 00:00";
        // A desired date is set so that its survival can be checked below.
        project.desired_start_date = "2030-01-01 00:00";
        for (const Child& ch : c.children) {
            auto& wp = add<WorkPackage>(project.work_packages, "WP");
            wp.status = ch.status;
            wp.cancelled = ch.cancelled;
            wp.actual_start_date = ch.start;
            wp.actual_end_date = ch.end;
        }
        make_hierarchy_consistent(p);
        EXPECT_EQ(project.status, c.expected.status) << c.name;
        EXPECT_EQ(project.cancelled, c.expected.cancelled) << c.name;
        EXPECT_EQ(project.actual_start_date, c.expected.start) << c.name;
        EXPECT_EQ(project.actual_end_date, c.expected.end) << c.name;
        // Only the four derived fields are touched.
        EXPECT_EQ(project.title, "P");
        // This must still be the creation date the item was built with.
        EXPECT_EQ(project.creation_date, "2024-01-01 00:00");
        EXPECT_EQ(project.desired_start_date, "2030-01-01 00:00");
    }
}

TEST(RollUp, OneSidedDatesGiveAnOrderThatValidationRefuses) {
    Portfolio p;
    auto& project = add<Project>(p.projects, "Launch");
    auto& a = add<WorkPackage>(project.work_packages, "a");
    a.status = 2;
    a.actual_end_date = JAN;
    auto& b = add<WorkPackage>(project.work_packages, "b");
    b.status = 2;
    b.actual_start_date = JUN;
    // The start comes from b and the end from a, each taken on its own, so the project's end ends
    // up before its start.
    p.make_consistent();
    EXPECT_EQ(project.actual_start_date, JUN);
    EXPECT_EQ(project.actual_end_date, JAN);
    try {
        p.validate();
        FAIL() << "expected a validation error";
    } catch (const PortfolioValidationError& e) {
        // The message is the item's title followed by the rule it breaks.
        EXPECT_STREQ(e.what(), "Launch: actual end precedes actual start");
    }
}

// The expectations show that a leaf keeps its status and dates, and keeps its cancel flag only
// when it is done. The in-progress and to-do activities lose theirs.
TEST(RollUp, LeavesKeepTheirOwnValuesButLoseAStrayCancelFlag) {
    Portfolio p;
    auto& t = add<Task>(add<WorkPackage>(add<Project>(p.projects, "P").work_packages, "WP").tasks, "T");
    auto& in_progress = add<Activity>(t.activities, "a");
    in_progress.status = 1;
    in_progress.cancelled = true;
    in_progress.actual_start_date = FEB;
    auto& done = add<Activity>(t.activities, "b");
    done.status = 2;
    done.cancelled = true;
    done.actual_end_date = JAN;
    auto& todo = add<Activity>(t.activities, "c");
    todo.cancelled = true;
    // A work package without tasks is a leaf too.
    auto& empty_wp = add<WorkPackage>(static_cast<Project&>(*p.projects[0]).work_packages, "empty");
    // A work package without tasks is treated like any other leaf: its status and start stay as
    // they are, and its flag goes because it is not done.
    empty_wp.status = 1;
    empty_wp.cancelled = true;
    empty_wp.actual_start_date = JUN;

    make_hierarchy_consistent(p);
    EXPECT_FALSE(in_progress.cancelled);
    EXPECT_EQ(in_progress.status, 1);
    EXPECT_EQ(in_progress.actual_start_date, FEB);
    EXPECT_TRUE(done.cancelled);
    EXPECT_EQ(done.actual_end_date, JAN);
    EXPECT_FALSE(todo.cancelled);
    EXPECT_EQ(empty_wp.status, 1);
    EXPECT_FALSE(empty_wp.cancelled);
    EXPECT_EQ(empty_wp.actual_start_date, JUN);
}

TEST(RollUp, GrandparentsFollowInOnePassAndASecondPassChangesNothing) {
    Portfolio p;
    auto& project = add<Project>(p.projects, "P");
    auto& finished = add<WorkPackage>(project.work_packages, "finished");
    auto& done_task = add<Task>(finished.tasks, "t");
    auto& old = add<Activity>(done_task.activities, "old");
    old.status = 2;
    old.actual_start_date = JAN;
    old.actual_end_date = JAN;
    auto& wp = add<WorkPackage>(project.work_packages, "wp");
    auto& task = add<Task>(wp.tasks, "t");
    auto& first = add<Activity>(task.activities, "first");
    first.status = 2;
    first.actual_start_date = FEB;
    first.actual_end_date = FEB;
    auto& last = add<Activity>(task.activities, "last");
    last.status = 1;
    last.actual_start_date = FEB;

    // One call carries the change through three levels: the task follows its activities, the work
    // package its task, and the project its work packages.
    make_hierarchy_consistent(p);
    EXPECT_EQ(task.status, 1);
    EXPECT_EQ(wp.status, 1);
    EXPECT_EQ(project.status, 1);
    // The project's start JAN comes from "old" under the other work package. It has no end while
    // "wp" is still in progress.
    EXPECT_EQ(project.actual_start_date, JAN);
    EXPECT_FALSE(project.actual_end_date);

    last.status = 2;
    last.actual_end_date = JUN;
    make_hierarchy_consistent(p);
    EXPECT_EQ(task.status, 2);
    EXPECT_EQ(wp.status, 2);
    EXPECT_EQ(project.status, 2);
    EXPECT_EQ(project.actual_start_date, JAN);
    // Once everything is done, the end is the latest end, JUN from "last", and the start stays
    // JAN.
    EXPECT_EQ(project.actual_end_date, JUN);

    const Json once = p.to_dict();
    make_hierarchy_consistent(p);
    // A second roll-up on a consistent tree must change nothing.
    EXPECT_EQ(p.to_dict(), once);
}

// ---- checking a change before it is made ---------------------------------------------------

const char* MAR = "2024-03-10 08:00";
const char* JUL = "2024-07-10 08:00";

// Launch > Build > (Release build > Compile, Package; Docs). The cases set the dates.
struct Plan {
    // Compile comes before Package, and Release build before Docs; the cases rely on these
    // positions.
    Portfolio portfolio{"Plan"};
    Project* launch;
    WorkPackage* build;
    Task* release;
    Activity* compile;
    Activity* package;
    Task* docs;

    Plan() {
        launch = &add<Project>(portfolio.projects, "Launch");
        build = &add<WorkPackage>(launch->work_packages, "Build");
        release = &add<Task>(build->tasks, "Release build");
        compile = &add<Activity>(release->activities, "Compile");
        package = &add<Activity>(release->activities, "Package");
        docs = &add<Task>(build->tasks, "Docs");
    }
};

// Sets all four progress fields at once, clearing any date not given, so that one call states an
// item's whole progress.
void set_progress(BaseItem& item, int status, DateText start = std::nullopt, DateText end = std::nullopt,
                  bool cancelled = false) {
    item.status = status;
    item.cancelled = cancelled;
    item.actual_start_date = std::move(start);
    item.actual_end_date = std::move(end);
}

// The first validation message, or "" when the portfolio passes.
std::string validation_message(const std::function<void()>& check) {
    // Only validation errors become a message; any other exception escapes and fails the test.
    try {
        check();
    } catch (const PortfolioValidationError& e) {
        return e.what();
    }
    return "";
}

// The holders of `item`, nearest first, found by a search (the commands know them).
std::vector<const BaseItem*> holders_of(Portfolio& portfolio, const BaseItem* item) {
    std::vector<const BaseItem*> chain;
    std::unordered_map<const BaseItem*, const BaseItem*> parent;
    for (const HierarchyEntry& entry : walk_portfolio(portfolio)) {
        // Projects are left out: their parent is the portfolio, which is not an item, and the cast
        // would be wrong for it.
        if (entry.parent != &portfolio) parent[entry.item] = static_cast<const BaseItem*>(entry.parent);
    }
    // Climbs one link at a time and stops at a holder that has no entry, which is a project.
    for (auto it = parent.find(item); it != parent.end(); it = parent.find(it->second)) chain.push_back(it->second);
    return chain;
}

// Each case makes a change on a fresh Plan through a change set, as a command would, and
// carries out the same change on a second Plan by hand. The change set's check, which
// looks only at what changed, must give the message that validating the whole changed
// portfolio gives, and that message must be the expected one.
TEST(ChangeCheck, AgreesWithValidatingTheWholeChangedPortfolio) {
    enum class Kind { Edit, Remove, Add };
    struct Case {
        const char* name;
        std::function<void(Plan&)> setup;
        Kind kind;
        std::function<BaseItem*(Plan&)> place;  // the target, or the holder to add to
        std::function<void(ItemFields&)> edit;  // Edit: changes the target's fields
        std::function<ItemPtr()> added;         // Add: the new item
        const char* expected;
    };
    // Builds an edit that sets all four progress fields, capturing the values by copy so the edit
    // can run on both plans.
    auto edit_to = [](int status, DateText start, DateText end, bool cancelled = false) {
        return [=](ItemFields& f) {
            f.status = status;
            f.actual_start_date = start;
            f.actual_end_date = end;
            f.cancelled = cancelled;
        };
    };
    // Worked example, first case: Compile is done, ending JAN. Package becomes done, starting JUN
    // with no end. Release build then starts JUN, the earlier start, and ends JAN, the only end,
    // so its end precedes its start.
    const Case cases[] = {
        {"done with a start after its sibling's end, no end of its own",
         [](Plan& x) { set_progress(*x.compile, STATUS_DONE, std::nullopt, JAN); },
         Kind::Edit, [](Plan& x) { return x.package; }, edit_to(STATUS_DONE, JUN, std::nullopt), nullptr,
         "Release build: actual end precedes actual start"},
        {"done with both dates in order",
         [](Plan& x) { set_progress(*x.compile, STATUS_DONE, std::nullopt, JAN); },
         Kind::Edit, [](Plan& x) { return x.package; }, edit_to(STATUS_DONE, JUN, JUL), nullptr, ""},
        {"one's own desired dates reversed",
         nullptr, Kind::Edit, [](Plan& x) { return x.compile; },
         [](ItemFields& f) { f.desired_start_date = FEB, f.desired_end_date = JAN; }, nullptr,
         "Compile: desired end precedes desired start"},
        {"cancelling the last open child",
         [](Plan& x) {
             set_progress(*x.compile, STATUS_DONE, std::nullopt, JAN);
             // Package is the only child not yet done; done but cancelled, it still takes the task
             // to done with start JUN and end JAN.
             set_progress(*x.package, STATUS_IN_PROGRESS, JUN);
         },
         Kind::Edit, [](Plan& x) { return x.package; }, edit_to(STATUS_DONE, JUN, std::nullopt, true), nullptr,
         "Release build: actual end precedes actual start"},
        {"the work package above reverses while the task does not",
         [](Plan& x) {
             // Docs, with end JAN, and Release build, with start JUN, make Build reversed once
             // both are done. Release build itself has no end, so it breaks no rule.
             add<WorkPackage>(x.launch->work_packages, "Test");  // keeps the project open
             set_progress(*x.docs, STATUS_DONE, std::nullopt, JAN);
             set_progress(*x.compile, STATUS_DONE, JUN);
             set_progress(*x.package, STATUS_IN_PROGRESS, JUN);
         },
         Kind::Edit, [](Plan& x) { return x.package; }, edit_to(STATUS_DONE, JUN, std::nullopt), nullptr,
         "Build: actual end precedes actual start"},
        {"without that, the project above reverses too, and comes first",
         [](Plan& x) {
             // With no open sibling beside Build, Launch is done with the same reversed dates. The
             // expected message names Launch, so the topmost breach is reported first.
             set_progress(*x.docs, STATUS_DONE, std::nullopt, JAN);
             set_progress(*x.compile, STATUS_DONE, JUN);
             set_progress(*x.package, STATUS_IN_PROGRESS, JUN);
         },
         Kind::Edit, [](Plan& x) { return x.package; }, edit_to(STATUS_DONE, JUN, std::nullopt), nullptr,
         "Launch: actual end precedes actual start"},
        {"a parent's edit keeps the status and dates of its children",
         [](Plan& x) { set_progress(*x.compile, STATUS_DONE, JAN, FEB); },
         Kind::Edit, [](Plan& x) { return x.release; },
         [](ItemFields& f) { f.title = "Renamed", f.status = STATUS_DONE, f.actual_start_date = JUL, f.actual_end_date = JAN; },
         nullptr, ""},
        {"a parent's own desired dates",
         nullptr, Kind::Edit, [](Plan& x) { return x.release; },
         [](ItemFields& f) { f.title = "  Renamed ", f.desired_start_date = FEB, f.desired_end_date = JAN; }, nullptr,
         "Renamed: desired end precedes desired start"},
        {"a project's own dates",
         nullptr, Kind::Edit, [](Plan& x) { return x.launch; },
         [](ItemFields& f) { f.desired_start_date = FEB, f.desired_end_date = JAN; }, nullptr,
         "Launch: desired end precedes desired start"},
        {"deleting the child that held the earliest start",
         [](Plan& x) {
             // Before the removal, Release build starts at JAN from Compile and holds an end of
             // its children. Once Compile is gone, the start is JUN from Package and the end FEB
             // from Sign.
             set_progress(*x.compile, STATUS_DONE, JAN, MAR);
             set_progress(*x.package, STATUS_DONE, JUN);
             set_progress(add<Activity>(x.release->activities, "Sign"), STATUS_DONE, std::nullopt, FEB);
         },
         Kind::Remove, [](Plan& x) { return x.compile; }, nullptr, nullptr,
         "Release build: actual end precedes actual start"},
        {"deleting the last open child",
         [](Plan& x) {
             // Package stays to do and keeps Release build in progress; removing it leaves only
             // done children, with start JUN and end JAN.
             set_progress(*x.compile, STATUS_DONE, std::nullopt, JAN);
             set_progress(add<Activity>(x.release->activities, "Sign"), STATUS_DONE, JUN);
         },
         Kind::Remove, [](Plan& x) { return x.package; }, nullptr, nullptr,
         "Release build: actual end precedes actual start"},
        {"deleting the only child: the holder keeps what it had",
         [](Plan& x) {
             // Removes Package, so Compile is the only child; once Compile is removed too, Release
             // build is a leaf and keeps its own done values.
             x.release->activities.pop_back();
             set_progress(*x.compile, STATUS_DONE, JAN, FEB);
         },
         Kind::Remove, [](Plan& x) { return x.compile; }, nullptr, nullptr, ""},
        {"deleting a project", nullptr, Kind::Remove, [](Plan& x) { return x.launch; }, nullptr, nullptr, ""},
        {"adding a done item",
         [](Plan& x) { set_progress(*x.compile, STATUS_DONE, JAN, FEB); },
         Kind::Add, [](Plan& x) { return x.release; }, nullptr,
         [] {
             auto item = make_item(NodeKind::Activity, ItemFields{.title = "Late", .creation_date = JAN});
             set_progress(*item, STATUS_DONE, JUL, JUL);
             // Release build then runs from JAN to JUL, which is in order.
             return item;
         },
         ""},
        {"a copy whose sub-tree breaks a rule",
         nullptr, Kind::Add, [](Plan& x) { return x.build; }, nullptr,
         [] {
             auto task = make_item(NodeKind::Task, ItemFields{.title = "Copy", .creation_date = JAN});
             // The breach lies below the added item, so the check must cover the whole added
             // sub-tree. The message shows the title without its surrounding spaces.
             auto& odd = add<Activity>(*task->child_list(), " Odd ");
             odd.desired_start_date = FEB;
             odd.desired_end_date = JAN;
             return task;
         },
         "Odd: desired end precedes desired start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two plans built the same way: one is changed through a change set, the other by hand.
        Plan planned, changed;
        for (Plan* x : {&planned, &changed}) {
            if (c.setup) c.setup(*x);
            // Setup may leave holders out of step with their children, so each plan is made
            // consistent before it must pass validation.
            x->portfolio.make_consistent();
            ASSERT_NO_THROW(x->portfolio.validate());
        }
        // Kept so that the taking back of the change can be checked once the change set is gone.
        const Json before = planned.portfolio.to_dict();

        // The items keep their addresses when the session takes over their lists.
        auto owned = std::make_unique<Portfolio>(planned.portfolio.name);
        owned->projects = std::move(planned.portfolio.projects);
        Session session(std::move(owned));
        // From here on only planned's pointer fields are used, never planned.portfolio.
        BaseItem* place = c.place(planned);
        std::string checked;
        {
            ChangeSet changes(session);
            if (c.kind == Kind::Add) {
                // The new item goes to the end of the holder's list, as the hand-made change at
                // the same place does with push_back.
                changes.insert(*place, place->child_list()->size(), c.added());
            } else if (c.kind == Kind::Remove) {
                changes.remove(*place);
            } else {
                // An edit replaces the whole set of fields: it starts from the current ones and
                // lets the case change some of them.
                ItemFields fields = fields_of(*place);
                c.edit(fields);
                changes.set_fields(*place, std::move(fields));
            }
            // An empty result means the change passes, and checked stays "".
            if (const auto breach = changes.check()) checked = breach->what();
        }  // not committed: taken back
        EXPECT_EQ(session.portfolio().to_dict(), before) << "the check did not take everything back";

        BaseItem* twin = c.place(changed);
        if (c.kind == Kind::Add) {
            twin->child_list()->push_back(c.added());
        } else {
            // The holder is the portfolio for a project and the nearest holder for anything else.
            Node* holder = holders_of(changed.portfolio, twin).empty()
                               ? static_cast<Node*>(&changed.portfolio)
                               : const_cast<BaseItem*>(holders_of(changed.portfolio, twin).front());
            ItemList& siblings = *children_of(*holder);
            // The target is found by identity, since siblings may be equal in value.
            auto it = std::find_if(siblings.begin(), siblings.end(), [&](const ItemPtr& p) { return p.get() == twin; });
            if (c.kind == Kind::Remove) {
                siblings.erase(it);
            } else {
                ItemFields f = fields_of(*twin);
                // The replacement is built from the edited fields and takes over the old item's
                // children. After the assignment the old item is gone, so twin must not be used
                // again.
                c.edit(f);
                *it = make_item(twin->kind(), std::move(f), twin->child_list() ? std::move(*twin->child_list()) : ItemList{});
            }
        }
        changed.portfolio.make_consistent();
        // The whole changed portfolio is made consistent and validated, which is what the change
        // set's check must agree with.
        const std::string whole = validation_message([&] { changed.portfolio.validate(); });
        EXPECT_EQ(checked, whole);
        EXPECT_EQ(checked, c.expected);
    }
}

// ---- duplication ----------------------------------------------------------------------------

class Duplication : public ::testing::Test {
protected:
    // A fixed clock makes creation stamps predictable; the expected stamp "2024-05-02 09:15" drops
    // the seconds.
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 9, 15, 59)); }
    // Lifts the fixed clock again so that later tests see the real time.
    void TearDown() override { set_fixed_now(std::nullopt); }

    // A Done project with three work packages, one of them cancelled, with dates set.
    static void fill_done_project(Portfolio& p) {
        auto& project = add<Project>(p.projects, "Launch");
        project.responsible = "Ann";
        project.description = "first line\nsecond line";
        project.desired_start_date = "2024-01-01 08:00";
        project.desired_end_date = "2024-03-01 08:00";
        for (int i = 0; i < 3; ++i) {
            auto& wp = add<WorkPackage>(project.work_packages, "wp" + std::to_string(i));
            wp.desired_end_date = "";  // as an edit can leave it
            auto& t = add<Task>(wp.tasks, "task" + std::to_string(i));
            t.responsible = "Bo";
            auto& a = add<Activity>(t.activities, "act" + std::to_string(i));
            a.status = 2;
            // Only wp1's activity is cancelled. Not every child is cancelled, so the project rolls
            // up to done but not cancelled.
            a.cancelled = i == 1;
            a.actual_start_date = JAN;
            a.actual_end_date = FEB;
            a.desired_start_date = JAN;
        }
        p.make_consistent();
    }
};

// Recurses through every child list: each item of a copy, at any depth, must be to do,
// uncancelled, stamped with the given time and without actual dates.
void expect_reset(const BaseItem& item, const std::string& stamp) {
    EXPECT_EQ(item.status, STATUS_TODO) << item.title;
    EXPECT_FALSE(item.cancelled) << item.title;
    EXPECT_EQ(item.creation_date, stamp) << item.title;
    EXPECT_FALSE(item.actual_start_date) << item.title;
    EXPECT_FALSE(item.actual_end_date) << item.title;
    if (const ItemList* children = item.child_list()) {
        for (const ItemPtr& c : *children) expect_reset(*c, stamp);
    }
}

TEST_F(Duplication, CopyOfADoneProjectIsResetAndIndependent) {
    Portfolio p;
    fill_done_project(p);
    const auto& source = static_cast<const Project&>(*p.projects[0]);
    ASSERT_EQ(source.status, STATUS_DONE);
    const Json before = p.to_dict();

    ItemPtr copy = duplicate_item(source, "copy");
    ASSERT_EQ(copy->kind(), NodeKind::Project);
    // The copy's title is the source's title followed by the given word in parentheses.
    EXPECT_EQ(copy->title, "Launch (copy)");
    expect_reset(*copy, "2024-05-02 09:15");
    // Responsible, description and desired dates are carried over unchanged.
    EXPECT_EQ(copy->responsible, "Ann");
    EXPECT_EQ(copy->description, "first line\nsecond line");
    EXPECT_EQ(copy->desired_start_date, "2024-01-01 08:00");
    EXPECT_EQ(copy->desired_end_date, "2024-03-01 08:00");

    const auto& wps = static_cast<Project&>(*copy).work_packages;
    ASSERT_EQ(wps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wps[i]->title, "wp" + std::to_string(i));
        EXPECT_FALSE(wps[i]->desired_end_date);  // an empty text becomes null in the copy
        const auto& t = static_cast<Task&>(*static_cast<WorkPackage&>(*wps[i]).tasks.at(0));
        EXPECT_EQ(t.title, "task" + std::to_string(i));
        EXPECT_EQ(t.responsible, "Bo");
        EXPECT_EQ(t.activities.at(0)->desired_start_date, JAN);
        // Nothing is shared with the source, at any depth.
        EXPECT_NE(&t, static_cast<WorkPackage&>(*source.work_packages[i]).tasks[0].get());
    }
    // Making the copy must leave the source portfolio as it was.
    EXPECT_EQ(p.to_dict(), before);

    // Appended beside its source, the copy makes a valid portfolio.
    p.projects.push_back(std::move(copy));
    p.make_consistent();
    EXPECT_NO_THROW(p.validate());
    // 20 entries = 2 projects, each with 1 project entry plus 3 work packages of 3 entries each
    // (work package, task, activity).
    EXPECT_EQ(walk_portfolio(p).size(), 20u);
}

TEST_F(Duplication, GivenCreationDateAndSingleItems) {
    Portfolio p;
    fill_done_project(p);
    // The last entry of the walk is act2, the activity under the last work package.
    const BaseItem& activity = *walk_portfolio(p).back().item;
    ASSERT_EQ(activity.kind(), NodeKind::Activity);
    // A given creation date is used exactly as given for the copy.
    ItemPtr copy = duplicate_item(activity, "Kopie", "2030-06-01 12:00");
    EXPECT_EQ(copy->kind(), NodeKind::Activity);
    EXPECT_EQ(copy->title, "act2 (Kopie)");
    expect_reset(*copy, "2030-06-01 12:00");
    EXPECT_EQ(copy->desired_start_date, JAN);

    // An empty creation date falls back to the fixed clock.
    ItemPtr now_copy = duplicate_item(*p.projects[0], "copy", "");
    expect_reset(*now_copy, "2024-05-02 09:15");
}

}  // namespace
}  // namespace tallyloom
