// The lock signals arrive from a private bus on which the test itself plays logind and the
// screen savers.

#include "platform/lock/DBusLockSignalSource.hpp"

#include "ChildProcess.hpp"
#include "FakeLogind.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace {

using platform::LockSignal;

using corvanta::testing::FakeLogind;

// Signals on this path count as this process's session in every test below; the same signal on
// another session's path (such as .../c7) is ignored.
const QString sessionPath = FakeLogind::sessionPath();

// One QCoreApplication for the whole binary, made on first use; argc and argv are static because
// QCoreApplication keeps referring to them for as long as it lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "DBusLockSignalSourceTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop in slices of at most 20 ms until done() holds, and gives up with false once
// more than timeoutMs (10 s by default) has passed, so a lost signal fails a test instead of
// hanging it. A condition that already holds returns true at once, without processing any events.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class DBusLockSignalSourceTests : public ::testing::Test {
protected:
    // The application must exist before any QDBusConnection is made.
    void SetUp() override {
        application();
        bus_ = std::make_unique<corvanta::testing::PrivateBus>();
        const QString address = QString::fromStdString(bus_->address());
        // Separate connections, as the real system and session buses are.
        system_ = QDBusConnection::connectToBus(address, QStringLiteral("system-%1").arg(++connectionCount_));
        session_ = QDBusConnection::connectToBus(address, QStringLiteral("session-%1").arg(connectionCount_));
        // The fake logind gets a connection of its own, so its signals come from a sender other
        // than the source's connections, which the sender check in the first test relies on.
        logind_ = QDBusConnection::connectToBus(address, QStringLiteral("logind-%1").arg(connectionCount_));
        ASSERT_TRUE(system_.isConnected() && session_.isConnected() && logind_.isConnected());
    }
    void TearDown() override {
        // The source goes first, so it never outlives the connections it listens on.
        source_.reset();
        for (const auto& c : {system_, session_, logind_}) QDBusConnection::disconnectFromBus(c.name());
    }

    // answersByPid is handed to the fake; with false, this process is outside any session and the
    // source has to follow the display session instead.
    void startLogind(bool answersByPid) {
        fake_ = std::make_unique<FakeLogind>(answersByPid);
        // Claiming the well-known name routes the source's lookups on the system connection to the
        // fake object.
        ASSERT_TRUE(logind_.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(logind_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), fake_.get()));
    }
    void startSource(const QDBusConnection& system, const QDBusConnection& session) {
        source_ = std::make_unique<platform::DBusLockSignalSource>(system, session);
        // Signals are collected in arrival order, so the checks below see duplicates and their
        // order.
        source_->setHandler([this](LockSignal signal) { received_.push_back(signal); });
    }
    // The source knows its session once the lookup's answer came, but its subscriptions are
    // only queued on its own connections then; a signal another connection emits can reach
    // the bus first and be lost under load. A call on each of the source's connections
    // returns only after the bus took everything queued before it, subscriptions included.
    [[nodiscard]] bool followsItsSession() {
        if (!spinUntil([this] { return source_->knowsLoginSession(); })) return false;
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        // call blocks until the bus daemon replies; anything other than a reply (an error or a
        // dead connection) counts as not following.
        for (QDBusConnection connection : {system_, session_}) {
            if (connection.call(ping).type() != QDBusMessage::ReplyMessage) return false;
        }
        return true;
    }

    // ASSERT_TRUE inside a void helper returns only from this helper, so a failed send records a
    // failure while the caller goes on.
    static void emitFrom(QDBusConnection& connection, const QString& path, const QString& interfaceName,
                         const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interfaceName, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(connection.send(signal));
    }
    // Emits `ignored` and then a signal that is reported, and checks that only the latter
    // arrived (a bus keeps one sender's messages in order).
    void expectIgnored(QDBusConnection& connection, const std::function<void()>& ignored) {
        received_.clear();
        ignored();
        // This follow-up Lock is always one the source reports, so waiting for it bounds how long
        // an ignored signal could still take to arrive.
        emitFrom(connection, sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
        ASSERT_TRUE(spinUntil([this] { return !received_.empty(); }));
        // One more pass lets a late or duplicate signal land, so it shows up as an extra entry
        // instead of being missed.
        QCoreApplication::processEvents();
        EXPECT_EQ(received_, std::vector{LockSignal::sessionLock});
    }
    // Exactly one signal, equal to expected, must arrive; a missing one times out and any extra
    // one fails the comparison.
    void expectReported(const std::function<void()>& emitSignal, LockSignal expected) {
        received_.clear();
        emitSignal();
        ASSERT_TRUE(spinUntil([this] { return !received_.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(received_, std::vector{expected});
    }

    // Shared by every fixture instance, so names stay unique across all tests in the process.
    static inline int connectionCount_ = 0;
    std::unique_ptr<corvanta::testing::PrivateBus> bus_;
    // QDBusConnection has no default constructor; an empty name gives a disconnected placeholder
    // until SetUp connects.
    QDBusConnection system_{QString()};
    QDBusConnection session_{QString()};
    QDBusConnection logind_{QString()};
    std::unique_ptr<FakeLogind> fake_;
    std::unique_ptr<platform::DBusLockSignalSource> source_;
    std::vector<LockSignal> received_;
};

TEST_F(DBusLockSignalSourceTests, LogindSleepLockAndSwitchAreReportedForOurSessionOnly) {
    startLogind(/*answersByPid=*/true);
    startSource(system_, session_);
    ASSERT_TRUE(followsItsSession());

    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString root = QStringLiteral("/org/freedesktop/login1");

    // PrepareForSleep(true) means the machine is about to sleep, reported as sleep; the false sent
    // on waking is checked below to be ignored.
    expectReported([&] { emitFrom(logind_, root, manager, QStringLiteral("PrepareForSleep"), {true}); },
                   LockSignal::sleep);
    expectReported([&] { emitFrom(logind_, sessionPath, sessionInterface, QStringLiteral("Lock"), {}); },
                   LockSignal::sessionLock);
    expectReported(
        [&] {
            // The session turning inactive is reported as a session lock, just as an explicit Lock
            // is.
            emitFrom(logind_, sessionPath, properties, QStringLiteral("PropertiesChanged"),
                     {sessionInterface, QVariantMap{{QStringLiteral("Active"), false}}, QStringList{}});
        },
        LockSignal::sessionLock);

    // Waking up, becoming active again, another session's lock, other properties: nothing.
    expectIgnored(logind_, [&] { emitFrom(logind_, root, manager, QStringLiteral("PrepareForSleep"), {false}); });
    expectIgnored(logind_, [&] {
        emitFrom(logind_, sessionPath, properties, QStringLiteral("PropertiesChanged"),
                 {sessionInterface, QVariantMap{{QStringLiteral("Active"), true}}, QStringList{}});
    });
    // A change of only IdleHint carries no Active entry and must not be taken for a lock.
    expectIgnored(logind_, [&] {
        emitFrom(logind_, sessionPath, properties, QStringLiteral("PropertiesChanged"),
                 {sessionInterface, QVariantMap{{QStringLiteral("IdleHint"), false}}, QStringList{}});
    });
    expectIgnored(logind_, [&] {
        emitFrom(logind_, QStringLiteral("/org/freedesktop/login1/session/c7"), sessionInterface,
                 QStringLiteral("Lock"), {});
    });
    // Only logind itself speaks for the session: the same signal from another sender is ignored.
    expectIgnored(logind_, [&] { emitFrom(session_, sessionPath, sessionInterface, QStringLiteral("Lock"), {}); });
}

// Here the fake cannot place this process in a session, yet signals on the same sessionPath are
// still reported.
TEST_F(DBusLockSignalSourceTests, SessionOfAProcessOutsideAnySessionIsTheDisplaySession) {
    startLogind(/*answersByPid=*/false);
    startSource(system_, session_);
    ASSERT_TRUE(followsItsSession());
    expectReported(
        [&] {
            emitFrom(logind_, sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"),
                     {});
        },
        LockSignal::sessionLock);
}

TEST_F(DBusLockSignalSourceTests, ScreenSaversOfBothNamesReportScreenLock) {
    startLogind(/*answersByPid=*/true);
    startSource(system_, session_);
    ASSERT_TRUE(followsItsSession());
    // clang-format off
    const struct { const char* path; const char* interfaceName; } screenSavers[] = {
        {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    };
    // clang-format on
    for (const auto& saver : screenSavers) {
        SCOPED_TRACE(saver.interfaceName);
        // A copy refers to the same connection and can be passed where a non-const reference is
        // needed; the follow-up Lock in expectIgnored then also comes from logind, as it must to
        // be counted.
        QDBusConnection emitter = logind_;
        expectReported(
            [&] {
                emitFrom(emitter, QString::fromLatin1(saver.path), QString::fromLatin1(saver.interfaceName),
                         QStringLiteral("ActiveChanged"), {true});
            },
            LockSignal::screenLock);
        // ActiveChanged(false) is the screen saver going away, which reports nothing.
        expectIgnored(emitter, [&] {
            emitFrom(emitter, QString::fromLatin1(saver.path), QString::fromLatin1(saver.interfaceName),
                     QStringLiteral("ActiveChanged"), {false});
        });
    }
}

TEST_F(DBusLockSignalSourceTests, MissingBusesOrMissingLogindNeitherFailNorBlock) {
    // No buses at all.
    QElapsedTimer timer;
    timer.start();
    // Connections by names that were never connected: the source must be built without failing and
    // know no session.
    startSource(QDBusConnection(QStringLiteral("absent-system")), QDBusConnection(QStringLiteral("absent-session")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(source_->knowsLoginSession());

    // A system bus without logind: the session bus still works.
    startSource(system_, session_);
    expectReported(
        [&] {
            emitFrom(logind_, QStringLiteral("/org/freedesktop/ScreenSaver"),
                     QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), {true});
        },
        LockSignal::screenLock);
    EXPECT_FALSE(source_->knowsLoginSession());
    // The failed lookups must neither block the source for a long call timeout nor throw.
    EXPECT_LT(timer.elapsed(), 5000);

    // The desktop's own buses, pointed at nothing.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    // forDesktop takes its buses from these variables; with both pointing at absent sockets,
    // creating the source and setting a handler must still not throw.
    EXPECT_NO_THROW(platform::DBusLockSignalSource::forDesktop()->setHandler([](LockSignal) {}));
}

}  // namespace
