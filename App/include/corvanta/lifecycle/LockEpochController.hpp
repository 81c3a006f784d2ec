#pragma once
// Tells the browser host that the vault was locked: every time the application's session
// leaves the unlocked state (the user's lock, an automatic lock, sleep or screen lock), and
// at every log-out, from any state, the "lockEpoch" counter in the vault folder moves on by
// one. The host compares it before each request and drops its own decrypted state when it
// moved, so it also learns of a log-out that a new login followed before its next request.
//
// A log-out is counted through the session's log-out notice, not its state change: once the
// log-out's mark stands and before any of its removals can take the mark away. A program
// killed anywhere inside a log-out therefore leaves the counter moved or the mark standing,
// and the next start, which finds the mark, gives the notice and moves the counter then (a
// kill after the move costs one move too many, which only locks the host). The state change
// into logged out that follows a notice counts no second time.
//
// Every departure counts, also one that an unlock follows at once: the controller follows
// each state change as the session signals it, in the same call, never by looking at the
// state later (a lock and unlock in quick succession would then look like no change at all,
// and the host would keep a vault open that the user locked). Changes from logged out to
// locked, and changes into unlocked, leave the counter alone.

#include "vaultstore/lock/LockEpoch.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QObject>

namespace corvanta {

class LockEpochController final : public QObject {
    Q_OBJECT

public:
    /// Follows `session` from now on (its current state is the starting point: building
    /// the controller never advances the counter) and advances `epoch` at each departure
    /// from unlocked and at each log-out; it takes the session's log-out notice over. The
    /// application builds exactly one at start-up, over its one session, before the session
    /// restores its state (a start that finds a log-out's mark counts that log-out), and
    /// keeps it for the life of the process; the default counter is the one of the shared
    /// vault folder. `session` must outlive the controller (or the controller is its child).
    /// A failed write of the counter is dropped: the host's own lock triggers still apply.
    explicit LockEpochController(vaultstore::AppSession& session,
                                 vaultstore::LockEpoch epoch = vaultstore::LockEpoch::inVaultDirectory(),
                                 QObject* parent = nullptr);
    ~LockEpochController() override;

    LockEpochController(const LockEpochController&) = delete;
    LockEpochController& operator=(const LockEpochController&) = delete;

    const vaultstore::LockEpoch& epoch() const noexcept { return epoch_; }

private:
    void check();
    /// The session's log-out notice: a log-out's mark stands, none of its removals has run.
    void logOutStands();

    vaultstore::AppSession& session_;
    vaultstore::LockEpoch epoch_;
    vaultstore::AppSession::State lastState_;
};

}  // namespace corvanta
