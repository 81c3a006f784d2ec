// A two-step login through the library against the loopback test vault server: the
// challenge read from a real refusal, each method's code let in (the authenticator's current
// and previous step, the mailed code, the key's code), the remember token issued, honoured
// and, once revoked, challenged again.

#include "davivived/vault/PreparedLogin.hpp"

#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/net/UrlSession.hpp"

#include "ErrorCapture.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace davivived;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using corvanta::testing::TwoStepAccounts;
using corvanta::testing::TwoStepMethods;
using corvanta::testing::VaultFixture;
using M = TwoFactorMethod;

namespace {

constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// Every test gets a fresh `TestVaultServer`. `VaultFixture::load()` supplies the account data, and
// the tests read it through a const reference.
struct TwoStepLoginTest : ::testing::Test {
    TestVaultServer server;
    const VaultFixture& fixture = VaultFixture::load();

    // This copies the fixture's server account, replaces only its two-step settings, and registers
    // it with the server. Each test calls it before `prepare()`.
    void addAccount(TwoStepMethods methods) {
        auto account = fixture.serverAccount();
        account.twoStep = std::move(methods);
        server.addAccount(account);
    }
    // Every login uses the fixture's typed e-mail and password, the same device id "DEVICE-1", and
    // the shared URL session.
    PreparedLogin prepare() const {
        return PreparedLogin::prepare(server.url(), fixture.text("typedEmail"), fixture.text("password"), "DEVICE-1",
                                      UrlSession::shared());
    }
    // This expects `grant` to throw an `ApiError` that `GrantAnswer` classes as a challenge, and
    // prints the body if it does not. If the error cannot be read as a challenge, it returns an
    // empty `TwoFactorChallenge`, so the caller's comparisons fail instead of the optional being
    // dereferenced.
    TwoFactorChallenge challengeOf(const PreparedLogin& prepared, const GrantMembers& extra = {}) const {
        const auto error = thrownBy<ApiError>([&] { prepared.grant(extra); });
        EXPECT_EQ(GrantAnswer::of(error), GrantAnswer::Kind::twoFactorChallenge) << error.body();
        return TwoFactorChallenge::of(error).value_or(TwoFactorChallenge{});
    }
};

}  // namespace

TEST_F(TwoStepLoginTest, EachMethodsCodeLetsTheLoginIn) {
    addAccount({.authenticatorSecret = kSecret, .email = true, .keyCode = "cccckeytyped"});
    const auto prepared = prepare();
    const auto challenge = challengeOf(prepared);
    EXPECT_EQ(challenge.methods, (std::vector{M::authenticatorApp, M::keyCode, M::email}));
    // The hint keeps only the first character of the local part, then "***@", then the whole
    // domain after the '@'.
    EXPECT_EQ(challenge.emailHint, fixture.text("email").substr(0, 1) + "***@" +
                                       fixture.text("email").substr(fixture.text("email").find('@') + 1));
    EXPECT_TRUE(server.mailbox().empty());  // this server mails nothing by itself

    // `now` is taken once, so every code below is computed against the same instant. A 65-second
    // offset lands at least two 30-second steps back, while 30 seconds is exactly the previous
    // step.
    const auto now = std::chrono::system_clock::now();
    const auto code = [&](std::chrono::seconds ago) { return TwoStepAccounts::authenticatorCode(kSecret, now - ago); };
    // A code two steps old is refused with the server's sentence, not challenged again.
    const auto stale = thrownBy<ApiError>(
        [&] { prepared.grant(twoFactorCodeMembers(code(std::chrono::seconds(65)), M::authenticatorApp, false)); });
    // A stale code is an `otherFailure`, not a fresh challenge, and it carries the server's
    // message.
    EXPECT_EQ(GrantAnswer::of(stale), GrantAnswer::Kind::otherFailure);
    EXPECT_EQ(stale.serverMessage(), "Two-step token is invalid. Try again.");

    EXPECT_NO_THROW(prepared.grant(twoFactorCodeMembers(code(std::chrono::seconds(0)), M::authenticatorApp, false)));
    EXPECT_NO_THROW(prepared.grant(twoFactorCodeMembers(code(std::chrono::seconds(30)), M::authenticatorApp, false)));
    // The key code is accepted even though it is typed with a space, against the registered value
    // that has none.
    EXPECT_NO_THROW(prepared.grant(twoFactorCodeMembers("cccc keytyped", M::keyCode, false)));

    // The server mails nothing until `sendTwoFactorEmail` is called. After one call exactly one
    // mail exists, and `lastCode` reads the code from it for the account's address.
    prepared.sendTwoFactorEmail();
    ASSERT_EQ(server.mailbox().size(), 1u);
    EXPECT_NO_THROW(prepared.grant(twoFactorCodeMembers(*server.lastCode(fixture.text("email")), M::email, false)));
}

TEST_F(TwoStepLoginTest, ARememberTokenSkipsTheSecondStepUntilItIsRevoked) {
    addAccount({.keyCode = "cccckeytyped"});
    const auto prepared = prepare();
    const auto notRemembered = prepared.grantRemembering(twoFactorCodeMembers("cccckeytyped", M::keyCode, false));
    EXPECT_FALSE(notRemembered.rememberToken.has_value());

    const auto remembered = prepared.grantRemembering(twoFactorCodeMembers("cccckeytyped", M::keyCode, true));
    ASSERT_TRUE(remembered.rememberToken.has_value());
    EXPECT_EQ(server.rememberTokens(fixture.text("email")).size(), 1u);

    // A freshly prepared login with `rememberedDeviceMembers` skips the second step while the
    // server still holds the token.
    const auto again = prepare();
    EXPECT_NO_THROW(again.grant(rememberedDeviceMembers(*remembered.rememberToken)));

    server.revokeRememberTokens(fixture.text("email"));
    // After revocation, the very same token is answered with a challenge again, one that offers
    // the account's key code.
    EXPECT_EQ(challengeOf(again, rememberedDeviceMembers(*remembered.rememberToken)).methods, std::vector{M::keyCode});
}

TEST_F(TwoStepLoginTest, AServerThatIssuesNoRememberTokenGivesNone) {
    // Even when the client asks to be remembered, a server set not to issue tokens returns none.
    addAccount({.keyCode = "k", .issuesRememberTokens = false});
    EXPECT_FALSE(prepare().grantRemembering(twoFactorCodeMembers("k", M::keyCode, true)).rememberToken.has_value());
}

TEST_F(TwoStepLoginTest, AnAccountWithOnlyASecurityKeyOffersNothingHere) {
    addAccount({.securityKey = true});
    // A security key alone still yields a challenge, but one whose method list is empty.
    EXPECT_TRUE(challengeOf(prepare()).methods.empty());
}
