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
    if (lastState_ == State::unlocked && now != State::unlocked) epoch_.advance();
    lastState_ = now;
}

}  // namespace corvanta
