/*
 * Turns system and session D-Bus signals into LockSignal reports for one handler. The Listener
 * subscribes to logind's PrepareForSleep and to the screen savers at construction. It then finds
 * its login session asynchronously, first by this process's PID and, if that fails, as logind's
 * "auto" session. The first path found is followed for Lock and for an Active property going
 * false. forDesktop picks the session bus from the environment, and setHandler replaces the
 * callback the listener reports through.
 */
#include "platform/lock/DBusLockSignalSource.hpp"

#include "DBusLockListener.hpp"

#include <QDBusObjectPath>
#include <QFileInfo>
#include <QVariant>

#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A session lookup that gets no answer must not keep the source waiting for long; it only
// means the session's own signals are not followed.
constexpr int lookupTimeoutMs = 5000;

}  // namespace

DBusLockSignalSource::Listener::Listener(const QDBusConnection& systemBus, const QDBusConnection& sessionBus)
    : systemBus_(systemBus), sessionBus_(sessionBus) {
    // A disconnected system bus skips every logind subscription and the session lookup, so
    // knowsLoginSession stays false.
    if (systemBus_.isConnected()) {
        systemBus_.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                           SLOT(onPrepareForSleep(bool)));
        // The process's own session first; a process outside any session (started by a
        // service manager) follows the user's display session, which logind picks for "auto".
        lookUpSession(QStringLiteral("GetSessionByPID"), {QVariant::fromValue(static_cast<uint>(::getpid()))},
                      SLOT(onSessionFound(QDBusMessage)), SLOT(onSessionLookupFailed(QDBusError)));
    }
    if (sessionBus_.isConnected()) {
        // Any path and any sender: screen lockers register under several paths, and a
        // forged signal can only lock.
        for (const char* interfaceName : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            sessionBus_.connect(QString(), QString(), QString::fromLatin1(interfaceName),
                                QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
}

void DBusLockSignalSource::Listener::lookUpSession(const QString& method, const QVariantList& arguments,
                                                   const char* replySlot, const char* errorSlot) {
    // Every lookup goes to the logind manager; the answer arrives later, through replySlot or
    // errorSlot.
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, method);
    call.setArguments(arguments);
    // A call with no reply within lookupTimeoutMs (5000 ms) goes to errorSlot, which for the PID
    // lookup starts the fallback.
    systemBus_.callWithCallback(call, this, replySlot, errorSlot, lookupTimeoutMs);
}

void DBusLockSignalSource::Listener::onSessionFound(const QDBusMessage& reply) {
    followSession(reply);
}

// The PID lookup failed or timed out: ask logind for the "auto" session instead. A failure of that
// one ends the chain.
void DBusLockSignalSource::Listener::onSessionLookupFailed(const QDBusError&) {
    lookUpSession(QStringLiteral("GetSession"), {QStringLiteral("auto")}, SLOT(onFallbackSessionFound(QDBusMessage)),
                  SLOT(onFallbackLookupFailed(QDBusError)));
}

void DBusLockSignalSource::Listener::onFallbackLookupFailed(const QDBusError&) {
    // No session of ours: sleep and the screen savers are still followed.
}

void DBusLockSignalSource::Listener::onFallbackSessionFound(const QDBusMessage& reply) {
    followSession(reply);
}

void DBusLockSignalSource::Listener::followSession(const QDBusMessage& reply) {
    const QVariantList arguments = reply.arguments();
    // Only the first session found is followed: a reply with no arguments, or one arriving after
    // sessionPath is set, changes nothing.
    if (arguments.isEmpty() || !sessionPath.isEmpty()) return;
    // An argument that is not an object path yields an empty path, which the next check rejects.
    const QString path = arguments.first().value<QDBusObjectPath>().path();
    if (path.isEmpty()) return;
    sessionPath = path;
    // Both subscriptions are bound to this session's object path, so signals of other sessions are
    // not received.
    systemBus_.connect(login1Service, sessionPath, login1Session, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    systemBus_.connect(login1Service, sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                       SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DBusLockSignalSource::Listener::report(LockSignal signal) const {
    if (handler) handler(signal);
}

void DBusLockSignalSource::Listener::onPrepareForSleep(bool starting) {
    // PrepareForSleep(true) comes before suspend and false after resume; only the first reports.
    if (starting) report(LockSignal::sleep);
}

void DBusLockSignalSource::Listener::onSessionLock() {
    report(LockSignal::sessionLock);
}

void DBusLockSignalSource::Listener::onSessionPropertiesChanged(const QString& interfaceName,
                                                                const QVariantMap& changed, const QStringList&) {
    // PropertiesChanged arrives for every interface on the session path; only Session properties
    // matter.
    if (interfaceName != login1Session) return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    // Active turning false counts as a session lock; Active true, or an update without Active,
    // reports nothing.
    if (active != changed.constEnd() && !active->toBool()) report(LockSignal::sessionLock);
}

void DBusLockSignalSource::Listener::onScreenSaverActiveChanged(bool active) {
    // A screen saver deactivating is not reported; only activation is.
    if (active) report(LockSignal::screenLock);
}

DBusLockSignalSource::DBusLockSignalSource(const QDBusConnection& systemBus, const QDBusConnection& sessionBus)
    : listener_(std::make_unique<Listener>(systemBus, sessionBus)) {}

DBusLockSignalSource::~DBusLockSignalSource() = default;

std::unique_ptr<DBusLockSignalSource> DBusLockSignalSource::forDesktop() {
    // A named connection that was never opened, so without a usable bus the Listener skips the
    // session-bus subscriptions.
    QDBusConnection sessionBus(QStringLiteral("corvanta-no-session-bus"));
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty address counts as unset.
    if (address != nullptr && address[0] != '\0') {
        sessionBus = QDBusConnection::sessionBus();
    } else if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"); runtimeDir != nullptr && runtimeDir[0] == '/') {
        // Without an address, libdbus would try to launch a bus of its own; only use the
        // user bus when its socket is there.
        const QString socket = QString::fromLocal8Bit(runtimeDir) + QStringLiteral("/bus");
        // For example, XDG_RUNTIME_DIR=/run/user/1000 tries unix:path=/run/user/1000/bus; a
        // runtime folder not starting with "/" is not used.
        if (QFileInfo::exists(socket)) {
            sessionBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket,
                                                       QStringLiteral("corvanta-user-bus"));
        }
    }
    // The system bus is always passed; the Listener checks whether it is connected.
    return std::make_unique<DBusLockSignalSource>(QDBusConnection::systemBus(), sessionBus);
}

// Takes effect for the next signal; signals that arrive before the first call are dropped.
void DBusLockSignalSource::setHandler(Handler handler) {
    listener_->handler = std::move(handler);
}

// False until a lookup reply has arrived, so right after construction it is false even where a
// session exists.
bool DBusLockSignalSource::knowsLoginSession() const {
    return !listener_->sessionPath.isEmpty();
}

}  // namespace platform
