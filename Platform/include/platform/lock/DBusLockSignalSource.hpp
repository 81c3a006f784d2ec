#pragma once
// Lock signals from D-Bus: logind on the system bus (PrepareForSleep, and the Lock signal
// and the Active property of this process's own session) and the screen savers'
// ActiveChanged on the session bus (the freedesktop and the GNOME names). A bus that is not
// there is simply not listened to: nothing here blocks on it or fails because of it.

#include "platform/lock/LockSignalSource.hpp"

#include <QDBusConnection>

#include <memory>

namespace platform {

class DBusLockSignalSource final : public LockSignalSource {
public:
    /// Listens on the given connections (either may be disconnected). The logind session
    /// is looked up without waiting; its signals count once the answer has arrived. The
    /// source's events are delivered on the creating thread's event loop.
    DBusLockSignalSource(const QDBusConnection& systemBus, const QDBusConnection& sessionBus);
    /// The desktop's own buses. The session bus is only used when its address is known
    /// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus): no bus is ever launched.
    static std::unique_ptr<DBusLockSignalSource> forDesktop();

    ~DBusLockSignalSource() override;
    DBusLockSignalSource(const DBusLockSignalSource&) = delete;
    DBusLockSignalSource& operator=(const DBusLockSignalSource&) = delete;

    void setHandler(Handler handler) override;

    /// True once the logind session of this process is known (tests wait for it).
    bool knowsLoginSession() const;

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace platform
