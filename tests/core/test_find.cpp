// Find: how texts are folded, which items a query and the quick filters match, the rows
// of the filtered tree, stepping through the matches, and an index that follows every
// change of the session without being built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "board_commands.hpp"
#include "clock.hpp"
#include "file_commands.hpp"
#include "find_index.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_builders.hpp"
#include "item_commands.hpp"
#include "move_commands.hpp"
#include "progress.hpp"
#include "search_fold.hpp"
#include "structure.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

TEST(SearchFold, LettersLoseCaseAndAccentsInLatinGreekAndCyrillic) {
    const std::pair<const char*, const char*> cases[] = {
        {"Café CRÈME brûlée", "cafe creme brulee"},
        {"Zoë Ångström", "zoe angstrom"},
        {"Straße STRASSE ẞ", "strasse strasse ss"},
        {"cafe\xcc\x81", "cafe"},  // e and a combining acute
        {"Øresund Łódź Đakovo", "oresund lodz dakovo"},
        {"Ærø Œuvre ﬁle", "aero oeuvre file"},
        {"İstanbul ıssız", "istanbul issiz"},
        {"Việt Nam", "viet nam"},
        {"ΕΛΛΗΝΙΚΌΣ Ωμέγα ΐ ᾈ", "ελληνικοσ ωμεγα ι α"},
        {"ОДИССЕЯ Ёлка Їжак", "одиссея елка іжак"},
        {"项目 3/5 — «ok»", "项目 3/5 — «ok»"},  // other scripts and signs as they are
        {"bad \xff byte", "bad \xff byte"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(fold_for_search(text), folded) << text;
    EXPECT_EQ(find_words("  Café\tcrème \xe2\x80\x83 BRÛLÉE "),
              (std::vector<std::string>{"cafe", "creme", "brulee"}));
    EXPECT_TRUE(find_words(" \n ").empty());
}

// P1 Café opening [Zoë Ångström]
//   WP1.1 Kitchen [Ivan Petrov]
//     T1.1.1 Buy espresso machine [zoe angstrom] "Lieferung über die Hauptstraße"
//       A1.1.1.1 Compare prices [Ivan Petrov] "Ελληνικός καφές"
//       A1.1.1.2 Order [Mila] Done, due 2024-04-20
//     T1.1.2 Hire staff "Интервью с кандидатами"
//   WP1.2 Marketing
//     T1.2.1 Flyers [ Mila ] due 2024-04-01
//     T1.2.2 Posters, cancelled, due 2024-04-01
// P2 Second shop, due 2024-12-31
std::unique_ptr<Portfolio> shop() {
    // Builds the tree drawn above. The stray spaces in some responsible names let the tests check
    // that padding is ignored when names are compared or listed.
    auto p = std::make_unique<Portfolio>("Shops");
    auto& p1 = add<Project>(p->projects, "Café opening");
    p1.responsible = "Zoë Ångström";
    auto& kitchen = add<WorkPackage>(p1.work_packages, "Kitchen");
    kitchen.responsible = "Ivan Petrov";
    auto& buy = add<Task>(kitchen.tasks, "Buy espresso machine");
    // The trailing space and the missing accents still have to match P1's "Zoë Ångström" under the
    // responsible filter.
    buy.responsible = "zoe angstrom ";
    buy.description = "Lieferung über die Hauptstraße";
    auto& compare = add<Activity>(buy.activities, "Compare prices");
    compare.responsible = "Ivan Petrov";
    compare.description = "Ελληνικός καφές";
    auto& order = add<Activity>(buy.activities, "Order");
    order.responsible = "Mila";
    order.status = STATUS_DONE;
    // This date is before the fixed clock, but the item is done, so the overdue filter still
    // leaves it out.
    order.desired_end_date = "2024-04-20 17:00";
    add<Task>(kitchen.tasks, "Hire staff").description = "Интервью с кандидатами";
    auto& marketing = add<WorkPackage>(p1.work_packages, "Marketing");
    auto& flyers = add<Task>(marketing.tasks, "Flyers");
    flyers.responsible = " Mila ";
    // Flyers is due before the fixed clock of 2024-05-02 and is not done, so it is the only item
    // the overdue filter finds.
    flyers.desired_end_date = "2024-04-01 17:00";
    auto& posters = add<Task>(marketing.tasks, "Posters");
    // Posters is done and cancelled with a past date, so both the overdue and the hide-finished
    // filters drop it.
    posters.status = STATUS_DONE;
    posters.cancelled = true;
    posters.desired_end_date = "2024-04-01 17:00";
    // P2's date is after the fixed clock, so P2 is never overdue.
    add<Project>(p->projects, "Second shop").desired_end_date = "2024-12-31 17:00";
    return p;
}

// FindResult::matches holds indexes into rows, not item ids, so each index is turned back into its
// row's item label.
std::vector<std::string> match_labels(const FindResult& r) {
    std::vector<std::string> out;
    for (std::size_t i : r.matches) out.push_back(label_of(*r.rows[i].item));
    return out;
}

class FindTest : public ::testing::Test {
protected:
    // The clock is pinned so overdue checks give the same answer on every run. 2024-05-02 10:30
    // falls after the April dates and before the December one.
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 10, 30)); }
    // Clears the fixed clock so later tests see the real time again.
    void TearDown() override { set_fixed_now(std::nullopt); }
    Session session{shop()};
    // Members are built in the order they are declared, so the session exists before the index is
    // built from it.
    FindIndex index{session};
};

TEST_F(FindTest, QueriesAndQuickFiltersMatchTheItemsTheyName) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        bool overdue;
        std::optional<std::string> responsible;
        bool hide_finished;
        V matches;
    };
    // Each case gives the text, the overdue flag, the responsible filter, the hide-finished flag
    // and the expected matches in tree order. The filters and the words must all hold for an item
    // to match.
    const Case cases[] = {
        {"cafe", false, {}, false, V{"P1"}},  // title, without the accent typed
        {"CAFÉ", false, {}, false, V{"P1"}},
        {"zoë", false, {}, false, V{"P1", "T1.1.1"}},           // responsible, either spelling
        {"ANGSTROM zoe", false, {}, false, V{"P1", "T1.1.1"}},  // every word, in any order
        {"zoe kitchen", false, {}, false, V{}},                 // words of two items match neither
        {"strasse", false, {}, false, V{"T1.1.1"}},             // description
        {"uber haupt", false, {}, false, V{"T1.1.1"}},
        {"ελληνικος", false, {}, false, V{"A1.1.1.1"}},
        {"ΚΑΦΈΣ", false, {}, false, V{"A1.1.1.1"}},
        {"интервью", false, {}, false, V{"T1.1.2"}},
        {"petrov", false, {}, false, V{"WP1.1", "A1.1.1.1"}},
        {"er", false, {}, false, V{"T1.1.1", "A1.1.1.2", "T1.2.1", "T1.2.2"}},  // "Lieferung"
        {"no such thing", false, {}, false, V{}},
        {"", true, {}, false, V{"T1.2.1"}},  // Done and cancelled items are never overdue
        {"", false, std::string("MILA"), false, V{"A1.1.1.2", "T1.2.1"}},
        {"", false, std::string(" zoe ANGSTRÖM"), false, V{"P1", "T1.1.1"}},
        {"", false, std::string("Nobody"), false, V{}},
        {"er", false, {}, true, V{"T1.1.1", "T1.2.1"}},
        {"",
         false,
         {},
         true,
         V{"P1", "WP1.1", "T1.1.1", "A1.1.1.1", "T1.1.2", "WP1.2", "T1.2.1", "P2"}},
        {"", true, std::string("Mila"), true, V{"T1.2.1"}},
        {"flyers", true, std::string("Ivan Petrov"), false, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.overdue ? " overdue" : "") + " " +
                     c.responsible.value_or("-") + (c.hide_finished ? " open" : ""));
        // The aggregate fields run in this order: text, overdue, responsible, hide_finished.
        const FindQuery q{c.text, c.overdue, c.responsible, c.hide_finished};
        // Every case sets at least one word or filter, so each query counts as active.
        EXPECT_TRUE(q.active());
        const FindResult r = index.find(q);
        EXPECT_TRUE(r.active);
        EXPECT_EQ(match_labels(r), c.matches);
        // count() is the number of matching rows, not the number of all rows including ancestors.
        EXPECT_EQ(r.count(), c.matches.size());
    }
    // Text made only of whitespace, with no filters, is inactive. Finding it gives an inactive
    // result with no rows at all.
    EXPECT_FALSE(FindQuery{" \t "}.active());
    const FindResult none = index.find(FindQuery{" \t "});
    EXPECT_FALSE(none.active);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(FindTest, TheTreeShowsEachMatchUnderItsAncestorsOnce) {
    // Only Compare prices holds both words: "prices" in its title and "petrov" in its responsible.
    const FindResult r = index.find(FindQuery{"prices petrov"});
    // Compare prices is the match; no other item holds both words.
    std::vector<std::pair<std::string, bool>> rows;
    for (const FindResult::Row& row : r.rows) {
        // Each row's id must resolve to the very item pointer the row holds.
        EXPECT_EQ(session.find_item(row.id), row.item);
        rows.emplace_back(label_of(*row.item), row.match);
    }
    // The ancestors come first, from the root down, and are not matches. The portfolio itself
    // never gets a row.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{
                        {"P1", false}, {"WP1.1", false}, {"T1.1.1", false}, {"A1.1.1.1", true}}));

    const FindResult er = index.find(FindQuery{"e"});
    // Ten items exist (two projects, two work packages, four tasks, two activities), and each
    // folded text holds an "e", so every row is a match.
    EXPECT_EQ(er.rows.size(), 10u);  // every item matches: no ancestor row is added twice
    EXPECT_EQ(er.count(), 10u);

    const FindResult mila = index.find(FindQuery{"mila"});
    std::vector<std::string> labels;
    for (const FindResult::Row& row : mila.rows)
        labels.push_back(label_of(*row.item) + (row.match ? "*" : ""));
    // WP1.2 is shown for T1.2.1 but P1 is not repeated for it, because P1 already has a row from
    // the first match.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"P1", "WP1.1", "T1.1.1", "A1.1.1.2*", "WP1.2", "T1.2.1*"}));
    using S = FindResult::Shown;
    // The label is looked up by walking the tree. An unknown label falls back to No.
    const auto shown = [&](const char* label) {
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
            if (e.label == label) return mila.shown(e.item->id());
        }
        return S::No;
    };
    EXPECT_EQ(shown("P1"), S::Ancestor);
    EXPECT_EQ(shown("T1.2.1"), S::Match);
    EXPECT_EQ(shown("T1.1.2"), S::No);
    EXPECT_EQ(shown("P2"), S::No);
    // An id that names no item is simply not shown.
    EXPECT_EQ(mila.shown(987654), S::No);
}

TEST_F(FindTest, NextAndPreviousGoRoundTheMatchesInTreeOrder) {
    const FindResult r = index.find(FindQuery{"er"});  // T1.1.1, A1.1.1.2, T1.2.1, T1.2.2
    std::vector<ItemId> ids;
    for (std::size_t i : r.matches) ids.push_back(r.rows[i].id);
    ASSERT_EQ(ids.size(), 4u);
    // Id 0 means nothing is selected: stepping forward gives the first match and stepping back
    // gives the last.
    EXPECT_EQ(r.step(0, +1), ids[0]);
    EXPECT_EQ(r.step(0, -1), ids[3]);
    EXPECT_EQ(r.step(ids[0], +1), ids[1]);
    // Stepping past either end wraps round to the other end.
    EXPECT_EQ(r.step(ids[3], +1), ids[0]);
    EXPECT_EQ(r.step(ids[0], -1), ids[3]);
    EXPECT_EQ(r.step(ids[2], -1), ids[1]);
    // From an ancestor row: the nearest match below it, or above it.
    const ItemId marketing = r.rows[r.matches[2] - 1].id;  // WP1.2 stands before Flyers
    ASSERT_FALSE(r.rows[r.matches[2] - 1].match);
    // From a non-match row, stepping forward takes the next match below it and stepping back takes
    // the match above it.
    EXPECT_EQ(r.step(marketing, +1), ids[2]);
    EXPECT_EQ(r.step(marketing, -1), ids[1]);
    // With no matches, stepping gives 0 whatever the selection is.
    EXPECT_EQ(index.find(FindQuery{"nothing"}).step(ids[0], +1), 0u);
}

// The place of a selected match among the matches ("2 of 4"), the rows below a holder
// (what the timeline shows for a focus), and items kept found whatever they hold.
TEST_F(FindTest, PlacesOfMatchesRowsBelowAHolderAndItemsKeptFound) {
    // Turns a label into an item id, or 0 when no item has that label.
    const auto id = [&](const char* label) {
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
            if (e.label == label) return e.item->id();
        }
        return ItemId{0};
    };
    // Dereferences the lookup, so the label passed in must exist.
    const auto node = [&](const char* label) -> const Node& { return *session.find_item(id(label)); };
    const FindResult r = index.find(FindQuery{"er"});  // T1.1.1, A1.1.1.2, T1.2.1, T1.2.2
    // Places count from 1 among the matches. An ancestor-only row, an item that is not shown and
    // an unknown id all give 0.
    const std::pair<const char*, std::size_t> places[] = {
        {"T1.1.1", 1}, {"A1.1.1.2", 2}, {"T1.2.1", 3}, {"T1.2.2", 4},
        {"WP1.2", 0},  // shown only for what it holds
        {"P2", 0},     // not shown
    };
    for (const auto& [label, place] : places) EXPECT_EQ(r.position(id(label)), place) << label;
    EXPECT_EQ(r.position(987654), 0u);

    // rows_within gives a half-open range [first, last) of row indexes. It covers the rows beneath
    // the holder but not the holder's own row.
    const auto labels_within = [&](const Node& holder) {
        std::vector<std::string> labels;
        const auto [first, last] = r.rows_within(holder);
        for (std::size_t i = first; i < last; ++i) labels.push_back(label_of(*r.rows[i].item));
        return labels;
    };
    using V = std::vector<std::string>;
    // The portfolio has no row of its own, so its range is every row.
    EXPECT_EQ(labels_within(session.portfolio()), (V{"P1", "WP1.1", "T1.1.1", "A1.1.1.2", "WP1.2", "T1.2.1", "T1.2.2"}));
    EXPECT_EQ(labels_within(node("WP1.1")), (V{"T1.1.1", "A1.1.1.2"}));
    EXPECT_EQ(labels_within(node("T1.1.1")), (V{"A1.1.1.2"}));
    // A match with nothing beneath it has an empty range.
    EXPECT_EQ(labels_within(node("T1.2.2")), V{});
    EXPECT_EQ(labels_within(node("T1.1.2")), V{});  // not shown

    // Kept found beside what the words match, typing on included; they alone ask for nothing.
    FindQuery kept{"pri", false, {}, false, {id("P2"), id("T1.2.1"), 987654}};
    EXPECT_EQ(match_labels(index.find(kept)), (V{"A1.1.1.1", "T1.2.1", "P2"}));
    // Typing on from "pri" to "price" narrows the search but keeps the items in also_found.
    kept.text = "price";
    EXPECT_EQ(match_labels(index.find(kept)), (V{"A1.1.1.1", "T1.2.1", "P2"}));
    kept.text = "prices";
    kept.also_found.clear();
    EXPECT_EQ(match_labels(index.find(kept)), V{"A1.1.1.1"});
    // also_found alone does not make a query active. It needs words or a filter.
    EXPECT_FALSE((FindQuery{"", false, {}, false, {id("P2")}}.active()));

    // After a change the search is out of date until it runs again: no place, no rows.
    ASSERT_TRUE(rename_portfolio(session, "Renamed").done());
    EXPECT_EQ(r.position(id("T1.1.1")), 0u);
    EXPECT_EQ(labels_within(session.portfolio()), V{});
}

TEST_F(FindTest, FindingChangesNothingInTheSession) {
    // Marking the session saved and then renaming leaves it dirty with one undo step. The checks
    // below confirm that finding alters neither.
    session.mark_saved();
    ASSERT_TRUE(rename_portfolio(session, "Renamed").done());
    const std::string before = session.portfolio().to_dict().dump();
    const auto undo_steps = session.history().undo_size();
    // The growing prefixes run the typing-on path as well as fresh searches, with and without
    // filters.
    for (const char* text : {"c", "ca", "caf", "café", "", "zoe"}) {
        index.find(FindQuery{text, true, std::string("Mila"), true});
        index.find(FindQuery{text});
    }
    // Listing the people must also leave the session untouched.
    index.responsible_people();
    EXPECT_EQ(session.portfolio().to_dict().dump(), before);
    EXPECT_EQ(session.history().undo_size(), undo_steps);
    EXPECT_FALSE(session.history().can_redo());
    EXPECT_TRUE(session.dirty());
    EXPECT_FALSE(session.recovered_session());
}

TEST_F(FindTest, ThePeopleAreListedOnceEach) {
    // Names that fold and trim to the same text, such as " Mila " and "Mila" or "zoe angstrom "
    // and "Zoë Ångström", give one entry each, in sorted order.
    EXPECT_EQ(index.responsible_people(),
              (std::vector<std::string>{"Ivan Petrov", "Mila", "Zoë Ångström"}));
}

// What the index must give, worked out from the portfolio alone.
std::vector<std::pair<ItemId, bool>> expected_rows(Portfolio& portfolio, const FindQuery& q) {
    // An empty or blank text gives no words, and all_of over no words holds, so only the filters
    // then decide.
    const std::vector<std::string> words = find_words(q.text);
    const MinuteStamp now = current_minute();
    std::vector<std::pair<ItemId, bool>> rows;
    std::set<const Node*> shown;
    for (const HierarchyEntry& e : walk_portfolio(portfolio)) {
        const BaseItem& item = *e.item;
        // Hide-finished keys on STATUS_DONE alone.
        if (q.hide_finished && item.status == STATUS_DONE) continue;
        if (q.overdue_only && !is_overdue(item, now)) continue;
        // The responsible name is stripped of Unicode spaces and folded on both sides, so " Mila "
        // equals "MILA".
        const std::string person = fold_for_search(strip_unicode_space(item.responsible));
        if (q.responsible && person != fold_for_search(strip_unicode_space(*q.responsible)))
            continue;
        // The fields are joined with a unit separator. A word that runs from the end of one field
        // into the start of the next therefore finds nothing.
        const std::string text = fold_for_search(item.title) + "\x1f" + person + "\x1f" +
                                 fold_for_search(item.description);
        if (!std::all_of(words.begin(), words.end(),
                         [&](const std::string& w) { return text.find(w) != std::string::npos; })) {
            continue;
        }
        // The ancestors are reversed so they come root first. The set stops an ancestor, or a
        // match that later turns out to be an ancestor, from getting a second row.
        std::vector<Node*> above = ancestors_of(item);
        std::reverse(above.begin(), above.end());
        for (Node* a : above) {
            // The portfolio is skipped because it never has a row. The id cast is only reached for
            // non-portfolio nodes.
            if (a->kind() == NodeKind::Portfolio || !shown.insert(a).second) continue;
            rows.emplace_back(static_cast<BaseItem*>(a)->id(), false);
        }
        shown.insert(&item);
        rows.emplace_back(item.id(), true);
    }
    return rows;
}

// Keeps only each row's id and match flag, the same shape as expected_rows, so the two can be
// compared directly.
std::vector<std::pair<ItemId, bool>> rows_of(const FindResult& r) {
    std::vector<std::pair<ItemId, bool>> rows;
    for (const FindResult::Row& row : r.rows) rows.emplace_back(row.id, row.match);
    return rows;
}

// Commands of every kind in a random order, with undo and redo among them: after each
// one, and after a file replaces the portfolio, the index finds what a fresh look at the
// portfolio finds, and typing on (which narrows the previous search) agrees as well.
TEST(FindIndexFollowsTheSession, AfterEveryKindOfChange) {
    set_fixed_now(local_time_point(2024, 5, 2, 10, 30));
    Session session(shop());
    FindIndex index(session);
    // The fixed seed makes the 400 steps the same on every run, so a failing step can be replayed.
    std::mt19937 random(20);
    // The word list includes an empty word, so text() can give a title that is only a space or a
    // single word.
    const char* const words[] = {"Café", "cafe",  "Straße", "Mila", "ÉTÉ",
                                 "plan", "Ωμέγα", "Ёлка",   "er",   ""};
    // The dates are none, one before the fixed clock and one after it, so edits move items into
    // and out of the overdue filter.
    const char* const dates[] = {"", "2024-04-01 09:00", "2024-06-01 09:00"};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Returns null once every item has been deleted. Each command below checks for that case.
    auto any_item = [&]() -> BaseItem* {
        std::vector<HierarchyEntry> all = walk_portfolio(session.portfolio());
        return all.empty() ? nullptr : all[pick(all.size())].item;
    };
    auto text = [&] {
        return std::string(words[pick(std::size(words))]) + " " + words[pick(std::size(words))];
    };
    // "ca", "caf" and "café" come in typing order, so each search can narrow the one before it.
    const std::vector<FindQuery> queries = {
        FindQuery{"e"},
        FindQuery{"ca"},
        FindQuery{"caf"},
        FindQuery{"café"},
        FindQuery{"cafe mila"},
        FindQuery{"", true},
        FindQuery{"", false, std::string("mila")},
        FindQuery{"er", false, {}, true},
        FindQuery{"plan", true, {}, true},
    };
    int done = 0;
    for (int step = 0; step < 400; ++step) {
        BaseItem* item = any_item();
        const ItemId id = item ? item->id() : 0;
        CommandResult r;
        // Two of the twelve cases undo, so undo is picked twice as often as any other command.
        switch (pick(12)) {
            case 0:
                // The new item goes under the picked item unless that item is an Activity or there
                // is none. In those cases 0 is passed as the parent.
                r = add_item(session, item && item->kind() != NodeKind::Activity ? id : 0,
                             ItemInput{.title = text(),
                                       .status = static_cast<int>(pick(3)),
                                       .responsible = text(),
                                       .description = text(),
                                       .desired_end_date = dates[pick(3)]});
                break;
            case 1:
                if (item) {
                    r = edit_item(session, id,
                                  ItemInput{.title = text(),
                                            .status = static_cast<int>(pick(3)),
                                            .responsible = text(),
                                            .description = text(),
                                            .desired_end_date = dates[pick(3)]});
                }
                break;
            case 2:
                if (item) {
                    // Only parents that valid_parents offers are tried. When there are none, the
                    // step does nothing.
                    const std::vector<ParentChoice> parents = valid_parents(session, id);
                    if (!parents.empty())
                        r = move_to_parent(session, id, parents[pick(parents.size())].id);
                }
                break;
            case 3:
                // Deleting happens only a third of the times it is picked, which keeps the tree
                // from emptying too fast.
                if (item && pick(3) == 0) r = delete_item(session, id);
                break;
            case 4:
                if (item) r = copy_item(session, id, "copy");
                break;
            case 5:
                if (item) r = move_among_siblings(session, id, pick(2) ? 1 : -1);
                break;
            case 6:
                if (item) r = move_status(session, id, pick(2) ? 1 : -1);
                break;
            case 7:
                if (item) r = cancel_item(session, id);
                break;
            case 8:
            case 9:
                r = undo(session);
                break;
            case 10:
                r = redo(session);
                break;
            case 11:
                if (item) {
                    BaseItem* other = any_item();
                    // Reordering is tried only when the two picked items share a parent.
                    if (other && other->parent() == item->parent())
                        r = reorder_before(session, id, other->id());
                }
                break;
        }
        if (r.done()) ++done;
        if (step == 200) {
            // At the midpoint a freshly built portfolio replaces the current one, and the index
            // must follow that replacement too.
            ASSERT_TRUE(install_opened(session, shop(), "/tmp/shop.json").done());
        }
        for (const FindQuery& q : queries) {
            // After every step, each query must give exactly the rows the fresh walk of the
            // portfolio gives.
            ASSERT_EQ(rows_of(index.find(q)), expected_rows(session.portfolio(), q))
                << "step " << step << " query " << q.text;
        }
        // The index must hold exactly as many entries as the structure counts in the portfolio.
        ASSERT_EQ(index.size(), Structure::size(session.portfolio()));
    }
    // More than 150 of the 400 commands must take effect, so the comparisons cover real changes
    // and not mostly no-ops.
    EXPECT_GT(done, 150);
    set_fixed_now(std::nullopt);
}

}  // namespace
}  // namespace tallyloom
