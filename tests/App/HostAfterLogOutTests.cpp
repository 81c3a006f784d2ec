// The browser host beside the application's real session, as a person uses both: the vault
// unlocked in the browser while the application is locked, then a log-out in the
// application. Whatever the host is asked next, it is locked by then, also when the
// application was killed inside the log-out and a new run logged in again.

#include "CoreTestMain.hpp"

#include "corvanta/lifecycle/LockEpochController.hpp"

#include "ChildProcess.hpp"
#include "HostClient.hpp"
#include "LifecycleTestSupport.hpp"
#include "WriteStepHook.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvanta::LockEpochController;
using corvanta::testing::ChildProcess;
using corvanta::testing::SessionHarness;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using corvanta::testing::WriteStepHook;
using corvanta::testing::hostclient::ask;
using vaultstore::AppSession;
using vaultstore::AtomicFileWriter;
using LockReason = AppSession::LockReason;
using State = AppSession::State;
using namespace std::chrono_literals;
namespace bj = boost::json;

const std::string origin = "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/";
const std::string listCards = R"({"v":1,"type":"list","kind":"card"})";
const std::string fillCard = R"({"v":1,"type":"fill","itemId":"c0000000-0000-4000-8000-000000000004"})";

const std::string lockedAnswer = R"({"v":1,"error":"locked"})";

class HostAfterLogOutTests : public ::testing::Test {
protected:
    HostAfterLogOutTests() {
        // The host finds the session's folder where every program looks for it.
        std::filesystem::create_directory_symlink(harness.folder.path(), dataHome.path() / "corvanta");
    }

    // Logs the application in and locks it, then starts a host that the browser unlocks
    // with the master password.
    std::unique_ptr<ChildProcess> hostUnlockedWhileTheApplicationIsLocked() {
        harness.login();
        harness.session->lock(LockReason::userRequested);
        auto host = std::make_unique<ChildProcess>(std::vector<std::string>{KRVHOST_PATH, origin},
                                                   corvanta::testing::hostclient::environment(dataHome.path()));
        const std::string unlock =
            R"({"v":1,"type":"unlockPassword","password":")" + VaultFixture::load().text("password") + R"("})";
        EXPECT_EQ(bj::serialize(ask(*host, unlock)), R"({"v":1,"ok":true})");
        EXPECT_EQ(ask(*host, listCards).at("total"), 2);
        return host;
    }

    static void expectLocked(ChildProcess& host) {
        EXPECT_EQ(bj::serialize(ask(host, listCards)), lockedAnswer);
        EXPECT_EQ(bj::serialize(ask(host, fillCard)), lockedAnswer);
        EXPECT_NE(ask(host, R"({"v":1,"type":"status"})").at("state"), "unlocked");
    }

    bool removalsOver() {
        return waitUntil([&] { return !harness.session->hasPendingRemovals(); });
    }

    // A new run of the application over the folder: its session, followed by its own lock
    // counter controller from before it restores its state, as the application builds them.
    struct Run {
        std::unique_ptr<AppSession> session;
        std::unique_ptr<LockEpochController> controller;
    };
    Run startAgain() {
        Run run{harness.makeSession(), nullptr};
        run.controller = std::make_unique<LockEpochController>(*run.session, epoch);
        run.session->restoreFromCache();
        return run;
    }

    SessionHarness harness;
    const vaultstore::LockEpoch epoch{harness.folder.path() / "lockEpoch"};
    LockEpochController controller{*harness.session, epoch};
    TemporaryFolder dataHome;
};

TEST_F(HostAfterLogOutTests, ALogOutFromLockedLocksTheHostOnceDone) {
    auto host = hostUnlockedWhileTheApplicationIsLocked();
    harness.session->logout();
    ASSERT_TRUE(removalsOver());
    ASSERT_FALSE(std::filesystem::exists(harness.vaultFile()));
    expectLocked(*host);
}

// Another program holds the vault folder: the log-out's mark stands over "vault.json".
TEST_F(HostAfterLogOutTests, ALogOutFromLockedLocksTheHostWhileItsRemovalsWait) {
    auto host = hostUnlockedWhileTheApplicationIsLocked();
    const auto lockFile = harness.folder.path() / ".vault.lock";
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    harness.session->logout();
    ASSERT_TRUE(vaultstore::LogoutMark(harness.folder.path()).stands());
    ASSERT_TRUE(std::filesystem::exists(harness.vaultFile()));
    expectLocked(*host);
    ASSERT_TRUE(std::filesystem::exists(harness.vaultFile())) << "the removals did not wait";
    ::close(holder);  // lets go
    EXPECT_TRUE(removalsOver());
}

// The folder holds an account again by the host's next request: only the counter tells.
TEST_F(HostAfterLogOutTests, ALogOutAndANewLoginBetweenTwoRequestsLockTheHost) {
    auto host = hostUnlockedWhileTheApplicationIsLocked();
    harness.session->logout();
    ASSERT_TRUE(removalsOver());
    harness.login();
    expectLocked(*host);
}

// The application killed inside a log-out right after its mark went in: the mark is all it
// left. The next run finishes the removals, and a new login puts an account in the folder
// again before the host's next request: the host hears of the log-out all the same.
TEST_F(HostAfterLogOutTests, ALogOutKilledAfterPlacingItsMarkLocksTheHostBeforeANewLogin) {
    auto host = hostUnlockedWhileTheApplicationIsLocked();
    vaultstore::LogoutMark(harness.folder.path()).place();

    const Run next = startAgain();
    ASSERT_EQ(next.session->state(), State::loggedOut);
    ASSERT_TRUE(waitUntil([&] { return !next.session->hasPendingRemovals(); }));
    ASSERT_FALSE(std::filesystem::exists(harness.vaultFile()));
    harness.login(*next.session);
    expectLocked(*host);
}

// The lock counter's write of a log-out held until its other removals have run, as far as
// they can while it is held. A kill there leaves only what is on disk, so at that moment the
// log-out still stands (its mark) or the counter has moved; and as if killed there, the next
// run and a new login leave the host locked.
TEST_F(HostAfterLogOutTests, ALogOutKilledWhileTheCounterIsWrittenLocksTheHostBeforeANewLogin) {
    auto host = hostUnlockedWhileTheApplicationIsLocked();
    const std::int64_t before = epoch.read();
    const vaultstore::LogoutMark mark(harness.folder.path());
    const auto removalsDone = [&] {
        return !harness.session->hasPendingRemovals() && !std::filesystem::exists(harness.vaultFile());
    };

    bool held = false;
    const WriteStepHook hook([&](AtomicFileWriter::Testing::Step step, const std::filesystem::path& target) {
        if (held || step != AtomicFileWriter::Testing::Step::named || target != epoch.url()) return;
        held = true;
        // The log-out is in the middle of its work on this very thread: no event loop here.
        for (int i = 0; i < 200 && !removalsDone(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(mark.stands() || epoch.read() != before)
            << "the log-out's mark went before the counter moved (removals done: " << removalsDone() << ")";

        const Run next = startAgain();
        ASSERT_TRUE(waitUntil([&] { return !next.session->hasPendingRemovals(); }));
        harness.login(*next.session);
        expectLocked(*host);
    });
    harness.session->logout();
    EXPECT_TRUE(held) << "the log-out never wrote the counter";
    EXPECT_TRUE(removalsOver());
}

}  // namespace
