#include "adapters/ShowRequests.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstring>

#include "adapters/PreviousInstance.h"

namespace encryptor {

namespace {

// Connections open at once: enough for the user's starts, and no more for a flood of them.
constexpr int kMostConnections = 4;

bool FromThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::geteuid();
}

}  // namespace

ShowRequests::ShowRequests(std::function<void()> onShow, QObject* parent)
    : QObject(parent), onShow_(std::move(onShow)), server_(new QLocalServer(this)) {
    const std::string& folder = PrivateInstanceFolder();
    if (folder.empty() || PrevInstance()) {
        return;
    }
    const QString path = QString::fromStdString(folder + "/" + kInstanceSocketName);
    // Only the lock's holder listens here: what lies at the name is a killed copy's socket.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMostConnections);
    if (server_->listen(path)) {
        QObject::connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
    }
}

bool ShowRequests::Listening() const {
    return server_->isListening();
}

void ShowRequests::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (server_->findChildren<QLocalSocket*>().size() > kMostConnections ||
            !FromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        Read(socket);
    }
}

void ShowRequests::Read(QLocalSocket* socket) {
    const qint64 length = static_cast<qint64>(std::strlen(kShowRequest));
    // Waits for the whole line, or for more than it, which is no request.
    if (socket->bytesAvailable() < length) {
        return;
    }
    const QByteArray got = socket->read(length + 1);
    if (got == QByteArray(kShowRequest)) {
        onShow_();
    }
    socket->abort();
    socket->deleteLater();
}

}  // namespace encryptor
