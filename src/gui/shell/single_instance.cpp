#include "gui/shell/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>

namespace tavrick::gui {

namespace {

// Connecting was refused (or the socket is gone): nobody listens there any more.
bool refused(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return false;
    }
    return probe.error() == QLocalSocket::ConnectionRefusedError ||
           probe.error() == QLocalSocket::ServerNotFoundError;
}

}  // namespace

std::string instanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const std::string dir =
        runtime.isEmpty() ? (QDir::tempPath() + QStringLiteral("/tavrick-%1").arg(geteuid())).toStdString()
                          : (runtime + QStringLiteral("/tavrick")).toStdString();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Another user may have made it first (a shared /tmp): use it only when it is a real folder of ours.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

std::string instanceSocket(const std::string& dbPath) {
    const std::string dir = instanceFolder();
    if (dir.empty()) return {};
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(dbPath), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return dir + "/" + hash.toStdString() + ".sock";
}

bool forwardToRunning(const std::string& dbPath, int answerWaitMs, Ask ask) {
    const std::string path = instanceSocket(dbPath);
    if (path.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(1000)) {
        // Refused or absent: nobody runs. A time-out means an instance whose backlog is full.
        return socket.error() == QLocalSocket::SocketTimeoutError;
    }
    if (!peerIsUs(static_cast<int>(socket.socketDescriptor()))) return false;
    socket.write(ask == Ask::Capture ? "capture\n" : "show\n");
    if (!socket.waitForBytesWritten(1000)) return false;
    if (socket.waitForReadyRead(answerWaitMs)) return socket.readAll().startsWith("ok");
    // Still connected without an answer: the instance is busy (a long backup, say) and takes the
    // request when it is free. Starting beside it would put two windows on one database.
    return socket.state() == QLocalSocket::ConnectedState;
}

std::unique_ptr<QLocalServer> listenForReopen(const std::string& dbPath, std::function<void()> onReopen,
                                              std::function<void()> onCapture) {
    if (!onCapture) onCapture = onReopen;
    const std::string path = instanceSocket(dbPath);
    if (path.empty()) return nullptr;
    // No access options: with them Qt binds elsewhere and renames the socket over whatever holds the
    // name, live instance or not. The private folder keeps other users out.
    auto server = std::make_unique<QLocalServer>();
    const QString name = QString::fromStdString(path);
    if (!server->listen(name)) {
        // Only a socket left by an instance that died is replaced; a live one keeps its socket.
        if (server->serverError() != QAbstractSocket::AddressInUseError || !refused(name)) return nullptr;
        QLocalServer::removeServer(name);
        if (!server->listen(name)) return nullptr;
    }
    QLocalServer* s = server.get();
    QObject::connect(s, &QLocalServer::newConnection, s, [s, onReopen, onCapture] {
        while (QLocalSocket* c = s->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            if (!peerIsUs(static_cast<int>(c->socketDescriptor()))) {
                c->abort();
                c->deleteLater();
                continue;
            }
            QObject::connect(c, &QLocalSocket::readyRead, c, [c, onReopen, onCapture] {
                if (!c->canReadLine()) return;
                const QByteArray request = c->readLine().trimmed();
                if (request == "show" || request == "capture") {
                    c->write("ok\n");
                    c->flush();
                    request == "show" ? onReopen() : onCapture();
                }
                c->disconnectFromServer();
            });
        }
    });
    return server;
}

}  // namespace tavrick::gui
