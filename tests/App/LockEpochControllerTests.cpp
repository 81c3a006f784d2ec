// The lock counter against a real session: which state changes move it (each departure
// from unlocked, and each log-out), that a departure from unlocked is counted even when the
// vault is unlocked again at once, and the file's exact text.

#include "CoreTestMain.hpp"

#include "corvanta/lifecycle/LockEpochController.hpp"

#include "LifecycleTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using corvanta::LockEpochController;
using corvanta::testing::SessionHarness;
using vaultstore::AppSession;
using State = AppSession::State;
using LockReason = AppSession::LockReason;

enum class Step { login, lock, unlock, logout };

struct Case {
    const char* name;
    std::vector<Step> steps;
    State finalState;
    std::int64_t counter;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LockEpochControllerTests : public ::testing::TestWithParam<Case> {};

TEST_P(LockEpochControllerTests, CountsEachDepartureFromUnlockedAndEachLogOut) {
    SessionHarness harness;
    const vaultstore::LockEpoch epoch(harness.folder / "lockEpoch");
    LockEpochController controller(*harness.session, epoch);
    for (const Step step : GetParam().steps) {
        switch (step) {
            case Step::login:
                harness.login();
                break;
            case Step::lock:
                harness.session->lock(LockReason::userRequested);
                break;
            case Step::unlock:
                harness.unlock();
                break;
            case Step::logout:
                harness.session->logout();
                break;
        }
    }
    EXPECT_EQ(harness.session->state(), GetParam().finalState);
    EXPECT_EQ(epoch.read(), GetParam().counter);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Transitions, LockEpochControllerTests, ::testing::Values(
    Case{"LoginAlone", {Step::login}, State::unlocked, 0},
    Case{"Lock", {Step::login, Step::lock}, State::locked, 1},
    Case{"LockTwice", {Step::login, Step::lock, Step::lock}, State::locked, 1},
    Case{"UnlockFromLocked", {Step::login, Step::lock, Step::unlock}, State::unlocked, 1},
    Case{"LockUnlockLock", {Step::login, Step::lock, Step::unlock, Step::lock}, State::locked, 2},
    Case{"LogOutWhileUnlocked", {Step::login, Step::logout}, State::loggedOut, 1},
    Case{"LogOutWhileLocked", {Step::login, Step::lock, Step::logout}, State::loggedOut, 2},
    Case{"LogOutWhileLoggedOut", {Step::login, Step::logout, Step::logout}, State::loggedOut, 2},
    Case{"LoginAgainAfterLogOut", {Step::login, Step::logout, Step::login, Step::lock}, State::locked, 2}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(LockEpochControllerFileTests, TheFirstLockWritesTheBareDigitOne) {
    SessionHarness harness;
    LockEpochController controller(*harness.session, vaultstore::LockEpoch(harness.folder / "lockEpoch"));
    harness.login();
    ASSERT_FALSE(std::filesystem::exists(harness.folder / "lockEpoch"));
    harness.session->lock(LockReason::automatic);
    // Written before lock() returns, with no line end: the host may read it at any moment.
    EXPECT_EQ(corvanta::testing::readFile(harness.folder / "lockEpoch"), "1");
    // A log-out removes the vault's files but never the counter: it moves it on, also from
    // locked, since the host may hold the vault the application had locked.
    harness.session->logout();
    EXPECT_EQ(corvanta::testing::readFile(harness.folder / "lockEpoch"), "2");
}

TEST(LockEpochControllerFileTests, AnUnlockThatIsLockedAgainInTheSameEventStillCounts) {
    SessionHarness harness;
    LockEpochController controller(*harness.session, vaultstore::LockEpoch(harness.folder / "lockEpoch"));
    harness.login();
    harness.session->lock(LockReason::userRequested);
    ASSERT_EQ(controller.epoch().read(), 1);

    // Something that reacts to the unlock by locking again, inside the unlock's own change:
    // the vault was unlocked for no time at all, and the host must still hear of it.
    bool relocked = false;
    const auto connection = QObject::connect(harness.session.get(), &AppSession::stateChanged, [&] {
        if (!relocked && harness.session->state() == State::unlocked) {
            relocked = true;
            harness.session->lock(LockReason::automatic);
        }
    });
    bool done = false;
    harness.session->unlock(corvanta::testing::VaultFixture::load().text("password"), [&] { done = true; });
    ASSERT_TRUE(corvanta::testing::waitUntil([&] { return done; }));
    QObject::disconnect(connection);
    ASSERT_TRUE(relocked);
    EXPECT_EQ(harness.session->state(), State::locked);
    EXPECT_EQ(controller.epoch().read(), 2);
}

TEST(LockEpochControllerFileTests, BuildingTheControllerOverAnUnlockedSessionCountsNothingYet) {
    SessionHarness harness;
    harness.login();
    LockEpochController controller(*harness.session, vaultstore::LockEpoch(harness.folder / "lockEpoch"));
    EXPECT_FALSE(std::filesystem::exists(harness.folder / "lockEpoch"));
    harness.session->lock(LockReason::userRequested);
    EXPECT_EQ(controller.epoch().read(), 1);
}

}  // namespace
