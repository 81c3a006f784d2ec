// Write authentication against the loopback test vault server: the two token grants,
// rotation of the refresh token and what reaches the token store.

#include "vaultstore/session/VaultWriteService.hpp"

#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"
#include "FailingKeyStore.hpp"
#include "Files.hpp"
#include "NewerKeyFormatServers.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

using namespace vaultstore;
using corvanta::testing::FailingKeyStore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using corvanta::testing::VaultFixture;
namespace bj = boost::json;

namespace {

// Every fixture value in this file comes from the one VaultFixture::load() result.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// Points the service at this test server's URL, with the fixture's email and protected user key
// and a default-constructed KDF config.
VaultMetadata metadataFor(const TestVaultServer& server) {
    return VaultMetadata{.serverURL = server.url(),
                         .email = fixture().text("typedEmail"),
                         .kdf = davivived::KdfConfig{},
                         .protectedUserKey = fixture().text("protectedUserKey")};
}

// Returns the first form member named key from the urlencoded body, with '+' read as a space. An
// absent key gives an empty string, so a check for "" cannot tell an absent member from an empty
// one.
std::string formValue(const RecordedRequest& request, std::string_view key) {
    for (const auto& [name, value] : corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space)) {
        if (name == key) return value;
    }
    return {};
}

std::string storedToken(InMemoryKeyStore& store) {
    const auto bytes = store.retrieve();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// A key store whose every write fails, as a locked or missing Secret Service does.
std::shared_ptr<FailingKeyStore> failingStore() {
    auto store = std::make_shared<FailingKeyStore>();
    store->failStore = FailingKeyStore::status(-1);
    return store;
}

// Each test gets a fresh temporary folder for the device identifier, a fresh loopback server and
// an empty in-memory key store that is shared with every service it builds.
struct WriteServiceTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();

    // Registers the fixture's account before each test, so grants made against this server have an
    // account to match.
    void SetUp() override { server.addAccount(fixture().serverAccount()); }

    // When withStore is true, the token store wraps the same keys object the test inspects; false
    // passes nullopt, so nothing can be stored. The device identifier lives in the test's own
    // folder.
    VaultWriteService service(WriteCredential credential, bool withStore = true) {
        return VaultWriteService(metadataFor(server), std::move(credential),
                                 withStore ? std::optional(RefreshTokenStore(keys)) : std::nullopt,
                                 davivived::UrlSession::shared(), DeviceIdentifier(folder.path()));
    }

    // A refresh token the server knows, obtained through a password grant.
    std::string issuedRefreshToken() {
        // Runs without a store, so getting the token leaves keys empty for the test that follows.
        const auto auth =
            service(WriteCredential::passwordHash(fixture().text("masterPasswordHash")), false).authenticate();
        // Clearing the recorded requests makes later requestCount() checks count only the test's
        // own calls.
        server.clearRequests();
        return std::string(*auth.refreshToken);
    }
};

TEST_F(WriteServiceTest, APasswordGrantKeepsTheHashCredentialAndStoresTheReturnedToken) {
    const auto credential = WriteCredential::passwordHash(fixture().text("masterPasswordHash"));
    const auto auth = service(credential).authenticate();

    EXPECT_FALSE(std::string_view(auth.accessToken).empty());
    ASSERT_TRUE(auth.refreshToken.has_value());
    EXPECT_TRUE(auth.credential == credential);
    // After a password grant, the returned refresh token is exactly what lands in the key store.
    EXPECT_EQ(storedToken(*keys), std::string_view(*auth.refreshToken));

    // Exactly one request was made, so the password grant needed no further call.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.lastRequest();
    EXPECT_EQ(formValue(request, "grant_type"), "password");
    EXPECT_EQ(formValue(request, "client_id"), "web");
    // The access token the grant returned is one the server accepts.
    auto [online, kept] = service(credential).session(fixture().userKey());
    EXPECT_NO_THROW(online.fetchRawSync());
    EXPECT_TRUE(kept == credential);
}

TEST_F(WriteServiceTest, EveryPasswordGrantSendsTheDevicesOwnIdentifier) {
    // The refresh grant names no device: it makes no identifier.
    service(WriteCredential::refreshToken(server.issueRefreshToken())).authenticate();
    // Checked before any password grant, so the missing file shows that the refresh grant wrote no
    // identifier.
    EXPECT_FALSE(std::filesystem::exists(folder / "deviceIdentifier"));

    const auto credential = WriteCredential::passwordHash(fixture().text("masterPasswordHash"));
    // Two grants from separate service objects that share the folder: the second must reuse the
    // identifier the first wrote to disk.
    service(credential).authenticate();
    service(credential).authenticate();
    const auto kept = corvanta::testing::readFile(folder / "deviceIdentifier");
    // The stored identifier must be an uppercase version-4 UUID, with version digit 4 and variant
    // digit 8, 9, A or B.
    EXPECT_TRUE(
        std::regex_match(kept, std::regex("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")))
        << kept;
    // The server saw the same identifier on both password grants. The refresh grant sent none, so
    // there are exactly two entries.
    const std::vector<std::string> expected = {kept, kept};
    EXPECT_EQ(server.deviceIdentifiers(), expected);
}

TEST_F(WriteServiceTest, ARotatedRefreshTokenIsStoredAndBecomesTheCredential) {
    // issuedRefreshToken cleared the recorded requests, so the count below covers only the refresh
    // grant.
    const std::string old = issuedRefreshToken();
    const auto auth = service(WriteCredential::refreshToken(old)).authenticate();

    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(formValue(server.lastRequest(), "grant_type"), "refresh_token");
    EXPECT_EQ(formValue(server.lastRequest(), "client_id"), "web");
    ASSERT_TRUE(auth.refreshToken.has_value());
    const std::string rotated(*auth.refreshToken);
    // The server rotates the token on a refresh grant, so the new token differs from the old one
    // and becomes both the credential and the stored value.
    EXPECT_NE(rotated, old);
    EXPECT_TRUE(auth.credential == WriteCredential::refreshToken(rotated));
    EXPECT_EQ(storedToken(*keys), rotated);
}

// What the refresh grant answers decides what is stored; the server's own rotation is
// replaced by scripted answers.
TEST_F(WriteServiceTest, ARepeatedOrMissingRefreshTokenIsNotStored) {
    struct Case {
        const char* name;
        std::optional<std::string> answered;
    };
    // In "repeated" the answer echoes the token that was sent; in "missing" the answer has no
    // refresh_token member. Both expect the sent token to stay the credential and nothing to be
    // written.
    for (const Case& c : {Case{"repeated", "old-token"}, Case{"missing", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Empties the store before each case, so hasKey() below reflects only that case.
        keys->remove();
        bj::object answer{{"access_token", "fresh-access"}, {"expires_in", 3600}};
        if (c.answered) answer["refresh_token"] = *c.answered;
        // Replaces the token endpoint's answer for every request until clearOverrides is called.
        server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(200, bj::serialize(answer)));

        const auto auth = service(WriteCredential::refreshToken("old-token")).authenticate();
        EXPECT_EQ(std::string_view(auth.accessToken), "fresh-access");
        // With no new token in the answer, the returned refreshToken still carries the one that
        // was sent.
        EXPECT_EQ(std::string_view(*auth.refreshToken), "old-token");
        EXPECT_TRUE(auth.credential == WriteCredential::refreshToken("old-token"));
        EXPECT_FALSE(keys->hasKey());
        // Removing the override lets the next case install its own answer.
        server.clearOverrides();
    }
}

TEST_F(WriteServiceTest, ARotatedTokenWithoutAStoreOrWithAFailingStoreStillAuthenticates) {
    const std::string old = issuedRefreshToken();
    // Without a store the rotation still happens, and nothing reaches keys.
    const auto withoutStore = service(WriteCredential::refreshToken(old), false).authenticate();
    EXPECT_NE(std::string(*withoutStore.refreshToken), old);
    EXPECT_FALSE(keys->hasKey());

    const std::string current(*withoutStore.refreshToken);
    // A store whose writes fail must not fail the authentication: the rotated token still becomes
    // the credential, even though it could not be kept.
    const VaultWriteService failing(metadataFor(server), WriteCredential::refreshToken(current),
                                    RefreshTokenStore(failingStore()), davivived::UrlSession::shared(),
                                    DeviceIdentifier(folder.path()));
    const auto auth = failing.authenticate();
    EXPECT_NE(std::string(*auth.refreshToken), current);
    EXPECT_TRUE(auth.credential == WriteCredential::refreshToken(std::string(*auth.refreshToken)));
}

TEST_F(WriteServiceTest, ARefusedRefreshGrantReachesTheCallerWithoutAPasswordGrant) {
    // A token stored beforehand must stay in place when the refresh grant is refused.
    keys->store(davivived::asBytes("kept"));
    const auto error =
        thrownBy<davivived::ApiError>([&] { service(WriteCredential::refreshToken("revoked")).authenticate(); });
    EXPECT_TRUE(error.isHttp());
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), "/identity/connect/token");
    // Only one request was made, so the refused refresh grant is not followed by a password grant.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(formValue(server.lastRequest(), "grant_type"), "refresh_token");
    EXPECT_EQ(storedToken(*keys), "kept");
}

// A hash that does not match the account: the 400 reaches the caller and no token is kept.
TEST_F(WriteServiceTest, ARefusedPasswordGrantStoresNothing) {
    const auto error = thrownBy<davivived::ApiError>(
        [&] { service(WriteCredential::passwordHash("bm99SOJdVLQoFKEr")).authenticate(); });
    EXPECT_EQ(error.status(), 400);
    EXPECT_FALSE(keys->hasKey());
}

// A write's password grant meets an account that moved to a newer key format: its answer, or
// that server's refusal, stops the write with the sentence, before any token is kept.
TEST_F(WriteServiceTest, APasswordGrantOfAnAccountInANewerKeyFormatIsRefusedAndKeepsNoToken) {
    // Each entry sets up a server that signals the newer format in its own way: either in the
    // token answer or by refusing this client's version.
    const struct {
        const char* name;
        std::function<void(TestVaultServer&)> serve;
    } signs[] = {
        {"in the token answer", corvanta::testing::serveTypeSevenTokenAnswer},
        {"refused for this client's version", corvanta::testing::serveClientVersionRefusal},
    };
    for (const auto& sign : signs) {
        SCOPED_TRACE(sign.name);
        // A fresh server for each case, without the account that SetUp added; the serve function
        // prepares it.
        TestVaultServer newer;
        sign.serve(newer);
        const VaultWriteService subject(
            metadataFor(newer), WriteCredential::passwordHash(fixture().text("masterPasswordHash")),
            RefreshTokenStore(keys), davivived::UrlSession::shared(), DeviceIdentifier(folder.path()));
        // Either signal surfaces as a CryptoError of kind newerAccountFormat, and keys must stay
        // empty.
        const auto error = corvanta::testing::cryptoErrorOf([&] { subject.authenticate(); });
        EXPECT_EQ(error.kind(), davivived::CryptoError::Case::newerAccountFormat) << error.what();
        EXPECT_FALSE(keys->hasKey());
    }
}

// Equality needs both the case (refresh token or password hash) and the text to match.
TEST(WriteCredentialTest, EqualWhenCaseAndTextAreEqual) {
    EXPECT_TRUE(WriteCredential::refreshToken("a") == WriteCredential::refreshToken("a"));
    EXPECT_FALSE(WriteCredential::refreshToken("a") == WriteCredential::passwordHash("a"));
    EXPECT_FALSE(WriteCredential::passwordHash("a") == WriteCredential::passwordHash("b"));
}

}  // namespace
