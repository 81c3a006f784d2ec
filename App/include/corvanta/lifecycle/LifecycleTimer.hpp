#pragma once
// The timers of the application's controllers (the automatic-lock deadline, the periodic
// sync), behind a small interface so that tests walk through minutes and hours at once. The
// system timer runs on the creating thread's event loop, which also serves modal loops
// (menus, dialogs), so it fires while one is open.

#include <chrono>
#include <functional>
#include <memory>

namespace corvanta {

class LifecycleTimer {
public:
    using Fire = std::function<void()>;

    virtual ~LifecycleTimer() = default;

    /// Starts the timer, replacing a pending run: `fire` is called once `interval` has
    /// passed, and again after every further `interval` when `repeating`.
    virtual void start(std::chrono::milliseconds interval, bool repeating, Fire fire) = 0;
    /// Cancels a pending run; nothing fires afterwards until the next start.
    virtual void stop() = 0;
    /// True while a run is pending (a one-shot timer is inactive once it fired).
    virtual bool isActive() const = 0;

    /// A timer on the calling thread's event loop (QTimer).
    static std::unique_ptr<LifecycleTimer> system();
};

}  // namespace corvanta
