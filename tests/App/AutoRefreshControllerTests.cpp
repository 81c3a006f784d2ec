// The periodic sync against a real session and the loopback test vault server, with the
// sync timer on a clock the test moves: when a sync starts, that a failed one is silent, and
// that a sync the vault was locked away from leaves the vault and its cache alone.

#include "CoreTestMain.hpp"

#include "corvanta/lifecycle/AutoRefreshController.hpp"

#include "LifecycleTestSupport.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <QSignalSpy>

#include <chrono>
#include <optional>
#include <string>

namespace {

using corvanta::AutoRefreshController;
using corvanta::testing::ManualTimers;
using corvanta::testing::ServerReply;
using corvanta::testing::SessionHarness;
using corvanta::testing::waitUntil;
using vaultstore::AppSession;
using State = AppSession::State;
using LockReason = AppSession::LockReason;
using namespace std::chrono_literals;

constexpr std::string_view kSync = "/api/sync";

struct AutoRefreshTest : ::testing::Test {
    SessionHarness harness;
    ManualTimers timers;
    std::unique_ptr<AutoRefreshController> controller;
    std::unique_ptr<QSignalSpy> finished;

    void start() {
        controller = std::make_unique<AutoRefreshController>(*harness.session, timers.make());
        finished = std::make_unique<QSignalSpy>(controller.get(), &AutoRefreshController::refreshFinished);
    }
    /// Waits for the `count`th automatic sync to end and returns its result.
    bool waitForSync(qsizetype count) {
        EXPECT_TRUE(waitUntil([&] { return finished->count() >= count; })) << "sync " << count << " never ended";
        if (finished->count() < count) return false;
        return finished->at(count - 1).at(0).toBool();
    }
    /// Lets queued work run and shows that no further sync started.
    void expectSyncs(std::size_t count) {
        corvanta::testing::spinFor(50ms);
        EXPECT_FALSE(controller->isRefreshing());
        EXPECT_EQ(harness.requestsTo(kSync), count);
    }
};

TEST_F(AutoRefreshTest, AnUnlockSyncsAtOnceAndThenEveryFiveMinutes) {
    harness.login();
    harness.session->lock(LockReason::userRequested);
    start();
    harness.server.clearRequests();

    harness.unlock();
    EXPECT_TRUE(waitForSync(1));
    expectSyncs(1);
    EXPECT_TRUE(controller->isTimerRunning());

    timers.advance(299s);
    expectSyncs(1);
    timers.advance(1s);
    EXPECT_TRUE(waitForSync(2));
    expectSyncs(2);
    timers.advance(300s);
    EXPECT_TRUE(waitForSync(3));
    expectSyncs(3);

    // Locked: the timer stops.
    harness.session->lock(LockReason::userRequested);
    EXPECT_FALSE(controller->isTimerRunning());
    timers.advance(1h);
    expectSyncs(3);
}

TEST_F(AutoRefreshTest, ALoginSyncsOnlyWhenTheFirstPeriodIsOver) {
    start();
    harness.login();
    harness.server.clearRequests();
    EXPECT_TRUE(controller->isTimerRunning());
    expectSyncs(0);
    timers.advance(300s);
    EXPECT_TRUE(waitForSync(1));
    expectSyncs(1);
}

TEST_F(AutoRefreshTest, AControllerBuiltOverAnUnlockedSessionWaitsOnePeriod) {
    harness.login();
    harness.server.clearRequests();
    start();
    EXPECT_TRUE(controller->isTimerRunning());
    expectSyncs(0);
    timers.advance(300s);
    EXPECT_TRUE(waitForSync(1));
}

TEST_F(AutoRefreshTest, WithoutAWriteCredentialNothingSyncs) {
    harness.login();
    harness.session->lock(LockReason::userRequested);
    start();
    harness.unlockWithoutCredential();
    harness.server.clearRequests();
    timers.advance(1h);
    expectSyncs(0);
    EXPECT_EQ(finished->count(), 0);
}

TEST_F(AutoRefreshTest, ALockAndUnlockRestartTheTimerAndSyncOnce) {
    harness.login();
    start();
    harness.server.clearRequests();
    timers.advance(200s);
    harness.session->lock(LockReason::userRequested);
    harness.unlock();
    EXPECT_TRUE(waitForSync(1));
    expectSyncs(1);
    // The old period would have ended at 300 s; the new one ends 300 s after the unlock.
    timers.advance(100s);
    expectSyncs(1);
    timers.advance(200s);
    EXPECT_TRUE(waitForSync(2));
    expectSyncs(2);
}

TEST_F(AutoRefreshTest, AnUnlockLockedAgainInTheSameEventStartsNothing) {
    harness.login();
    harness.session->lock(LockReason::userRequested);
    start();
    harness.server.clearRequests();
    bool relocked = false;
    const auto connection = QObject::connect(harness.session.get(), &AppSession::stateChanged, [&] {
        if (!relocked && harness.session->state() == State::unlocked) {
            relocked = true;
            harness.session->lock(LockReason::automatic);
        }
    });
    bool done = false;
    harness.session->unlock(corvanta::testing::VaultFixture::load().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QObject::disconnect(connection);
    ASSERT_TRUE(relocked);
    EXPECT_FALSE(controller->isTimerRunning());
    timers.advance(1h);
    expectSyncs(0);
}

TEST_F(AutoRefreshTest, AFailedSyncPutsTheEarlierMessageBack) {
    harness.login();
    start();
    // clang-format off
    const struct { const char* name; std::optional<std::string> before; } cases[] = {
        {"no message", std::nullopt},
        {"a message", std::string("Could not remove the key in the keychain (code -25300).")},
    };
    // clang-format on
    qsizetype syncs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.session->setErrorMessage(c.before);
        harness.server.overrideRoute("GET", std::string(kSync), ServerReply::json(500, "{}"), 1);
        timers.advance(300s);
        EXPECT_FALSE(waitForSync(++syncs));
        EXPECT_EQ(harness.session->errorMessage(), c.before);
        EXPECT_EQ(harness.session->state(), State::unlocked);
    }
    // A sync that works clears the message, as the session's own refresh does.
    timers.advance(300s);
    EXPECT_TRUE(waitForSync(++syncs));
    EXPECT_FALSE(harness.session->errorMessage().has_value());
}

TEST_F(AutoRefreshTest, AFiringDuringARunningSyncIsDropped) {
    harness.login();
    start();
    harness.server.clearRequests();
    harness.hold(std::string(kSync));
    timers.advance(300s);
    ASSERT_TRUE(waitUntil([&] { return harness.reached.load(); }));
    EXPECT_TRUE(controller->isRefreshing());
    timers.advance(300s);
    harness.release();
    EXPECT_TRUE(waitForSync(1));
    expectSyncs(1);
    timers.advance(300s);
    EXPECT_TRUE(waitForSync(2));
    expectSyncs(2);
}

TEST_F(AutoRefreshTest, ALockDuringASyncAppliesNothingAndLeavesTheCache) {
    harness.login();
    start();
    // The server has something new, which the held sync would bring.
    boost::json::value tree = corvanta::testing::VaultFixture::load().syncTree();
    boost::json::object extra = tree.at("ciphers").as_array().front().as_object();
    extra["id"] = "a0b1c2d3-0000-4000-8000-000000000001";
    harness.server.addCipher(extra);
    const std::string extraId(extra.at("id").as_string());
    harness.server.clearRequests();
    const std::string cacheBefore = corvanta::testing::readFile(harness.vaultFile());
    const auto publishedBefore = harness.publisher->calls().size();

    harness.hold(std::string(kSync));
    timers.advance(300s);
    ASSERT_TRUE(waitUntil([&] { return harness.reached.load(); }));
    harness.session->lock(LockReason::automatic);
    harness.release();
    EXPECT_FALSE(waitForSync(1));

    EXPECT_EQ(harness.session->state(), State::locked);
    EXPECT_TRUE(harness.session->items().empty());
    EXPECT_EQ(corvanta::testing::readFile(harness.vaultFile()), cacheBefore);
    EXPECT_EQ(harness.publisher->calls().size(), publishedBefore);
    EXPECT_EQ(harness.requestsTo(kSync), 1u);

    // The next unlock's sync brings the server's vault, the new item included.
    const auto hasExtra = [&] {
        const auto& items = harness.session->items();
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.id == extraId; });
    };
    harness.unlock();
    EXPECT_FALSE(hasExtra());
    EXPECT_TRUE(waitForSync(2));
    EXPECT_TRUE(hasExtra());
    EXPECT_NE(corvanta::testing::readFile(harness.vaultFile()), cacheBefore);
}

}  // namespace
