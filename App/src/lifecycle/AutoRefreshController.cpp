#include "corvanta/lifecycle/AutoRefreshController.hpp"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace corvanta {

using State = vaultstore::AppSession::State;

AutoRefreshController::AutoRefreshController(vaultstore::AppSession& session, std::unique_ptr<LifecycleTimer> timer,
                                             QObject* parent)
    : QObject(parent), session_(session), timer_(std::move(timer)), lastState_(session.state()) {
    if (lastState_ == State::unlocked) startTimer();
    // Direct: every change is seen, also one that another change follows before the event
    // loop turns. The slot changes only this controller; the sync it asks for is queued.
    connect(&session_, &vaultstore::AppSession::stateChanged, this, &AutoRefreshController::follow,
            Qt::DirectConnection);
}

AutoRefreshController::~AutoRefreshController() {
    timer_->stop();
}

void AutoRefreshController::follow() {
    const State now = session_.state();
    if (now == lastState_) return;
    if (now == State::unlocked) {
        if (lastState_ == State::locked && !syncPending_) {
            // Not from inside the session's own change (its apply step is still running):
            // on the next turn, and only if the vault is still unlocked then.
            syncPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    syncPending_ = false;
                    // A sync from before the lock still running ends dropped by the session:
                    // this vault's sync follows it.
                    if (isRefreshing_) {
                        syncAfterCurrent_ = true;
                    } else {
                        triggerRefresh();
                    }
                },
                Qt::QueuedConnection);
        }
        startTimer();
    } else {
        timer_->stop();
        syncAfterCurrent_ = false;
    }
    lastState_ = now;
}

void AutoRefreshController::startTimer() {
    timer_->start(interval, /*repeating=*/true, [this] { triggerRefresh(); });
}

void AutoRefreshController::triggerRefresh() {
    if (session_.state() != State::unlocked || !session_.canWrite() || isRefreshing_) return;
    isRefreshing_ = true;
    std::optional<std::string> messageBefore = session_.errorMessage();
    QPointer<AutoRefreshController> self(this);
    session_.refresh([self, messageBefore = std::move(messageBefore)](bool ok) {
        if (self) self->finishRefresh(ok, messageBefore);
    });
}

void AutoRefreshController::finishRefresh(bool ok, const std::optional<std::string>& messageBefore) {
    isRefreshing_ = false;
    if (!ok) {
        // The session cleared the message when the sync started and, on failure, set its
        // own: the earlier one comes back. After a lock the sync's result was dropped and it
        // set none; a message that another operation set since then stays.
        const auto& now = session_.errorMessage();
        if (session_.state() == State::unlocked || !now.has_value()) session_.setErrorMessage(messageBefore);
    }
    emit refreshFinished(ok);
    if (syncAfterCurrent_) {
        syncAfterCurrent_ = false;
        triggerRefresh();
    }
}

}  // namespace corvanta
