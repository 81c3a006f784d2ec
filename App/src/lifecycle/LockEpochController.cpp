#include "corvanta/lifecycle/LockEpochController.hpp"

#include <utility>

namespace corvanta {

using State = vaultstore::AppSession::State;

LockEpochController::LockEpochController(vaultstore::AppSession& session, vaultstore::LockEpoch epoch, QObject* parent)
    : QObject(parent), session_(session), epoch_(std::move(epoch)), lastState_(session.state()) {
    // Direct: the slot runs inside the session's change, once per change. It only reads
    // the state and writes the counter file, so it cannot re-enter the session.
    connect(&session_, &vaultstore::AppSession::stateChanged, this, &LockEpochController::check, Qt::DirectConnection);
}

LockEpochController::~LockEpochController() = default;

void LockEpochController::check() {
    const State now = session_.state();
    // A log-out counts from locked too: the browser host may hold the vault the application
    // had locked, and a new login could follow before the host looks at the folder again.
    const bool leftUnlocked = lastState_ == State::unlocked && now != State::unlocked;
    const bool loggedOut = lastState_ != State::loggedOut && now == State::loggedOut;
    if (leftUnlocked || loggedOut) epoch_.advance();
    lastState_ = now;
}

}  // namespace corvanta
