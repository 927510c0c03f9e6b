#pragma once
// One running copy per user: a later start hands its command line to the copy that runs
// and ends. They meet on a local socket whose name is the user's own.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

namespace tallyloom {

// How long a start waits for the running copy to take its command line.
inline constexpr int HAND_OVER_TIMEOUT_MS = 2000;

// The socket's name for the user whose configuration folder this is: copies started with
// another folder (another user, a test) do not meet.
QString instance_server_name(const std::filesystem::path& config_directory);

// Gives the running copy the file to open (none: it only comes to the front). True when
// it took it within `timeout_ms`; false when no copy listens or none answered in time.
bool hand_over_to_running_copy(const QString& server_name, const std::optional<QString>& file,
                               int timeout_ms = HAND_OVER_TIMEOUT_MS);

// The running copy's end: takes the command lines of later starts.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    explicit InstanceServer(QObject* parent = nullptr);

    // Listens under `name`. A name left behind by a copy that ended without closing it is
    // taken over; false when another copy is listening there, or the name cannot be used.
    bool listen(const QString& name);
    bool listening() const { return server_.isListening(); }

    // Runs on the interface thread after the start that sent it has been answered.
    std::function<void(const std::optional<QString>& file)> on_command_line;

private:
    void take_connection();

    QLocalServer server_;
};

}  // namespace tallyloom
