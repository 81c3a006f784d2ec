// Two-step login in the application's session, against the loopback test vault server and
// the session's real Secret Service: the remember token sent by every password grant of
// the session, kept across a log-out.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SecretServiceCheck.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/TwoFactorTokenStore.hpp"

#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vaultstore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

Pairs membersAfterTheEight(const RecordedRequest& request) {
    auto members = corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space);
    members.erase(members.begin(), members.begin() + std::min<std::ptrdiff_t>(8, std::ssize(members)));
    return members;
}

const Pairs rememberedMembers{{"twoFactorToken", "remembered"}, {"twoFactorProvider", "5"}, {"twoFactorRemember", "0"}};

struct TwoStepSessionTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    TwoFactorTokenStore rememberTokens;
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        CORVANTA_REQUIRE_SECRET_SERVICE();
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), std::nullopt,
                                               RefreshTokenStore(std::make_shared<InMemoryKeyStore>()),
                                               davivived::UrlSession::shared());
    }
    void TearDown() override {
        try {
            rememberTokens.remove(server.url(), fixture().text("email"));
        } catch (...) {
        }
    }

    void login() {
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    std::vector<RecordedRequest> grants() const {
        std::vector<RecordedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == "/identity/connect/token" && request.body.find("grant_type=password") == 0)
                found.push_back(request);
        return found;
    }
};

}  // namespace

TEST_F(TwoStepSessionTest, EveryPasswordGrantSendsTheRememberTokenAndALogOutKeepsIt) {
    rememberTokens.store(server.url(), fixture().text("typedEmail"), "remembered");
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    ASSERT_EQ(grants().size(), 1u);
    EXPECT_EQ(membersAfterTheEight(grants().back()), rememberedMembers);

    // The editor's prompt.
    std::optional<bool> authorised;
    session->authorizeWrites(fixture().text("password"), [&](bool ok) { authorised = ok; });
    ASSERT_TRUE(waitUntil([&] { return authorised.has_value(); }));
    EXPECT_TRUE(*authorised);
    ASSERT_EQ(grants().size(), 2u);
    EXPECT_EQ(membersAfterTheEight(grants().back()), rememberedMembers);

    std::optional<bool> removed;
    session->logout([&](bool ok) { removed = ok; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), "remembered");
}

TEST_F(TwoStepSessionTest, WithoutARememberTokenTheGrantCarriesOnlyItsEight) {
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    ASSERT_EQ(grants().size(), 1u);
    EXPECT_TRUE(membersAfterTheEight(grants().back()).empty());
}
