#pragma once
// logind's manager object for tests on a private bus (CI runs no logind): registered by the
// test on a connection that owns "org.freedesktop.login1", it answers the session look-ups
// it is told to answer with one session path; the test then emits logind's signals itself.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QLatin1String>
#include <QString>
#include <QVariant>

namespace corvanta::testing {

class FakeLogind final : public QDBusVirtualObject {
public:
    static QString sessionPath() { return QStringLiteral("/org/freedesktop/login1/session/_32"); }

    /// `answersByPid`: GetSessionByPID finds the session (else only GetSession("auto") does).
    explicit FakeLogind(bool answersByPid) : answersByPid_(answersByPid) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const bool known = (message.member() == QLatin1String("GetSessionByPID") && answersByPid_) ||
                           (message.member() == QLatin1String("GetSession") &&
                            message.arguments().value(0).toString() == QLatin1String("auto"));
        connection.send(known ? message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath())))
                              : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                         QStringLiteral("no session")));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    bool answersByPid_;
};

}  // namespace corvanta::testing
