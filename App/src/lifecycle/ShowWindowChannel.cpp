#include "corvanta/lifecycle/ShowWindowChannel.hpp"

#include "ShowWindowListener.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace corvanta {

namespace {

constexpr QByteArrayView kRequest = "show\n";
constexpr QByteArrayView kConfirmation = "shown\n";
// Longer than either line: a peer that sends more is not one of ours.
constexpr qint64 kLineLimit = 16;
// How often the parts that came free are listened on again: a look at two files and a name,
// cheap enough to repeat, soon enough that a start rarely meets the gap.
constexpr std::chrono::milliseconds kRenewal{2000};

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

}  // namespace

ShowWindowChannel::ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, QObject* parent)
    : QObject(parent) {
    for (const ShowWindowAddress& address : addresses) {
        private_.push_back(
            address.privateSocket.isEmpty()
                ? nullptr
                : new ShowWindowListener(address.privateSocket, ShowWindowListener::Kind::privateSocket, this));
        abstract_.push_back(new ShowWindowListener(address.abstractName, ShowWindowListener::Kind::abstractName, this));
    }
    renewal_.setInterval(kRenewal);
    connect(&renewal_, &QTimer::timeout, this, &ShowWindowChannel::renew);
    renewal_.start();
}

ShowWindowChannel::ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, std::function<void()> show,
                                     QObject* parent)
    : ShowWindowChannel(addresses, parent) {
    serve(std::move(show));
}

ShowWindowChannel::~ShowWindowChannel() {
    // Every part at once; a private socket's file goes only while it is still this one's.
    for (ShowWindowListener* listener : private_) {
        if (listener != nullptr) listener->close();
    }
    for (ShowWindowListener* listener : abstract_) listener->close();
}

void ShowWindowChannel::serve(std::function<void()> show) {
    show_ = std::move(show);
    for (ShowWindowListener* listener : private_) {
        if (listener != nullptr) listener->serve([this](QLocalSocket* socket) { answer(socket); });
    }
    for (ShowWindowListener* listener : abstract_) {
        listener->serve([this](QLocalSocket* socket) { answer(socket); });
    }
}

void ShowWindowChannel::renew() {
    for (ShowWindowListener* listener : private_) {
        if (listener != nullptr) listener->renew();
    }
    for (ShowWindowListener* listener : abstract_) listener->renew();
}

bool ShowWindowChannel::listeningPrivately() const {
    return std::all_of(private_.begin(), private_.end(), [](const ShowWindowListener* listener) {
        return listener != nullptr && listener->isListening();
    });
}

bool ShowWindowChannel::listeningAbstractly() const {
    return std::all_of(abstract_.begin(), abstract_.end(),
                       [](const ShowWindowListener* listener) { return listener->isListening(); });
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
