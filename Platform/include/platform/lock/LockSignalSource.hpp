#pragma once
// The desktop's reasons to lock a vault at once: the machine going to sleep, the screen
// locking, and the user's session being locked or switched away. The application and the
// browser host listen to the same source and pick the signals they act on.

#include <cstdint>
#include <functional>

namespace platform {

enum class LockSignal : std::uint8_t {
    /// The machine is about to sleep.
    sleep,
    /// The screen saver or screen locker became active.
    screenLock,
    /// The user's session was locked, or another session became the active one.
    sessionLock,
};

class LockSignalSource {
public:
    using Handler = std::function<void(LockSignal)>;

    virtual ~LockSignalSource() = default;

    /// Calls `handler` for every signal from now on, on the thread whose event loop
    /// delivers the source's events; replaces an earlier handler.
    virtual void setHandler(Handler handler) = 0;
};

}  // namespace platform
