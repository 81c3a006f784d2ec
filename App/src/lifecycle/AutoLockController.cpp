#include "corvanta/lifecycle/AutoLockController.hpp"

#include "platform/auth/Authenticator.hpp"
#include "platform/lock/DBusLockSignalSource.hpp"

#include <chrono>
#include <utility>

namespace corvanta {

using State = vaultstore::AppSession::State;

namespace {

davivived::Instant systemNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

AutoLockController::Sources AutoLockController::Sources::desktop() {
    return Sources{platform::DBusLockSignalSource::forDesktop(), ApplicationStateSource::forApplication(),
                   LifecycleTimer::system(), &systemNow};
}

std::optional<std::chrono::seconds> AutoLockController::deadline(vaultstore::AutoLockInterval interval) {
    switch (interval) {
        case vaultstore::AutoLockInterval::oneMinute:
        case vaultstore::AutoLockInterval::fiveMinutes:
        case vaultstore::AutoLockInterval::fifteenMinutes:
        case vaultstore::AutoLockInterval::oneHour:
            return std::chrono::seconds(interval.rawValue());
        case vaultstore::AutoLockInterval::immediately:
        case vaultstore::AutoLockInterval::never:
            return std::nullopt;
    }
    return std::nullopt;
}

AutoLockController::AutoLockController(vaultstore::AppSession& session, Sources sources, QObject* parent)
    : QObject(parent), session_(session), sources_(std::move(sources)) {
    if (!sources_.lockSignals) sources_.lockSignals = platform::DBusLockSignalSource::forDesktop();
    if (!sources_.applicationState) sources_.applicationState = ApplicationStateSource::forApplication();
    if (!sources_.deadlineTimer) sources_.deadlineTimer = LifecycleTimer::system();
    if (!sources_.now) sources_.now = &systemNow;

    sources_.applicationState->setHandler([this](bool active) {
        if (active) {
            appDidBecomeActive();
        } else {
            appDidResignActive();
        }
    });
    // Every kind of signal locks: sleep, the screen locker, the session locked or switched away.
    sources_.lockSignals->setHandler([this](platform::LockSignal) { hardLock(); });
    // An unlock that ends while the application is inactive starts the deadline anew: the
    // vault was open for none of the time before.
    connect(&session_, &vaultstore::AppSession::stateChanged, this, [this] {
        if (session_.state() == State::unlocked && sources_.deadlineTimer->isActive()) startDeadline();
    });
    session_.setClock(sources_.now);
}

AutoLockController::~AutoLockController() {
    // The sources go with the controller; nothing of theirs may call back into it meanwhile.
    sources_.lockSignals->setHandler(nullptr);
    sources_.applicationState->setHandler(nullptr);
    sources_.deadlineTimer->stop();
    session_.setClock(nullptr);
}

void AutoLockController::appDidResignActive() {
    sources_.deadlineTimer->stop();
    // The program's own system-password prompt has the focus: the user is still here.
    if (platform::Authenticator::isPrompting()) return;
    session_.onEnterBackground(sources_.now());
    deadline_ = deadline(session_.autoLock());
    startDeadline();
}

void AutoLockController::startDeadline() {
    sources_.deadlineTimer->stop();
    if (!deadline_) return;
    sources_.deadlineTimer->start(*deadline_, /*repeating=*/false, [this] {
        // The application is still inactive: the interval ran out, the vault locks now.
        if (session_.state() != State::loggedOut) session_.lock(vaultstore::AppSession::LockReason::automatic);
    });
}

void AutoLockController::appDidBecomeActive() {
    sources_.deadlineTimer->stop();
    session_.onEnterForeground(sources_.now());
}

void AutoLockController::hardLock() {
    sources_.deadlineTimer->stop();
    // While logged out there is no vault to lock, but a login waiting for a code holds its
    // master key: it goes as a vault would.
    if (session_.state() == State::loggedOut) {
        session_.cancelPendingLogin();
        return;
    }
    session_.lock(vaultstore::AppSession::LockReason::automatic);
}

}  // namespace corvanta
