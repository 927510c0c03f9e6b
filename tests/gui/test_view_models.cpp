// The item models under the tree and the board follow the session change by change: after
// any sequence of commands, undo and redo they show exactly what a model built afresh
// shows. (Qt's model tester cannot be used: a row's number is part of its text, so the
// rows after an inserted one change their text, which the tester takes for a fault.)
#include <gtest/gtest.h>

#include <random>

#include "board_commands.hpp"
#include "board_model.hpp"
#include "clock.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_commands.hpp"
#include "portfolio_model.hpp"
#include "structure.hpp"
#include "tree_rows_model.hpp"

namespace tallyloom {
namespace {

// Three projects of two work packages of three tasks of two activities, statuses mixed.
std::unique_ptr<Portfolio> plan() {
    // Builds 3 projects × 2 work packages × 3 tasks × 2 activities, so 36 activities numbered A1
    // to A36 by the running counter n.
    auto p = std::make_unique<Portfolio>("Plan");
    int n = 0;
    for (int a = 0; a < 3; ++a) {
        auto project = std::make_unique<Project>(ItemFields{.title = "P" + std::to_string(a), .creation_date = "2024-01-01 00:00"});
        for (int b = 0; b < 2; ++b) {
            auto wp = std::make_unique<WorkPackage>(ItemFields{.title = "W", .creation_date = "2024-01-01 00:00"});
            for (int c = 0; c < 3; ++c) {
                auto task = std::make_unique<Task>(ItemFields{.title = "T", .creation_date = "2024-01-01 00:00"});
                for (int d = 0; d < 2; ++d) {
                    ItemFields f{.title = "A" + std::to_string(++n), .creation_date = "2024-01-01 00:00"};
                    // Statuses cycle 1, 2, 0: A1 gets status 1 and only a start date, A2 gets
                    // status 2 with both dates, and A3 gets status 0 with neither.
                    f.status = n % 3;
                    if (f.status > 0) f.actual_start_date = "2024-02-01 09:00";
                    if (f.status == 2) f.actual_end_date = "2024-03-01 09:00";
                    task->activities.push_back(std::make_unique<Activity>(f));
                }
                wp->tasks.push_back(std::move(task));
            }
            project->work_packages.push_back(std::move(wp));
        }
        p->projects.push_back(std::move(project));
    }
    return p;
}

// The rows a tree shows for the model's open branches, walked afresh.
void expected_rows(const TreeRowsModel& rows, const Node& node, std::vector<const Node*>& out) {
    // Walks in pre-order, so each node comes before its children. A closed node adds only itself,
    // which matches a tree that hides the rows under it.
    out.push_back(&node);
    if (!rows.is_open(&node)) return;
    // The portfolio is not a BaseItem, so its projects are read directly. Other nodes go through
    // child_list, which may be null.
    const ItemList* list = node.kind() == NodeKind::Portfolio ? &static_cast<const Portfolio&>(node).projects
                                                               : static_cast<const BaseItem&>(node).child_list();
    if (list == nullptr) return;
    for (const ItemPtr& child : *list) expected_rows(rows, *child, out);
}

class ViewModels : public ::testing::Test {
protected:
    // The clock is fixed so that any time-dependent text is the same in the models and in the
    // expected rows; TearDown clears it again with nullopt.
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 10, 0)); }
    void TearDown() override { set_fixed_now(std::nullopt); }

    void expect_in_step(const char* after) {
        SCOPED_TRACE(after);
        std::vector<const Node*> want;
        expected_rows(rows, session.portfolio(), want);
        // A failed ASSERT here returns only from this helper, so the test itself checks
        // HasFatalFailure after each call.
        ASSERT_EQ(rows.rowCount(), static_cast<int>(want.size()));
        for (int r = 0; r < rows.rowCount(); ++r) {
            ASSERT_EQ(rows.node_at(r), want[static_cast<std::size_t>(r)]) << "row " << r;
            ASSERT_EQ(rows.row_of(want[static_cast<std::size_t>(r)]), r);
            const std::string shown = rows.index(r, 0).data().toString().toStdString();
            // Row 0 is the portfolio, which is not a BaseItem, so its text is not compared and the
            // cast below would not apply to it.
            if (r > 0) {
                ASSERT_EQ(shown, display_text_of(static_cast<const BaseItem&>(*want[static_cast<std::size_t>(r)])));
            }
        }
        // The tree model's indexes lead to every node and back.
        const QModelIndex root = model.index(0, 0);
        ASSERT_EQ(model.node_at(root), &session.portfolio());
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
            const QModelIndex at = model.index_of(e.item);
            ASSERT_EQ(model.node_at(at), e.item);
            ASSERT_EQ(model.node_at(model.parent(at)), e.parent);
            ASSERT_EQ(model.index(at.row(), 0, model.parent(at)), at);
            // Leaves have a null child_list, so they must report zero rows.
            ASSERT_EQ(model.rowCount(at), static_cast<int>(e.item->child_list() ? e.item->child_list()->size() : 0));
        }
        // The board shows the focused node's children by status, in their order.
        for (int c = 0; c < 3; ++c) {
            std::vector<const BaseItem*> cards;
            // With nothing focused, all three columns must be empty.
            if (const Node* focus = board.focused()) {
                const ItemList* list = focus->kind() == NodeKind::Portfolio
                                           ? &static_cast<const Portfolio*>(focus)->projects
                                           : static_cast<const BaseItem*>(focus)->child_list();
                if (list != nullptr) {
                    for (const ItemPtr& child : *list) {
                        if (child->status == c) cards.push_back(child.get());
                    }
                }
            }
            ASSERT_EQ(board.column(c).rowCount(), static_cast<int>(cards.size())) << "column " << c;
            for (int r = 0; r < board.column(c).rowCount(); ++r) ASSERT_EQ(board.column(c).item_at(r), cards[static_cast<std::size_t>(r)]);
        }
    }

    // Members are built in declaration order: the model needs the session, and the rows and the
    // board need the model, so this order must stay.
    Session session{plan()};
    PortfolioModel model{session};
    TreeRowsModel rows{model};
    Board board{model};
};

TEST_F(ViewModels, FollowEveryCommandUndoAndRedoExactly) {
    // The fixed seed makes the 400 steps the same on every run, so a failing step can be
    // reproduced.
    std::mt19937 random(20261216);
    // Kind 0 accepts items of any level. Any other kind keeps only items whose level_of equals it.
    // Returns nullptr when nothing matches.
    auto pick = [&](int kind) -> BaseItem* {
        std::vector<BaseItem*> items;
        for (const HierarchyEntry& e : walk_portfolio(session.portfolio())) {
            if (kind == 0 || level_of(*e.item) == kind) items.push_back(e.item);
        }
        if (items.empty()) return nullptr;
        return items[random() % items.size()];
    };
    board.set_focused(&session.portfolio());
    expect_in_step("start");
    int made = 0;
    // Only results that report done are counted, so refused commands do not count toward the final
    // threshold.
    auto count = [&made](const CommandResult& r) {
        if (r.done()) ++made;
    };
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(random() % 10);
        std::string name = "step " + std::to_string(step) + " kind " + std::to_string(what);
        // Roughly one step in four, when any item exists, also changes the board's focus and opens
        // or closes a tree branch before the command runs.
        if (BaseItem* item = pick(0); item != nullptr && random() % 4 == 0) {
            // The board shows some holder's children; the tree opens or closes a branch.
            board.set_focused(item->kind() == NodeKind::Activity ? item->parent() : item);
            if (item->kind() != NodeKind::Activity) rows.set_open(item, random() % 2 == 0, true);
        }
        switch (what) {
            case 0:
                if (BaseItem* a = pick(4)) count(move_status(session, a->id(), random() % 2 ? 1 : -1));
                break;
            case 1:
                if (BaseItem* x = pick(0)) count(move_among_siblings(session, x->id(), random() % 2 ? 1 : -1));
                break;
            case 2:
                if (BaseItem* x = pick(0)) count(copy_item(session, x->id(), "copy"));
                break;
            case 3:
                // Deleting is skipped while Structure::size is 20 or less, so later steps still
                // have items to pick.
                if (BaseItem* x = pick(0); x != nullptr && Structure::size(session.portfolio()) > 20) count(delete_item(session, x->id()));
                break;
            case 4:
                // The holder for the new item is drawn from levels 1 to 3 only, never level 4.
                if (BaseItem* t = pick(random() % 3 + 1)) count(add_item(session, t->id(), ItemInput{.title = "New", .status = static_cast<int>(random() % 3)}));
                break;
            case 5:
            // Two of the ten kinds undo and one redoes, so undo is drawn twice as often as redo.
            case 6: count(undo(session)); break;
            case 7: count(redo(session)); break;
            case 8:
                if (BaseItem* a = pick(4)) count(cancel_item(session, a->id()));
                break;
            case 9:
                if (BaseItem* x = pick(0)) {
                    const ItemList& siblings = sibling_list(*x);
                    // The target is any entry of x's sibling list, drawn at random.
                    count(reorder_before(session, x->id(), siblings[random() % siblings.size()]->id()));
                }
                break;
        }
        expect_in_step(name.c_str());
        // Stops at the first step whose models disagree, so later steps do not pile up errors on
        // top of it.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // At least 201 of the 400 steps must have returned a done result.
    EXPECT_GT(made, 200);  // most steps changed something
}

}  // namespace
}  // namespace tallyloom
