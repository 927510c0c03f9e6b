// The in-memory model: construction defaults, the clock that stamps new items, the
// debug text form, the dictionary form of single items and the shared state record.
#include <gtest/gtest.h>

#include "clock.hpp"
#include "models.hpp"
#include "state.hpp"

namespace tallyloom {
namespace {

class PinnedClock : public ::testing::Test {
protected:
    // The clock is pinned at 59 seconds past the minute, so any rounding instead of cutting would
    // show up as 09:16 in the tests below.
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 9, 15, 59)); }
    // Releasing the pin here lets later tests, including those without this fixture, see real time
    // again.
    void TearDown() override { set_fixed_now(std::nullopt); }
};

// 23:59:59 on the last day of the year would carry into 2024-01-01 00:00 if rounded, so it must
// stay 2023-12-31 23:59. Leap day at midnight checks that zero hours and minutes are padded to two
// digits.
TEST_F(PinnedClock, CurrentMinuteIsCutNotRounded) {
    EXPECT_EQ(current_minute_timestamp(), "2024-05-02 09:15");
    set_fixed_now(local_time_point(2023, 12, 31, 23, 59, 59));
    EXPECT_EQ(current_minute_timestamp(), "2023-12-31 23:59");
    set_fixed_now(local_time_point(2024, 2, 29, 0, 0, 0));
    EXPECT_EQ(current_minute_timestamp(), "2024-02-29 00:00");
}

// Pinning and then passing nullopt must drop the pin entirely: now() has to land within a minute
// of the system clock, not anywhere near 2001.
TEST(Clock, ReleasedClockFollowsRealTime) {
    set_fixed_now(local_time_point(2001, 1, 1, 0, 0));
    set_fixed_now(std::nullopt);
    const auto drift = std::chrono::system_clock::now() - now();
    EXPECT_LT(std::chrono::abs(drift), std::chrono::minutes(1));
}

TEST_F(PinnedClock, ItemWithoutCreationDateGetsTheCurrentMinute) {
    // Positional fields run title, status, responsible, description, so the creation date is left
    // unset here. With the designated form below it is set to empty text; both cases get the
    // pinned minute.
    Activity a({"Draft", 0, "", ""});
    EXPECT_EQ(a.creation_date, "2024-05-02 09:15");
    Activity b({.title = "Draft", .creation_date = ""});
    EXPECT_EQ(b.creation_date, "2024-05-02 09:15");
    // A given creation date is kept exactly, even one that is not a valid date.
    Activity c({.title = "Draft", .creation_date = "whenever"});
    EXPECT_EQ(c.creation_date, "whenever");
}

// Each of the four date fields is checked on its own, because each must turn empty text into no
// value separately.
TEST_F(PinnedClock, EmptyDateTextsBecomeNullOthersAreKept) {
    Task t({.title = "T",
            .desired_start_date = "",
            .actual_start_date = "",
            .desired_end_date = "",
            .actual_end_date = ""});
    EXPECT_FALSE(t.desired_start_date);
    EXPECT_FALSE(t.actual_start_date);
    EXPECT_FALSE(t.desired_end_date);
    EXPECT_FALSE(t.actual_end_date);

    Task u({.title = "U", .desired_start_date = "2024-1-5 9:03", .actual_end_date = "not a date"});
    // A non-empty date is kept as given and not padded: "2024-1-5 9:03" is not rewritten to
    // "2024-01-05 09:03".
    EXPECT_EQ(u.desired_start_date, "2024-1-5 9:03");
    EXPECT_EQ(u.actual_end_date, "not a date");
}

TEST_F(PinnedClock, ConstructionNeverValidates) {
    // Empty title, a status of 7 and a cancelled flag are all taken as they are, and a new project
    // starts with no work packages.
    Project p({.title = "", .status = 7, .responsible = "", .description = "", .cancelled = true});
    EXPECT_EQ(p.title, "");
    EXPECT_EQ(p.status, 7);
    EXPECT_TRUE(p.cancelled);
    EXPECT_TRUE(p.work_packages.empty());

    ItemList tasks;
    tasks.push_back(std::make_unique<Task>(ItemFields{.title = "T"}));
    // The work package takes over the moved task list, so its first task is the one built above.
    WorkPackage wp({.title = "WP"}, std::move(tasks));
    ASSERT_EQ(wp.tasks.size(), 1u);
    EXPECT_EQ(wp.tasks[0]->title, "T");
}

TEST(Portfolio, Defaults) {
    Portfolio p;
    EXPECT_EQ(p.name, "Portfolio");
    EXPECT_TRUE(p.projects.empty());
    EXPECT_FALSE(p.save_location);
    Portfolio q("My Portfolio", "/tmp/plan.json");
    EXPECT_EQ(q.name, "My Portfolio");
    EXPECT_EQ(q.save_location, "/tmp/plan.json");
}

TEST(SharedState, FreshRecordHoldsTheDefaults) {
    // The portfolio becomes the session's; a fresh record starts in English with no font size,
    // unsaved changes or recovered session, and with empty undo and redo.
    AppState state(std::make_unique<Portfolio>("My Portfolio"));
    EXPECT_EQ(state.session.portfolio().name, "My Portfolio");
    EXPECT_EQ(state.current_language, "en");
    EXPECT_FALSE(state.font_size);
    EXPECT_FALSE(state.session.dirty());
    EXPECT_FALSE(state.session.recovered_session());
    EXPECT_FALSE(state.session.history().can_undo());
    EXPECT_FALSE(state.session.history().can_redo());
}

TEST(DebugText, ShowsEightFieldsInOrder) {
    // Description "hidden text" and the cancelled flag are set, but the expected text lacks both;
    // only the eight fields in the name are shown.
    Task t({"Draft", 1, "Ann", "hidden text", "2024-05-02 10:00", "2024-05-03 08:00", std::nullopt,
            "2024-05-09 17:00", std::nullopt, true});
    // An absent date prints as None, and an empty responsible prints as nothing after the equals
    // sign.
    EXPECT_EQ(t.debug_string(),
              "Task(title=Draft, status=1, responsible=Ann, creation_date=2024-05-02 10:00, "
              "desired_start_date=2024-05-03 08:00, actual_start_date=None, "
              "desired_end_date=2024-05-09 17:00, actual_end_date=None)");
    Project p({.title = "P", .creation_date = "2024-05-02 10:00"});
    // rfind with start 0 returning 0 means the text begins with the given prefix, so only the type
    // name and the leading fields are checked for the other kinds.
    EXPECT_EQ(p.debug_string().rfind("Project(title=P, status=0, responsible=, ", 0), 0u);
    EXPECT_EQ(WorkPackage({.title = "W"}).debug_string().rfind("WorkPackage(", 0), 0u);
    EXPECT_EQ(Activity({.title = "A"}).debug_string().rfind("Activity(", 0), 0u);
}

TEST(ItemDictionary, KeysInFixedOrderWithChildListLast) {
    ItemList activities;
    activities.push_back(std::make_unique<Activity>(ItemFields{"A", 2, "Bo", "x", "2024-01-01 00:00"}));
    Task t({"T", 1, "Ann", "line1\nline2", "2024-01-01 00:00", "2024-01-02 00:00", std::nullopt, "",
            std::nullopt, false},
           std::move(activities));
    // An empty desired end was turned into null by construction; one set afterwards is
    // written as null too, the one form of no date.
    t.desired_end_date = "";
    const Json d = t.to_dict();
    std::vector<std::string> keys;
    // The key list is compared in order, so this relies on items() giving keys back in the order
    // to_dict wrote them.
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "title", "status", "responsible", "description",
                                              "creation_date", "desired_start_date", "actual_start_date",
                                              "desired_end_date", "actual_end_date", "cancelled",
                                              "activities"}));
    EXPECT_EQ(d["type"], "Task");
    EXPECT_TRUE(d["desired_end_date"].is_null());
    EXPECT_TRUE(d["actual_start_date"].is_null());
    EXPECT_EQ(d["cancelled"], false);
    ASSERT_EQ(d["activities"].size(), 1u);
    EXPECT_FALSE(d["activities"][0].contains("activities"));
    // 11 is the twelve task keys without the child list, since an activity holds no children.
    EXPECT_EQ(d["activities"][0].size(), 11u);
    EXPECT_EQ(d["activities"][0]["status"], 2);

    // Reading it back turns the empty text into null again.
    auto back = Task::from_dict(d);
    EXPECT_FALSE(back->desired_end_date);
    EXPECT_EQ(back->description, "line1\nline2");
    ASSERT_EQ(back->activities.size(), 1u);
    EXPECT_EQ(back->activities[0]->responsible, "Bo");

    // The child list key is written as an array even when the item has no children.
    EXPECT_TRUE(Project({.title = "P"}).to_dict()["work_packages"].is_array());
    EXPECT_TRUE(WorkPackage({.title = "W"}).to_dict()["tasks"].is_array());
}

TEST(ItemDictionary, ItemReadersDoNotValidate) {
    // The dictionary lacks a type key, a creation date and most dates, yet both readers accept it.
    // The item kind comes from the reader that is called, not from the data.
    const Json d = {{"title", ""}, {"status", 7}, {"responsible", ""}, {"description", ""},
                    {"desired_start_date", "garbage"}};
    auto t = Task::from_dict(d);
    EXPECT_EQ(t->status, 7);
    EXPECT_EQ(t->desired_start_date, "garbage");
    auto p = Project::from_dict(d);
    EXPECT_EQ(p->kind(), NodeKind::Project);
}

TEST(ItemFactory, BuildsEveryItemKindAndRefusesThePortfolio) {
    const Json d = {{"title", "T"}, {"status", 0}, {"responsible", ""}, {"description", ""}};
    // Both the field-based factory and the dictionary-based one are checked for each of the four
    // item kinds.
    for (NodeKind kind : {NodeKind::Project, NodeKind::WorkPackage, NodeKind::Task, NodeKind::Activity}) {
        EXPECT_EQ(make_item(kind, ItemFields{.title = "T"})->kind(), kind);
        EXPECT_EQ(item_from_dict(kind, d)->kind(), kind);
    }
    // The portfolio is no item: neither a quiet activity nor a crash.
    EXPECT_THROW(make_item(NodeKind::Portfolio, ItemFields{.title = "T"}), std::invalid_argument);
    EXPECT_THROW(item_from_dict(NodeKind::Portfolio, d), std::invalid_argument);
    // An empty object is refused the same way, so the refusal does not depend on what the
    // dictionary holds.
    EXPECT_THROW(item_from_dict(NodeKind::Portfolio, Json::object()), std::invalid_argument);
}

TEST(PortfolioDictionary, RebuildHasNoSaveLocationAndLeavesDataAlone) {
    Portfolio p("Plan", "/somewhere/plan.json");
    p.projects.push_back(std::make_unique<Project>(ItemFields{.title = "P", .creation_date = "2024-01-01 00:00"}));
    const Json d = p.to_dict();
    const Json before = d;
    auto q = Portfolio::from_dict(d);
    // Reading must not change the dictionary it was given.
    EXPECT_EQ(d, before);
    EXPECT_FALSE(q->save_location);
    // The save location is never part of the dictionary, so a rebuilt portfolio cannot have one.
    EXPECT_FALSE(d.contains("save_location"));
    EXPECT_EQ(q->to_dict(), d);
    // Equal dictionaries but different project objects show that the rebuild builds new items
    // rather than sharing the old ones.
    EXPECT_NE(q->projects[0].get(), p.projects[0].get());
}

}  // namespace
}  // namespace tallyloom
