// One copy of the program runs for a user: the one that holds the lock. A later start hands
// its command line to it, which comes to the front and opens the file; starts at the same
// moment end with one copy; a start while the running copy is busy waits for it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "single_instance.hpp"
#include "state_store.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

// A name of this test's own, so that nothing else running meets it.
QString unique_name(const TempDir& dir) { return instance_server_name(dir.path()); }

// The later start runs on a thread of its own, as it would in a process of its own, while
// this thread keeps the running copy's events going.
bool hand_over_from_another_start(const QString& name, const std::optional<QString>& file,
                                  int timeout_ms = HAND_OVER_TIMEOUT_MS) {
    std::atomic<bool> done = false;
    bool taken = false;
    std::thread start([&] {
        taken = hand_over_to_running_copy(name, file, timeout_ms);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start.join();
    return taken;
}

class SecondStart : public GuiFixture {
protected:
    TempDir tmp;
};

TEST_F(SecondStart, HandsTheFileToTheRunningWindowWhichOpensItAfterItsQuestion) {
    InstanceServer server;
    ASSERT_TRUE(server.listen(unique_name(tmp)));
    server.on_command_line = [this](const std::optional<QString>& file) { gui->receive_command_line(file); };
    window->show();
    ASSERT_TRUE(rename_portfolio(gui->session(), "Unsaved").done());
    const std::string path = path_utf8(tmp.path() / "handed over.json");
    Portfolio("Handed Over").save_to_json(path);
    dialogs->save_choices = {"discard"};

    ASSERT_TRUE(hand_over_from_another_start(unique_name(tmp), path_text(path)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->portfolio().name == "Handed Over"; }, 10000));
    ASSERT_EQ(dialogs->save_choice_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_choice_requests[0].prompt_key, "switch_save_prompt");
    EXPECT_EQ(gui->portfolio().save_location, path);

    // Without a file the window only comes to the front.
    window->showMinimized();
    ASSERT_TRUE(hand_over_from_another_start(unique_name(tmp), std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized(); }, 10000));
    EXPECT_EQ(gui->portfolio().name, "Handed Over");
}

// The file handed over while the start choice is still shown is that choice.
TEST_F(SecondStart, AFileHandedOverDuringTheStartChoiceEndsIt) {
    InstanceServer server;
    ASSERT_TRUE(server.listen(unique_name(tmp)));
    server.on_command_line = [this](const std::optional<QString>& file) { gui->receive_command_line(file); };
    const std::string path = path_utf8(tmp.path() / "chosen.json");
    Portfolio("Chosen").save_to_json(path);
    window->show();
    QTimer::singleShot(0, [&] { hand_over_from_another_start(unique_name(tmp), path_text(path)); });
    EXPECT_TRUE(gui->show_startup_dialog());  // the real dialog, closed by the handed file
    EXPECT_EQ(gui->portfolio().name, "Chosen");
}

TEST(SingleInstance, AStartWithoutARunningCopyGoesOnByItself) {
    TempDir tmp;
    // Nothing listens.
    EXPECT_FALSE(hand_over_to_running_copy(unique_name(tmp), std::nullopt));

    // A copy that does not answer: the start waits no longer than its limit.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(unique_name(tmp)));
    EXPECT_FALSE(hand_over_to_running_copy(unique_name(tmp), std::nullopt, 300));
    InstanceServer second;
    EXPECT_FALSE(second.listen(unique_name(tmp)));  // the name is in use by a live copy
}

// A copy killed while it ran leaves its socket behind: no start hands over to it, and the
// next copy takes the name over.
TEST(SingleInstance, ANameLeftByAKilledCopyIsTakenOver) {
    TempDir tmp;
    const QString name = unique_name(tmp);
    QLocalServer probe;
    ASSERT_TRUE(probe.listen(name));
    const std::string socket_path = probe.fullServerName().toStdString();
    probe.close();
    // What the killed copy left: a bound socket nobody listens on, its file still there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socket_path));

    EXPECT_FALSE(hand_over_to_running_copy(name, std::nullopt));
    InstanceServer server;
    ASSERT_TRUE(server.listen(name));
    std::optional<QString> received;
    bool called = false;
    server.on_command_line = [&](const std::optional<QString>& file) {
        called = true;
        received = file;
    };
    ASSERT_TRUE(hand_over_from_another_start(name, QString("/some/where.json")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 10000));
    EXPECT_EQ(received, QString("/some/where.json"));
}

// ---- the lock decides --------------------------------------------------------------------------

// Runs `decide` on a thread of its own, as another process would, while this thread keeps
// the running copy's events going.
StartDecision decide_from_another_start(const std::function<StartDecision()>& decide) {
    std::atomic<bool> done = false;
    StartDecision decision;
    std::thread start([&] {
        decision = decide();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start.join();
    return decision;
}

// Another copy's lock: a lock file of its own, not the one this process shares.
std::unique_ptr<QLockFile> lock_held_elsewhere(const fs::path& folder) {
    auto held = std::make_unique<QLockFile>(QString::fromStdString(path_utf8(folder / "recovery.lock")));
    held->setStaleLockTime(0);
    return held->tryLock(0) ? std::move(held) : nullptr;
}

TEST(SingleInstance, TheStartThatTakesTheLockRunsAndEveryOtherHandsOverToIt) {
    TempDir tmp;
    const QString name = unique_name(tmp);
    {
        // Nobody holds it: this start runs, holding it; this process shares it from then on.
        const StartDecision first = decide_start(tmp.path(), name, std::nullopt, 300);
        EXPECT_EQ(first.kind, StartDecision::Kind::run);
        ASSERT_EQ(first.lock.state, InstanceLock::State::held);
        EXPECT_TRUE(first.lock.file->isLocked());
        const InstanceLock again = take_instance_lock(tmp.path());
        EXPECT_EQ(again.state, InstanceLock::State::held);
        EXPECT_EQ(again.file, first.lock.file);
    }
    // Let go with its last holder.
    auto held = lock_held_elsewhere(tmp.path());
    ASSERT_NE(held, nullptr);

    // Another copy holds it and listens: the file is handed to it.
    InstanceServer server;
    ASSERT_TRUE(server.listen(name));
    std::optional<QString> received;
    server.on_command_line = [&](const std::optional<QString>& file) { received = file; };
    const StartDecision handed = decide_from_another_start(
        [&] { return decide_start(tmp.path(), name, QString("/some/plan.json"), 10000); });
    EXPECT_EQ(handed.kind, StartDecision::Kind::handed_over);
    EXPECT_EQ(handed.lock.file, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 10000));
    EXPECT_EQ(received, QString("/some/plan.json"));
}

// The copy holding the lock does not answer (hung, or busy beyond the wait): the start ends
// without a window of its own, and never listens in its place.
TEST(SingleInstance, AStartThatIsNotAnsweredEndsWithoutListening) {
    TempDir tmp;
    const QString name = unique_name(tmp);
    auto held = lock_held_elsewhere(tmp.path());
    ASSERT_NE(held, nullptr);
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "a silent listener" : "nobody listening");
        QLocalServer silent;
        if (listening) {
            ASSERT_TRUE(silent.listen(name));
        }
        const StartDecision decision = decide_start(tmp.path(), name, QString("/some/plan.json"), 400);
        EXPECT_EQ(decision.kind, StartDecision::Kind::not_answered);
        EXPECT_EQ(decision.lock.file, nullptr);
        if (listening) {
            EXPECT_TRUE(silent.isListening());
        }
    }
}

// A copy that is ending lets go of its lock while a start waits: that start runs.
TEST(SingleInstance, AStartWaitingWhileTheRunningCopyEndsTakesTheLock) {
    TempDir tmp;
    auto held = lock_held_elsewhere(tmp.path());
    ASSERT_NE(held, nullptr);
    QTimer::singleShot(300, [&] { held.reset(); });
    const StartDecision decision = decide_from_another_start(
        [&] { return decide_start(tmp.path(), unique_name(tmp), std::nullopt, 20000); });
    EXPECT_EQ(decision.kind, StartDecision::Kind::run);
    EXPECT_EQ(decision.lock.state, InstanceLock::State::held);
}

// ---- the real program --------------------------------------------------------------------------

// Copies of the real program on the offscreen platform, all with one home of their own.
class Copies : public ::testing::Test {
protected:
    ~Copies() override {
        for (auto& copy : copies) {
            if (copy->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(copy->processId()), SIGCONT);
                copy->kill();
                copy->waitForFinished(30000);
            }
        }
    }
    // A fresh home for the next round.
    void new_home() { home = std::make_unique<TempDir>(); }
    fs::path config() const { return home->path() / "config" / "Tallyloom"; }
    std::string plan(const std::string& name) {
        const std::string path = path_utf8(home->path() / (name + ".json"));
        if (!fs::exists(path)) Portfolio(name).save_to_json(path);
        return path;
    }
    QProcess* start(const std::string& file) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString root = QString::fromStdString(home->path().string());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", root);
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        const fs::path runtime = home->path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        environment.insert("LANG", "en_US.UTF-8");
        environment.remove("LC_ALL");
        auto& copy = copies.emplace_back(std::make_unique<QProcess>());
        copy->setProcessEnvironment(environment);
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(QStringLiteral(TALLYLOOM_EXECUTABLE), {QString::fromStdString(file)});
        return copy.get();
    }
    // The files the running copy has opened, as its recent list in the state file says.
    std::vector<std::string> opened() const {
        std::vector<std::string> paths;
        const UserState stored = StateStore(config()).load();
        for (const RecentFile& entry : stored.recent_files.entries()) paths.push_back(entry.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    bool opened_all(std::vector<std::string> files) const {
        std::sort(files.begin(), files.end());
        return opened() == files;
    }
    std::vector<QProcess*> running() const {
        std::vector<QProcess*> alive;
        for (const auto& copy : copies) {
            if (copy->state() != QProcess::NotRunning) alive.push_back(copy.get());
        }
        return alive;
    }
    // The process that holds the lock, as its lock file says.
    qint64 lock_holder() const {
        QLockFile lock(QString::fromStdString((config() / "recovery.lock").string()));
        qint64 pid = 0;
        QString host, application;
        return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
    }
    // Whether the process has a socket open: a start that waits for the running copy's
    // answer holds its connection.
    static bool holds_a_socket(qint64 pid) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code link_error;
            if (fs::read_symlink(entry.path(), link_error).string().rfind("socket:", 0) == 0) return true;
        }
        return false;
    }
    // Waits until the process has ended; its exit status, or -1.
    static int ended(QProcess* copy) {
        if (!QTest::qWaitFor([&] { return copy->state() == QProcess::NotRunning; }, 60000)) return -1;
        return copy->exitStatus() == QProcess::NormalExit ? copy->exitCode() : -1;
    }

    std::unique_ptr<TempDir> home;
    std::vector<std::unique_ptr<QProcess>> copies;
};

// `tallyloom a.json & tallyloom b.json &`: one copy stays, the one holding the lock, and it
// has both files; a third start goes to it as well.
TEST_F(Copies, TwoStartedAtTheSameMomentLeaveOneCopyWithBothFiles) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        new_home();
        const std::string a = plan("a"), b = plan("b"), c = plan("c");
        QProcess* first = start(a);
        QProcess* second = start(b);
        ASSERT_TRUE(QTest::qWaitFor([&] { return running().size() < 2; }, 60000)) << "both copies stay";
        ASSERT_EQ(running().size(), 1u);
        QProcess* loser = running().front() == first ? second : first;
        QProcess* winner = running().front();
        EXPECT_EQ(ended(loser), 0);
        EXPECT_EQ(lock_holder(), winner->processId());
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened_all({a, b}); }, 60000)) << opened().size() << " files";
        // The handed file opens after the running copy's own one, not before and replaced by it.
        EXPECT_EQ(StateStore(config()).load().recent_files.entries().front().path, loser == first ? a : b);

        QProcess* third = start(c);
        EXPECT_EQ(ended(third), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened_all({a, b, c}); }, 60000));
        EXPECT_EQ(running(), std::vector<QProcess*>{winner});
        winner->kill();
        winner->waitForFinished(30000);
    }
}

// A start while the running copy is busy (here: stopped for a while) waits for it, and the
// file opens in the running copy once it goes on; no second copy stays.
TEST_F(Copies, AStartWhileTheRunningCopyIsBusyWaitsAndHandsOver) {
    new_home();
    const std::string big = plan("big"), office = plan("office");
    QProcess* running_copy = start(big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened_all({big}); }, 60000));
    ASSERT_EQ(::kill(static_cast<pid_t>(running_copy->processId()), SIGSTOP), 0);
    QProcess* later = start(office);
    // It waits, connected to the stopped copy, without a copy of its own and without
    // opening anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds_a_socket(later->processId()); }, 60000));
    EXPECT_EQ(later->state(), QProcess::Running);
    EXPECT_EQ(lock_holder(), running_copy->processId());
    EXPECT_TRUE(opened_all({big}));
    ASSERT_EQ(::kill(static_cast<pid_t>(running_copy->processId()), SIGCONT), 0);
    EXPECT_EQ(ended(later), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened_all({big, office}); }, 60000));
    EXPECT_EQ(running(), std::vector<QProcess*>{running_copy});
}

TEST(SingleInstance, TheNameBelongsToTheUsersConfigurationFolder) {
    EXPECT_EQ(instance_server_name("/home/a/.config/Tallyloom"), instance_server_name("/home/a/.config/Tallyloom"));
    EXPECT_NE(instance_server_name("/home/a/.config/Tallyloom"), instance_server_name("/home/b/.config/Tallyloom"));
}

}  // namespace
