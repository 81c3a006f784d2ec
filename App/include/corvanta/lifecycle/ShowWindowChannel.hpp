#pragma once
// How a later start over the same vault folder asks the running application to show its main
// window, at the folder's address or its path's (ShowWindowAddress): the holder listens on both
// parts of each, its socket in the private runtime folder and its abstract name, and a start
// asks at the private one first.
// Neither needs a session bus. Both ends check that the other runs as the same user
// (SO_PEERCRED): a connection from anyone else is dropped unanswered, and a listener of
// anyone else is never sent a request.
//
// The exchange is one line each way: "show", then "shown" once the window was asked to
// come up (on the event loop of the thread that built the channel, the interface thread).
//
// Only the holder of the folder's instance lock builds a channel, as soon as it holds the lock
// and before it builds the application: from then on every start finds it listening, and one
// that asks before the application is built waits, within its own bound, until the channel
// serves. A socket left at the private address can then only be one an earlier holder left
// when it was killed, and is replaced. At the path's address it may also be that of a holder
// over a folder replaced since, which did not answer the start in time: the new holder answers
// there from then on, and that one, finding its socket taken over, leaves it alone (and never
// removes it when it ends) and keeps its abstract name. Every few seconds each part that came
// free since (its file gone, an abstract name let go) is listened on again.
// It stops listening at every address at once, when it goes.

#include "corvanta/lifecycle/ShowWindowAddress.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class QLocalSocket;

namespace corvanta {

class ShowWindowListener;

class ShowWindowChannel final : public QObject {
    Q_OBJECT

public:
    /// Listens at both parts of every one of `addresses`, but answers nobody until `serve`:
    /// requests meanwhile wait. An abstract name another process listens on already leaves
    /// that part deaf until it comes free; the private socket still answers starts that have
    /// the runtime folder.
    explicit ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, QObject* parent = nullptr);
    /// Listens and serves at once.
    ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, std::function<void()> show,
                      QObject* parent = nullptr);
    ~ShowWindowChannel() override;

    /// Calls `show` for every request of the same user, those waiting already included.
    void serve(std::function<void()> show);

    /// Whether the private socket, and the abstract name, of every address are listened on.
    bool listeningPrivately() const;
    bool listeningAbstractly() const;

    /// Asks the application listening at `address` to show its main window, at the private
    /// socket first and then at the abstract name, within `timeout` in all; what it heard.
    /// Blocks the calling thread, needs no event loop.
    static ShowWindowReply ask(const ShowWindowAddress& address, std::chrono::milliseconds timeout);

private:
    void answer(QLocalSocket* socket);
    void renew();

    /// For each address, in order; a private part is null where it has no private socket.
    std::vector<ShowWindowListener*> private_;
    std::vector<ShowWindowListener*> abstract_;
    std::function<void()> show_;
    QTimer renewal_;
};

}  // namespace corvanta
