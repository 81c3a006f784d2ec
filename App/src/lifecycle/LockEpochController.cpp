#include "corvanta/lifecycle/LockEpochController.hpp"

#include <QPointer>

#include <utility>

namespace corvanta {

using State = vaultstore::AppSession::State;

LockEpochController::LockEpochController(vaultstore::AppSession& session, vaultstore::LockEpoch epoch, QObject* parent)
    : QObject(parent), session_(session), epoch_(std::move(epoch)), lastState_(session.state()) {
    // Direct: the slot runs inside the session's change, once per change. It only reads
    // the state and writes the counter file, so it cannot re-enter the session.
    connect(&session_, &vaultstore::AppSession::stateChanged, this, &LockEpochController::check, Qt::DirectConnection);
    // Guarded: a controller that is gone (its session may outlive it) notices nothing.
    session_.setLogoutNotice([self = QPointer<LockEpochController>(this)] {
        if (self) self->logOutStands();
    });
}

LockEpochController::~LockEpochController() = default;

void LockEpochController::check() {
    const State now = session_.state();
    // Any other way into logged out (an unlock or login that finds the folder emptied) counts
    // from locked too, as a log-out does.
    const bool leftUnlocked = lastState_ == State::unlocked && now != State::unlocked;
    const bool loggedOut = lastState_ != State::loggedOut && now == State::loggedOut;
    if (leftUnlocked || loggedOut) epoch_.advance();
    lastState_ = now;
}

void LockEpochController::logOutStands() {
    // Every log-out moves the counter, also one from locked (the browser host may hold the
    // vault the application had locked) and one a start finishes: a new login could follow
    // before the host looks at the folder again, and then only the counter tells it.
    epoch_.advance();
    // Counted: the change into logged out that this log-out makes next is no second one.
    lastState_ = State::loggedOut;
}

}  // namespace corvanta
