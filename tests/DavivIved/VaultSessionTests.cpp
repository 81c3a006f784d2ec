// Login, resumed sessions and sync against the loopback test vault server, with the
// account and vault that scripts/vectors/vault_fixture.py made independently.

#include "davivived/vault/VaultSession.hpp"

#include "ErrorCapture.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/PreparedLogin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::expectItemsEqual;
using corvanta::testing::itemsToJson;
using corvanta::testing::percentDecode;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using corvanta::testing::VaultFixture;
using ::testing::StartsWith;
namespace bj = boost::json;

namespace {

using KeyStyle = TestVaultServer::KeyStyle;

const VaultFixture& fixture() {
    return VaultFixture::load();
}

const bj::array& expectedItems() {
    return fixture().expected.at("items").as_array();
}

TestVaultServer::Account fixtureAccount() {
    TestVaultServer::Account account;
    account.email = fixture().text("email");
    account.kdf = 0;
    account.kdfIterations = fixture().account.at("kdfIterations").as_int64();
    account.masterPasswordHash = fixture().text("masterPasswordHash");
    account.key = fixture().text("protectedUserKey");
    return account;
}

// The identifier this device keeps for its grants (the caller's to keep; the login only sends it).
constexpr std::string_view kDevice = "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10";

VaultSession loginToFixture(const TestVaultServer& server, std::string_view device = kDevice) {
    return VaultSession::login(server.url(), fixture().text("typedEmail"), fixture().text("password"), device,
                               UrlSession::shared());
}

// The members of a form body in the order sent, decoded; a "+" stays as the client wrote it.
std::vector<std::pair<std::string, std::string>> formMembers(std::string_view body) {
    return corvanta::testing::formMembers(body, corvanta::testing::PlusSign::literal);
}

std::string deviceIdentifierOf(const RecordedRequest& tokenRequest) {
    for (const auto& [key, value] : formMembers(tokenRequest.body)) {
        if (key == "deviceIdentifier") return value;
    }
    ADD_FAILURE() << "no deviceIdentifier in " << tokenRequest.body;
    return {};
}

std::string styledSyncBody(KeyStyle style) {
    return bj::serialize(TestVaultServer::styled(fixture().syncTree(), style));
}

}  // namespace

// ----- Login --------------------------------------------------------------------------------------

struct LoginCase {
    KeyStyle style;
    const char* prefix;
};

class VaultSessionLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(VaultSessionLogin, GivesTheFixtureAccountWithTheExchangesOfAPasswordGrant) {
    TestVaultServer server(GetParam().prefix);
    server.setKeyStyle(GetParam().style);
    server.addAccount(fixtureAccount());

    const VaultSession session = loginToFixture(server);

    EXPECT_TRUE(session.userKey() == fixture().userKey());
    EXPECT_EQ(session.email(), fixture().text("typedEmail"));  // kept as typed
    EXPECT_EQ(session.serverURL(), server.url());
    EXPECT_EQ(session.client().serverURL(), server.url());
    EXPECT_EQ(session.kdf(), (KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5'000}));
    EXPECT_EQ(session.protectedUserKey(), fixture().text("protectedUserKey"));
    ASSERT_TRUE(session.refreshToken().has_value());
    EXPECT_FALSE(session.refreshToken()->empty());

    // Exactly two exchanges: prelogin, then the password grant with the server hash.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string prefix = GetParam().prefix;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, prefix + "/identity/accounts/prelogin");
    EXPECT_EQ(requests[0].body, R"({"email":"fixture.user@example.com"})");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, prefix + "/identity/connect/token");
    EXPECT_EQ(requests[1].header("Auth-Email"), base64::encodeUrl(asBytes(fixture().text("email"))));
    const auto form = formMembers(requests[1].body);
    const std::vector<std::pair<std::string, std::string>> expectedForm = {
        {"grant_type", "password"},
        {"username", fixture().text("email")},
        {"password", fixture().text("masterPasswordHash")},
        {"scope", "api offline_access"},
        {"client_id", "web"},
        {"deviceType", "8"},
        {"deviceIdentifier", std::string(kDevice)},
        {"deviceName", "corvanta"},
    };
    EXPECT_EQ(form, expectedForm);
    // The master password itself never leaves the process.
    for (const auto& request : requests) {
        EXPECT_EQ(request.body.find("Tr0ub4dor"), std::string::npos);
        EXPECT_EQ(percentDecode(request.body).find("Tr0ub4dor"), std::string::npos);
    }

    // The decrypted sync is exactly the fixture's expected vault.
    server.clearRequests();
    const std::string body = styledSyncBody(GetParam().style);
    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, body));
    expectItemsEqual(itemsToJson(session.fetchItems()), expectedItems());
    const Bytes raw = session.fetchRawSync();
    EXPECT_EQ(raw, toBytes(std::string_view(body)));
    // As the session services read it: the stored body under the session's user key.
    const DecryptedVault vault = VaultSession::decryptVault(raw, session.userKey());
    expectItemsEqual(itemsToJson(vault.items), expectedItems());
    EXPECT_EQ(bj::serialize(corvanta::testing::foldersToJson(vault.folders)),
              bj::serialize(fixture().expected.at("folders")));
    server.clearOverrides();

    // The access token of the grant is the one the server issued: its own store accepts it.
    EXPECT_NO_THROW(session.fetchRawSync());
    const auto syncRequests = server.requests();
    ASSERT_EQ(syncRequests.size(), 3u);  // items, raw, raw from the store
    for (const auto& request : syncRequests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, prefix + "/api/sync");
        EXPECT_EQ(request.query, "excludeDomains=true");
        EXPECT_TRUE(request.body.empty());
        EXPECT_EQ(request.header("Authorization"), syncRequests.front().header("Authorization"));
    }
    EXPECT_THAT(syncRequests.front().header("Authorization").value_or(""), StartsWith("Bearer "));

    // The values the session services store unlock the vault again without the network.
    server.clearRequests();
    EXPECT_TRUE(VaultSession::unlockUserKey(fixture().text("password"), session.email(), session.kdf(),
                                            session.protectedUserKey()) == fixture().userKey());
    EXPECT_EQ(server.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyStylesAndPrefixes, VaultSessionLogin,
                         ::testing::Values(LoginCase{KeyStyle::camelCase, ""},
                                           LoginCase{KeyStyle::pascalCase, "/vault"}));

TEST(VaultSessionLoginTokens, EveryLoginSendsTheIdentifierItIsGiven) {
    // A server that verifies new devices knows this one by its identifier: a second login
    // with the same one is the same device, another identifier another device.
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    loginToFixture(server);
    loginToFixture(server);
    loginToFixture(server, "0B9F2E44-7C1D-4A36-9F08-5E2D7B1C6A93");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(deviceIdentifierOf(requests[1]), kDevice);
    EXPECT_EQ(deviceIdentifierOf(requests[3]), kDevice);
    EXPECT_EQ(deviceIdentifierOf(requests[5]), "0B9F2E44-7C1D-4A36-9F08-5E2D7B1C6A93");
}

TEST(VaultSessionLoginTokens, APasswordWithoutItsTrailingSpaceIsAnotherPassword) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    std::string trimmed = fixture().text("password");
    trimmed.pop_back();
    const auto error = thrownBy<ApiError>([&] {
        VaultSession::login(server.url(), fixture().text("typedEmail"), trimmed, kDevice, UrlSession::shared());
    });
    EXPECT_TRUE(error.isHttp());
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), "/identity/connect/token");
    // The hash sent is the one the independent implementation computes for that text.
    ASSERT_EQ(server.requestCount(), 2u);
    const auto form = formMembers(server.lastRequest().body);
    EXPECT_EQ(form.at(2), (std::pair<std::string, std::string>{"password", fixture().text("trimmedPasswordHash")}));
}

TEST(VaultSessionLoginTokens, ATokenAnswerWithoutRefreshTokenStillLogsIn) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    const bj::object answer{
        {"access_token", "issued-elsewhere"}, {"Key", fixture().text("protectedUserKey")}, {"token_type", "Bearer"}};
    server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(200, bj::serialize(answer)));
    const VaultSession session = loginToFixture(server);
    EXPECT_EQ(session.refreshToken(), std::nullopt);
    EXPECT_TRUE(session.userKey() == fixture().userKey());
}

// ----- Refused settings and keys ---------------------------------------------------------------------

TEST(PreparedLoginTest, RepeatsTheSameGrantWithExtraMembersWithoutAskingForTheSettingsAgain) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    // The first grant is refused as a server that wants a code refuses it.
    server.overrideRoute(
        "POST", "/identity/connect/token",
        ServerReply::json(400, R"({"error":"device_error","error_description":"New device verification required"})"),
        1);
    const PreparedLogin prepared = PreparedLogin::prepare(server.url(), fixture().text("typedEmail"),
                                                          fixture().text("password"), "DEVICE-1", UrlSession::shared());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_THROW(prepared.grant(), ApiError);

    GrantMembers code;
    code.emplace_back("newDeviceOtp", SecureString("123456"));
    const VaultSession session = prepared.grant(code);
    EXPECT_EQ(session.email(), fixture().text("typedEmail"));
    EXPECT_EQ(session.protectedUserKey(), fixture().text("protectedUserKey"));
    EXPECT_TRUE(session.refreshToken().has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);  // one prelogin, two grants
    const auto first = formMembers(requests[1].body);
    auto second = formMembers(requests[2].body);
    ASSERT_EQ(second.size(), 9u);
    EXPECT_EQ(second.back(), (std::pair<std::string, std::string>("newDeviceOtp", "123456")));
    second.pop_back();
    EXPECT_EQ(first, second);  // the same hash and identifier, the eight in their order
    EXPECT_EQ(deviceIdentifierOf(requests[2]), "DEVICE-1");

    server.overrideRoute("POST", "/api/accounts/resend-new-device-otp", ServerReply::empty(200));
    prepared.resendNewDeviceCode();
    const auto sent = bj::parse(server.lastRequest().body).as_object();
    EXPECT_EQ(sent.at("email").as_string(), fixture().text("email"));
    EXPECT_EQ(sent.at("masterPasswordHash").as_string(), fixture().text("masterPasswordHash"));
}

TEST(VaultSessionLoginRefusals, SettingsOutOfRangeAreRefusedBeforeAnyTokenRequest) {
    struct Case {
        std::int64_t kdf;
        std::int64_t iterations;
        std::variant<CryptoError, std::string> error;  // a CryptoError or the invalid-response text
        bj::value memory = nullptr;
        bj::value parallelism = nullptr;
    };
    const std::vector<Case> cases = {
        {0, 0, "kdfIterations out of range: 0"},
        {0, 4'999, "kdfIterations out of range: 4999"},
        {0, 5'000'001, "kdfIterations out of range: 5000001"},
        {0, -1, "kdfIterations out of range: -1"},
        {2, 600'000, CryptoError::unsupportedKdf(2)},
        {2, 0, CryptoError::unsupportedKdf(2)},
        // Argon2id settings a desktop cannot afford, or that were not given.
        {1, 600'000, CryptoError::unsupportedKdfSetting("iterations", 600'000, 2, 10), 64, 4},
        {1, 3, CryptoError::unsupportedKdfSetting("memory", 4096, 15, 1024), 4096, 4},
        {1, 3, CryptoError::unsupportedKdfSetting("memory", std::nullopt, 15, 1024), nullptr, 4},
        {1, 3, CryptoError::unsupportedKdfSetting("parallelism", 64, 1, 16), 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kdf) + "/" + std::to_string(c.iterations));
        TestVaultServer server;
        server.addAccount(fixtureAccount());
        const bj::object prelogin{{"kdf", c.kdf},
                                  {"kdfIterations", c.iterations},
                                  {"kdfMemory", c.memory},
                                  {"kdfParallelism", c.parallelism}};
        server.overrideRoute("POST", "/identity/accounts/prelogin", ServerReply::json(200, bj::serialize(prelogin)));
        if (const auto* crypto = std::get_if<CryptoError>(&c.error)) {
            EXPECT_EQ(cryptoErrorOf([&] { loginToFixture(server); }), *crypto);
        } else {
            const auto error = thrownBy<ApiError>([&] { loginToFixture(server); });
            EXPECT_TRUE(error.isInvalidResponse());
            EXPECT_EQ(error.text(), std::get<std::string>(c.error));
        }
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.lastRequest().path, "/identity/accounts/prelogin");
    }
}

TEST(VaultSessionLoginRefusals, AProtectedUserKeyThatDoesNotOpenFailsAfterTheTokenRequest) {
    struct Case {
        const char* name;
        std::string key;
        CryptoError error;
    };
    const std::vector<Case> cases = {
        {"type 0", fixture().text("protectedUserKeyType0"), CryptoError::unsupportedEncType(0)},
        {"another key", EncString::encrypt(fixture().userKey().totalData(), fixture().userKey()).serialized(),
         CryptoError::macMismatch()},
        {"not an encrypted string", "nonsense", CryptoError::invalidEncString("missing type prefix")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestVaultServer server;
        auto account = fixtureAccount();
        account.key = c.key;
        server.addAccount(account);
        EXPECT_EQ(cryptoErrorOf([&] { loginToFixture(server); }), c.error);
        EXPECT_EQ(server.requestCount(), 2u);
    }
}

TEST(VaultSessionLoginRefusals, AnAccountInANewerKeyFormatIsRefusedBeforeItsVaultIsAskedFor) {
    const std::string typeSeven = "7." + base64::encode(Bytes(48, 0x5a));
    const struct {
        const char* name;
        std::function<void(TestVaultServer&, TestVaultServer::Account&)> change;
    } cases[] = {
        {"the token's private key of type 7",
         [&](TestVaultServer&, TestVaultServer::Account& account) { account.privateKey = typeSeven; }},
        {"a protected user key of type 7",
         [&](TestVaultServer&, TestVaultServer::Account& account) { account.key = typeSeven; }},
        {"a user key that opens to 32 bytes",
         [](TestVaultServer&, TestVaultServer::Account& account) {
             account.key = fixture().text("protectedUserKey32Bytes");
         }},
        // That server's answer for such accounts names another program: its sentence is not shown.
        {"a grant refused for this client's version",
         [](TestVaultServer& server, TestVaultServer::Account&) {
             server.overrideRoute(
                 "POST", "/identity/connect/token",
                 ServerReply::json(
                     400, R"({"error":"invalid_client_version","error_description":"Use the other program."})"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestVaultServer server;
        auto account = fixtureAccount();
        c.change(server, account);
        server.addAccount(account);
        const CryptoError error = cryptoErrorOf([&] { loginToFixture(server); });
        EXPECT_EQ(error.kind(), CryptoError::Case::newerAccountFormat) << error.what();
        EXPECT_EQ(error.userSentence(),
                  "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.");
        // The settings and the grant: the vault is never asked for.
        EXPECT_EQ(server.requestCount(), 2u);
    }
}

TEST(VaultSessionLoginRefusals, NoServerNoSession) {
    TestVaultServer server;
    const std::string url = server.url();
    server.stop();
    EXPECT_THROW(VaultSession::login(url, "a@b.c", "pw", kDevice, UrlSession::shared()), TransportError);
}

// ----- Resumed sessions and fetches ------------------------------------------------------------------

TEST(VaultSessionResumed, HoldsExactlyItsValuesSendsNothingAndUsesTheGivenToken) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    const std::string token = server.issueAccessToken();
    const VaultSession session =
        VaultSession::resumed(server.url(), " Any@Example.COM ", KdfConfig{KdfConfig::Algorithm::argon2id, 3},
                              "not even an encrypted string", key, token, "refresh-me", UrlSession::shared());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(session.serverURL(), server.url());
    EXPECT_EQ(session.client().serverURL(), server.url());
    EXPECT_EQ(session.email(), " Any@Example.COM ");
    EXPECT_EQ(session.kdf(), (KdfConfig{KdfConfig::Algorithm::argon2id, 3}));
    EXPECT_EQ(session.protectedUserKey(), "not even an encrypted string");
    EXPECT_TRUE(session.userKey() == key);
    EXPECT_EQ(session.refreshToken(), "refresh-me");

    const VaultSession withoutRefresh = VaultSession::resumed(server.url(), "e", KdfConfig::defaultPbkdf2(), "k", key,
                                                              token, std::nullopt, UrlSession::shared());
    EXPECT_EQ(withoutRefresh.refreshToken(), std::nullopt);

    // The raw sync is the body byte for byte, members the client does not model included.
    const std::string body = fixture().syncBody;
    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, body), 1);
    EXPECT_EQ(session.fetchRawSync(), toBytes(std::string_view(body)));
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer " + token);
    // Without the override the server's own store checks the token.
    EXPECT_NO_THROW(session.fetchRawSync());
}

TEST(VaultSessionFetch, ItemsComeFromTheServersStoreInServerOrderWithoutDeletedOnes) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    const bj::value tree = fixture().syncTree();
    const std::string archive = server.addFolder(std::string(tree.at_pointer("/folders/2/name").as_string()));
    server.addFolder(std::string(tree.at_pointer("/folders/1/name").as_string()));
    bj::object login = tree.at_pointer("/ciphers/0").as_object();
    login["folderId"] = archive;
    server.addCipher(login);
    server.addCipher(tree.at_pointer("/ciphers/5").as_object());  // in the trash
    server.addCipher(tree.at_pointer("/ciphers/3").as_object());  // a card

    const VaultSession session = loginToFixture(server);
    bj::object first = expectedItems()[0].as_object();
    first["folderId"] = archive;
    first["folderName"] = "Archive";
    expectItemsEqual(itemsToJson(session.fetchItems()), bj::array{first, expectedItems()[3]});
}

TEST(VaultSessionFetch, AFailedFetchLeavesTheSessionUsable) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    const VaultSession session = loginToFixture(server);

    server.overrideRoute("GET", "/api/sync", ServerReply::text(500, "down for maintenance"), 1);
    const auto http = thrownBy<ApiError>([&] { session.fetchRawSync(); });
    EXPECT_TRUE(http.isHttp());
    EXPECT_EQ(http.status(), 500);
    EXPECT_EQ(http.body(), "down for maintenance");
    EXPECT_EQ(http.endpoint(), "/api/sync");

    // A raw sync is not checked beyond its status; the decrypted fetch decodes it.
    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, "not json"), 2);
    EXPECT_EQ(session.fetchRawSync(), toBytes(std::string_view("not json")));
    const auto invalid = thrownBy<ApiError>([&] { session.fetchItems(); });
    EXPECT_TRUE(invalid.isInvalidResponse());
    EXPECT_THAT(invalid.text(), StartsWith("decoding SyncResponse from /api/sync: "));

    // One damaged item of the user's own: no partial list.
    bj::value damaged = fixture().syncTree();
    damaged.at_pointer("/ciphers/3/name") = damaged.at_pointer("/ciphers/5/name");  // under another key
    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, bj::serialize(damaged)), 1);
    EXPECT_EQ(cryptoErrorOf([&] { session.fetchItems(); }), CryptoError::macMismatch());

    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody), 1);
    expectItemsEqual(itemsToJson(session.fetchItems()), expectedItems());

    server.stop();
    EXPECT_THROW(session.fetchRawSync(), TransportError);
}

TEST(VaultSessionLaterKinds, AnSshKeyArrivesOnlyWhenTheServersVersionHeaderIsSent) {
    TestVaultServer server;
    server.addAccount(fixtureAccount());
    server.sendLaterKindsOnlyWithHeader("Client-Version");
    const SymmetricCryptoKey& key = fixture().userKey();
    const auto enc = [&](std::string_view text) { return EncString::encrypt(asBytes(text), key).serialized(); };
    server.addCipher(bj::object{{"type", 5},
                                {"name", enc("Deploy")},
                                {"sshKey",
                                 {{"privateKey", enc("-----BEGIN OPENSSH PRIVATE KEY-----")},
                                  {"publicKey", enc("ssh-ed25519 AAAA")},
                                  {"keyFingerprint", enc("SHA256:abc")}}}});
    // A server's empty SSH key: nothing to show.
    server.addCipher(bj::object{{"type", 5}, {"name", enc("Empty")}, {"sshKey", nullptr}});
    server.addCipher(bj::object{{"type", 2}, {"name", enc("Note")}, {"secureNote", {{"type", 0}}}});

    const auto names = [](const std::vector<VaultItem>& items) {
        std::vector<std::string> out;
        for (const VaultItem& item : items) out.push_back(item.name);
        return out;
    };
    VaultSession plain = loginToFixture(server);
    EXPECT_EQ(names(plain.fetchItems()), std::vector<std::string>{"Note"});

    VaultSession announced =
        VaultSession::login(server.url(), fixture().text("typedEmail"), fixture().text("password"), kDevice,
                            UrlSession::shared(), {HttpHeader{"Client-Version", SecureString("2025.1.0")}});
    const std::vector<VaultItem> items = announced.fetchItems();
    EXPECT_EQ(names(items), (std::vector<std::string>{"Deploy", "Note"}));
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(items[0].content ==
                VaultItem::Content(VaultItem::SshKey{.privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----",
                                                     .publicKey = "ssh-ed25519 AAAA",
                                                     .keyFingerprint = "SHA256:abc"}));
}
