#include "single_instance.hpp"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "hash64.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "startup_dialog.hpp"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tallyloom {
namespace {

// A message is a 4-byte big-endian length and that many bytes: the tag, then "open" and
// the file's path bytes, or "raise". The answer is "ok".
const QByteArray kTag = "Tallyloom 1\n";
constexpr quint32 kLargestMessage = 64 * 1024;
const QByteArray kAnswer = "ok";

QByteArray message_for(const std::optional<QString>& file) {
    QByteArray body = kTag;
    if (file) body += "open\n" + QByteArray::fromStdString(path_bytes(*file));
    else body += "raise\n";
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

// The command line in a whole message; nullopt in `valid` for a message that is not one.
struct Received {
    bool valid = false;
    std::optional<QString> file;
};

Received read_message(const QByteArray& body) {
    Received received;
    if (!body.startsWith(kTag)) return received;
    const QByteArray rest = body.mid(kTag.size());
    if (rest == "raise\n") {
        received.valid = true;
    } else if (rest.startsWith("open\n") && rest.size() > 5) {
        received.valid = true;
        received.file = path_text(rest.mid(5).toStdString());
    }
    return received;
}

}  // namespace

QString instance_server_name(const std::filesystem::path& config_directory) {
    QString name = QStringLiteral("Tallyloom-");
#ifdef Q_OS_UNIX
    name += QString::number(::getuid()) + '-';
#endif
    return name + QString::number(hash64(path_utf8(config_directory)), 16);
}

namespace {

enum class Attempt { taken, no_listener, no_answer };

// One try: connects and, once connected, waits for the answer until `deadline`.
Attempt attempt_hand_over(const QString& server_name, const std::optional<QString>& file,
                          const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(server_name);
    const int connect_ms = static_cast<int>(std::min<qint64>(deadline.remainingTime(), HAND_OVER_TIMEOUT_MS));
    if (!socket.waitForConnected(connect_ms)) return Attempt::no_listener;
    socket.write(message_for(file));
    socket.flush();
    while (socket.bytesAvailable() < kAnswer.size()) {
        // A copy that is busy answers late; one that ends closes the connection.
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) return Attempt::no_answer;
        socket.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
    return socket.read(kAnswer.size()) == kAnswer ? Attempt::taken : Attempt::no_answer;
}

// The locks this process holds, by file: taken once, shared by every later taker.
std::map<QString, std::weak_ptr<QLockFile>>& held_locks() {
    static std::map<QString, std::weak_ptr<QLockFile>> locks;
    return locks;
}

}  // namespace

bool hand_over_to_running_copy(const QString& server_name, const std::optional<QString>& file, int timeout_ms) {
    return attempt_hand_over(server_name, file, QDeadlineTimer(timeout_ms)) == Attempt::taken;
}

InstanceLock take_instance_lock(const std::filesystem::path& folder) {
    const QString path = QString::fromStdString(path_utf8(folder / "recovery.lock"));
    InstanceLock lock;
    if (std::shared_ptr<QLockFile> shared = held_locks()[path].lock()) {
        lock.state = InstanceLock::State::held;
        lock.file = std::move(shared);
        return lock;
    }
    // The lock file needs its folder; when that cannot be made, neither can the recovery
    // file, and its writes report that themselves.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto file = std::make_shared<QLockFile>(path);
    // Only a lock whose program is gone is stale, however long a copy has been running.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        held_locks()[path] = file;
        lock.state = InstanceLock::State::held;
        lock.file = std::move(file);
    } else if (file->error() == QLockFile::LockFailedError) {
        // A lock taken on another machine (a home folder shared over the network) can never
        // be found stale from here: waiting for it would keep the program from starting.
        qint64 pid = 0;
        QString host, application;
        const bool foreign = file->getLockInfo(&pid, &host, &application) && !host.isEmpty() &&
                             host != QSysInfo::machineHostName();
        lock.state = foreign ? InstanceLock::State::unavailable : InstanceLock::State::held_elsewhere;
    }
    return lock;
}

StartDecision decide_start(const std::filesystem::path& folder, const QString& server_name,
                           const std::optional<QString>& file, int wait_ms) {
    const QDeadlineTimer deadline(wait_ms);
    StartDecision decision;
    for (;;) {
        decision.lock = take_instance_lock(folder);
        switch (decision.lock.state) {
            case InstanceLock::State::held:
                decision.kind = StartDecision::Kind::run;
                return decision;
            case InstanceLock::State::unavailable:
                // Nothing decides between simultaneous starts; a copy that answers still does.
                decision.kind = hand_over_to_running_copy(server_name, file) ? StartDecision::Kind::handed_over
                                                                              : StartDecision::Kind::run;
                return decision;
            case InstanceLock::State::held_elsewhere:
                break;
        }
        // The copy holding the lock may be starting (not listening yet) or ending (letting go
        // of the lock): it is asked again, and the lock looked at again, until the wait ends.
        if (attempt_hand_over(server_name, file, deadline) == Attempt::taken) {
            decision.kind = StartDecision::Kind::handed_over;
            return decision;
        }
        if (deadline.hasExpired()) {
            decision.kind = StartDecision::Kind::not_answered;
            return decision;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] { take_connection(); });
}

bool InstanceServer::listen(const QString& name) {
    // A copy that runs takes a connection; a name that takes none was left behind by a
    // copy that ended without closing it.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(HAND_OVER_TIMEOUT_MS)) return false;
    if (server_.listen(name)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

void InstanceServer::take_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() < 4) return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            if (length > kLargestMessage) {
                socket->abort();
                return;
            }
            if (static_cast<quint32>(buffer->size()) < 4 + length) return;
            const Received received = read_message(buffer->mid(4, static_cast<qsizetype>(length)));
            buffer->clear();
            if (!received.valid) {
                socket->abort();
                return;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            // The start that sent it ends now; the window may ask questions meanwhile.
            QTimer::singleShot(0, this, [this, file = received.file] {
                if (on_command_line) on_command_line(file);
            });
        });
    }
}

// ---- the window's side -------------------------------------------------------------------------

void KanbanGUI::receive_command_line(const std::optional<QString>& file) {
    root_->setWindowState(root_->windowState() & ~Qt::WindowMinimized);
    root_->show();
    root_->raise();
    root_->activateWindow();
    QWidget* modal = QApplication::activeModalWidget();
    // A question open over the start choice (the file chooser of Open, say) is answered first.
    const bool startup_busy = startup_finish_ && modal != nullptr && modal != startup_window_;
    if (startup_finish_ && !startup_busy) {
        if (startup_window_) {
            startup_window_->raise();
            startup_window_->activateWindow();
        }
        // The file is the start choice: the dialog closes once it is open.
        if (file && open_portfolio_path(*file) && startup_finish_) {
            const std::function<void()> finish = startup_finish_;  // closing lets go of it
            finish();
        }
        return;
    }
    if (modal != nullptr) {
        // A question is open: it is answered first, then the file is opened.
        modal->raise();
        modal->activateWindow();
        if (file) QTimer::singleShot(250, this, [this, file] { receive_command_line(file); });
        return;
    }
    if (file) open_portfolio_path(*file);
}

}  // namespace tallyloom
