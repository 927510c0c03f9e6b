// A second start while the program runs: it hands its command line to the running copy,
// which comes to the front and opens the file; without an answer it starts on its own.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "../core/file_test_support.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "single_instance.hpp"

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

TEST(SingleInstance, TheNameBelongsToTheUsersConfigurationFolder) {
    EXPECT_EQ(instance_server_name("/home/a/.config/Tallyloom"), instance_server_name("/home/a/.config/Tallyloom"));
    EXPECT_NE(instance_server_name("/home/a/.config/Tallyloom"), instance_server_name("/home/b/.config/Tallyloom"));
}

}  // namespace
