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

namespace {

using Challenge = AppSession::LoginChallenge;
using CodeKind = AppSession::CodeResult::Kind;
using corvanta::testing::TwoStepMethods;
using davivived::TwoFactorMethod;

struct TwoStepAccountTest : TwoStepSessionTest {
    void enable(TwoStepMethods methods, bool verifiesNewDevices = false) {
        server.enableTwoStep(fixture().text("email"), std::move(methods));
        if (verifiesNewDevices) server.setVerifiesNewDevices(fixture().text("email"), true);
    }
    AppSession::CodeResult submit(std::string_view code, TwoFactorMethod method, bool remember) {
        std::optional<AppSession::CodeResult> result;
        session->submitTwoStepCode(code, method, remember, [&](AppSession::CodeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(AppSession::CodeResult{});
    }
    void logout() {
        std::optional<bool> removed;
        session->logout([&](bool ok) { removed = ok; });
        ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    }
};

}  // namespace

TEST_F(TwoStepAccountTest, AKeysCodeWithRememberMeLogsInAndTheNextLoginAsksNothing) {
    enable({.keyCode = "cccckeytyped"});
    login();
    EXPECT_EQ(session->state(), State::loggedOut);
    ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    ASSERT_TRUE(session->twoStepChallenge().has_value());
    EXPECT_EQ(session->twoStepChallenge()->methods, std::vector{TwoFactorMethod::keyCode});
    EXPECT_FALSE(session->errorMessage().has_value());

    const auto wrong = submit("nope", TwoFactorMethod::keyCode, true);
    EXPECT_EQ(wrong.kind, CodeKind::refused);
    EXPECT_EQ(wrong.message, "Two-step token is invalid. Try again.");
    EXPECT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);

    EXPECT_EQ(submit("cccc keytyped", TwoFactorMethod::keyCode, true).kind, CodeKind::accepted);
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    const auto kept = rememberTokens.retrieve(server.url(), fixture().text("email"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(server.rememberTokens(fixture().text("email")).contains(std::string(std::string_view(*kept))));

    logout();
    login();
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
}

TEST_F(TwoStepAccountTest, ARevokedRememberTokenIsForgottenAndThePageShows) {
    enable({.authenticatorSecret = "JBSWY3DPEHPK3PXP", .email = true});
    rememberTokens.store(server.url(), fixture().text("email"), "revoked-long-ago");
    login();
    EXPECT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(session->twoStepChallenge()->methods,
              (std::vector{TwoFactorMethod::authenticatorApp, TwoFactorMethod::email}));
    EXPECT_TRUE(waitUntil([&] { return rememberTokens.grantMembers(server.url(), fixture().text("email")).empty(); }));

    // E-mail: the session asks for a code; the mailed one lets the login in.
    std::optional<AppSession::CodeResult> sent;
    session->sendTwoStepEmail([&](AppSession::CodeResult r) { sent = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }));
    EXPECT_EQ(sent->kind, CodeKind::accepted);
    ASSERT_EQ(server.mailbox().size(), 1u);
    EXPECT_EQ(submit(*server.lastCode(fixture().text("email")), TwoFactorMethod::email, false).kind,
              CodeKind::accepted);
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);
}

TEST_F(TwoStepAccountTest, AMethodThatNeedsABrowserEndsTheLoginWithASentence) {
    enable({.securityKey = true});
    login();
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_EQ(session->errorMessage(),
              "This account's two-step login uses a method Corvanta cannot offer here (a security key or a sign-in "
              "through another service). Turn on an authenticator app, e-mail codes or a key that types a code for "
              "this account, then log in again.");
}

TEST_F(TwoStepAccountTest, ANewDeviceRequestAfterTheCodeShowsThatPage) {
    enable({.keyCode = "k"}, /*verifiesNewDevices=*/true);
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(submit("k", TwoFactorMethod::keyCode, false).kind, CodeKind::anotherStep);
    EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    EXPECT_EQ(session->state(), State::loggedOut);
}
