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

// Parses the recorded form body into ordered name/value pairs, reading plus signs as spaces, then
// drops the first eight. What remains is only what the session appended after a plain password
// grant's eight members. The min keeps short bodies in range: a body of 5 members loses all 5 and
// yields an empty list rather than erasing past the end.
Pairs membersAfterTheEight(const RecordedRequest& request) {
    auto members = corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space);
    members.erase(members.begin(), members.begin() + std::min<std::ptrdiff_t>(8, std::ssize(members)));
    return members;
}

// The three members a grant must carry after its eight when the store holds the token
// "remembered". The comparison is of whole vectors, so both the order and the exact strings
// matter.
const Pairs rememberedMembers{{"twoFactorToken", "remembered"}, {"twoFactorProvider", "5"}, {"twoFactorRemember", "0"}};

// Each test gets a fresh temporary folder for the cache, a fresh loopback server and its own
// stores. Members are built in declaration order, so the folder exists before the cache takes its
// path. The session is declared last, so it is destroyed first, before the cache and the server it
// talks to.
struct TwoStepSessionTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    // The session is never handed this object. Tests see what the session stored, and store tokens
    // for it to find, only through the shared store, keyed by server URL and e-mail.
    TwoFactorTokenStore rememberTokens;
    // Held as a shared pointer so the test keeps its own view of what the session writes through
    // the RefreshTokenStore built on it in SetUp.
    std::shared_ptr<InMemoryKeyStore> refreshTokens = std::make_shared<InMemoryKeyStore>();
    std::unique_ptr<AppSession> session;

    // The Secret Service check runs before the server is given an account or the session is built.
    void SetUp() override {
        CORVANTA_REQUIRE_SECRET_SERVICE();
        // The sync route is overridden with the fixture's body and status 200, so every sync in
        // these tests returns known data.
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        // The second key store is a separate, anonymous InMemoryKeyStore. Only the refresh-token
        // store is one the test can read back.
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), std::nullopt,
                                               RefreshTokenStore(refreshTokens), davivived::UrlSession::shared());
    }
    // The remember-token store is the Secret Service, not the fixture, so a token kept by one test
    // would reach the next test's grants unless it is removed here. Any exception is swallowed:
    // tests that never stored a token must not fail in teardown.
    void TearDown() override {
        try {
            rememberTokens.remove(server.url(), fixture().text("email"));
        } catch (...) {
        }
    }

    // The callback fires once the login call completes, whether it unlocked, stopped at a
    // challenge or failed. Callers read state() and loginChallenge() to tell which. The ASSERT
    // inside this helper only returns from the helper, so a timeout does not stop the calling test
    // by itself.
    void login() {
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Builds a fresh copy on each call, so two calls see any requests sent in between. find(...)
    // == 0 means the body starts with the password grant type, so grants of any other type sent to
    // the same path are not counted.
    std::vector<RecordedRequest> grants() const {
        std::vector<RecordedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == "/identity/connect/token" && request.body.find("grant_type=password") == 0)
                found.push_back(request);
        return found;
    }
};

}  // namespace

// One stored token must reach two separate password grants, the login's and the write prompt's,
// and a log-out must leave it in the store.
TEST_F(TwoStepSessionTest, EveryPasswordGrantSendsTheRememberTokenAndALogOutKeepsIt) {
    rememberTokens.store(server.url(), fixture().text("typedEmail"), "remembered");
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    // Exactly one grant: the stored token let the login through without a second-step round trip.
    ASSERT_EQ(grants().size(), 1u);
    EXPECT_EQ(membersAfterTheEight(grants().back()), rememberedMembers);

    // The editor's prompt.
    std::optional<bool> authorised;
    // The write prompt runs a password grant of its own, separate from the login's, so the grant
    // count rises to two.
    session->authorizeWrites(fixture().text("password"), [&](bool ok) { authorised = ok; });
    ASSERT_TRUE(waitUntil([&] { return authorised.has_value(); }));
    EXPECT_TRUE(*authorised);
    ASSERT_EQ(grants().size(), 2u);
    EXPECT_EQ(membersAfterTheEight(grants().back()), rememberedMembers);

    std::optional<bool> removed;
    session->logout([&](bool ok) { removed = ok; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);
    // Logging out reports success and still leaves the token under this server and e-mail.
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), "remembered");
}

// With nothing stored, the grant body ends at its eighth member.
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

// Compared verbatim by three tests, so any change to the text the session shows has to be made
// here too.
constexpr const char* kUnofferableSentence =
    "This account's two-step login uses a method Corvanta cannot offer here (a security key or a sign-in through "
    "another service). Turn on an authenticator app, e-mail codes or a key that types a code for this account, then "
    "log in again.";

struct TwoStepAccountTest : TwoStepSessionTest {
    // Called before login() so the login meets the challenge, or after it so only later grants do.
    // The new-device flag is set only when asked for, leaving the server's default otherwise.
    void enable(TwoStepMethods methods, bool verifiesNewDevices = false) {
        server.enableTwoStep(fixture().text("email"), std::move(methods));
        if (verifiesNewDevices) server.setVerifiesNewDevices(fixture().text("email"), true);
    }
    // If the callback never fires, the EXPECT records the failure and a default CodeResult is
    // returned, so the caller's check of kind fails instead of reading an empty optional.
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

// A login that meets the key-code step stays logged out, with the challenge up and no error
// message.
TEST_F(TwoStepAccountTest, AKeysCodeWithRememberMeLogsInAndTheNextLoginAsksNothing) {
    enable({.keyCode = "cccckeytyped"});
    login();
    EXPECT_EQ(session->state(), State::loggedOut);
    ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    ASSERT_TRUE(session->twoStepChallenge().has_value());
    EXPECT_EQ(session->twoStepChallenge()->methods, std::vector{TwoFactorMethod::keyCode});
    EXPECT_FALSE(session->errorMessage().has_value());

    // A wrong code is refused with the server's sentence. The challenge stays up, and no token is
    // kept even though "remember" was asked for.
    const auto wrong = submit("nope", TwoFactorMethod::keyCode, true);
    EXPECT_EQ(wrong.kind, CodeKind::refused);
    EXPECT_EQ(wrong.message, "Two-step token is invalid. Try again.");
    EXPECT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);

    // The typed code has a space that the configured "cccckeytyped" lacks, and it is still
    // accepted.
    EXPECT_EQ(submit("cccc keytyped", TwoFactorMethod::keyCode, true).kind, CodeKind::accepted);
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    const auto kept = rememberTokens.retrieve(server.url(), fixture().text("email"));
    ASSERT_TRUE(kept.has_value());
    // The kept token must be one the server itself issued, not a value made up on the device.
    EXPECT_TRUE(server.rememberTokens(fixture().text("email")).contains(std::string(std::string_view(*kept))));

    // After a log-out, the kept token answers the second step, so the new login unlocks with no
    // challenge at all.
    logout();
    login();
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
}

// The stored token is one the server never issued, so the login meets the challenge anyway. The
// methods are listed as authenticator then e-mail, and that order is part of the check.
TEST_F(TwoStepAccountTest, ARevokedRememberTokenIsForgottenAndThePageShows) {
    enable({.authenticatorSecret = "JBFHX9CSUMMI2IFV", .email = true});
    rememberTokens.store(server.url(), fixture().text("email"), "revoked-long-ago");
    login();
    EXPECT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(session->twoStepChallenge()->methods,
              (std::vector{TwoFactorMethod::authenticatorApp, TwoFactorMethod::email}));
    // Polled rather than checked once: the challenged grant should leave the store with nothing to
    // add to the next grant.
    EXPECT_TRUE(waitUntil([&] { return rememberTokens.grantMembers(server.url(), fixture().text("email")).empty(); }));

    // E-mail: the session asks for a code; the mailed one lets the login in.
    std::optional<AppSession::CodeResult> sent;
    session->sendTwoStepEmail([&](AppSession::CodeResult r) { sent = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }));
    EXPECT_EQ(sent->kind, CodeKind::accepted);
    // Exactly one mail: the login itself mailed nothing, and only the explicit send did.
    ASSERT_EQ(server.mailbox().size(), 1u);
    // Sent without "remember", so the unlock leaves the store empty even though the login
    // succeeded.
    EXPECT_EQ(submit(*server.lastCode(fixture().text("email")), TwoFactorMethod::email, false).kind,
              CodeKind::accepted);
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);
}

// The only method needs a browser, so the login ends with no challenge to answer, logged out, with
// the fixed sentence.
TEST_F(TwoStepAccountTest, AMethodThatNeedsABrowserEndsTheLoginWithASentence) {
    enable({.securityKey = true});
    login();
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_EQ(session->errorMessage(), kUnofferableSentence);
}

// The key code is accepted, but the server then asks for device verification. The result says
// another step follows and the session stays logged out.
TEST_F(TwoStepAccountTest, ANewDeviceRequestAfterTheCodeShowsThatPage) {
    enable({.keyCode = "k"}, /*verifiesNewDevices=*/true);
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(submit("k", TwoFactorMethod::keyCode, false).kind, CodeKind::anotherStep);
    EXPECT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    EXPECT_EQ(session->state(), State::loggedOut);
}

// A device code answered by a second step whose every method needs a browser: nothing can be
// offered on the device page, so the login ends there with the sentence, as a first challenge
// of that kind ends it.
TEST_F(TwoStepAccountTest, ADeviceCodeAnsweredByAMethodThatNeedsABrowserEndsTheLogin) {
    // Device verification is on before login; the second step is turned on only afterwards. That
    // way the grant carrying the device code is the first to meet the browser-only method.
    server.setVerifiesNewDevices(fixture().text("email"), true);
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::newDeviceVerification);
    enable({.securityKey = true});
    std::optional<AppSession::CodeResult> result;
    session->submitLoginCode(*server.lastCode(fixture().text("email")),
                             [&](AppSession::CodeResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, CodeKind::dropped);
    EXPECT_EQ(session->loginChallenge(), Challenge::none);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_EQ(session->errorMessage(), kUnofferableSentence);
    // The ended login writes no cache file.
    EXPECT_FALSE(cache.hasCache());
}

namespace {

// The same secret is given to the server and to the code generator, so the codes computed here are
// ones the server accepts.
constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

struct TwoStepUnlockTest : TwoStepAccountTest {
    // Depends on the current time, so each caller computes it right before sending.
    std::string authenticatorCode() const {
        return corvanta::testing::TwoStepAccounts::authenticatorCode(kSecret, std::chrono::system_clock::now());
    }
    /// Logs in through the authenticator's code, then locks and unlocks with the master password.
    void loginThenUnlockWithPassword(bool remember) {
        enable({.authenticatorSecret = kSecret, .email = true});
        login();
        ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
        ASSERT_EQ(submit(authenticatorCode(), TwoFactorMethod::authenticatorApp, remember).kind, CodeKind::accepted);
        ASSERT_EQ(session->state(), State::unlocked);
        // Locking and then unlocking with the password is the path whose credential the tests
        // below examine.
        session->lock(AppSession::LockReason::userRequested);
        // Cleared after the lock, so request counts taken later cover the unlock and everything
        // after it.
        server.clearRequests();
        bool done = false;
        session->unlock(fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked);
    }
    // Returns false if the callback never fired, after the EXPECT has already recorded the
    // timeout.
    bool refresh() {
        std::optional<bool> result;
        session->refresh([&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
};

}  // namespace

// Without "remember", the cache is marked as a two-step account.
TEST_F(TwoStepUnlockTest, APasswordUnlockAfterACodeWithoutRememberMeRunsNoGrantUntilASaveAsks) {
    loginThenUnlockWithPassword(/*remember=*/false);
    EXPECT_NE(corvanta::testing::readFile(cache.fileURL()).find(R"("twoStepLogin":true)"), std::string::npos);
    // No credential: the periodic sync does not ask, so no grant reaches the server and no code is mailed.
    EXPECT_FALSE(session->canWrite());
    EXPECT_FALSE(refresh());
    // Zero requests since the clear covers both the unlock and the refresh, so the password unlock
    // itself never reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(server.mailbox().empty());
}

// With "remember", the unlock keeps a credential, and the refresh's single password grant carries
// the three extra members.
TEST_F(TwoStepUnlockTest, WithARememberTokenThePasswordUnlockWritesAsBefore) {
    loginThenUnlockWithPassword(/*remember=*/true);
    ASSERT_TRUE(session->canWrite());
    EXPECT_TRUE(refresh()) << session->errorMessage().value_or("");
    const auto sent = grants();
    ASSERT_EQ(sent.size(), 1u);
    const auto extra = membersAfterTheEight(sent.front());
    ASSERT_EQ(extra.size(), 3u);
    // Only the provider is checked, because the token's value is whatever the server issued at
    // login.
    EXPECT_EQ(extra[1], (std::pair<std::string, std::string>{"twoFactorProvider", "5"}));
    EXPECT_TRUE(server.mailbox().empty());
}

// With no two-step login, the cache file has no mark key at all, and a password unlock still
// leaves writing possible.
TEST_F(TwoStepUnlockTest, AnAccountWithoutTwoStepLoginKeepsItsFileAndItsCredential) {
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(corvanta::testing::readFile(cache.fileURL()).find("twoStepLogin"), std::string::npos);
    session->lock(AppSession::LockReason::userRequested);
    bool done = false;
    session->unlock(fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(session->canWrite());
}

namespace {

struct TwoStepWriteTest : TwoStepUnlockTest {
    // The outer optional says whether the callback fired and the inner one whether the save
    // returned an item. A missed callback becomes a failed save through value_or.
    std::optional<davivived::VaultItem> save(std::string name) {
        davivived::ItemDraft draft;
        draft.name = std::move(name);
        draft.content = davivived::VaultItem::SecureNote{};
        std::optional<std::optional<davivived::VaultItem>> result;
        session->save(std::move(draft), std::nullopt,
                      [&](std::optional<davivived::VaultItem> saved) { result = saved; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }
    bool authorize() {
        std::optional<bool> result;
        session->authorizeWrites(fixture().text("password"), [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    AppSession::CodeResult sendCode(std::string_view code, TwoFactorMethod method, bool remember) {
        std::optional<AppSession::CodeResult> result;
        session->authorizeWritesWithTwoStepCode(code, method, remember,
                                                [&](AppSession::CodeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(AppSession::CodeResult{});
    }
    // Counts from a copy of the recorded requests, matching both method and path exactly.
    std::size_t requestsTo(std::string_view method, std::string_view path) const {
        const auto all = server.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const RecordedRequest& request) {
            return request.method == method && request.path == path;
        }));
    }
};

}  // namespace

// The first save fails at once with a message and sends nothing to the server.
TEST_F(TwoStepWriteTest, TheFirstSaveAsksForThePasswordThenTheCodeAndRememberMeKeepsTheToken) {
    loginThenUnlockWithPassword(/*remember=*/false);
    EXPECT_FALSE(save("first").has_value());
    EXPECT_EQ(session->errorMessage(), "Unlock with your master password to save changes.");
    EXPECT_EQ(server.requestCount(), 0u);

    // The editor's prompt: the master password, then the second step the server asks for.
    EXPECT_FALSE(authorize());
    EXPECT_FALSE(session->errorMessage().has_value());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    ASSERT_TRUE(session->writeAuthorizationTwoStep().has_value());
    EXPECT_EQ(session->writeAuthorizationTwoStep()->methods,
              (std::vector{TwoFactorMethod::authenticatorApp, TwoFactorMethod::email}));
    EXPECT_EQ(session->loginChallenge(), Challenge::none);

    // A wrong code keeps the prompt with the server's sentence.
    const auto wrong = sendCode("000000", TwoFactorMethod::authenticatorApp, true);
    EXPECT_EQ(wrong.kind, CodeKind::refused);
    EXPECT_FALSE(wrong.message.empty());
    EXPECT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    EXPECT_FALSE(session->canWrite());
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);

    // Taken before the code is sent: the code's own grant is a password grant and accounts for the
    // +1 checked after the save.
    const auto grantsBefore = grants().size();
    EXPECT_EQ(sendCode(authenticatorCode(), TwoFactorMethod::authenticatorApp, true).kind, CodeKind::accepted);
    EXPECT_EQ(session->writeAuthorizationChallenge(), Challenge::none);
    EXPECT_TRUE(session->canWrite());
    // Remember me: the token is kept for the next grants.
    const auto kept = rememberTokens.retrieve(server.url(), fixture().text("email"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(server.rememberTokens(fixture().text("email")).contains(std::string(std::string_view(*kept))));

    // The grant's refresh token is the credential: the save reaches the server without asking.
    ASSERT_TRUE(save("second").has_value()) << session->errorMessage().value_or("");
    EXPECT_EQ(requestsTo("POST", "/api/ciphers"), 1u);
    // The only new password grant is the code's, so the save itself ran no password grant.
    EXPECT_EQ(grants().size(), grantsBefore + 1);
    EXPECT_TRUE(server.mailbox().empty());
}

// Two-step login turned on after this device logged in: the cache holds no mark, so the next
// password unlock keeps a credential whose grant the server challenges. That challenge marks
// the cache, as does a prompt that gets through with a code; the next password unlock then
// runs no grant, and no code is mailed for it.
TEST_F(TwoStepWriteTest, TwoStepTurnedOnAfterTheLoginIsMarkedWhenAGrantMeetsIt) {
    // Reads the raw cache file each time it is called, so it sees every save made in between.
    const auto marked = [&] {
        return corvanta::testing::readFile(cache.fileURL()).find(R"("twoStepLogin":true)") != std::string::npos;
    };
    // An ASSERT inside this lambda only returns from the lambda; the checks after each call catch
    // what it left.
    const auto unlockWithPassword = [&] {
        session->lock(AppSession::LockReason::userRequested);
        server.clearRequests();
        bool done = false;
        session->unlock(fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked);
    };
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    // Two-step is turned on only after a login without it, so the cache starts unmarked and the
    // next unlock still keeps a credential.
    enable({.authenticatorSecret = kSecret, .email = true});
    unlockWithPassword();
    ASSERT_FALSE(marked());
    ASSERT_TRUE(session->canWrite());

    // A sync's grant meets the second step.
    EXPECT_FALSE(refresh());
    EXPECT_FALSE(session->canWrite());
    EXPECT_TRUE(marked());

    // Unmarked again (as a file written before would be): the prompt's grant that meets the
    // second step marks it, and so does the code that gets through.
    auto file = cache.load();
    ASSERT_TRUE(file.has_value());
    file->metadata.twoStepLogin = false;
    cache.save(*file);
    ASSERT_FALSE(marked());
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    EXPECT_TRUE(marked());  // the prompt's own grant met it
    // Cleared again from the same loaded copy, so the mark checked next can only come from the
    // accepted code.
    file->metadata.twoStepLogin = false;
    cache.save(*file);
    EXPECT_EQ(sendCode(authenticatorCode(), TwoFactorMethod::authenticatorApp, false).kind, CodeKind::accepted);
    EXPECT_TRUE(session->canWrite());
    EXPECT_TRUE(marked());

    // The next password unlock runs no grant the server would challenge.
    unlockWithPassword();
    EXPECT_FALSE(session->canWrite());
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(grants().empty());
    EXPECT_TRUE(server.mailbox().empty());
}

// The prompt cancelled while its code's grant is out: whatever the grant gives (the refresh
// token, the remember token "Remember me" asked for, the mark) is not kept.
TEST_F(TwoStepWriteTest, APromptCancelledWhileItsCodeIsOutKeepsNothingTheGrantGave) {
    // Taken before the prompt so the refresh token can be checked afterwards for any change.
    loginThenUnlockWithPassword(/*remember=*/false);
    const auto tokenBefore = refreshTokens->retrieve();
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    std::optional<AppSession::CodeResult> result;
    session->authorizeWritesWithTwoStepCode(authenticatorCode(), TwoFactorMethod::authenticatorApp, true,
                                            [&](AppSession::CodeResult r) { result = std::move(r); });
    // Cancelled right after the code is sent, before waiting, so the cancel lands while the code's
    // grant is still out.
    session->cancelWriteAuthorization();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, CodeKind::dropped);
    // The server accepted the code, yet none of what that grant returned is kept: no write access,
    // no remember token, no new refresh token.
    EXPECT_EQ(grants().size(), 2u);  // the prompt's password grant, then the code's, which the server let in
    EXPECT_FALSE(session->canWrite());
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);
    EXPECT_EQ(refreshTokens->retrieve(), tokenBefore);
}

// A write authorisation waiting for a code holds the master key and the hash: it ends after
// the pending login's time without a code, and says so.
TEST_F(TwoStepWriteTest, AWaitingAuthorisationTimesOutAsAPendingLoginDoes) {
    // The timeout is set before authorize() so the authorisation waiting for a code uses the short
    // value.
    loginThenUnlockWithPassword(/*remember=*/false);
    session->setPendingLoginTimeout(std::chrono::milliseconds(300));
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    // Polled until the waiting authorisation clears on its own after the 300 ms.
    EXPECT_TRUE(waitUntil([&] { return session->writeAuthorizationChallenge() == Challenge::none; }));
    EXPECT_EQ(session->errorMessage(), "The verification timed out. Save again to start over.");
    EXPECT_FALSE(session->canWrite());
    // A code sent now finds nothing waiting.
    EXPECT_EQ(sendCode(authenticatorCode(), TwoFactorMethod::authenticatorApp, false).kind, CodeKind::dropped);
}

// The prompt's device code answered by a second step nobody can answer here: the authorisation
// ends with the sentence instead of waiting on the device page.
TEST_F(TwoStepWriteTest, APromptsDeviceCodeAnsweredByAMethodThatNeedsABrowserEndsTheAuthorisation) {
    // Logs in without two-step, then unlocks with the password so the kept credential is the one
    // whose grant the device check will meet.
    login();
    ASSERT_EQ(session->state(), State::unlocked);
    // A password unlock: its credential is the server hash, whose grant the server may question.
    session->lock(AppSession::LockReason::userRequested);
    bool unlocked = false;
    session->unlock(fixture().text("password"), [&] { unlocked = true; });
    ASSERT_TRUE(waitUntil([&] { return unlocked; }));
    // Both are set before the save, so the save's grant and the prompt's grant both meet device
    // verification.
    server.setVerifiesNewDevices(fixture().text("email"), true);
    server.forgetDevices(fixture().text("email"));
    EXPECT_FALSE(save("refused").has_value());
    ASSERT_FALSE(session->canWrite());
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::newDeviceVerification);
    // Turned on only now, so the grant carrying the device code meets a second step whose only
    // method needs a browser.
    enable({.securityKey = true});
    std::optional<AppSession::CodeResult> result;
    session->authorizeWritesWithCode(*server.lastCode(fixture().text("email")),
                                     [&](AppSession::CodeResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->kind, CodeKind::dropped);
    EXPECT_EQ(session->writeAuthorizationChallenge(), Challenge::none);
    EXPECT_EQ(session->errorMessage(), kUnofferableSentence);
    EXPECT_FALSE(session->canWrite());
}

// E-mail is the only method, and the login mails nothing until sendTwoStepEmail is called.
TEST_F(TwoStepWriteTest, EmailIsAskedForOnlyWhenAskedAndAWriteChallengedLaterDropsTheCredential) {
    enable({.email = true});
    login();
    ASSERT_EQ(session->loginChallenge(), Challenge::twoStepLogin);
    std::optional<AppSession::CodeResult> mailed;
    session->sendTwoStepEmail([&](AppSession::CodeResult r) { mailed = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return mailed.has_value(); }));
    // Sent with "remember", so the later password unlock keeps a credential the stored token
    // backs.
    ASSERT_EQ(submit(*server.lastCode(fixture().text("email")), TwoFactorMethod::email, true).kind, CodeKind::accepted);
    session->lock(AppSession::LockReason::userRequested);
    bool done = false;
    session->unlock(fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(session->canWrite());  // the remember token stands in for the code

    // The server forgets this device: the next write's grant is challenged, the token goes and
    // so does the credential, and the server mails nothing by itself.
    server.revokeRememberTokens(fixture().text("email"));
    const auto mailBefore = server.mailbox().size();
    EXPECT_FALSE(save("refused").has_value());
    EXPECT_EQ(session->errorMessage(), "Confirm your master password and a verification code to save changes.");
    EXPECT_FALSE(session->canWrite());
    EXPECT_TRUE(waitUntil([&] { return rememberTokens.grantMembers(server.url(), fixture().text("email")).empty(); }));

    // The prompt raises the challenge, but the mailbox is unchanged: a code is mailed only when
    // asked for.
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    EXPECT_EQ(server.mailbox().size(), mailBefore);
    std::optional<AppSession::CodeResult> sent;
    // The explicit resend adds exactly one mail, and its code is the one sent next.
    session->resendWriteAuthorizationCode([&](AppSession::CodeResult r) { sent = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }));
    EXPECT_EQ(sent->kind, CodeKind::accepted);
    ASSERT_EQ(server.mailbox().size(), mailBefore + 1);
    EXPECT_EQ(sendCode(*server.lastCode(fixture().text("email")), TwoFactorMethod::email, false).kind,
              CodeKind::accepted);
    EXPECT_TRUE(session->canWrite());
    EXPECT_EQ(rememberTokens.retrieve(server.url(), fixture().text("email")), std::nullopt);

    // A lock forgets a waiting authorisation.
    EXPECT_FALSE(authorize());
    ASSERT_EQ(session->writeAuthorizationChallenge(), Challenge::twoStepLogin);
    session->lock(AppSession::LockReason::automatic);
    EXPECT_EQ(session->writeAuthorizationChallenge(), Challenge::none);
}
