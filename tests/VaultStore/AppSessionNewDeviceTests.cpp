// A login the server answers by asking to verify this device: the session keeps it pending,
// sends the mailed code with the same grant, asks for a new code, and forgets it at every
// way out, dropping a grant still in flight.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace vaultstore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using Challenge = AppSession::LoginChallenge;
using CodeKind = AppSession::CodeResult::Kind;
using namespace std::chrono_literals;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

// The account demands device verification, so a login from an unknown device stops at the code
// page. The sync route is pinned to the fixture's body. tokens is kept as a member so tests can
// check whether a refresh token was stored.
struct NewDeviceTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        auto account = fixture().serverAccount();
        account.verifiesNewDevices = true;
        server.addAccount(account);
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), std::nullopt,
                                               RefreshTokenStore(tokens), davivived::UrlSession::shared());
    }

    // Key for the server's mailbox and device list; logins are typed with the fixture's typedEmail
    // instead.
    std::string email() const { return fixture().text("email"); }

    void login() {
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // submit and resend wait for the callback. If none arrives they record the failed wait and
    // return a default CodeResult.
    AppSession::CodeResult submit(std::string_view code) {
        std::optional<AppSession::CodeResult> result;
        session->submitLoginCode(code, [&](AppSession::CodeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(AppSession::CodeResult{});
    }

    AppSession::CodeResult resend() {
        std::optional<AppSession::CodeResult> result;
        session->resendLoginCode([&](AppSession::CodeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(AppSession::CodeResult{});
    }

    // Counts only exact path matches among the requests the server recorded.
    std::size_t requestsTo(std::string_view path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1u : 0u;
        return count;
    }

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }
};

}  // namespace

// After the password the login stays pending: no session, no error, no vault file, and exactly one
// mail sent. A malformed code is refused with a message and the challenge is kept.
TEST_F(NewDeviceTest, TheMailedCodeCompletesTheLoginWithoutASecondDerivation) {
    login();
    EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    ASSERT_EQ(server.mailbox().size(), 1u);

    const auto wrong = submit("000 000x");
    EXPECT_EQ(wrong.kind, CodeKind::refused);
    EXPECT_EQ(wrong.message, "That code was not accepted. Check the latest e-mail and try again.");
    EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);

    // Typed with spaces, as a person copies it from the mail.
    std::string code = *server.lastCode(email());
    // A space goes in after the third character and another in front; for example 123456 becomes "
    // 123 456". That spaced code must still be accepted.
    code.insert(3, " ");
    const auto right = submit(" " + code);
    EXPECT_EQ(right.kind, CodeKind::accepted);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_FALSE(session->items().empty());
    EXPECT_TRUE(session->canWrite());
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
    // The settings were asked for once: every grant reused the first derivation.
    EXPECT_EQ(requestsTo("/identity/accounts/prelogin"), 1u);
    EXPECT_EQ(requestsTo("/identity/connect/token"), 3u);
    // The accepted code leaves exactly one known device for the account on the server.
    EXPECT_EQ(server.knownDevices(email()).size(), 1u);
}

// Resend mails a second code. Later failures come back as refused with a message. A bare 429
// yields a sentence naming the status, and a JSON body's message is passed through. Neither ends
// the pending login, and the latest code still completes it without a second prelogin.
TEST_F(NewDeviceTest, SendAgainMailsANewCodeAndSaysWhyWhenItCannot) {
    login();
    const auto sent = resend();
    EXPECT_EQ(sent.kind, CodeKind::accepted);
    ASSERT_EQ(server.mailbox().size(), 2u);

    struct Row {
        ServerReply reply;
        std::string message;
    };
    const Row rows[] = {
        {ServerReply::empty(429), "No new code was sent (HTTP 429). Try again in a minute."},
        {ServerReply::json(400, R"({"message":"Resending is not possible right now."})"),
         "Resending is not possible right now."},
    };
    for (const auto& row : rows) {
        // Each row puts its own reply on the resend route before asking again.
        server.overrideRoute("POST", "/api/accounts/resend-new-device-otp", row.reply, 1);
        const auto failed = resend();
        EXPECT_EQ(failed.kind, CodeKind::refused);
        EXPECT_EQ(failed.message, row.message);
        // A failed request does not end the login.
        EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    }
    EXPECT_EQ(submit(*server.lastCode(email())).kind, CodeKind::accepted);
    EXPECT_EQ(requestsTo("/identity/accounts/prelogin"), 1u);
}

// Each row leaves the pending login a different way and expects the challenge gone, its own state
// and its own error message. Afterwards the still-valid code and a resend must be dropped, with no
// new token request and no vault file.
TEST_F(NewDeviceTest, EveryWayOutForgetsThePendingLogin) {
    struct Row {
        const char* name;
        std::function<void(NewDeviceTest&)> leave;
        State state;
        std::optional<std::string> message;
    };
    const Row rows[] = {
        {"cancel", [](NewDeviceTest& t) { t.session->cancelPendingLogin(); }, State::loggedOut, std::nullopt},
        {"lock", [](NewDeviceTest& t) { t.session->lock(AppSession::LockReason::automatic); }, State::locked,
         std::nullopt},
        {"log-out", [](NewDeviceTest& t) { t.session->logout(); }, State::loggedOut, std::nullopt},
        {"ten minutes",
         [](NewDeviceTest& t) {
             // A 30 ms timeout makes the expiry happen within the test. The wait ends once the
             // challenge is cleared.
             t.session->setPendingLoginTimeout(30ms);
             ASSERT_TRUE(waitUntil([&] { return t.session->loginChallenge() == Challenge::none; }));
         },
         State::loggedOut, "The login timed out. Log in again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Forgetting the device makes the next login stop at the code page again.
        server.forgetDevices(email());
        login();
        ASSERT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
        row.leave(*this);
        EXPECT_EQ(session->loginChallenge(), Challenge::none);
        EXPECT_EQ(session->state(), row.state);
        EXPECT_EQ(session->errorMessage(), row.message);
        // The code that would have been good is no longer sent anywhere.
        const std::size_t grants = requestsTo("/identity/connect/token");
        EXPECT_EQ(submit(*server.lastCode(email())).kind, CodeKind::dropped);
        EXPECT_EQ(resend().kind, CodeKind::dropped);
        EXPECT_EQ(requestsTo("/identity/connect/token"), grants);
        EXPECT_FALSE(std::filesystem::exists(vaultFile()));
        // Restores a long timeout and clears the timed-out message so the next row starts clean.
        session->setPendingLoginTimeout(10min);
        session->setErrorMessage(std::nullopt);
    }
}

// A hook holds every token request on the server until released and flags when one arrives.
// Returning nullopt afterwards lets the normal route answer. A cancel made while that grant waits
// must drop its result. It must also leave no items, no vault file and no refresh token.
TEST_F(NewDeviceTest, AGrantInFlightWhenThePageGoesIsDropped) {
    login();
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    server.overrideAll([&](const RecordedRequest& request) -> std::optional<ServerReply> {
        if (request.path == "/identity/connect/token") {
            reached = true;
            while (!released) std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    });
    std::optional<AppSession::CodeResult> result;
    session->submitLoginCode(*server.lastCode(email()), [&](AppSession::CodeResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }));
    // While one is in flight a second code is not sent.
    EXPECT_EQ(submit("123456").kind, CodeKind::dropped);
    session->cancelPendingLogin();
    released = true;
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, CodeKind::dropped);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_TRUE(session->items().empty());
    EXPECT_FALSE(session->canWrite());
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(tokens->retrieve().has_value());
}

namespace {

// Cancelled after the server took the code and the login put its file and token in place, but
// before its result reached the window: what it wrote goes, as at a log-out, and the next start
// would find no vault of a login the person cancelled.
TEST_F(NewDeviceTest, ACancelLandingAfterTheCodeWentThroughLeavesNothingOfTheLogin) {
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    std::optional<AppSession::CodeResult> result;
    session->submitLoginCode(*server.lastCode(email()), [&](AppSession::CodeResult r) { result = std::move(r); });
    // This thread handles no event meanwhile: the result cannot reach the session yet.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls for up to 20 seconds. The assertion after the loop fails if the login never wrote the
    // vault file.
    while (!std::filesystem::exists(vaultFile()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(std::filesystem::exists(vaultFile()));
    session->cancelPendingLogin();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, CodeKind::dropped);
    EXPECT_EQ(session->state(), State::loggedOut);
    // Removal happens after the cancel rather than at once, so the test waits for both the file
    // and the token to go.
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(vaultFile()) && !tokens->retrieve().has_value(); }));
    // Passes when no removals are pending, or when the pending ones finish within 5 seconds.
    EXPECT_FALSE(session->hasPendingRemovals() && !session->waitForRemovals(5s));
}

// A code's grant still out when its login was cancelled and a second login (here at another
// server: the test server answers one request at a time) reached its own code page: the late
// answer is dropped, whatever it says, and the second login still waits for its own code.
TEST_F(NewDeviceTest, AStaleCodeGrantReturningAfterASecondLoginReachedItsCodePageIsDropped) {
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    // The same blocking hook as above, holding the first server's token request.
    server.overrideAll([&](const RecordedRequest& request) -> std::optional<ServerReply> {
        if (request.path == "/identity/connect/token") {
            reached = true;
            while (!released) std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    });
    std::optional<AppSession::CodeResult> stale;
    session->submitLoginCode(*server.lastCode(email()), [&](AppSession::CodeResult r) { stale = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }));
    session->cancelPendingLogin();

    // A second server with the same verifying account and pinned sync route. The first server is
    // still busy with the held request.
    TestVaultServer second;
    auto account = fixture().serverAccount();
    account.verifiesNewDevices = true;
    second.addAccount(account);
    second.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
    bool done = false;
    session->login(second.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);

    // The old grant is released only now, while the second login waits at its own code page.
    released = true;
    ASSERT_TRUE(waitUntil([&] { return stale.has_value(); }));
    EXPECT_EQ(stale->kind, CodeKind::dropped);
    EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(tokens->retrieve().has_value());

    // The second login goes on with its own code.
    EXPECT_EQ(submit(*second.lastCode(email())).kind, CodeKind::accepted);
    EXPECT_EQ(session->state(), State::unlocked);
    // The cached vault must belong to the second server, so nothing of the cancelled login reached
    // the cache.
    const auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->metadata.serverURL, second.url());
}

}  // namespace
