/*
 * Declares the QObject side of DBusLockSignalSource. Its constructor subscribes to logind's sleep
 * signal and to the screen savers' ActiveChanged, then looks up the login session asynchronously.
 * The reply slots subscribe to that session's Lock signal and property changes. Each signal slot
 * turns what it receives into a LockSignal passed to handler.
 */
#pragma once
// The QObject that receives the D-Bus signals of DBusLockSignalSource (QtDBus delivers
// signals only to slots).

#include "platform/lock/DBusLockSignalSource.hpp"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

class DBusLockSignalSource::Listener final : public QObject {
    Q_OBJECT

public:
    Listener(const QDBusConnection& systemBus, const QDBusConnection& sessionBus);

    // Called for each lock signal; while empty, signals are dropped.
    LockSignalSource::Handler handler;
    // Empty until a session lookup succeeds; once set, later lookup replies are ignored.
    QString sessionPath;

private slots:
    void onPrepareForSleep(bool starting);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);
    void onSessionFound(const QDBusMessage& reply);
    void onSessionLookupFailed(const QDBusError& error);
    void onFallbackSessionFound(const QDBusMessage& reply);
    void onFallbackLookupFailed(const QDBusError& error);

private:
    void report(LockSignal signal) const;
    void lookUpSession(const QString& method, const QVariantList& arguments, const char* replySlot,
                       const char* errorSlot);
    void followSession(const QDBusMessage& reply);

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
};

}  // namespace platform
