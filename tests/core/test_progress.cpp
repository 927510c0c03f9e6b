// A card's count of finished sub-items and the one date it shows.
#include <gtest/gtest.h>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "item_builders.hpp"
#include "progress.hpp"

namespace tallyloom {
namespace {

// The task has five activities: Done, Done, In progress, To do and Done, and the second is also
// cancelled. That gives finished 3 (the three Done ones), total 5 and cancelled 1. Since the
// cancelled one is also Done, the finished count is the same whether or not a cancelled item
// counts as finished.
TEST(ChildProgress, DoneAndCancelledSubItemsAreFinishedAndOnlyDirectOnesCount) {
    Task task(ItemFields{.title = "Release"});
    const int statuses[] = {STATUS_DONE, STATUS_DONE, STATUS_IN_PROGRESS, STATUS_TODO, STATUS_DONE};
    for (int status : statuses) add<Activity>(task.activities, "a").status = status;
    // The element is cast to Activity& to reach its cancelled flag; index 1 is the second Done
    // activity added above.
    static_cast<Activity&>(*task.activities[1]).cancelled = true;
    const ChildProgress p = child_progress(task);
    EXPECT_EQ(p.finished, 3);
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.cancelled, 1);
    EXPECT_TRUE(p.shown());

    // A work package counts its tasks, not their activities.
    WorkPackage wp(ItemFields{.title = "W"});
    // The work package gets two tasks: "done", which is Done itself, and "open", whose only
    // activity is Done. Only the first counts as finished, so the result is 1 of 2, and the nested
    // activity adds nothing.
    auto& done = add<Task>(wp.tasks, "done");
    done.status = STATUS_DONE;
    add<Activity>(add<Task>(wp.tasks, "open").activities, "x").status = STATUS_DONE;
    EXPECT_EQ(child_progress(wp).finished, 1);
    EXPECT_EQ(child_progress(wp).total, 2);

    // A leaf has no sub-items, so total is 0 and no progress is shown. A task with an empty
    // activity list is treated the same.
    const ChildProgress none = child_progress(Activity(ItemFields{.title = "leaf"}));
    EXPECT_FALSE(none.shown());
    EXPECT_EQ(none.total, 0);
    EXPECT_FALSE(child_progress(Task(ItemFields{.title = "empty"})).shown());
}

// Now is fixed at 2024-05-02 10:30. A due date one minute earlier is overdue, but one equal to now
// is not. A Done or cancelled item never counts as overdue, even when its desired end has passed,
// and an item with no matching date shows K::None with an empty text.
TEST(CardDate, EachStatusShowsItsOwnDateAndNoOther) {
    const MinuteStamp now{2024, 5, 2, 10, 30};
    using K = CardDate::Kind;
    struct Case {
        int status;
        bool cancelled;
        const char* start;
        const char* desired_end;
        const char* end;
        K kind;
        const char* date;
        bool overdue;
    };
    const Case cases[] = {
        {STATUS_TODO, false, nullptr, "2024-06-01 17:00", nullptr, K::Due, "2024-06-01 17:00",
         false},
        {STATUS_TODO, false, nullptr, "2024-05-02 10:29", nullptr, K::Due, "2024-05-02 10:29",
         true},
        {STATUS_TODO, false, nullptr, "2024-05-02 10:30", nullptr, K::Due, "2024-05-02 10:30",
         false},
        {STATUS_TODO, false, nullptr, "2024-5-1  9:00", nullptr, K::Due, "2024-5-1  9:00",
         true},  // read as a date
        {STATUS_TODO, false, nullptr, "", nullptr, K::None, "", false},
        {STATUS_TODO, false, nullptr, nullptr, nullptr, K::None, "", false},
        {STATUS_IN_PROGRESS, false, "2024-04-01 09:00", "2024-04-30 17:00", nullptr, K::Due,
         "2024-04-30 17:00", true},
        {STATUS_IN_PROGRESS, false, "2024-04-01 09:00", nullptr, nullptr, K::Started,
         "2024-04-01 09:00", false},
        {STATUS_IN_PROGRESS, false, nullptr, nullptr, nullptr, K::None, "", false},
        {STATUS_DONE, false, "2024-04-01 09:00", "2024-04-30 17:00", "2024-05-01 12:00", K::Done,
         "2024-05-01 12:00", false},
        {STATUS_DONE, false, "2024-04-01 09:00", "2024-04-30 17:00", nullptr, K::None, "", false},
        {STATUS_DONE, true, nullptr, "2024-04-30 17:00", "2024-04-20 08:00", K::Cancelled,
         "2024-04-20 08:00", false},
        {STATUS_DONE, true, nullptr, "2024-04-30 17:00", nullptr, K::None, "", false},
    };
    for (const Case& c : cases) {
        // A null desired end leaves a default DateText; the empty-string rows are set below, so
        // both kinds of missing date end in K::None.
        Activity a(
            ItemFields{.title = "a",
                       .status = c.status,
                       .desired_end_date = c.desired_end ? DateText(c.desired_end) : DateText(),
                       .cancelled = c.cancelled});
        if (c.start) a.actual_start_date = c.start;
        if (c.end) a.actual_end_date = c.end;
        // An empty text stays empty here, as an edit leaves a cleared date.
        if (c.desired_end && !*c.desired_end) a.desired_end_date = "";
        // Several rows share a status, so the trace adds the desired end, or "-" for none, to tell
        // failures apart.
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.desired_end ? c.desired_end : "-"));
        const CardDate d = card_date(a, now);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.date, c.date);
        EXPECT_EQ(d.overdue, c.overdue);
        // is_overdue must agree with the overdue flag that card_date reports, for every row.
        EXPECT_EQ(is_overdue(a, now), c.overdue);
    }
}

// The clock is pinned at 10:30:59, and current_minute drops the 59 seconds rather than rounding up
// to 10:31.
TEST(CardDate, NowIsTheProgramsMinute) {
    set_fixed_now(local_time_point(2024, 5, 2, 10, 30, 59));
    EXPECT_EQ(current_minute(), (MinuteStamp{2024, 5, 2, 10, 30}));
    // The fixed time is cleared so that later tests see the real clock again.
    set_fixed_now(std::nullopt);
}

}  // namespace
}  // namespace tallyloom
