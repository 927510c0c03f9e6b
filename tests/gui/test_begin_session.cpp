// Beginning a session: a file from the command line opens as Open does and skips the
// start choice; a file that cannot be opened, unsaved work in the stored session, or a
// stored session that cannot be continued, leads to the startup dialog.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <unistd.h>

#include "../core/file_test_support.hpp"
#include "begin_session.hpp"
#include "gui_fixture.hpp"
#include "path_text.hpp"
#include "models.hpp"
#include "recovery.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

const char* const kPortfolioFile = R"({"format_version": 1, "name": "From The Shell", "projects": []})";

class BeginSession : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Runs begin_session; whenever the startup dialog comes up it is noted and cancelled.
    bool begin(const std::optional<QString>& file) {
        startup_dialog_shown = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal->objectName() != "startup_dialog") return;
            startup_dialog_shown = true;
            modal->close();
        });
        watcher.start(10);
        return begin_session(*gui, file);
    }

    QString write_portfolio(const std::string& name, const std::string& bytes) {
        const fs::path path = files.path() / name;
        write_file(path, bytes);
        return QString::fromStdString(path.string());
    }

    TempDir files{"tallyloom-begin"};
    bool startup_dialog_shown = false;
};

TEST_F(BeginSession, AFileOpensAndTheStartChoiceIsSkipped) {
    const QString path = write_portfolio("plan.json", kPortfolioFile);
    EXPECT_TRUE(begin(path));
    EXPECT_FALSE(startup_dialog_shown);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->portfolio().name, "From The Shell");
    EXPECT_EQ(gui->portfolio().save_location, path.toStdString());
    EXPECT_FALSE(state->session.dirty());
    EXPECT_EQ(window->windowTitle(), "Tallyloom - From The Shell");
}

TEST_F(BeginSession, AFileThatCannotBeOpenedShowsTheErrorThenTheStartChoice) {
    const QString missing = QString::fromStdString((files.path() / "missing.json").string());
    const QString broken = write_portfolio("broken.json", "{ not json");
    const QString folder = QString::fromStdString(files.path().string());
    for (const QString& path : {missing, broken, folder}) {
        SCOPED_TRACE(path.toStdString());
        dialogs->messages.clear();
        EXPECT_FALSE(begin(path));  // cancelled at the start choice
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].kind, "error");
        EXPECT_EQ(dialogs->messages[0].text, gui->get_text("error_portfolio_open_failed"));
        EXPECT_TRUE(startup_dialog_shown);
        EXPECT_EQ(gui->portfolio().name, "My Portfolio");
    }
}

// A name is bytes: one that is not UTF-8 ("Pl\xe4n.json" from an old Latin-1 folder)
// opens from the command line and is saved back under the same bytes.
TEST_F(BeginSession, AFileWhoseNameIsNotUtf8OpensAndSavesInPlace) {
    const std::string name = "Pl\xe4n.json";
    const fs::path file = files.path() / name;
    write_file(file, kPortfolioFile);
    const std::string relative_to = fs::current_path().string();
    fs::current_path(files.path());
    const QString path = command_line_file_path(name);
    fs::current_path(relative_to);
    EXPECT_TRUE(begin(path));
    EXPECT_FALSE(startup_dialog_shown);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(gui->portfolio().name, "From The Shell");
    EXPECT_EQ(gui->portfolio().save_location, file.string());

    gui->portfolio().name = "Saved Back";
    ASSERT_TRUE(gui->save_portfolio());
    EXPECT_TRUE(dialogs->save_requests.empty());
    EXPECT_EQ(folder_names(files.path()), std::vector<std::string>{name});
    EXPECT_EQ(Portfolio::load_from_json(file.string())->name, "Saved Back");
}

TEST_F(BeginSession, WithoutAFileTheStartChoiceAsks) {
    EXPECT_FALSE(begin(std::nullopt));
    EXPECT_TRUE(startup_dialog_shown);
    EXPECT_TRUE(dialogs->messages.empty());
}

// Opening writes the recovery file at once, so unsaved work kept there is offered first.
TEST_F(BeginSession, UnsavedWorkInTheStoredSessionIsOfferedBeforeTheFileReplacesIt) {
    const QString path = write_portfolio("plan.json", kPortfolioFile);
    Portfolio kept("Kept");
    for (const bool dirty : {true, false}) {
        SCOPED_TRACE(dirty);
        gui->recovery_store().save(kept, dirty);
        const std::string before = read_file(gui->recovery_store().path);
        const bool started = begin(path);
        EXPECT_EQ(startup_dialog_shown, dirty);
        EXPECT_EQ(started, !dirty);
        if (dirty) {
            EXPECT_EQ(read_file(gui->recovery_store().path), before);
            EXPECT_EQ(gui->portfolio().name, "My Portfolio");
        } else {
            EXPECT_EQ(gui->portfolio().name, "From The Shell");
        }
    }
}

// A stored session that cannot be continued is not replaced by the file's clean session: it
// is kept beside itself, and the startup dialog says why and where instead of the file opening.
TEST_F(BeginSession, AStoredSessionThatCannotBeContinuedIsKeptAndShownInstead) {
    const std::string valid_clean = R"({"schema_version": 1, "saved_at": "2024-05-02T08:00:00+00:00",
 "original_path": null, "dirty": false, "portfolio": {"format_version": 1, "name": "Kept", "projects": []}})";
    struct Case {
        const char* what;
        std::string bytes;
        fs::perms mode;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"truncated", valid_clean.substr(0, valid_clean.size() / 2), fs::perms::owner_read | fs::perms::owner_write,
         "parse error"},
        {"dirty given as 1", std::string(valid_clean).replace(valid_clean.find("false"), 5, "1"),
         fs::perms::owner_read | fs::perms::owner_write, "unsaved-changes flag"},
        {"a portfolio that fails the checks", std::string(valid_clean).replace(valid_clean.find("[]"), 2, "[7]"),
         fs::perms::owner_read | fs::perms::owner_write, "Project must be an object"},
    };
    if (::geteuid() != 0) cases.push_back({"unreadable", valid_clean, fs::perms::none, "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const fs::path stored = gui->recovery_store().path;
        write_file(stored, c.bytes);
        fs::permissions(stored, c.mode);
        const QString path = write_portfolio("plan.json", kPortfolioFile);
        dialogs->startup_presses = {"cancel"};
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(begin_session(*gui, path));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Not opening " + path.toStdString() + ": the last session cannot be continued: ", 0), 0u)
            << out;

        ASSERT_EQ(dialogs->startup_requests.size(), 1u);
        EXPECT_FALSE(dialogs->startup_requests[0].can_continue);
        const QString note = dialogs->startup_requests[0].note;
        EXPECT_TRUE(note.contains(QString::fromStdString(c.reason))) << note.toStdString();
        const fs::path kept = stored.parent_path() / "recovery-2024-05-02T10-00-00.json";
        EXPECT_TRUE(note.contains(QString::fromStdString(kept.string()))) << note.toStdString();
        EXPECT_EQ(gui->portfolio().name, "My Portfolio");

        // Left as it was, mode and all, and kept under the dated name.
        EXPECT_EQ(fs::status(stored).permissions() & fs::perms::all, c.mode);
        fs::permissions(stored, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(stored), c.bytes);
        EXPECT_EQ(read_file(kept), c.bytes);
    }
}

TEST(CommandLineFilePath, AbsoluteAndDecodedAsTheFileSystemDoes) {
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(command_line_file_path("plan.json"), cwd + "/plan.json");
    EXPECT_EQ(command_line_file_path("./plans/./plan.json"), cwd + "/plans/plan.json");
    // ".." stays: after a link it need not lead back to the link's folder.
    EXPECT_EQ(command_line_file_path("/data/link/../plan.json"), "/data/link/../plan.json");
    EXPECT_EQ(command_line_file_path("/data/plan.json"), "/data/plan.json");
    EXPECT_EQ(command_line_file_path("-"), cwd + "/-");
    // UTF-8 bytes from the shell are the name's letters.
    EXPECT_EQ(command_line_file_path("/data/Büro – 计划.json"), QString::fromUtf8("/data/Büro – 计划.json"));
    // Bytes that are not UTF-8 are kept, not replaced.
    EXPECT_EQ(path_bytes(command_line_file_path("/data/Pl\xe4n.json")), "/data/Pl\xe4n.json");
}

}  // namespace
