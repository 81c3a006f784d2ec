#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace corvanta {

namespace {

constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kConfirmation = "shown\n";
// Longer than either line: a peer that sends more is not one of ours.
constexpr qint64 kLineLimit = 16;

bool sameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

}  // namespace

ShowWindowChannel::ShowWindowChannel(const QString& name, std::function<void()> show, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), show_(std::move(show)) {
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) answer(socket);
    });
    // Deliberately unchecked beyond listening(): without the channel the application still runs.
    server_->listen(name);
}

ShowWindowChannel::~ShowWindowChannel() {
    server_->close();
}

bool ShowWindowChannel::listening() const {
    return server_->isListening();
}

void ShowWindowChannel::answer(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!sameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const auto read = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kLineLimit) socket->abort();
            return;
        }
        if (socket->readLine(kLineLimit + 1) != kRequest) {
            socket->abort();
            return;
        }
        if (show_) show_();
        socket->write(kConfirmation.data(), kConfirmation.size());
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
}

bool ShowWindowChannel::ask(const QString& name, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return static_cast<int>(std::max<qint64>(0, timeout.count() - clock.elapsed())); };
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(left()) || !sameUser(socket)) return false;
    socket.write(kRequest.data(), kRequest.size());
    if (!socket.waitForBytesWritten(left())) return false;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kLineLimit || left() == 0 || !socket.waitForReadyRead(left())) return false;
    }
    return socket.readLine(kLineLimit + 1) == kConfirmation;
}

}  // namespace corvanta
