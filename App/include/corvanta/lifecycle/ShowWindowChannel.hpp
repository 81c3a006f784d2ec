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
// Only the holder of the folder's instance lock builds a channel: a socket left at the private
// address can then only be one an earlier holder left when it was killed, and is replaced. At
// the path's address it may also be that of a holder over a folder replaced since, which did
// not answer the start in time: the new holder answers there from then on.
// It stops listening at every address at once, when it goes.

#include "corvanta/lifecycle/ShowWindowAddress.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace corvanta {

class ShowWindowChannel final : public QObject {
    Q_OBJECT

public:
    /// Listens at both parts of every one of `addresses` and calls `show` for every request of
    /// the same user. An abstract name another process listens on already leaves that part
    /// deaf; the private socket still answers starts that have the runtime folder.
    ShowWindowChannel(const std::vector<ShowWindowAddress>& addresses, std::function<void()> show,
                      QObject* parent = nullptr);
    ~ShowWindowChannel() override;

    /// Whether the private socket, and the abstract name, of every address are listened on.
    bool listeningPrivately() const;
    bool listeningAbstractly() const;

    /// Asks the application listening at `address` to show its main window, at the private
    /// socket first and then at the abstract name, within `timeout` in all; what it heard.
    /// Blocks the calling thread, needs no event loop.
    static ShowWindowReply ask(const ShowWindowAddress& address, std::chrono::milliseconds timeout);

private:
    void serve(QLocalServer* server);
    void answer(QLocalSocket* socket);

    /// For each address, in order; a private server is null where it has no private socket or
    /// something else is in its way.
    std::vector<QLocalServer*> private_;
    std::vector<QLocalServer*> abstract_;
    std::function<void()> show_;
};

}  // namespace corvanta
