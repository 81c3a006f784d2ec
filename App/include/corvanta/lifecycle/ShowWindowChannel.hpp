#pragma once
// How a later start over the same vault folder asks the running application to show its main
// window. A local socket in the abstract namespace, named by the instance lock after the lock
// file, so it needs neither a session bus nor a runtime folder, and every vault folder has a
// channel of its own. Both ends check that the other runs as the same user (SO_PEERCRED);
// a connection from anyone else is dropped unanswered.
//
// The exchange is one line each way: "show", then "shown" once the window was asked to
// come up (on the event loop of the thread that built the channel, the interface thread).

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace corvanta {

class ShowWindowChannel final : public QObject {
    Q_OBJECT

public:
    /// Listens on `name` and calls `show` for every request of the same user. A name
    /// another process listens on already leaves the channel deaf (listening() false): later
    /// starts then get no answer and wait for the lock.
    ShowWindowChannel(const QString& name, std::function<void()> show, QObject* parent = nullptr);
    ~ShowWindowChannel() override;

    bool listening() const;

    /// Asks the application listening on `name` to show its main window; true once it
    /// confirmed within `timeout`. Blocks the calling thread, needs no event loop.
    static bool ask(const QString& name, std::chrono::milliseconds timeout);

private:
    void answer(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    std::function<void()> show_;
};

}  // namespace corvanta
