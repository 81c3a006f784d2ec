#pragma once
// Locks the vault without the user's command.
//
// - The application leaving and re-entering the foreground goes to the session's own
//   interval logic (AppSession::onEnterBackground / onEnterForeground), which locks at once
//   for the interval "immediately" and, on return, when the interval has run out.
// - While the application stays inactive, a one-shot timer of the chosen interval locks the
//   vault when it runs out, so that it does not stay open in the background until the user
//   comes back. The interval is read when the application becomes inactive.
// - An unlock that ends while the application is inactive, after the user left during it,
//   meets the same rules at that moment: the session locks at once for "immediately", and the
//   deadline counts from the end of the unlock. The focus that the program's own
//   system-password prompt takes (an authenticator's evaluation under way) is not leaving:
//   otherwise "immediately" would lock right after every stored-key unlock.
// - Sleep, the screen locking and the user's session being locked or switched away lock at
//   once, whatever the interval ("never" included), with the reason automatic. A logged-out
//   session stays logged out; a locked one records the reason automatic again.
//
// The application builds one at start-up with its other controllers, so that the vault
// locks on these events whether or not the main window is open.

#include "corvanta/lifecycle/ApplicationStateSource.hpp"
#include "corvanta/lifecycle/LifecycleTimer.hpp"
#include "davivived/core/Instant.hpp"
#include "platform/lock/LockSignalSource.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/AutoLockInterval.hpp"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class AutoLockController final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<davivived::Instant()>;

    /// What the controller listens to and measures time with.
    struct Sources {
        /// Sleep, screen lock and session lock or switch.
        std::unique_ptr<platform::LockSignalSource> lockSignals;
        /// The application becoming inactive and active again.
        std::unique_ptr<ApplicationStateSource> applicationState;
        /// The one-shot deadline timer.
        std::unique_ptr<LifecycleTimer> deadlineTimer;
        /// The time handed to the session's background and foreground handlers.
        Clock now;

        /// The desktop's: logind and the screen savers over D-Bus
        /// (platform::DBusLockSignalSource::forDesktop), the QGuiApplication's state, a
        /// system timer and the system clock.
        static Sources desktop();
    };

    /// The deadline timer's length for `interval`: none for immediately (the session locks
    /// at once when the application becomes inactive) and for never.
    static std::optional<std::chrono::seconds> deadline(vaultstore::AutoLockInterval interval);

    /// Follows the sources from now on, calling into `session` (which must outlive the
    /// controller) and handing it the clock. Takes the sources over; a missing source (or
    /// clock) is replaced by the desktop's. Nothing is called at construction, whatever the
    /// application's state.
    explicit AutoLockController(vaultstore::AppSession& session, Sources sources = Sources::desktop(),
                                QObject* parent = nullptr);
    ~AutoLockController() override;

    AutoLockController(const AutoLockController&) = delete;
    AutoLockController& operator=(const AutoLockController&) = delete;

    /// True while the deadline timer is pending.
    bool hasPendingDeadline() const { return sources_.deadlineTimer->isActive(); }

private:
    void appDidResignActive();
    void appDidBecomeActive();
    void hardLock();
    void startDeadline();

    vaultstore::AppSession& session_;
    Sources sources_;
    /// The deadline's length, read when the application last became inactive.
    std::optional<std::chrono::seconds> deadline_;
};

}  // namespace corvanta
