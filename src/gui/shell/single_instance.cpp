#include "gui/shell/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace tavrick::gui {

std::string instanceSocket(const std::string& dbPath) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(dbPath), QCryptographicHash::Sha256).toHex().left(16);
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath();
    return (dir + QStringLiteral("/tavrick-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(hash))).toStdString();
}

bool forwardToRunning(const std::string& dbPath) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(instanceSocket(dbPath)));
    if (!socket.waitForConnected(500)) return false;
    socket.write("show\n");
    socket.flush();
    if (!socket.waitForReadyRead(2000)) return false;
    return socket.readAll().startsWith("ok");
}

std::unique_ptr<QLocalServer> listenForReopen(const std::string& dbPath, std::function<void()> onReopen) {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(instanceSocket(dbPath));
    if (!server->listen(name)) {
        // A socket left by an instance that died: nobody answered on it before the store was opened.
        QLocalServer::removeServer(name);
        if (!server->listen(name)) return nullptr;
    }
    QLocalServer* s = server.get();
    QObject::connect(s, &QLocalServer::newConnection, s, [s, onReopen] {
        while (QLocalSocket* c = s->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::readyRead, c, [c, onReopen] {
                if (!c->canReadLine()) return;
                if (c->readLine().trimmed() == "show") {
                    c->write("ok\n");
                    c->flush();
                    onReopen();
                }
                c->disconnectFromServer();
            });
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
        }
    });
    return server;
}

}  // namespace tavrick::gui
