// Automatic locking against a real session: the desktop's lock signals emitted on private
// buses (a system bus on which the test plays logind, and a session bus for the screen
// savers), the deadline while the application is inactive on a clock the test moves, and the
// application's active state as Qt reports it.

#include "WidgetTestMain.hpp"

#include "corvanta/lifecycle/AutoLockController.hpp"

#include "ChildProcess.hpp"
#include "FakeLogind.hpp"
#include "LifecycleTestSupport.hpp"
#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"
#include "platform/lock/DBusLockSignalSource.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWindow>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using corvanta::AutoLockController;
using corvanta::testing::FakeLogind;
using corvanta::testing::ManualTimers;
using corvanta::testing::ServerReply;
using corvanta::testing::SessionHarness;
using corvanta::testing::SwitchedApplicationState;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using vaultstore::AppSession;
using vaultstore::AutoLockInterval;
using State = AppSession::State;
using LockReason = AppSession::LockReason;
using namespace std::chrono_literals;

// ---- the desktop's lock signals on private buses ---------------------------------------------

enum class Bus { system, session };

// One D-Bus signal the desktop sends to announce a lock, with the bus it travels on; name serves
// only as the label in test names and failure output.
struct Signal {
    const char* name;
    Bus bus;
    QString path;
    QString interfaceName;
    QString member;
    QVariantList arguments;
};

// gtest uses this overload to print a Signal by its name alone.
void PrintTo(const Signal& s, std::ostream* os) {
    *os << s.name;
}

// Five signals, each expected to lock: logind's PrepareForSleep(true) on the manager, the
// session's Lock, the session's Active property turning false, and ActiveChanged(true) from the
// freedesktop and GNOME screen savers on the session bus.
std::vector<Signal> lockSignals() {
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    return {
        {"Sleep",
         Bus::system,
         QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {true}},
        {"SessionLock", Bus::system, FakeLogind::sessionPath(), sessionInterface, QStringLiteral("Lock"), {}},
        {"UserSwitch",
         Bus::system,
         FakeLogind::sessionPath(),
         QStringLiteral("org.freedesktop.DBus.Properties"),
         QStringLiteral("PropertiesChanged"),
         {sessionInterface, QVariantMap{{QStringLiteral("Active"), false}}, QStringList{}}},
        {"FreedesktopScreenSaver",
         Bus::session,
         QStringLiteral("/org/freedesktop/ScreenSaver"),
         QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true}},
        {"GnomeScreenSaver",
         Bus::session,
         QStringLiteral("/org/gnome/ScreenSaver"),
         QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true}},
    };
}

// Two private buses, each with one connection the source listens on and a second that plays the
// sender (logind on the system bus, a screen saver on the session bus), so signals arrive from
// another connection, as they would from the desktop.
struct BusLockTest : ::testing::Test {
    SessionHarness harness;
    corvanta::testing::PrivateBus systemBus;
    corvanta::testing::PrivateBus sessionBus;
    // Empty placeholders until SetUp connects them to the private buses.
    QDBusConnection system{QString()};
    QDBusConnection session{QString()};
    QDBusConnection logind{QString()};
    QDBusConnection screenSaver{QString()};
    // The fake logind object tree, served under /org/freedesktop/login1 from the logind
    // connection.
    FakeLogind fakeLogind{/*answersByPid=*/true};
    ManualTimers timers;
    // Non-owning pointer kept after the source moves into the controller, so the test can ask
    // whether the source has learned the login session.
    platform::DBusLockSignalSource* source = nullptr;
    std::unique_ptr<AutoLockController> controller;
    // A counter shared by all tests, so each SetUp gives its connections new names; Qt hands back
    // an existing connection when a name is reused.
    static inline int connections = 0;

    void SetUp() override {
        const int n = ++connections;
        const QString systemAddress = QString::fromStdString(systemBus.address());
        const QString sessionAddress = QString::fromStdString(sessionBus.address());
        system = QDBusConnection::connectToBus(systemAddress, QStringLiteral("system-%1").arg(n));
        logind = QDBusConnection::connectToBus(systemAddress, QStringLiteral("logind-%1").arg(n));
        session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("session-%1").arg(n));
        screenSaver = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("saver-%1").arg(n));
        // All four connections must exist before logind's name and object can be registered.
        ASSERT_TRUE(system.isConnected() && logind.isConnected() && session.isConnected() && screenSaver.isConnected());
        // Registering the well-known logind name lets the source find the fake when it calls
        // logind.
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &fakeLogind));

        // The source listens on the system and session connections, which are separate from the
        // two sending ones.
        auto dbusSource = std::make_unique<platform::DBusLockSignalSource>(system, session);
        source = dbusSource.get();
        // The controller gets the bus source, a switchable application state, the manual timers
        // and a clock read from those timers.
        AutoLockController::Sources sources{
            std::move(dbusSource),
            std::make_unique<SwitchedApplicationState>(std::make_shared<SwitchedApplicationState::Switch>()),
            timers.make(), [this] { return timers.now(); }};
        controller = std::make_unique<AutoLockController>(*harness.session, std::move(sources));
        // The source does not know the login session straight away; waiting here keeps a test from
        // emitting Lock or PropertiesChanged on the session path before the source can match them.
        ASSERT_TRUE(waitUntil([this] { return source->knowsLoginSession(); }));
    }
    void TearDown() override {
        // The controller, which owns the source, goes before the connections it listens on are
        // closed.
        controller.reset();
        for (const auto& c : {system, logind, session, screenSaver}) QDBusConnection::disconnectFromBus(c.name());
    }

    void emitSignal(const Signal& s) {
        QDBusMessage message = QDBusMessage::createSignal(s.path, s.interfaceName, s.member);
        message.setArguments(s.arguments);
        // Sent from the sending connection of that bus, never from one the source listens on.
        ASSERT_TRUE((s.bus == Bus::system ? logind : screenSaver).send(message));
    }
};

// Runs the test once for each entry of lockSignals().
struct EachLockSignal : BusLockTest, ::testing::WithParamInterface<Signal> {};

TEST_P(EachLockSignal, LocksAnUnlockedVaultWhateverTheInterval) {
    harness.login();
    // With the interval at never, only the signal itself can cause the lock.
    harness.session->setAutoLock(AutoLockInterval::never);
    emitSignal(GetParam());
    // Delivery goes over the bus and the event loop, so the test waits for the state rather than
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return harness.session->state() == State::locked; }));
    EXPECT_EQ(harness.session->lockReason(), LockReason::automatic);
    // Locking drops the decrypted items.
    EXPECT_TRUE(harness.session->items().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, EachLockSignal, ::testing::ValuesIn(lockSignals()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BusLockTest, ALoggedOutSessionStaysLoggedOutAndALockedOneRecordsTheReason) {
    ASSERT_EQ(harness.session->state(), State::loggedOut);
    // Every lock signal is sent while nobody is logged in.
    for (const Signal& s : lockSignals()) emitSignal(s);
    // There is no change to wait for, so the loop is spun for a fixed time to let all signals
    // arrive before checking that nothing happened.
    corvanta::testing::spinFor(300ms);
    EXPECT_EQ(harness.session->state(), State::loggedOut);

    harness.login();
    harness.session->lock(LockReason::userRequested);
    // The vault is already locked by the user; a lock signal still replaces the reason with
    // automatic.
    emitSignal(lockSignals().front());
    ASSERT_TRUE(waitUntil([&] { return harness.session->lockReason() == LockReason::automatic; }));
    EXPECT_EQ(harness.session->state(), State::locked);
}

TEST_F(BusLockTest, EveryLockSignalForgetsALoginWaitingForACode) {
    // The token request answers with a device verification error, so each login stops at a code
    // challenge instead of completing.
    harness.server.overrideRoute(
        "POST", "/identity/connect/token",
        ServerReply::json(400, R"({"error":"device_error","error_description":"New device verification required"})"));
    for (const Signal& s : lockSignals()) {
        SCOPED_TRACE(s.name);
        bool done = false;
        harness.session->login(harness.server.url(), VaultFixture::load().text("typedEmail"),
                               VaultFixture::load().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(harness.session->loginChallenge(), AppSession::LoginChallenge::newDeviceVerification);
        emitSignal(s);
        // Each signal drops the pending challenge, and the session stays logged out.
        ASSERT_TRUE(waitUntil([&] { return harness.session->loginChallenge() == AppSession::LoginChallenge::none; }));
        EXPECT_EQ(harness.session->state(), State::loggedOut);
    }
}

// ---- the application's active state and the deadline -------------------------------------------

class ScriptedLockSignals final : public platform::LockSignalSource {
public:
    // The handler the controller sets goes into a slot shared with the test, which fires a signal
    // by calling that slot and can check that the controller cleared it.
    explicit ScriptedLockSignals(std::shared_ptr<Handler> handler) : handler_(std::move(handler)) {}
    void setHandler(Handler handler) override { *handler_ = std::move(handler); }

private:
    std::shared_ptr<Handler> handler_;
};

// No buses here: lock signals are scripted, the application's activity is switched by hand and
// time moves only through ManualTimers.
struct InactivityTest : ::testing::Test {
    SessionHarness harness;
    ManualTimers timers;
    std::shared_ptr<SwitchedApplicationState::Switch> application =
        std::make_shared<SwitchedApplicationState::Switch>();
    std::shared_ptr<platform::LockSignalSource::Handler> lockSignal =
        std::make_shared<platform::LockSignalSource::Handler>();
    std::unique_ptr<AutoLockController> controller;

    void SetUp() override {
        AutoLockController::Sources sources{std::make_unique<ScriptedLockSignals>(lockSignal),
                                            std::make_unique<SwitchedApplicationState>(application), timers.make(),
                                            [this] { return timers.now(); }};
        controller = std::make_unique<AutoLockController>(*harness.session, std::move(sources));
        // The login comes after the controller is built, so every test starts unlocked under its
        // watch.
        harness.login();
    }
    State state() const { return harness.session->state(); }
};

struct DeadlineCase {
    const char* name;
    AutoLockInterval interval;
    /// When the vault locks while the application stays inactive; none: it stays unlocked.
    std::optional<std::chrono::seconds> lockedAt;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

struct Deadlines : InactivityTest, ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(Deadlines, TheChosenIntervalLocksAnInactiveApplication) {
    harness.session->setAutoLock(GetParam().interval);
    // Turning inactive starts a deadline for the interval in force at that moment.
    application->set(false);
    const auto lockedAt = GetParam().lockedAt;
    // Never: no deadline is armed, and even a whole day of inactivity leaves the vault unlocked.
    if (!lockedAt) {
        EXPECT_FALSE(controller->hasPendingDeadline());
        timers.advance(24h);
        EXPECT_EQ(state(), State::unlocked);
    } else if (*lockedAt == 0s) {
        // The session locks at once; no timer is needed.
        EXPECT_EQ(state(), State::locked);
        EXPECT_FALSE(controller->hasPendingDeadline());
    } else {
        // One second short of the deadline the vault is still open, and the last second locks it;
        // for oneMinute that is 59 s, then 1 s.
        timers.advance(*lockedAt - 1s);
        EXPECT_EQ(state(), State::unlocked);
        timers.advance(1s);
        EXPECT_EQ(state(), State::locked);
    }
    // The reason is checked only where a lock happened, so the never case skips it.
    if (state() == State::locked) {
        EXPECT_EQ(harness.session->lockReason(), LockReason::automatic);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Intervals, Deadlines, ::testing::Values(
    DeadlineCase{"Immediately", AutoLockInterval::immediately, 0s},
    DeadlineCase{"OneMinute", AutoLockInterval::oneMinute, 60s},
    DeadlineCase{"FiveMinutes", AutoLockInterval::fiveMinutes, 300s},
    DeadlineCase{"FifteenMinutes", AutoLockInterval::fifteenMinutes, 900s},
    DeadlineCase{"OneHour", AutoLockInterval::oneHour, 3600s},
    DeadlineCase{"Never", AutoLockInterval::never, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(InactivityTest, ComingBackInTimeKeepsTheVaultOpenAndCancelsTheDeadline) {
    harness.session->setAutoLock(AutoLockInterval::fiveMinutes);
    application->set(false);
    // Four of the five minutes pass while inactive.
    timers.advance(4min);
    // Coming back in time cancels the deadline.
    application->set(true);
    EXPECT_EQ(state(), State::unlocked);
    EXPECT_FALSE(controller->hasPendingDeadline());
    timers.advance(24h);
    EXPECT_EQ(state(), State::unlocked);
}

TEST_F(InactivityTest, TheIntervalIsReadWhenTheApplicationBecomesInactive) {
    // Of the two settings made before leaving, the later one, one minute, is used.
    harness.session->setAutoLock(AutoLockInterval::oneHour);
    harness.session->setAutoLock(AutoLockInterval::oneMinute);
    application->set(false);
    timers.advance(1min);
    EXPECT_EQ(state(), State::locked);

    // A change while inactive counts from the next deactivation.
    application->set(true);
    harness.unlock();
    harness.session->setAutoLock(AutoLockInterval::oneMinute);
    application->set(false);
    // Changing to an hour after leaving does not move the deadline set at deactivation; the vault
    // still locks after one minute.
    harness.session->setAutoLock(AutoLockInterval::oneHour);
    timers.advance(1min);
    EXPECT_EQ(state(), State::locked);
}

TEST_F(InactivityTest, AHardLockLocksAtOnceAndEndsThePendingDeadline) {
    harness.session->setAutoLock(AutoLockInterval::fiveMinutes);
    application->set(false);
    ASSERT_TRUE(controller->hasPendingDeadline());
    (*lockSignal)(platform::LockSignal::sleep);
    EXPECT_EQ(state(), State::locked);
    EXPECT_EQ(harness.session->lockReason(), LockReason::automatic);
    EXPECT_FALSE(controller->hasPendingDeadline());

    // Logged out: nothing, not even the reason.
    harness.session->logout();
    (*lockSignal)(platform::LockSignal::screenLock);
    EXPECT_EQ(state(), State::loggedOut);
}

TEST_F(InactivityTest, AGoneControllerNoLongerLocks) {
    harness.session->setAutoLock(AutoLockInterval::oneMinute);
    // Destroying the controller clears both handlers it set, so neither the lock signal slot nor
    // the switch still points into it.
    controller.reset();
    EXPECT_FALSE(*lockSignal);
    EXPECT_FALSE(application->handler);
    // With the controller gone, inactivity and an hour of time lock nothing.
    application->set(false);
    timers.advance(1h);
    EXPECT_EQ(state(), State::unlocked);
}

// ---- unlocks that end while the application is inactive -------------------------------------------

// The device-owner check of a desktop: its prompt window takes the focus, so the application
// turns inactive while it shows (played on the UI thread, where Qt would report it).
class FocusTakingAuthenticator final : public platform::Authenticator {
public:
    explicit FocusTakingAuthenticator(std::shared_ptr<SwitchedApplicationState::Switch> application)
        : application_(std::move(application)) {}
    bool canEvaluate(platform::AuthPolicy) const override { return true; }

protected:
    // Switches the application to inactive on the UI thread and waits until that has run, then
    // returns no refusal; the blocking call means it must be reached from a thread other than the
    // UI thread, or it would wait on itself.
    std::optional<platform::AuthRefusal> performEvaluation(platform::AuthPolicy, std::string_view) override {
        QMetaObject::invokeMethod(
            qApp, [application = application_] { application->set(false); }, Qt::BlockingQueuedConnection);
        return std::nullopt;
    }

private:
    std::shared_ptr<SwitchedApplicationState::Switch> application_;
};

// A key store that asks the device owner before it hands out the key, as the keychain store
// does with a context that is not evaluated yet.
class PromptingKeyStore final : public vaultstore::KeyStore {
public:
    explicit PromptingKeyStore(std::shared_ptr<platform::Authenticator> authenticator)
        : authenticator_(std::move(authenticator)) {}
    void store(davivived::ByteView bytes) override { inner_.store(bytes); }
    std::optional<davivived::SecureBytes> retrieve() override { return retrieve(nullptr); }
    // Asks for device-owner authentication with the given context, or a local one when null; any
    // refusal returned gives no key, otherwise the inner store's key is returned.
    std::optional<davivived::SecureBytes> retrieve(platform::AuthContext* context) override {
        platform::AuthContext own;
        if (authenticator_->evaluate(context != nullptr ? *context : own,
                                     platform::AuthPolicy::deviceOwnerAuthentication, "Unlock your vault")) {
            return std::nullopt;
        }
        return inner_.retrieve();
    }
    void remove() override { inner_.remove(); }
    bool hasKey() const override { return inner_.hasKey(); }

private:
    std::shared_ptr<platform::Authenticator> authenticator_;
    vaultstore::InMemoryKeyStore inner_;
};

// Swaps the harness's session for one that uses the prompting key store, so every unlock through
// the stored key takes the focus away.
struct BackgroundUnlockTest : InactivityTest {
    std::shared_ptr<PromptingKeyStore> promptingKeys =
        std::make_shared<PromptingKeyStore>(std::make_shared<FocusTakingAuthenticator>(application));

    void SetUp() override {
        // This must come before the base SetUp, so the controller and the login work on this
        // session and not the harness's own.
        harness.session = std::make_unique<AppSession>(
            vaultstore::VaultCache(harness.folder.path()), promptingKeys,
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()), harness.publisher,
            vaultstore::UsageLog(harness.folder.path()), vaultstore::RefreshTokenStore(harness.tokens),
            davivived::UrlSession::shared());
        InactivityTest::SetUp();
        // The user key is stored, then the vault locked, so each test starts locked with a key
        // ready to retrieve.
        promptingKeys->store(corvanta::testing::VaultFixture::load().userKey().totalData());
        harness.session->lock(LockReason::userRequested);
    }

    /// Starts a password unlock, leaves the application while it runs and waits for its end.
    void unlockAndLeave() {
        // Deactivating right after starting makes the unlock end while the application is
        // inactive.
        bool done = false;
        harness.session->unlock(corvanta::testing::VaultFixture::load().text("password"), [&] { done = true; });
        application->set(false);
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
};

TEST_F(BackgroundUnlockTest, ImmediatelyLocksAnUnlockThatEndsAfterTheUserLeft) {
    harness.session->setAutoLock(AutoLockInterval::immediately);
    unlockAndLeave();
    // With immediately, an unlock that ends after the user left is locked again at once, with no
    // timer.
    EXPECT_EQ(state(), State::locked);
    EXPECT_EQ(harness.session->lockReason(), LockReason::automatic);
    EXPECT_TRUE(harness.session->items().empty());
}

TEST_F(BackgroundUnlockTest, AnIntervalCountsFromTheEndOfTheUnlock) {
    harness.session->setAutoLock(AutoLockInterval::fiveMinutes);
    bool done = false;
    harness.session->unlock(corvanta::testing::VaultFixture::load().text("password"), [&] { done = true; });
    application->set(false);
    timers.advance(4min);  // the derivation is slow; the result waits for the event loop
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(state(), State::unlocked);

    // The deadline counts from the end of the unlock, not its start: the unlock ended at 4 min, so
    // 8 min is still open and 9 min locks.
    timers.advance(4min);
    EXPECT_EQ(state(), State::unlocked);
    timers.advance(1min);
    EXPECT_EQ(state(), State::locked);
    EXPECT_EQ(harness.session->lockReason(), LockReason::automatic);

    // Coming back before the interval, counted from the end, keeps it open.
    application->set(true);
    done = false;
    harness.session->unlock(corvanta::testing::VaultFixture::load().text("password"), [&] { done = true; });
    application->set(false);
    timers.advance(4min);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Returning 4 minutes after the end, one minute before the deadline, keeps the vault open.
    timers.advance(4min);
    application->set(true);
    EXPECT_EQ(state(), State::unlocked);
}

// The focus taken by the program's own prompt during the unlock must not count as leaving.
TEST_F(BackgroundUnlockTest, TheFocusOfTheProgramsOwnPromptIsNotLeaving) {
    harness.session->setAutoLock(AutoLockInterval::immediately);
    std::optional<std::exception_ptr> result;
    harness.session->unlockWithStoredKey(std::make_shared<platform::AuthContext>(),
                                         [&](std::exception_ptr error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(application->active);  // the prompt took the focus during the unlock
    EXPECT_EQ(state(), State::unlocked);
    // Coming back after the prompt changes nothing.
    application->set(true);
    EXPECT_EQ(state(), State::unlocked);

    // Leaving for real afterwards still locks.
    application->set(false);
    // A real deactivation after the unlock locks at once under immediately.
    EXPECT_EQ(state(), State::locked);
}

// deadline gives the timer length; immediately has none because it locks without a timer, and
// never has none because nothing is armed.
TEST(AutoLockDeadlineTests, TimerLengthForEachInterval) {
    // clang-format off
    const struct { AutoLockInterval interval; std::optional<std::chrono::seconds> seconds; } cases[] = {
        {AutoLockInterval::immediately, std::nullopt}, {AutoLockInterval::oneMinute, 60s},
        {AutoLockInterval::fiveMinutes, 300s},         {AutoLockInterval::fifteenMinutes, 900s},
        {AutoLockInterval::oneHour, 3600s},            {AutoLockInterval::never, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(AutoLockController::deadline(c.interval), c.seconds) << c.interval.label();
}

// ---- Qt's application state -------------------------------------------------------------------

TEST(ApplicationStateSourceTests, FollowsTheApplicationBetweenActiveAndInactive) {
    // A window of ours with the focus makes the application active.
    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    // Waits up to five seconds for Qt to report the application active.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000ms));
    // The source is made after the application is active, so it reports active from the start.
    const auto source = corvanta::ApplicationStateSource::forApplication();
    EXPECT_TRUE(source->isActive());
    std::vector<bool> changes;
    source->setHandler([&](bool active) { changes.push_back(active); });

    // The offscreen platform never takes the focus away, so the desktop's side of the change
    // is played here: Qt reports another application in front, then this one hidden.
    auto* application = qGuiApp;
    // The first turn to inactive reaches the handler as false.
    emit application->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(source->isActive());
    // Hidden and suspended are inactive too; the handler hears only changes between active and
    // inactive, so these two add nothing.
    emit application->applicationStateChanged(Qt::ApplicationHidden);
    emit application->applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_EQ(changes, std::vector<bool>{false});
    emit application->applicationStateChanged(Qt::ApplicationActive);
    // The repeated active report also adds nothing, leaving exactly one false and one true.
    emit application->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(source->isActive());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

}  // namespace
