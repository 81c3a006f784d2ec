#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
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

/// The request and its confirmation over a socket that is connecting.
ShowWindowReply exchange(QLocalSocket& socket, const std::function<int()>& left) {
    if (!socket.waitForConnected(left())) return ShowWindowReply::nobody;
    // A name another user took first: the request would only tell them someone asked.
    if (!sameUser(socket)) return ShowWindowReply::otherUser;
    socket.write(kRequest.data(), kRequest.size());
    if (!socket.waitForBytesWritten(left())) return ShowWindowReply::noConfirmation;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kLineLimit || left() == 0 || !socket.waitForReadyRead(left())) {
            return ShowWindowReply::noConfirmation;
        }
    }
    return socket.readLine(kLineLimit + 1) == kConfirmation ? ShowWindowReply::shown : ShowWindowReply::noConfirmation;
}

/// One request at one part of an address, within what is left of the whole ask's time.
ShowWindowReply askAt(const QString& name, QLocalSocket::SocketOptions options, const std::function<int()>& left) {
    QLocalSocket socket;
    socket.setSocketOptions(options);
    socket.connectToServer(name);
    const ShowWindowReply reply = exchange(socket, left);
    // Closed at once, with nothing left to flush: the asking thread may have no event loop.
    socket.abort();
    return reply;
}

/// Removes what an earlier holder, killed before it could, left at the private socket's path:
/// a socket, and nothing else. False when something else is in the way.
bool clearPrivatePath(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) return errno == ENOENT;
    return S_ISSOCK(status.st_mode) && ::unlink(native.constData()) == 0;
}

}  // namespace

ShowWindowChannel::ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, std::function<void()> show,
                                     QObject* parent)
    : QObject(parent), show_(std::move(show)) {
    // Deliberately unchecked beyond the listening queries: without the channel the
    // application still runs.
    for (const ShowWindowAddress& address : addresses) {
        QLocalServer* privately = nullptr;
        if (!address.privateSocket.isEmpty() && clearPrivatePath(address.privateSocket)) {
            privately = new QLocalServer(this);
            serve(privately);
            privately->listen(address.privateSocket);
        }
        private_.push_back(privately);
        auto* abstractly = new QLocalServer(this);
        abstractly->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        serve(abstractly);
        abstractly->listen(address.abstractName);
        abstract_.push_back(abstractly);
    }
}

ShowWindowChannel::~ShowWindowChannel() {
    // Closing removes the private sockets' files.
    for (QLocalServer* server : private_) {
        if (server != nullptr) server->close();
    }
    for (QLocalServer* server : abstract_) server->close();
}

bool ShowWindowChannel::listeningPrivately() const {
    return std::all_of(private_.begin(), private_.end(),
                       [](const QLocalServer* server) { return server != nullptr && server->isListening(); });
}

bool ShowWindowChannel::listeningAbstractly() const {
    return std::all_of(abstract_.begin(), abstract_.end(),
                       [](const QLocalServer* server) { return server->isListening(); });
}

void ShowWindowChannel::serve(QLocalServer* server) {
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) answer(socket);
    });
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

ShowWindowReply ShowWindowChannel::ask(const ShowWindowAddress& address, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    const std::function<int()> left = [&] {
        return static_cast<int>(std::max<qint64>(0, timeout.count() - clock.elapsed()));
    };
    ShowWindowReply heard = ShowWindowReply::nobody;
    // The private socket first: nobody else can have taken it.
    if (!address.privateSocket.isEmpty()) {
        heard = askAt(address.privateSocket, QLocalSocket::NoOptions, left);
        if (heard == ShowWindowReply::shown) return heard;
    }
    return std::max(heard, askAt(address.abstractName, QLocalSocket::AbstractNamespaceOption, left));
}

}  // namespace corvanta
