// The two-step remember token in the session's real Secret Service: kept per server and
// account (the e-mail normalised), read without any check of the device owner, sent by
// every password grant that can find one.

#include "vaultstore/storage/TwoFactorTokenStore.hpp"

#include "ExternalCommand.hpp"
#include "SecretServiceCheck.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "storage/SecretServiceConnection.hpp"
#include "vaultstore/session/VaultWriteService.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"

#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

using namespace vaultstore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;

namespace {

// The body is parsed with plus signs read as spaces, and its first eight members are dropped. The
// min clamp keeps the erase within a shorter body, which then leaves an empty list. Whatever
// remains is what the token store appended.
std::vector<std::pair<std::string, std::string>> membersAfterTheEight(const RecordedRequest& request) {
    auto members = corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space);
    members.erase(members.begin(), members.begin() + std::min<std::ptrdiff_t>(8, std::ssize(members)));
    return members;
}

// The store must be declared after service, because members are initialised in declaration order
// and the store is built from service.
struct TwoFactorTokenStoreTest : ::testing::Test {
    // A service of the test's own, so tests running side by side never meet.
    std::string service = "com.corvanta.test-twofactor-" + std::to_string(::getpid());
    TwoFactorTokenStore store{service};

    void SetUp() override { CORVANTA_REQUIRE_SECRET_SERVICE(); }
    // Deletes every entry carrying this test's service attribute. Errors are swallowed, so a
    // cleanup failure never turns into a test failure or an exception escaping TearDown.
    void TearDown() override {
        try {
            detail::SecretServiceConnection connection;
            connection.clear({service, {{"service", service}}});
        } catch (...) {
        }
    }
};

}  // namespace

// The e-mail is trimmed and lowercased for storing, lookup and removal, while the server is
// matched exactly, so a trailing slash counts as another server. Storing again for the same pair
// replaces the token.
TEST_F(TwoFactorTokenStoreTest, KeepsOneTokenPerServerAndNormalisedEmail) {
    store.store("https://vault.example", " Alice@Example.COM ", "token-a");
    EXPECT_EQ(store.retrieve("https://vault.example", "alice@example.com"), "token-a");
    EXPECT_EQ(store.retrieve("https://vault.example/", "alice@example.com"), std::nullopt);
    EXPECT_EQ(store.retrieve("https://other.example", "alice@example.com"), std::nullopt);
    EXPECT_EQ(store.retrieve("https://vault.example", "bob@example.com"), std::nullopt);

    store.store("https://vault.example", "alice@example.com", "token-b");  // replaces
    EXPECT_EQ(store.retrieve("https://vault.example", "ALICE@example.com"), "token-b");

    detail::SecretServiceConnection connection;
    // The stored entry carries the fixed account attribute alongside the server and the normalised
    // e-mail.
    const auto attributes = connection.attributesOfFirst({service, {{"service", service}}});
    EXPECT_EQ(attributes.at("account"), "twoFactorRemember");
    EXPECT_EQ(attributes.at("server"), "https://vault.example");
    EXPECT_EQ(attributes.at("email"), "alice@example.com");

    store.remove("https://vault.example", "Alice@example.com");
    EXPECT_EQ(store.retrieve("https://vault.example", "alice@example.com"), std::nullopt);
}

// With no token stored, the result is empty. Otherwise three pairs come back in a fixed order, and
// the token text is returned unencoded, with its plus, slash and equals signs intact.
TEST_F(TwoFactorTokenStoreTest, GrantMembersSendTheTokenAsARememberedDevice) {
    EXPECT_TRUE(store.grantMembers("https://vault.example", "alice@example.com").empty());
    store.store("https://vault.example", "alice@example.com", "remember+me/=");
    const auto members = store.grantMembers("https://vault.example", "Alice@Example.com");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "twoFactorToken");
    EXPECT_EQ(members[0].second, "remember+me/=");
    EXPECT_EQ(members[1].first, "twoFactorProvider");
    EXPECT_EQ(members[1].second, "5");
    EXPECT_EQ(members[2].first, "twoFactorRemember");
    EXPECT_EQ(members[2].second, "0");
}

TEST_F(TwoFactorTokenStoreTest, AWritesPasswordGrantSendsTheStoredTokenAndARefreshGrantDoesNot) {
    const auto& fixture = VaultFixture::load();
    TestVaultServer server;
    server.addAccount(fixture.serverAccount());
    const VaultMetadata metadata{.serverURL = server.url(),
                                 .email = fixture.text("typedEmail"),
                                 .kdf = davivived::KdfConfig{},
                                 .protectedUserKey = fixture.text("protectedUserKey")};
    const corvanta::testing::TemporaryFolder folder;
    // Builds a fresh write service around the shared store for each grant, so the only thing
    // carried from one grant to the next is what sits in the Secret Service.
    const auto grant = [&](WriteCredential credential) {
        const VaultWriteService writes(metadata, std::move(credential), std::nullopt, davivived::UrlSession::shared(),
                                       DeviceIdentifier(folder.path()), {}, store);
        return writes.authenticate();
    };

    const auto hash = WriteCredential::passwordHash(fixture.text("masterPasswordHash"));
    const auto first = grant(hash);
    // Before any token is stored, the password grant sends nothing beyond its first eight members.
    EXPECT_TRUE(membersAfterTheEight(server.lastRequest()).empty());

    // The token is stored under the fixture's email text, while the service was built with
    // typedEmail, and the next grant still finds it.
    store.store(server.url(), fixture.text("email"), "remembered");
    grant(hash);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(membersAfterTheEight(server.lastRequest()),
              (Pairs{{"twoFactorToken", "remembered"}, {"twoFactorProvider", "5"}, {"twoFactorRemember", "0"}}));

    // A refresh-token grant, using the refresh token from the first grant, sends no two-factor
    // members at all, even though a token is stored.
    grant(WriteCredential::refreshToken(std::string_view(*first.refreshToken)));
    EXPECT_EQ(server.lastRequest().body.find("twoFactor"), std::string::npos);
}
