#include "ShowWindowListener.hpp"

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace corvanta {

namespace {

/// Whether nothing at all is at `path`.
bool nothingAt(const QByteArray& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) != 0 && errno == ENOENT;
}

/// Makes room at a private socket's path: a socket there goes (an earlier holder's, killed, or
/// that of a holder over a folder replaced since, which did not answer the start in time);
/// anything else stays. False when something is still in the way.
bool clearPath(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return errno == ENOENT;
    return S_ISSOCK(status.st_mode) && ::unlink(path.constData()) == 0;
}

}  // namespace

ShowWindowListener::ShowWindowListener(QString name, Kind kind, QObject* parent)
    : QObject(parent), name_(std::move(name)), kind_(kind) {
    if (kind_ == Kind::privateSocket && !clearPath(QFile::encodeName(name_))) return;
    // Deliberately unchecked beyond isListening(): without this part the application still runs.
    bind();
}

ShowWindowListener::~ShowWindowListener() {
    close();
}

bool ShowWindowListener::bind() {
    const QByteArray encoded = QFile::encodeName(name_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is exactly as long as it is, as every Qt
    // local socket that asks there names it; a path ends with its terminating zero.
    const std::size_t offset = kind_ == Kind::abstractName ? 1 : 0;
    if (encoded.isEmpty() || offset + static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + static_cast<std::size_t>(encoded.size()) +
                               (kind_ == Kind::abstractName ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    if (kind_ == Kind::privateSocket) {
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0) {
            ::close(fd);
            return false;
        }
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    fd_ = fd;
    if (::listen(fd, SOMAXCONN) != 0) {
        close();
        return false;
    }
    watch();
    return true;
}

bool ShowWindowListener::ownsFile() const {
    struct stat status {};
    return ::lstat(QFile::encodeName(name_).constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
           status.st_dev == device_ && status.st_ino == inode_;
}

bool ShowWindowListener::isListening() const {
    return fd_ >= 0 && (kind_ == Kind::abstractName || ownsFile());
}

void ShowWindowListener::serve(std::function<void(QLocalSocket*)> connected) {
    connected_ = std::move(connected);
    watch();
}

void ShowWindowListener::watch() {
    if (fd_ < 0 || !connected_ || notifier_ != nullptr) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { takeWaiting(); });
}

void ShowWindowListener::takeWaiting() {
    while (fd_ >= 0) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // A start that gave up before it was taken is simply gone; anything else waits for
            // the next notification.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(fd);
            delete socket;
            continue;
        }
        connected_(socket);
    }
}

void ShowWindowListener::renew() {
    if (kind_ == Kind::abstractName) {
        if (fd_ < 0) bind();
        return;
    }
    if (fd_ >= 0 && ownsFile()) return;
    // The file at the path is gone or another holder's: this socket cannot be reached there.
    close();
    if (nothingAt(QFile::encodeName(name_))) bind();
}

void ShowWindowListener::close() {
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ < 0) return;
    if (kind_ == Kind::privateSocket && ownsFile()) ::unlink(QFile::encodeName(name_).constData());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace corvanta
