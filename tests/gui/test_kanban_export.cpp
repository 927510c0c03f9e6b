// The Export command through the dialog seam: the suggested file, cancelling, success,
// and the failures that are reported.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <iostream>
#include <sstream>

#include "../core/cout_capture.hpp"
#include "../core/file_test_support.hpp"
#include "export.hpp"
#include "gui_fixture.hpp"
#include "kanban_builders.hpp"

namespace tallyloom::testing {
namespace {

namespace fs = std::filesystem;


// Fixture over GuiFixture that supplies a one-project portfolio and a temporary folder for the
// workbooks the tests export.
class Export : public GuiFixture {
protected:
    // Portfolio "Road works" with one project "Bridge" holding one work package "Piers"; the name
    // gives the suggested "Road works.xlsx", and the two items are the ones the cut-text test
    // fills.
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("Road works");
        auto* project = append<Project>(portfolio->projects, "Bridge");
        append<WorkPackage>(project->work_packages, "Piers");
        return portfolio;
    }

    // The Export entry of the File menu.
    QAction* export_entry() const {
        // Finds the File menu by its translated title rather than by position, then the entry by
        // its translated label; nullptr when either is absent lets the caller assert instead of
        // crashing.
        for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
            if (menu->title() != gui->get_text("menu_file")) continue;
            for (QAction* action : menu->actions()) {
                if (action->text() == gui->get_text("menu_export")) return action;
            }
        }
        return nullptr;
    }

    // Receives the exported workbooks and is the folder checked for leftovers after a refused
    // export.
    TempDir dir;
};

// A save location decides the folder and the file stem; without one, the documents folder and a
// name cleaned from the portfolio name are used.
TEST_F(Export, SuggestedFileFollowsTheSaveLocationOrTheName) {
    struct Case {
        std::optional<std::string> save_location;
        std::string name;
        std::string folder;
        std::string file;
    };
    const std::string docs = user_documents_directory().string();
    // Traced from the cases: "a.b.json" keeps "a.b" since only the last extension goes, ".plans"
    // and "noext" keep their whole name, " Budget.JSON " is trimmed and loses ".JSON" whatever its
    // case, "/" and ":" become "-", "con" gets "-portfolio" while "COM0" stays, and " . " leaves
    // nothing, so "Portfolio" is used.
    const Case cases[] = {
        {"/work/plans/Plan.json", "x", "/work/plans", "Plan.xlsx"},
        {"/work/plans/a.b.json", "x", "/work/plans", "a.b.xlsx"},
        {"/work/plans/.plans", "x", "/work/plans", ".plans.xlsx"},
        {"/work/plans/noext", "x", "/work/plans", "noext.xlsx"},
        {std::nullopt, " Budget.JSON ", docs, "Budget.xlsx"},
        {std::nullopt, "a/b:c", docs, "a-b-c.xlsx"},
        {std::nullopt, "con", docs, "con-portfolio.xlsx"},
        {std::nullopt, "COM0", docs, "COM0.xlsx"},
        {std::nullopt, " . ", docs, "Portfolio.xlsx"},
    };
    // The same fixture portfolio is reused, so each case sets both fields and none carries over
    // from the one before.
    for (const Case& c : cases) {
        gui->portfolio().save_location = c.save_location;
        gui->portfolio().name = c.name;
        EXPECT_EQ(gui->export_dialog_options(), std::make_pair(c.folder, c.file))
            << c.save_location.value_or("(none)") << " " << c.name;
    }
}

// No save answer is scripted, so the dialog comes back cancelled; no box, no status change and no
// stdout line may follow.
TEST_F(Export, CancellingTheDialogWritesAndShowsNothing) {
    const QString status = gui->status_text();
    CoutCapture out;
    gui->export_to_excel();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->status_text(), status);
    EXPECT_EQ(out.text(), "");
}

TEST_F(Export, WritesTheWorkbookFromTheFileMenuAndChangesNothingElse) {
    const QString title = window->windowTitle();
    const auto undo_steps = state->session.history().undo_size();
    // The answer has no extension, so the written file checked below proves ".xlsx" is appended.
    dialogs->save_answers.push_back(QString::fromStdString((dir.path() / "road").string()));
    QAction* entry = export_entry();
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    const auto& request = dialogs->save_requests[0];
    EXPECT_EQ(request.title, gui->get_text("file_export"));
    // The dialog opens in the folder that export_dialog_options computes, so the two paths cannot
    // drift apart.
    EXPECT_EQ(request.folder_or_label.toStdString(), gui->export_dialog_options().first);
    EXPECT_EQ(request.initial, "Road works.xlsx");
    EXPECT_EQ(request.filter, gui->get_text("filetype_excel") + " (*.xlsx)");
    const fs::path written = dir.path() / "road.xlsx";  // the extension is added
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->status_text(), gui->format_text("status_portfolio_exported", {{"path", written.string()}}));
    EXPECT_EQ(window->windowTitle(), title);
    // Exporting is not saving: history, dirty flag and save location stay as they were.
    EXPECT_EQ(state->session.history().undo_size(), undo_steps);
    EXPECT_FALSE(state->session.dirty());
    EXPECT_FALSE(gui->portfolio().save_location.has_value());
}

TEST_F(Export, TheStatusSaysHowManyTextsWereCutToFitACell) {
    BaseItem& project = *gui->portfolio().projects[0];
    // 40000 characters is over the cell limit, so the description is cut.
    project.description = std::string(40000, 'd');
    // Exactly EXCEL_CELL_CHARACTERS fits; one more, on the work package below, is cut, so the
    // count is 2: the project description and the package's responsible.
    project.responsible = std::string(EXCEL_CELL_CHARACTERS, 'r');  // fits
    BaseItem& package = *project.child_list()->at(0);
    package.responsible = std::string(EXCEL_CELL_CHARACTERS + 1, 'r');
    const fs::path target = dir.path() / "long.xlsx";
    dialogs->save_answers.push_back(QString::fromStdString(target.string()));
    gui->export_to_excel();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(gui->status_text(),
              gui->format_text("status_portfolio_exported_cut", {{"path", target.string()}, {"count", "2"}}));
}

TEST_F(Export, AnInvalidPortfolioIsRefusedAndNothingIsWritten) {
    BaseItem& project = *gui->portfolio().projects[0];
    // An end before the start makes validation fail before anything is written.
    project.desired_start_date = "2024-05-10 08:00";
    project.desired_end_date = "2024-05-01 08:00";
    const fs::path target = dir.path() / "bad.xlsx";
    dialogs->save_answers.push_back(QString::fromStdString(target.string()));
    CoutCapture out;
    gui->export_to_excel();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "error");
    EXPECT_EQ(dialogs->messages[0].title, gui->get_text("title_error"));
    EXPECT_EQ(dialogs->messages[0].text, gui->get_text("error_portfolio_export_failed"));
    // rfind with position 0 is true only when the output starts with the prefix.
    EXPECT_EQ(out.text().rfind("Could not export portfolio: ", 0), 0u) << out.text();
    EXPECT_FALSE(fs::exists(target));
    // No temporary file or folder is left behind in the target folder either.
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST_F(Export, AFileSystemFailureIsReported) {
    // The "missing" folder is never created, so writing fails in the file system rather than in
    // validation.
    const fs::path target = dir.path() / "missing" / "plan.xlsx";
    dialogs->save_answers.push_back(QString::fromStdString(target.string()));
    const QString status = gui->status_text();
    CoutCapture out;
    gui->export_to_excel();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, gui->get_text("error_portfolio_export_failed"));
    EXPECT_EQ(out.text().rfind("Could not export portfolio: ", 0), 0u) << out.text();
    EXPECT_EQ(gui->status_text(), status);
}

}  // namespace
}  // namespace tallyloom::testing
