#pragma once
// One listening part of the show-window channel: a socket's path in the private runtime folder,
// or a name in the abstract namespace. Its own socket rather than a QLocalServer, for two things
// the channel needs:
//  - it listens from the moment it is made but takes no request until it is told to serve: a
//    start meanwhile is connected and waits in the kernel's queue, within its own bound, while
//    the application is still being built;
//  - it removes its socket's file only while that file is still the one it bound (same device
//    and inode). At the path's address another holder over the same path may have taken the
//    name over meanwhile (a start this one did not answer in time runs, and answers there from
//    then on); removing that one's file would leave it deaf there.
// `renew` listens again where the part came free since: its file removed, or the abstract name
// let go by whoever held it. While another holder's socket is at the path it is left to that
// one, and this one stops listening there.

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <functional>

class QLocalSocket;
class QSocketNotifier;

namespace corvanta {

class ShowWindowListener final : public QObject {
    Q_OBJECT

public:
    enum class Kind { privateSocket, abstractName };

    /// Listens at `name`. At a private socket's path, a socket already there (an earlier
    /// holder's, killed, or that of a holder over a folder replaced since) is replaced; anything
    /// else there is left alone, and this part does not listen.
    ShowWindowListener(QString name, Kind kind, QObject* parent = nullptr);
    /// Stops listening; removes the socket's file only while it is the one this part bound.
    ~ShowWindowListener() override;

    /// Whether it listens, and, at a private path, the file there is still its own.
    bool isListening() const;
    /// Hands every connection, those waiting already and every later one, to `connected`, on
    /// this thread's event loop; each socket is a child of this part.
    void serve(std::function<void(QLocalSocket*)> connected);
    /// Listens again where the part came free since it stopped: no file at the private path, or
    /// the abstract name no longer bound by anyone. Leaves another holder's socket alone.
    void renew();
    /// Stops listening at once; the file goes only while it is its own.
    void close();

private:
    bool bind();
    bool ownsFile() const;
    void takeWaiting();
    void watch();

    QString name_;
    Kind kind_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(QLocalSocket*)> connected_;
};

}  // namespace corvanta
