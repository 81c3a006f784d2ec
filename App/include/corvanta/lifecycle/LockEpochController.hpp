#pragma once
// Tells the browser host that the vault was locked: every time the application's session
// leaves the unlocked state (the user's lock, an automatic lock, sleep or screen lock, a
// log-out from an unlocked vault), and every time it is logged out from any other state,
// the "lockEpoch" counter in the vault folder moves on by one. The host compares it before
// each request and drops its own decrypted state when it moved, so it also learns of a
// log-out that a new login followed before its next request.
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
    /// from unlocked and at each log-out. The application builds exactly one at start-up,
    /// over its one session, after the periodic-sync controller, and keeps it for the life
    /// of the process; the default counter is the one of the shared vault folder. `session`
    /// must outlive the controller (or the controller is its child). A failed write of the
    /// counter is dropped: the host's own lock triggers still apply.
    explicit LockEpochController(vaultstore::AppSession& session,
                                 vaultstore::LockEpoch epoch = vaultstore::LockEpoch::inVaultDirectory(),
                                 QObject* parent = nullptr);
    ~LockEpochController() override;

    LockEpochController(const LockEpochController&) = delete;
    LockEpochController& operator=(const LockEpochController&) = delete;

    const vaultstore::LockEpoch& epoch() const noexcept { return epoch_; }

private:
    void check();

    vaultstore::AppSession& session_;
    vaultstore::LockEpoch epoch_;
    vaultstore::AppSession::State lastState_;
};

}  // namespace corvanta
