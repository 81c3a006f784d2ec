// The first login against the loopback test vault server: online login plus one full sync,
// handing back the cache's metadata, the raw sync body, the user key and the refresh token.

#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "ErrorCapture.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "davivived/net/ApiError.hpp"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <boost/json.hpp>

#include <string>
#include <vector>

using namespace vaultstore;
using corvanta::testing::ServerReply;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using corvanta::testing::VaultFixture;
namespace bj = boost::json;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

// The device identifier handed to every login; the first test checks the server's grant saw
// exactly this value once.
constexpr std::string_view kDevice = "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10";

// Each test gets a fresh server holding the fixture's account, with the sync route answering 200
// and the fixture's raw sync body, and a default-constructed login.
struct RemoteLoginTest : ::testing::Test {
    TestVaultServer server;
    LiveRemoteVaultLogin login;

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
    }
};

// The metadata keeps the URL, the e-mail as typed, the account's KDF iterations and its protected
// key, while the sync body comes back byte for byte.
TEST_F(RemoteLoginTest, ALoginReturnsTheMetadataTheRawSyncAndTheKeys) {
    // The fixture's typed e-mail carries spaces and capitals; the cache records it as typed.
    const std::string typed = fixture().text("typedEmail");
    const auto result = login.login(server.url(), typed, fixture().text("password"), kDevice);

    EXPECT_EQ(result.metadata.serverURL, server.url());
    EXPECT_EQ(result.metadata.email, typed);
    EXPECT_EQ(result.metadata.kdf.iterations, fixture().account.at("kdfIterations").as_int64());
    EXPECT_EQ(result.metadata.protectedUserKey, fixture().text("protectedUserKey"));
    EXPECT_EQ(std::string(result.syncData.begin(), result.syncData.end()), fixture().syncBody);
    // The size is asserted first so fromData is only reached with a 64-byte key.
    ASSERT_EQ(result.userKey.size(), 64u);
    EXPECT_TRUE(davivived::SymmetricCryptoKey::fromData(result.userKey) == fixture().userKey());
    ASSERT_TRUE(result.refreshToken.has_value());
    EXPECT_FALSE(std::string_view(*result.refreshToken).empty());
    // The grant names the device by the identifier it was given.
    EXPECT_EQ(server.deviceIdentifiers(), std::vector<std::string>{std::string(kDevice)});
}

// The token answer is replaced by one carrying only an access token and the protected key; the
// login still completes, with no refresh token.
TEST_F(RemoteLoginTest, ATokenAnswerWithoutRefreshTokenGivesAnOtherwiseCompleteResult) {
    const bj::object answer{{"access_token", "issued-elsewhere"}, {"Key", fixture().text("protectedUserKey")}};
    server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(200, bj::serialize(answer)));
    const auto result = login.login(server.url(), fixture().text("typedEmail"), fixture().text("password"), kDevice);
    EXPECT_FALSE(result.refreshToken.has_value());
    EXPECT_EQ(result.userKey.size(), 64u);
    EXPECT_FALSE(result.syncData.empty());
}

// clearOverrides drops the SetUp sync route before a failing one is installed, so the thrown
// ApiError must name the sync endpoint and its 500 status, not the earlier successful grant.
TEST_F(RemoteLoginTest, AFailedSyncAfterALoginThrowsTheSyncError) {
    server.clearOverrides();
    server.overrideRoute("GET", "/api/sync", ServerReply::json(500, R"({"message":"down"})"));
    const auto error = thrownBy<davivived::ApiError>(
        [&] { login.login(server.url(), fixture().text("typedEmail"), fixture().text("password"), kDevice); });
    EXPECT_EQ(error.status(), 500);
    EXPECT_EQ(error.endpoint(), "/api/sync");
}

// A wrong password is refused at the token endpoint with 400, and that error reaches the caller as
// an ApiError.
TEST_F(RemoteLoginTest, ARefusedGrantThrowsTheServerError) {
    const auto error = thrownBy<davivived::ApiError>(
        [&] { login.login(server.url(), fixture().text("typedEmail"), "not the password", kDevice); });
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), "/identity/connect/token");
}

// The first login uses no header store, so the server's missing-header refusal shows up as a 400
// whose body contains its description.
TEST_F(RemoteLoginTest, AServerThatRequiresAHeaderRefusesALoginWithoutItAndLetsOneWithItIn) {
    server.requireHeader("Client-Version", "2026.1.0");
    const auto refused = thrownBy<davivived::ApiError>(
        [&] { login.login(server.url(), fixture().text("typedEmail"), fixture().text("password"), kDevice); });
    EXPECT_EQ(refused.status(), 400);
    EXPECT_NE(refused.body().find(TestVaultServer::kMissingHeaderDescription), std::string::npos);

    QTemporaryDir folder;
    auto values = std::make_shared<InMemoryKeyStore>();
    auto headers = std::make_shared<ServerHeaderStore>(folder.filePath("settings.ini").toStdString(),
                                                       [values](const std::string&) { return values; });
    // The headers are saved under the URL with a trailing slash while the login is given it
    // without one, so the store must match the two forms.
    headers->save(server.url() + "/", {{"Client-Version", davivived::SecureString("2026.1.0")}});
    const LiveRemoteVaultLogin withHeaders(davivived::UrlSession::shared(), headers);
    // Clearing the recorded requests leaves only this login's three: the prelogin, the token grant
    // and the sync, each of which must carry the header.
    server.clearRequests();
    const auto result =
        withHeaders.login(server.url(), fixture().text("typedEmail"), fixture().text("password"), kDevice);
    EXPECT_EQ(result.userKey.size(), 64u);
    // Every request of the login, the prelogin and the sync too.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_EQ(request.header("Client-Version"), "2026.1.0") << request.path;
}

}  // namespace
