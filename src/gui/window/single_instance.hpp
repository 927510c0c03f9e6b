#pragma once
// One running copy per user: a later start hands its command line to the copy that runs
// and ends. The lock in the user's configuration folder decides which copy that is: the
// one holding it keeps the recovery file and listens on a local socket whose name is the
// user's own; every other start only connects.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace tallyloom {

// How long one attempt waits for the running copy to take a command line.
inline constexpr int HAND_OVER_TIMEOUT_MS = 2000;
// How long a start waits, at most, for the copy that holds the lock to take its command
// line: one busy opening a large file answers once it is done; one that has not answered
// by then is taken as hung.
inline constexpr int HAND_OVER_WAIT_MS = 30000;

// The lock file "recovery.lock" in `folder`: the copy that holds it is the running one.
struct InstanceLock {
    enum class State {
        held,            // this process holds it
        held_elsewhere,  // another running copy does
        unavailable,     // it cannot be taken here (no folder, no permission)
    };
    State state = State::unavailable;
    // While held: shared by whoever in this process took it; let go with the last holder.
    std::shared_ptr<QLockFile> file;
};

// Takes the lock, or shares it when this process holds it already. A lock whose copy is
// gone (killed, crashed) is taken over, however long ago it was taken.
InstanceLock take_instance_lock(const std::filesystem::path& folder);

// What a start is to do.
struct StartDecision {
    enum class Kind {
        run,           // this is the one copy: it holds the lock (or none can be had)
        handed_over,   // the running copy took the command line: this start ends
        not_answered,  // a copy holds the lock but did not take it within the wait
    };
    Kind kind = Kind::run;
    InstanceLock lock;  // for `run`: held for as long as the copy runs
};

// Decides by the lock in `folder`: who takes it runs; a start that finds it held hands
// `file` to the copy holding it, trying again until `wait_ms` has passed (that copy may
// not listen yet, or be ending and let go of the lock, which is then taken). Without a
// usable lock a copy that answers on `server_name` is given the command line, else this
// one runs.
StartDecision decide_start(const std::filesystem::path& folder, const QString& server_name,
                           const std::optional<QString>& file, int wait_ms = HAND_OVER_WAIT_MS);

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

    // Listens under `name`; only the copy holding the lock does. A name left behind by a
    // copy that ended without closing it is taken over; false when another copy is
    // listening there, or the name cannot be used.
    bool listen(const QString& name);
    bool listening() const { return server_.isListening(); }
    void close() { server_.close(); }

    // Runs on the interface thread after the start that sent it has been answered.
    std::function<void(const std::optional<QString>& file)> on_command_line;

private:
    void take_connection();

    QLocalServer server_;
};

}  // namespace tallyloom
