// The browser host beside the application's real session, as a person uses both: the vault
// unlocked in the browser while the application is locked, then a log-out in the
// application. Whatever the host is asked next, it is locked by then.

#include "CoreTestMain.hpp"

#include "corvanta/lifecycle/LockEpochController.hpp"

#include "ChildProcess.hpp"
#include "HostClient.hpp"
#include "LifecycleTestSupport.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using corvanta::LockEpochController;
using corvanta::testing::ChildProcess;
using corvanta::testing::SessionHarness;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using corvanta::testing::hostclient::ask;
using LockReason = vaultstore::AppSession::LockReason;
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

    SessionHarness harness;
    LockEpochController controller{*harness.session, vaultstore::LockEpoch(harness.folder.path() / "lockEpoch")};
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

}  // namespace
