#include "single_instance.hpp"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <memory>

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

bool hand_over_to_running_copy(const QString& server_name, const std::optional<QString>& file, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
    socket.write(message_for(file));
    socket.flush();
    while (socket.bytesAvailable() < kAnswer.size()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return socket.read(kAnswer.size()) == kAnswer;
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
    if (startup_finish_) {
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
