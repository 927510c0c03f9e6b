// Another program changing the open file: it is read again when nothing is unsaved, offered
// for reload when something is, Save asks before writing over it, a file deleted under the
// program is written again, and a file caught while being written is never shown half-read.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "timeline_view.hpp"
#include "tree_rows_model.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

// P1 Alpha > WP1.1 Build; P2 Beta; `first` (when given) goes before Alpha.
std::unique_ptr<Portfolio> sample_portfolio(const std::string& name, const std::string& first = "") {
    auto portfolio = std::make_unique<Portfolio>(name);
    if (!first.empty()) append<Project>(portfolio->projects, first);
    auto* alpha = append<Project>(portfolio->projects, "Alpha");
    append<WorkPackage>(alpha->work_packages, "Build");
    append<Project>(portfolio->projects, "Beta");
    return portfolio;
}

class Disk : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        path = path_utf8(tmp.path() / "plan.json");
        sample_portfolio("Plan")->save_to_json(path);
        ASSERT_TRUE(gui->open_portfolio_path(path_text(path)));
    }
    // Another program's save: a new file renamed over the old one.
    void written_elsewhere(const std::string& first_project) {
        const std::string other = path_utf8(tmp.path() / "elsewhere.tmp");
        sample_portfolio("Theirs", first_project)->save_to_json(other);
        fs::rename(other, path);
    }
    void change_here() {
        const BaseItem& beta = *gui->portfolio().projects.back();
        ASSERT_TRUE(edit_item(gui->session(), beta.id(), {.title = "Mine", .status = beta.status}).done());
    }
    BaseItem* node(const std::string& title) {
        for (const HierarchyEntry& entry : walk_portfolio(gui->portfolio())) {
            if (entry.item->title == title) return entry.item;
        }
        return nullptr;
    }
    bool bar_shown() const { return gui->reload_bar() != nullptr && !gui->reload_bar()->isHidden(); }
    std::string on_disk() const { return Portfolio::load_from_json(path)->name; }

    TempDir tmp;
    std::string path;
};

// Read again without a question, through the real watcher; the focused node and the open
// branches are found again by their titles although every row moved down.
TEST_F(Disk, AFileChangedElsewhereIsReadAgainWhenNothingIsUnsaved) {
    window->show();
    gui->tree_rows().set_open(node("Alpha"), true, true);
    gui->select_tree_object(node("Build"));
    written_elsewhere("Gamma");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->portfolio().name == "Theirs"; }, 20000));

    EXPECT_EQ(gui->portfolio().projects.size(), 3u);
    EXPECT_EQ(focused_object(*gui), node("Build"));
    EXPECT_TRUE(gui->tree_rows().is_open(node("Alpha")));
    EXPECT_FALSE(state->session.dirty());
    EXPECT_FALSE(state->session.history().can_undo());
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_reloaded", {{"path", path}}));
    EXPECT_FALSE(bar_shown());

    // The watch goes on after the replace: a second save elsewhere is read too.
    written_elsewhere("Delta");
    ASSERT_TRUE(QTest::qWaitFor([&] { return node("Delta") != nullptr; }, 20000));
}

TEST_F(Disk, TheProgramsOwnSaveIsNoChangeOnDisk) {
    change_here();
    ASSERT_TRUE(gui->save_portfolio());
    Portfolio* saved = &gui->portfolio();
    gui->on_disk_change();
    EXPECT_EQ(&gui->portfolio(), saved);
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_saved", {{"path", path}}));
    EXPECT_FALSE(bar_shown());
    EXPECT_TRUE(dialogs->choice_requests.empty());
}

TEST_F(Disk, WithUnsavedChangesABarOffersReloadAndKeepMine) {
    window->show();
    change_here();
    written_elsewhere("Gamma");
    gui->on_disk_change();
    ASSERT_TRUE(bar_shown());
    EXPECT_NE(node("Mine"), nullptr);  // nothing read yet

    // Keep Mine: the bar goes, and this version is not offered again.
    gui->keep_mine_button()->click();
    EXPECT_FALSE(bar_shown());
    gui->on_disk_change();
    EXPECT_FALSE(bar_shown());

    // A newer version is; Reload asks first, and No keeps everything.
    written_elsewhere("Delta");
    gui->on_disk_change();
    ASSERT_TRUE(bar_shown());
    dialogs->yes_no_answers = {false};
    gui->reload_button()->click();
    EXPECT_EQ(dialogs->messages.back().title, gui->get_text("title_reload"));
    EXPECT_NE(node("Mine"), nullptr);
    EXPECT_TRUE(bar_shown());
    dialogs->yes_no_answers = {true};
    gui->reload_button()->click();
    EXPECT_EQ(node("Mine"), nullptr);
    EXPECT_NE(node("Delta"), nullptr);
    EXPECT_FALSE(state->session.dirty());
    EXPECT_FALSE(bar_shown());
}

// What the user sees when the bar comes: the bar above the board, the board still there and
// switching to the timeline and back, and the status line saying what happened.
TEST_F(Disk, TheBarStandsAboveTheBoardWhichStaysAndSwitches) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    change_here();
    written_elsewhere("Gamma");
    gui->on_disk_change();
    ASSERT_TRUE(bar_shown());
    QWidget* board = gui->board_list(0);
    QWidget* bar = gui->reload_bar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(gui->timeline()->isVisible());
    const QRect bar_place(bar->mapTo(window.get(), QPoint(0, 0)), bar->size());
    const QRect board_place(board->mapTo(window.get(), QPoint(0, 0)), board->size());
    EXPECT_LT(bar_place.bottom(), board_place.top());
    EXPECT_TRUE(bar_place.intersects(QRect(board_place.left(), bar_place.top(), board_place.width(), 1)))
        << "the bar is not over the board's column";
    EXPECT_EQ(gui->status_text(), gui->format_text("status_file_changed_on_disk", {{"path", path}}));

    // The keys and the switch's buttons still change the view; the bar stays above it.
    QTest::keyClick(gui->tree(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(gui->timeline()->isVisible());
    EXPECT_FALSE(board->isVisible());
    QTest::keyClick(gui->tree(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(gui->timeline()->isVisible());
    auto* timeline_button = window->findChild<QPushButton*>("view_timeline_button");
    auto* board_button = window->findChild<QPushButton*>("view_board_button");
    ASSERT_NE(timeline_button, nullptr);
    ASSERT_NE(board_button, nullptr);
    timeline_button->click();
    EXPECT_TRUE(gui->timeline()->isVisible());
    EXPECT_TRUE(timeline_button->isChecked());
    board_button->click();
    EXPECT_TRUE(board->isVisible());
    EXPECT_TRUE(board_button->isChecked());
    EXPECT_TRUE(bar->isVisible());

    // Reload takes the bar away and leaves the board where it was.
    dialogs->yes_no_answers = {true};
    gui->reload_button()->click();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(board->isVisible());
    EXPECT_NE(node("Gamma"), nullptr);
}

// Save compares the file with what was read: another program's version is not written over
// without the question, whose three answers do what they say.
TEST_F(Disk, SaveAsksBeforeWritingOverAnotherProgramsVersion) {
    const std::string other = path_utf8(tmp.path() / "mine.json");
    struct Case {
        int answer;
        const char* on_disk_after;  // the name in plan.json afterwards
        bool saved;
    } const cases[] = {{0, "Plan", true}, {1, "Theirs", true}, {2, "Theirs", false}, {-1, "Theirs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(gui->open_portfolio_path(path_text(path)));
        change_here();
        written_elsewhere("Gamma");
        dialogs->choice_answers = {c.answer};
        dialogs->save_answers = {path_text(other)};
        const std::size_t asked = dialogs->choice_requests.size();
        const std::size_t save_dialogs = dialogs->save_requests.size();
        EXPECT_EQ(gui->save_portfolio(), c.saved);
        ASSERT_EQ(dialogs->choice_requests.size(), asked + 1);
        const auto& request = dialogs->choice_requests.back();
        EXPECT_EQ(request.title, gui->get_text("title_file_changed_on_disk"));
        EXPECT_EQ(request.text, gui->format_text("confirm_save_conflict", {{"path", path}}));
        EXPECT_EQ(request.buttons, QStringList({gui->get_text("btn_overwrite"), gui->get_text("btn_save_as_choice"),
                                                gui->get_text("dialog_cancel")}));
        EXPECT_EQ(on_disk(), c.on_disk_after);
        EXPECT_EQ(state->session.dirty(), !c.saved);
        EXPECT_EQ(dialogs->save_requests.size(), save_dialogs + (c.answer == 1 ? 1 : 0));
        if (c.answer == 1) {
            EXPECT_EQ(gui->portfolio().save_location, other);
        }
        // Rewrite the file as this test's start has it.
        sample_portfolio("Plan")->save_to_json(path);
        dialogs->save_choices = {"discard"};
    }
}

TEST_F(Disk, AFileDeletedUnderTheProgramIsWrittenAgainAndSaid) {
    change_here();
    fs::remove(path);
    gui->on_disk_change();
    EXPECT_EQ(gui->status_text(), gui->format_text("status_file_gone_from_disk", {{"path", path}}));
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_TRUE(dialogs->choice_requests.empty());
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_saved_again", {{"path", path}}));
    EXPECT_EQ(on_disk(), "Plan");
    EXPECT_NE(Portfolio::load_from_json(path)->to_dict().dump().find("Mine"), std::string::npos);
}

// A slow writer (truncates, writes half, completes seconds later) is not taken for a
// damaged file: a reading that fails after a change report is told only once the file has
// stood still, and the box goes again when a later reading succeeds.
TEST_F(Disk, AFileBeingWrittenSlowlyIsReportedOnlyOnceSettledAndTheBoxGoesWhenItIsRead) {
    auto owned = std::make_unique<ManualTimer>();
    ManualTimer& settle = *owned;
    gui->set_disk_settle_timer(std::move(owned));
    gui->file_read_options().wait = [](std::chrono::milliseconds) {};  // no real pauses
    const std::string whole = [&] {
        const std::string other = path_utf8(tmp.path() / "theirs.json");
        sample_portfolio("Theirs", "Gamma")->save_to_json(other);
        return read_file(other);
    }();
    const auto errors = [&] {
        return std::count_if(dialogs->messages.begin(), dialogs->messages.end(),
                             [](const auto& m) { return m.kind == "error"; });
    };

    // Truncated, then half written: nothing said yet, the plan as it was.
    write_file(path, "");
    gui->on_disk_change();
    write_file(path, whole.substr(0, whole.size() / 2));
    gui->on_disk_change();
    EXPECT_EQ(errors(), 0);
    EXPECT_TRUE(settle.active());
    EXPECT_EQ(settle.delay, KanbanGUI::DISK_SETTLE_MS);
    EXPECT_EQ(gui->portfolio().name, "Plan");
    // Completed before the file settled: read, and nothing was ever reported.
    write_file(path, whole);
    gui->on_disk_change();
    EXPECT_EQ(gui->portfolio().name, "Theirs");
    EXPECT_FALSE(settle.active());
    EXPECT_EQ(errors(), 0);

    // Left half written until it settles: then it is reported, by a box that does not wait.
    write_file(path, whole.substr(0, whole.size() / 3));
    gui->on_disk_change();
    EXPECT_EQ(errors(), 0);
    settle.fire();
    ASSERT_EQ(errors(), 1);
    EXPECT_EQ(dialogs->messages.back().title, gui->get_text("title_error"));
    EXPECT_EQ(dialogs->messages.back().text, gui->get_text("error_portfolio_open_failed"));
    EXPECT_FALSE(dialogs->messages.back().withdrawn);
    EXPECT_EQ(gui->portfolio().name, "Theirs");
    // The writer finishes after all: the file is read and the box taken away.
    sample_portfolio("Finished", "Gamma")->save_to_json(path);
    gui->on_disk_change();
    EXPECT_EQ(gui->portfolio().name, "Finished");
    EXPECT_TRUE(dialogs->messages.back().withdrawn);
    EXPECT_EQ(errors(), 1);

    // A file put back as it was read takes the box away too.
    const std::string finished = read_file(path);
    write_file(path, "{");
    gui->on_disk_change();
    settle.fire();
    ASSERT_EQ(errors(), 2);
    write_file(path, finished);
    gui->on_disk_change();
    EXPECT_TRUE(dialogs->messages.back().withdrawn);
    EXPECT_EQ(gui->portfolio().name, "Finished");
}

// A sync program still writing the file when it is opened: the half-written bytes are
// never taken for the portfolio; it is read again once it stands still.
TEST_F(Disk, AFileCaughtBeingWrittenIsReadOnceItIsWhole) {
    const std::string next = path_utf8(tmp.path() / "syncing.json");
    sample_portfolio("Half")->save_to_json(next);
    const std::string whole = read_file(next);
    int reads = 0;
    gui->file_read_options().wait = [](std::chrono::milliseconds) {};
    gui->file_read_options().read = [&](const fs::path& file) {
        if (++reads > 1) return read_file(file);
        // The writer finishes while the first read is under way.
        write_file(file, whole.substr(0, whole.size() / 2));
        const std::string half = read_file(file);
        sample_portfolio("Whole")->save_to_json(path_utf8(file));
        return half;
    };
    ASSERT_TRUE(gui->open_portfolio_path(path_text(next)));
    EXPECT_EQ(gui->portfolio().name, "Whole");
    EXPECT_GE(reads, 2);
    EXPECT_TRUE(dialogs->messages.empty());
}

}  // namespace
