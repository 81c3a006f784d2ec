#pragma once
// Keeps the unlocked vault in step with the server without the user's command: every 300
// seconds while the session is unlocked, and once as soon as the vault is unlocked from the
// lock screen (a login has just fetched the vault and needs none). Only while the session
// holds a write credential, since every sync authenticates again with it.
//
// Automatic syncs are silent: a failed one leaves the message that was shown before it (the
// session clears the message when a sync starts and sets its own on failure; that one is put
// back). A firing while a sync is still running is dropped, not queued. A sync still running
// when the vault locks runs to its end, and the session drops its result.
//
// The controller follows every state change as the session signals it: a lock followed at
// once by an unlock still stops and restarts the timer and, with a write credential, syncs
// once. The sync itself starts on the next turn of the event loop, never inside the
// session's own change.

#include "corvanta/lifecycle/LifecycleTimer.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvanta {

class AutoRefreshController final : public QObject {
    Q_OBJECT

public:
    /// The time between automatic syncs.
    static constexpr std::chrono::seconds interval{300};

    /// Follows `session` from now on: when it is already unlocked the timer starts at once
    /// (without a sync). `timer` is the repeating sync timer (a system timer by default;
    /// tests pass one they drive). The application builds exactly one at start-up, right
    /// after restoring the session from the cache, and keeps it for the life of the process.
    explicit AutoRefreshController(vaultstore::AppSession& session,
                                   std::unique_ptr<LifecycleTimer> timer = LifecycleTimer::system(),
                                   QObject* parent = nullptr);
    ~AutoRefreshController() override;

    AutoRefreshController(const AutoRefreshController&) = delete;
    AutoRefreshController& operator=(const AutoRefreshController&) = delete;

    /// True while an automatic sync is in flight.
    bool isRefreshing() const noexcept { return isRefreshing_; }
    /// True while the timer runs (the session is unlocked).
    bool isTimerRunning() const { return timer_->isActive(); }

signals:
    /// An automatic sync ended; `ok` is the session's result.
    void refreshFinished(bool ok);

private:
    void follow();
    void startTimer();
    void triggerRefresh();
    void finishRefresh(bool ok, const std::optional<std::string>& messageBefore);

    vaultstore::AppSession& session_;
    std::unique_ptr<LifecycleTimer> timer_;
    vaultstore::AppSession::State lastState_;
    bool isRefreshing_ = false;
    /// An unlock asked for a sync that has not started yet.
    bool syncPending_ = false;
    /// An unlock's sync waits for a sync from before the lock to end.
    bool syncAfterCurrent_ = false;
};

}  // namespace corvanta
