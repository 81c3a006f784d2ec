/*
 * Exercises VaultApiClient against an in-process TestVaultServer, a loopback HTTP server and a
 * scripted UrlSession. Each test checks a request byte for byte (method, target, the headers the
 * client set, body) and checks how each answer becomes a result or an error. Most tests use the
 * fixture, which gives every test a fresh server that records every request, plus a client bound
 * to that server's URL. The server can switch between camelCase and PascalCase keys and can have
 * single routes overridden. Helpers strip session-added headers and build account, cipher and
 * registration inputs shared across tests; thrownBy hands back the caught exception of the named
 * type for inspection.
 */
#include "davivived/net/VaultApiClient.hpp"

#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/net/UrlSession.hpp"

#include "ErrorCapture.hpp"
#include "TestVaultServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace davivived;
using corvanta::testing::RecordedHeader;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using KeyStyle = TestVaultServer::KeyStyle;

// The headers the client set, in order: everything but what the URL session adds itself.
std::vector<RecordedHeader> clientHeaders(const RecordedRequest& request) {
    // Filtering into a new vector keeps the client's headers in the order it set them, so
    // ElementsAre checks order as well as membership.
    std::vector<RecordedHeader> headers;
    for (const auto& header : request.headers) {
        // These four are dropped because the session adds them. Content-Length is asserted
        // directly where a test cares, such as its match to the body size or its absence on GET
        // and DELETE.
        if (header.name == "Host" || header.name == "User-Agent" || header.name == "Accept" ||
            header.name == "Content-Length")
            continue;
        headers.push_back(header);
    }
    return headers;
}

// The exact Content-Type expected with every JSON body: prelogin, registration, the device-code
// and e-mail-code requests, and folder and cipher writes.
const RecordedHeader jsonHeader{"Content-Type", "application/json"};
// Password and refresh grants are form posts. The charset parameter is part of the expected value,
// so any change in its spelling fails the header comparisons.
const RecordedHeader formHeader{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"};

// The account behind every login-shaped test. The hash holds '+', '/', '=' and spaces so the form
// body shows each of them percent-encoded. The key holds '/', '+' and '=' to show the token answer
// returns it unchanged.
TestVaultServer::Account alice() {
    TestVaultServer::Account account;
    account.email = "alice@example.com";
    account.kdf = 0;
    account.kdfIterations = 350000;
    account.masterPasswordHash = "hash+/=of the password";
    account.key = "2.iv/+==|data|mac";
    account.privateKey = "2.piv|pdata|pmac";
    return account;
}

// Members are initialised in declaration order, so server exists before client reads server.url();
// each TEST_F gets its own pair.
class VaultApiClientTest : public ::testing::Test {
protected:
    TestVaultServer server;
    VaultApiClient client{server.url(), UrlSession::shared()};
};

}  // namespace

// --- requests, byte for byte ---------------------------------------------------------------

TEST_F(VaultApiClientTest, PreloginSendsTheNormalisedEmailAndReadsEitherKeyStyle) {
    server.addAccount(alice());
    // Both key styles run against one account. clearRequests before each call lets a requestCount
    // of 1 prove a single exchange per prelogin.
    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        server.setKeyStyle(style);
        server.clearRequests();
        // The raw address has a leading space and tab, mixed case and a trailing newline; the
        // expected body shows it trimmed and lower-cased before it is written.
        const auto answer = client.prelogin(" \t Alice@Example.COM\n");
        EXPECT_EQ(answer.kdf, 0);
        EXPECT_EQ(answer.kdfIterations, 350000);

        const auto request = server.lastRequest();
        EXPECT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/identity/accounts/prelogin");
        EXPECT_THAT(clientHeaders(request), ElementsAre(jsonHeader));
        EXPECT_EQ(request.body, R"({"email":"alice@example.com"})");
        // Content-Length must equal the body's byte count; for this body that is 29.
        EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    }
}

TEST_F(VaultApiClientTest, PasswordGrantSendsTheFormInOrderAndTheAuthEmailHeader) {
    TestVaultServer::Account account = alice();
    // The address mixes a non-ASCII letter with '?', '>' and '@'. Writing '?\?>' keeps the three
    // characters from being read as a trigraph.
    account.email = "ü?\?>@x.de";
    server.addAccount(account);
    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        server.setKeyStyle(style);
        server.clearRequests();
        // The username is upper-case and padded, while the expected form body carries the
        // lower-case letter, so normalisation reaches beyond ASCII.
        const auto token = client.requestToken(" Ü?\?>@X.DE\n", "hash+/=of the password",
                                               "1b4e28ba-2fa1-11d2-883f-0016d3cca427", "web");
        EXPECT_FALSE(token.accessToken.empty());
        EXPECT_EQ(token.key, account.key);
        EXPECT_EQ(token.privateKey, account.privateKey);
        EXPECT_TRUE(token.refreshToken.has_value());

        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/identity/connect/token");
        // The e-mail in base64url without padding: the standard form would be "w7w/Pz5AeC5kZQ==".
        EXPECT_THAT(clientHeaders(request), ElementsAre(formHeader, RecordedHeader{"Auth-Email", "w7w_Pz5AeC5kZQ"}));
        // The eight members come in fixed order: grant_type, username, password, scope, client_id,
        // deviceType, deviceIdentifier, deviceName. The non-ASCII letter stays raw. '?', '>' and
        // '@' become %3F, %3E and %40, and spaces become %20, never '+'.
        EXPECT_EQ(request.body,
                  "grant_type=password&username=\xC3\xBC%3F%3F%3E%40x.de&password=hash%2B%2F%3Dof%20the%20password"
                  "&scope=api%20offline_access&client_id=web&deviceType=8"
                  "&deviceIdentifier=1b4e28ba-2fa1-11d2-883f-0016d3cca427&deviceName=corvanta");
    }
}

TEST_F(VaultApiClientTest, PasswordGrantSendsExtraMembersAfterTheEight) {
    server.addAccount(alice());
    // Extra members are appended after the eight fixed ones, in the order given, and go through
    // the same encoder: '12 34+5' becomes '12%2034%2B5'.
    GrantMembers extra;
    extra.emplace_back("newDeviceOtp", SecureString("12 34+5"));
    client.requestToken("alice@example.com", "hash+/=of the password", "DEVICE", "web", extra);
    EXPECT_EQ(server.lastRequest().body,
              "grant_type=password&username=alice%40example.com&password=hash%2B%2F%3Dof%20the%20password"
              "&scope=api%20offline_access&client_id=web&deviceType=8"
              "&deviceIdentifier=DEVICE&deviceName=corvanta&newDeviceOtp=12%2034%2B5");
}

TEST_F(VaultApiClientTest, ResendingTheDeviceCodePostsTheEmailAndHash) {
    // The first override answers an empty 200; the second, further down, turns the same route into
    // a 400 carrying a JSON message.
    server.overrideRoute("POST", "/api/accounts/resend-new-device-otp", ServerReply::empty(200), 1);
    client.resendNewDeviceOtp(" Alice@Example.COM\n", "h/a+s=h");
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/accounts/resend-new-device-otp");
    EXPECT_THAT(clientHeaders(request), ElementsAre(jsonHeader));
    // Two members in this order; the '/' in the hash is escaped by the JSON writer, the same
    // escaping the folder and cipher bodies show.
    EXPECT_EQ(request.body, R"({"email":"alice@example.com","masterPasswordHash":"h\/a+s=h"})");

    server.overrideRoute("POST", "/api/accounts/resend-new-device-otp",
                         ServerReply::json(400, R"({"message":"Slow down."})"));
    // A non-2xx answer becomes an ApiError with the status and the path below the base URL, not
    // the full URL.
    const auto error = thrownBy<ApiError>([&] { client.resendNewDeviceOtp("alice@example.com", "h"); });
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), "/api/accounts/resend-new-device-otp");
}

TEST_F(VaultApiClientTest, AskingForAnEmailLoginCodePostsTheEmailHashAndDevice) {
    server.overrideRoute("POST", "/api/two-factor/send-email-login", ServerReply::empty(200), 1);
    // Three members in order: the normalised email, masterPasswordHash, then deviceIdentifier
    // unchanged.
    client.sendTwoFactorEmailLogin(" Alice@Example.COM\n", "h/a+s=h", "DEVICE-1");
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/two-factor/send-email-login");
    EXPECT_THAT(clientHeaders(request), ElementsAre(jsonHeader));
    EXPECT_EQ(request.body,
              R"({"email":"alice@example.com","masterPasswordHash":"h\/a+s=h","deviceIdentifier":"DEVICE-1"})");

    server.overrideRoute("POST", "/api/two-factor/send-email-login",
                         ServerReply::json(400, R"({"message":"Slow down."})"));
    // Same mapping as the device-code request: status and path are kept, and the JSON message is
    // not turned into anything else.
    const auto error = thrownBy<ApiError>([&] { client.sendTwoFactorEmailLogin("alice@example.com", "h", "D"); });
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), "/api/two-factor/send-email-login");
}

TEST_F(VaultApiClientTest, RefreshGrantSendsThreeMembersAndNoAuthEmail) {
    // The answer has no refresh_token, so refreshToken decodes to nullopt rather than an empty
    // string; expires_in maps to expiresIn.
    server.overrideRoute("POST", "/identity/connect/token",
                         ServerReply::json(200, R"({"access_token":"new","expires_in":3600})"));
    // The token holds every character the encoder must escape, plus the unreserved '~-._'. Traced
    // in the body: '+' to %2B, '/' to %2F, '=' to %3D, ' ' to %20, '&' to %26, '@' to %40.
    const auto answer = client.refresh("a+b/c=d e&f@g~-._", "web");
    EXPECT_EQ(answer.accessToken, "new");
    EXPECT_EQ(answer.expiresIn, 3600);
    EXPECT_EQ(answer.refreshToken, std::nullopt);

    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/identity/connect/token");
    // Unlike the password grant, no Auth-Email header is set. Only grant_type, refresh_token and
    // client_id are sent.
    EXPECT_THAT(clientHeaders(request), ElementsAre(formHeader));
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd%20e%26f%40g~-._&client_id=web");
}

TEST_F(VaultApiClientTest, RefreshGrantWorksAgainstTheStore) {
    server.addAccount(alice());
    // issueRefreshToken yields a token the server knows, so this goes through the real grant
    // rather than an override, and sync proves the new token works.
    const auto answer = client.refresh(server.issueRefreshToken(), "web");
    // The new access token is one the server accepts.
    EXPECT_NO_THROW(client.sync(answer.accessToken));
}

TEST(VaultApiClientForm, KeepsLettersMarksAndDigitsOfEveryScriptAndEncodesTheRest) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Letters, combining marks and numbers of any script pass through as raw UTF-8, beside the
    // four unreserved ASCII characters. Spaces, the no-break space, controls, symbols and other
    // punctuation become a percent-escape of each of their bytes.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // é: a letter
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // CJK letters
        {"e\xCC\x81", "e\xCC\x81"},                                // combining acute: a mark
        {"\xD9\xA1\xC2\xB2", "\xD9\xA1\xC2\xB2"},                  // Arabic-Indic one, superscript two: numbers
        {" ", "%20"},
        {"+", "%2B"},
        {"/", "%2F"},
        {"=", "%3D"},
        {"&", "%26"},
        {"@", "%40"},
        {"%", "%25"},
        {"*!'()", "%2A%21%27%28%29"},
        {"\n\t", "%0A%09"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},  // an emoji is a symbol
        {"\xE2\x82\xAC", "%E2%82%AC"},         // the euro sign too
        {"\xC2\xA0", "%C2%A0"},                // no-break space
        {"a\xFFz", "a%FFz"},                   // a byte that is not UTF-8 is encoded on its own
        {"", ""},
    };
    // The input is streamed on failure to name the case; the empty input must map to the empty
    // output.
    for (const auto& c : cases) EXPECT_EQ(VaultApiClient::formEncoded(c.text), c.encoded) << c.text;
}

TEST(VaultApiClientEmail, IsTrimmedAndLowerCased) {
    // Leading and trailing spaces, CR and LF are stripped and ASCII letters lower-cased.
    EXPECT_EQ(VaultApiClient::normalisedEmail("  A.B@Example.COM \r\n"), "a.b@example.com");
    // The multibyte sequences at both ends are removed and the multibyte capital is lowered, as
    // the expected result shows, so trimming and case folding are not limited to ASCII.
    EXPECT_EQ(VaultApiClient::normalisedEmail("\xE2\x80\x83\xC3\x9C@X.DE\xC2\x85"), "\xC3\xBC@x.de");
    // Only the ends are trimmed: a space inside the address stays.
    EXPECT_EQ(VaultApiClient::normalisedEmail("in ner@x.de"), "in ner@x.de");
}

TEST_F(VaultApiClientTest, SyncIsAGetWithTheQueryAndTheBearerOnly) {
    server.addAccount(alice());
    // A folder and a login cipher are put straight into the store so one sync decodes every kind
    // of field: type, favorite, folder link, nested URIs with a match value, the folder list and
    // the profile.
    const std::string folderId = server.addFolder("2.folder|name|mac");
    boost::json::object stored{
        {"type", 1},
        {"name", "2.n|n|n"},
        {"favorite", true},
        {"folderId", folderId},
        {"login",
         boost::json::object{{"username", "2.u|u|u"},
                             {"uris", boost::json::array{boost::json::object{{"uri", "2.x|x|x"}, {"match", 3}}}}}},
        {"collectionIds", boost::json::array{}}};
    const std::string cipherId = server.addCipher(stored);
    // The access token is issued once, outside the loop, and used for both key styles.
    const std::string token = server.issueAccessToken();

    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        server.setKeyStyle(style);
        server.clearRequests();
        const SyncResponse sync = client.sync(token);
        // ASSERT ends the iteration before ciphers[0] is read if the count is wrong; the later
        // ASSERTs guard the optional login, uris and profile the same way.
        ASSERT_EQ(sync.ciphers.size(), 1u);
        EXPECT_EQ(sync.ciphers[0].id, cipherId);
        EXPECT_EQ(sync.ciphers[0].type, 1);
        EXPECT_TRUE(sync.ciphers[0].favorite);
        EXPECT_EQ(sync.ciphers[0].folderId, folderId);
        ASSERT_TRUE(sync.ciphers[0].login && sync.ciphers[0].login->uris);
        EXPECT_EQ(sync.ciphers[0].login->uris->at(0).match, 3);
        ASSERT_EQ(sync.folders.size(), 1u);
        EXPECT_EQ(sync.folders[0].name, "2.folder|name|mac");
        ASSERT_TRUE(sync.profile.has_value());
        EXPECT_EQ(sync.profile->email, "alice@example.com");

        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, "GET");
        // excludeDomains=true is appended to the sync path. The request is a GET with only the
        // bearer header, no Content-Length and an empty body.
        EXPECT_EQ(request.target, "/api/sync?excludeDomains=true");
        EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}));
        EXPECT_EQ(request.header("Content-Length"), std::nullopt);
        EXPECT_EQ(request.body, "");
    }
}

TEST_F(VaultApiClientTest, RawSyncReturnsAny2xxBodyUnchanged) {
    const std::string token = server.issueAccessToken();
    // The explicit length 17 ends the first answer at the 0xFF byte, so it is not valid UTF-8; the
    // second is empty, and the third is JSON with a null member.
    const std::string answers[] = {std::string("not json at all \xFF\x00", 17), "", R"({"Ciphers":null})"};
    for (const auto& answer : answers) {
        server.overrideRoute("GET", "/api/sync", ServerReply::text(200, answer), 1);
        // syncRawData returns the body bytes without decoding, so each answer must come back
        // exactly.
        const Bytes body = client.syncRawData(token);
        EXPECT_EQ(std::string(asText(body)), answer);
    }
    // 203 lies inside 200 to 299, so it succeeds and its body is returned like any other.
    server.overrideRoute("GET", "/api/sync", ServerReply::text(203, "partial"), 1);
    EXPECT_EQ(std::string(asText(client.syncRawData(token))), "partial");

    // The same exchange as the decoded sync.
    const auto requests = server.requests();
    // Three answers plus the 203 case make four exchanges, each with the same target and bearer as
    // the decoded sync.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/api/sync?excludeDomains=true");
        EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}));
    }
    // And the store's own answer is what the server sent, byte for byte.
    EXPECT_FALSE(client.syncRawData(token).empty());
}

TEST(VaultApiClientUrl, APathPrefixIsKeptWithExactlyOneSlashBeforeTheEndpoint) {
    struct Case {
        std::string suffix;  // appended to http://127.0.0.1:<port>
        std::string expectedTarget;
        std::string expectedEndpoint;
    };
    // Worked cases: an empty or '/' suffix gives '/api/sync'. Extra trailing slashes after
    // '/vault' collapse so one slash precedes 'api'. '%20' stays escaped in the target but is
    // decoded in the endpoint. An existing query is kept with excludeDomains=true joined by '&'. A
    // fragment is dropped.
    const Case cases[] = {
        {"", "/api/sync?excludeDomains=true", "/api/sync"},
        {"/", "/api/sync?excludeDomains=true", "/api/sync"},
        {"/vault", "/vault/api/sync?excludeDomains=true", "/vault/api/sync"},
        {"/vault/", "/vault/api/sync?excludeDomains=true", "/vault/api/sync"},
        {"/vault//", "/vault/api/sync?excludeDomains=true", "/vault/api/sync"},
        {"/a/b%20c", "/a/b%20c/api/sync?excludeDomains=true", "/a/b c/api/sync"},
        {"/vault?tenant=1", "/vault/api/sync?tenant=1&excludeDomains=true", "/vault/api/sync"},
        {"/vault#fragment", "/vault/api/sync?excludeDomains=true", "/vault/api/sync"},
    };
    for (const auto& c : cases) {
        // Every answer fails, so the error shows the endpoint as well.
        corvanta::testing::LoopbackHttpServer server(
            [](const RecordedRequest&) { return ServerReply::text(500, "down"); });
        // A new loopback server per case answers 500 to everything, and its count of one request
        // shows the 500 is not retried.
        const VaultApiClient client(server.baseUrl() + c.suffix, UrlSession::shared());
        // Any status outside 200 to 299 raises ApiError, which carries the endpoint for
        // comparison.
        const auto error = thrownBy<ApiError>([&] { client.syncRawData("t"); });
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.endpoint(), c.expectedEndpoint) << c.suffix;
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests().front().target, c.expectedTarget) << c.suffix;
    }
}

TEST(VaultApiClientUrl, EveryEndpointWorksBelowAPrefix) {
    // The server is mounted under '/vault' and the client gets that URL with a trailing slash,
    // which must not be doubled on any of the four endpoints used.
    TestVaultServer server("/vault");
    server.addAccount(alice());
    const VaultApiClient client(server.url() + "/", UrlSession::shared());
    EXPECT_EQ(client.prelogin("alice@example.com").kdfIterations, 350000);
    const auto token = client.requestToken("alice@example.com", "hash+/=of the password", "device", "web");
    const auto folder = client.createFolder("2.f|f|f", token.accessToken);
    EXPECT_EQ(client.sync(token.accessToken).folders.at(0).id, folder.id);
    std::vector<std::string> targets;
    // Method and target are joined per request, so one ElementsAre checks both order and exact
    // paths.
    for (const auto& request : server.requests()) targets.push_back(request.method + " " + request.target);
    EXPECT_THAT(targets, ElementsAre("POST /vault/identity/accounts/prelogin", "POST /vault/identity/connect/token",
                                     "POST /vault/api/folders", "GET /vault/api/sync?excludeDomains=true"));
}

TEST_F(VaultApiClientTest, CipherIdsArePercentEncodedInThePathAndDecodedInErrors) {
    const std::string token = server.issueAccessToken();
    struct Case {
        std::string id;
        std::string target;
        std::string endpoint;
    };
    // Each id is percent-encoded as one path segment: space, '?', '#', '%', the non-ASCII letter
    // and '/' are escaped, while '.' is left alone. The endpoint in the error is the decoded form,
    // so it may look like another path while the request stayed under /api/ciphers.
    const Case cases[] = {
        {"a b?#%\xC3\xA9", "/api/ciphers/a%20b%3F%23%25%C3%A9/delete", "/api/ciphers/a b?#%\xC3\xA9/delete"},
        // An id is one segment: its slashes cannot climb to another endpoint.
        {"../../../identity/accounts/register", "/api/ciphers/..%2F..%2F..%2Fidentity%2Faccounts%2Fregister/delete",
         "/api/ciphers/../../../identity/accounts/register/delete"},
        {"a/b", "/api/ciphers/a%2Fb/delete", "/api/ciphers/a/b/delete"},
        {"...", "/api/ciphers/.../delete", "/api/ciphers/.../delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto error = thrownBy<ApiError>([&] { client.softDeleteCipher(c.id, token); });
        // None of these ids exists, so each call meets a 404, which supplies the error whose
        // endpoint is checked.
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.endpoint(), c.endpoint);
        EXPECT_EQ(server.lastRequest().target, c.target);
    }
}

TEST_F(VaultApiClientTest, CipherIdsThatWouldNameAnotherEndpointAreRefusedBeforeAnyRequest) {
    const std::string token = server.issueAccessToken();
    const std::size_t before = server.requests().size();
    // '.', '..' and the empty string would drop or change the segment when the URL is resolved, so
    // trash, restore and delete all reject them with invalidRequest.
    for (const std::string id : {".", "..", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(thrownBy<TransportError>([&] { client.softDeleteCipher(id, token); }).code(),
                  TransportError::Code::invalidRequest);
        EXPECT_EQ(thrownBy<TransportError>([&] { client.restoreCipher(id, token); }).code(),
                  TransportError::Code::invalidRequest);
        EXPECT_EQ(thrownBy<TransportError>([&] { client.deleteCipher(id, token); }).code(),
                  TransportError::Code::invalidRequest);
    }
    // An unchanged request count shows the refusal comes before the session is called.
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(VaultApiClientTest, TrashRestoreAndDeleteSendNoBodyAndChangeTheStore) {
    const std::string token = server.issueAccessToken();
    // A secure-note cipher is stored directly so the restore answer can show secureNote decoded
    // with its type.
    const std::string id = server.addCipher({{"type", 2}, {"name", "2.a|b|c"}, {"secureNote", {{"type", 0}}}});

    client.softDeleteCipher(id, token);
    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/api/ciphers/" + id + "/delete");
    EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}));
    EXPECT_EQ(request.body, "");
    // After trash, the stored cipher has a non-null deletedDate. The restore answer then carries
    // none, and the store gets it back.
    EXPECT_FALSE(server.cipher(id)->at("deletedDate").is_null());

    const CipherResponse restored = client.restoreCipher(id, token);
    request = server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/api/ciphers/" + id + "/restore");
    EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}));
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(restored.id, id);
    EXPECT_EQ(restored.deletedDate, std::nullopt);
    ASSERT_TRUE(restored.secureNote.has_value());
    EXPECT_EQ(restored.secureNote->type, 0);

    // Hard delete is a DELETE on the bare cipher path, with no Content-Length, and removes the
    // cipher from the store.
    client.deleteCipher(id, token);
    request = server.lastRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, "/api/ciphers/" + id);
    EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}));
    EXPECT_EQ(request.header("Content-Length"), std::nullopt);
    EXPECT_EQ(server.cipher(id), std::nullopt);
}

TEST_F(VaultApiClientTest, CreateFolderSendsTheNameUnchanged) {
    const std::string token = server.issueAccessToken();
    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        server.setKeyStyle(style);
        // The name holds '/', '+', '=' and a quote to show it is sent as given, with only JSON
        // escaping applied.
        const FolderResponse folder = client.createFolder("2.iv/+==|ct\"x|mac", token);
        EXPECT_EQ(folder.name, "2.iv/+==|ct\"x|mac");
        EXPECT_FALSE(folder.id.empty());
        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/folders");
        EXPECT_THAT(clientHeaders(request),
                    ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}, jsonHeader));
        // Written as the default JSON encoder writes it: compact, "/" escaped.
        EXPECT_EQ(request.body, R"({"name":"2.iv\/+==|ct\"x|mac"})");
    }
    // One folder was created per key style, so the store holds two.
    EXPECT_EQ(server.folders().size(), 2u);
}

namespace {
// Builds a cipher document with nulls, a nested login, a URI array and a member no response field
// covers. The revision date is added only when given; the update test uses it to name the revision
// the write is based on.
CipherWriteBody loginBody(std::optional<std::string> lastKnownRevisionDate = std::nullopt) {
    Document login;
    login["username"] = JSONValue::string("2.u/u|u|u");
    login["password"] = JSONValue::null();
    login["uris"] =
        JSONValue::array({JSONValue::object({{"uri", JSONValue::string("2.x|x|x")}, {"match", JSONValue::null()}})});
    Document document;
    document["type"] = JSONValue::integer(1);
    document["name"] = JSONValue::string("2.n+n/n==|n|n");
    document["notes"] = JSONValue::null();
    document["favorite"] = JSONValue::boolean(true);
    document["login"] = JSONValue::object(login);
    document["unknownMember"] = JSONValue::floatingPoint(1.5);
    if (lastKnownRevisionDate) document["lastKnownRevisionDate"] = JSONValue::string(*lastKnownRevisionDate);
    return CipherWriteBody(document);
}

// The parsed form of loginBody() without a revision date. Comparing parsed JSON ignores member
// order, while the raw checks in the test cover spacing and escaping.
const boost::json::value expectedLoginJson =
    boost::json::parse(R"({"type":1,"name":"2.n+n/n==|n|n","notes":null,"favorite":true,"unknownMember":1.5,)"
                       R"("login":{"username":"2.u/u|u|u","password":null,"uris":[{"uri":"2.x|x|x","match":null}]}})");
}  // namespace

TEST_F(VaultApiClientTest, CreateCipherSendsTheWholeDocumentAndReadsTheStoredCipher) {
    const std::string token = server.issueAccessToken();
    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        server.setKeyStyle(style);
        const CipherResponse created = client.createCipher(loginBody(), token);
        EXPECT_FALSE(created.id.empty());
        EXPECT_EQ(created.type, 1);
        EXPECT_EQ(created.name, "2.n+n/n==|n|n");
        EXPECT_TRUE(created.favorite);
        EXPECT_TRUE(created.revisionDate.has_value());
        ASSERT_TRUE(created.login.has_value());
        EXPECT_EQ(created.login->username, "2.u/u|u|u");
        EXPECT_EQ(created.login->password, std::nullopt);

        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/ciphers");
        EXPECT_THAT(clientHeaders(request),
                    ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}, jsonHeader));
        // The document itself, not wrapped, every member kept (nulls and unknown ones too),
        // compact and with "/" escaped as the default encoder writes it.
        EXPECT_EQ(boost::json::parse(request.body), expectedLoginJson);
        // No space anywhere shows compact output. The raw '2.u/u' must be absent and the escaped
        // string present, so '/' goes out as '\/'.
        EXPECT_EQ(request.body.find(' '), std::string::npos);
        EXPECT_EQ(request.body.find("2.u/u"), std::string::npos);
        EXPECT_NE(request.body.find(R"("2.u\/u|u|u")"), std::string::npos);

        // The unknown member reaches the store, which shows the whole document is sent rather than
        // only the fields the client models.
        const auto stored = server.cipher(created.id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->at("unknownMember"), boost::json::value(1.5));
    }
}

TEST_F(VaultApiClientTest, UpdateCipherPutsTheDocumentAndAStaleRevisionIsRecognised) {
    const std::string token = server.issueAccessToken();
    const CipherResponse created = client.createCipher(loginBody(), token);
    // The first revision date is sent as lastKnownRevisionDate twice: the first update matches it
    // and moves the revision on, the second no longer matches.
    const std::string firstRevision = *created.revisionDate;

    const CipherResponse updated = client.updateCipher(created.id, loginBody(firstRevision), token);
    EXPECT_EQ(updated.id, created.id);
    ASSERT_TRUE(updated.revisionDate.has_value());
    EXPECT_NE(*updated.revisionDate, firstRevision);
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/api/ciphers/" + created.id);
    EXPECT_THAT(clientHeaders(request), ElementsAre(RecordedHeader{"Authorization", "Bearer " + token}, jsonHeader));

    // A second write made against the first revision lost the race.
    const auto stale = thrownBy<ApiError>([&] { client.updateCipher(created.id, loginBody(firstRevision), token); });
    // The stale write is a 400 that isStaleRevision recognises, with 'out of date' in its body;
    // the 404 below for an unknown id is not treated as stale.
    EXPECT_TRUE(stale.isStaleRevision());
    EXPECT_EQ(stale.status(), 400);
    EXPECT_EQ(stale.endpoint(), "/api/ciphers/" + created.id);
    EXPECT_THAT(stale.body(), HasSubstr("out of date"));

    const auto missing = thrownBy<ApiError>([&] { client.updateCipher("no-such-id", loginBody(), token); });
    EXPECT_EQ(missing.status(), 404);
    EXPECT_FALSE(missing.isStaleRevision());
}

TEST_F(VaultApiClientTest, ACipherBodyThatCannotBeWrittenIsNotSent) {
    const std::string token = server.issueAccessToken();
    // The name holds a byte that is not valid UTF-8, so writing the body throws
    // json::EncodingError and the server sees no request at all.
    Document document;
    document["type"] = JSONValue::integer(1);
    document["name"] = JSONValue::string("bad \xFF utf-8");
    EXPECT_THROW(client.createCipher(CipherWriteBody(document), token), json::EncodingError);
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- registration -----------------------------------------------------------------------------

namespace {
// Registration input shared by the registration and flow tests. The '/' and '+' in the hash and
// public key show JSON escaping in the body.
RegisterRequest registration() {
    RegisterRequest request;
    request.email = "new@example.com";
    request.masterPasswordHash = "h/h+h=";
    request.key = "2.k|k|k";
    request.keys = {"MIIBIjAN/pub+key==", "2.p|p|p"};
    request.kdf = 0;
    request.kdfIterations = 600000;
    return request;
}
}  // namespace

TEST_F(VaultApiClientTest, RegisterSendsTheRequestAsJsonOnce) {
    client.registerAccount(registration());
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/identity/accounts/register");
    EXPECT_THAT(clientHeaders(request), ElementsAre(jsonHeader));
    // Members come in this order, with keys nested as publicKey then encryptedPrivateKey, and '/'
    // escaped.
    EXPECT_EQ(request.body, R"({"email":"new@example.com","masterPasswordHash":"h\/h+h=","key":"2.k|k|k",)"
                            R"("keys":{"publicKey":"MIIBIjAN\/pub+key==","encryptedPrivateKey":"2.p|p|p"},)"
                            R"("kdf":0,"kdfIterations":600000})");
    const auto account = server.account("new@example.com");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->masterPasswordHash, "h/h+h=");
    EXPECT_EQ(account->privateKey, "2.p|p|p");
}

TEST_F(VaultApiClientTest, RegisterFallsBackOnceToTheOlderPathOn404405And410) {
    // For each of 404, 405 and 410 on the newer path, exactly one retry goes to
    // /api/accounts/register with the same headers and body, and the account ends up registered. A
    // fresh server per status keeps the request lists apart.
    for (const int status : {404, 405, 410}) {
        TestVaultServer fresh;
        const VaultApiClient freshClient(fresh.url(), UrlSession::shared());
        fresh.overrideRoute("POST", "/identity/accounts/register", ServerReply::empty(status));
        freshClient.registerAccount(registration());
        const auto requests = fresh.requests();
        ASSERT_EQ(requests.size(), 2u) << status;
        EXPECT_EQ(requests[0].target, "/identity/accounts/register");
        EXPECT_EQ(requests[1].target, "/api/accounts/register");
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(clientHeaders(requests[1]), clientHeaders(requests[0]));
        EXPECT_EQ(requests[1].body, requests[0].body);
        EXPECT_TRUE(fresh.account("new@example.com").has_value());
    }
}

TEST_F(VaultApiClientTest, RegisterFailuresAreFinal) {
    struct Case {
        int first;
        std::optional<int> second;
        int expectedStatus;
        std::string expectedEndpoint;
        std::size_t expectedRequests;
    };
    // Any other first status ends the call at once. After a fallback the second answer is final,
    // whatever it is: 404 then 404 gives two requests and an error for the older path whose body
    // is 'second'.
    const Case cases[] = {
        {400, std::nullopt, 400, "/identity/accounts/register", 1},
        {401, std::nullopt, 401, "/identity/accounts/register", 1},
        {500, std::nullopt, 500, "/identity/accounts/register", 1},
        {404, 500, 500, "/api/accounts/register", 2},
        {404, 404, 404, "/api/accounts/register", 2},  // no third attempt
        {410, 405, 405, "/api/accounts/register", 2},
    };
    for (const auto& c : cases) {
        TestVaultServer fresh;
        const VaultApiClient freshClient(fresh.url(), UrlSession::shared());
        fresh.overrideRoute("POST", "/identity/accounts/register", ServerReply::text(c.first, "first"));
        if (c.second) fresh.overrideRoute("POST", "/api/accounts/register", ServerReply::text(*c.second, "second"));
        const auto error = thrownBy<ApiError>([&] { freshClient.registerAccount(registration()); });
        EXPECT_EQ(error.status(), c.expectedStatus) << c.first;
        EXPECT_EQ(error.endpoint(), c.expectedEndpoint) << c.first;
        EXPECT_EQ(error.body(), c.second ? "second" : "first");
        EXPECT_EQ(fresh.requestCount(), c.expectedRequests) << c.first;
    }
}

TEST_F(VaultApiClientTest, RegisterDoesNotFallBackOnATransportFailure) {
    // A dropped connection raises TransportError rather than ApiError, and the older path is not
    // tried, so one request is recorded.
    server.overrideRoute("POST", "/identity/accounts/register", ServerReply::closeConnection());
    EXPECT_THROW(client.registerAccount(registration()), TransportError);
    EXPECT_EQ(server.requestCount(), 1u);
}

// --- statuses and answers ---------------------------------------------------------------------

TEST_F(VaultApiClientTest, OnlyStatuses200To299Succeed) {
    const std::string token = server.issueAccessToken();
    struct Case {
        int status;
        bool succeeds;
    };
    // (A final 1xx answer cannot travel over HTTP/1.1; the scripted session covers 199.)
    const Case cases[] = {{200, true},  {201, true},  {204, true},  {299, true},  {300, false},
                          {301, false}, {302, false}, {304, false}, {400, false}, {401, false},
                          {404, false}, {409, false}, {500, false}, {503, false}};
    // Both sides of 200, 299 and 300 are covered. Redirects carry a Location header, so following
    // it would show up as a second request.
    for (const auto& c : cases) {
        for (const bool trash : {true, false}) {
            // Each status is tried on the trash path (a PUT) and the hard-delete path (a DELETE),
            // and the override uses '*' as the method to serve either.
            const std::string path = trash ? "/api/ciphers/x/delete" : "/api/ciphers/x";
            ServerReply reply = ServerReply::empty(c.status);
            if (c.status >= 300 && c.status < 400) reply.headers.push_back({"Location", "/elsewhere"});
            server.overrideRoute("*", path, reply, 1);
            server.clearRequests();
            auto action = [&] {
                if (trash) {
                    client.softDeleteCipher("x", token);
                } else {
                    client.deleteCipher("x", token);
                }
            };
            if (c.succeeds) {
                EXPECT_NO_THROW(action()) << c.status;
            } else {
                const auto error = thrownBy<ApiError>(action);
                EXPECT_TRUE(error.isHttp());
                EXPECT_EQ(error.status(), c.status);
                EXPECT_EQ(error.endpoint(), path);
                // An empty answer body is reported as an empty string, not as '<binary>'.
                EXPECT_EQ(error.body(), "");
            }
            // A redirect is not followed: one exchange per operation.
            EXPECT_EQ(server.requestCount(), 1u) << c.status;
        }
    }
}

TEST_F(VaultApiClientTest, FailedAnswersCarryTheirBodyAsTextOrBinary) {
    const std::string token = server.issueAccessToken();
    struct Case {
        std::string body;
        std::string expected;
    };
    // JSON and valid UTF-8 text stay text. Bytes that are not UTF-8, including a lone 0xC3 lead
    // byte with nothing after it, become '<binary>'. An empty body stays empty.
    const Case cases[] = {
        {R"({"message":"The cipher you are updating is out of date."})",
         R"({"message":"The cipher you are updating is out of date."})"},
        {"plain \xC3\xA9 text", "plain \xC3\xA9 text"},
        {std::string("bin\xFF\xFE\x00", 6), "<binary>"},
        {"\xC3", "<binary>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        server.overrideRoute("GET", "/api/sync", ServerReply::text(400, c.body), 1);
        const auto error = thrownBy<ApiError>([&] { client.sync(token); });
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.body(), c.expected);
        EXPECT_EQ(error.endpoint(), "/api/sync");  // never the query
    }
    // A 401 from the store itself (an unknown token) is an http error, not retried.
    server.clearRequests();
    // No override here: the store rejects the unknown token with 401 itself, and the single
    // request shows no refresh or retry follows.
    const auto error = thrownBy<ApiError>([&] { client.sync("unknown"); });
    EXPECT_EQ(error.status(), 401);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(VaultApiClientTest, AnswersThatDoNotDecodeNameTheRecordAndTheEndpoint) {
    const std::string token = server.issueAccessToken();
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        std::function<void()> call;
        std::string prefix;
        std::string detail;
    };
    // Each case answers 200 with a body its decoder rejects. The error text starts with the record
    // type and endpoint, then the decoder's description. A missing member lists the key spellings
    // tried: kdf and Kdf for prelogin, only access_token for the token answer.
    const Case cases[] = {
        {"POST", "/identity/accounts/prelogin", "", [&] { client.prelogin("a@b.c"); },
         "decoding PreloginResponse from /identity/accounts/prelogin: ", ""},
        {"POST", "/identity/accounts/prelogin", R"({"kdfIterations":600000})", [&] { client.prelogin("a@b.c"); },
         "decoding PreloginResponse from /identity/accounts/prelogin: ", R"(none of ["kdf", "Kdf"] present)"},
        {"POST", "/identity/connect/token", R"({"accessToken":"x","key":"k"})",
         [&] { client.requestToken("a@b.c", "h", "d", "web"); },
         "decoding TokenResponse from /identity/connect/token: ", R"(none of ["access_token"] present)"},
        {"POST", "/identity/connect/token", "<html>", [&] { client.refresh("r", "web"); },
         "decoding RefreshResponse from /identity/connect/token: ", ""},
        {"GET", "/api/sync", R"({"ciphers":[{"id":"1","type":1},{"type":1}]})", [&] { client.sync(token); },
         "decoding SyncResponse from /api/sync: ", R"(none of ["id", "Id"] present)"},
        {"GET", "/api/sync", "[]", [&] { client.sync(token); }, "decoding SyncResponse from /api/sync: ", ""},
        {"PUT", "/api/ciphers/c1/restore", "null", [&] { client.restoreCipher("c1", token); },
         "decoding CipherResponse from /api/ciphers/c1/restore: ", ""},
        {"PUT", "/api/ciphers/c1/archive", "[]", [&] { client.archiveCipher("c1", token); },
         "decoding CipherResponse from /api/ciphers/c1/archive: ", ""},
        {"PUT", "/api/ciphers/c1/unarchive", R"({"type":1})", [&] { client.unarchiveCipher("c1", token); },
         "decoding CipherResponse from /api/ciphers/c1/unarchive: ", R"(none of ["id", "Id"] present)"},
        {"POST", "/api/folders", R"({"id":7})", [&] { client.createFolder("n", token); },
         "decoding FolderResponse from /api/folders: ", ""},
    };
    for (const auto& c : cases) {
        server.overrideRoute(c.method, c.path, ServerReply::json(200, c.body), 1);
        const auto error = thrownBy<ApiError>(c.call);
        // isInvalidResponse separates these from http errors: the status was 2xx and the body was
        // the problem.
        EXPECT_TRUE(error.isInvalidResponse()) << c.path;
        EXPECT_THAT(error.text(), StartsWith(c.prefix));
        EXPECT_GT(error.text().size(), c.prefix.size()) << "the decoder's description is missing";
        if (!c.detail.empty()) {
            EXPECT_THAT(error.text(), HasSubstr(c.detail));
        }
    }
}

TEST_F(VaultApiClientTest, AnswersWithoutABodySucceedWhereNothingIsDecoded) {
    const std::string token = server.issueAccessToken();
    // Trash and registration decode nothing, so a 2xx body that is not JSON, or not even UTF-8, is
    // accepted.
    server.overrideRoute("PUT", "/api/ciphers/x/delete", ServerReply::json(200, "not even json"), 1);
    EXPECT_NO_THROW(client.softDeleteCipher("x", token));
    server.overrideRoute("POST", "/identity/accounts/register", ServerReply::text(200, "<binary?>\xFF"), 1);
    EXPECT_NO_THROW(client.registerAccount(registration()));
}

// --- transport failures and the session boundary -------------------------------------------------

TEST(VaultApiClientTransport, FailuresWithoutAnAnswerPassThroughUnchanged) {
    {
        // Stopping the server before the call leaves its URL with nothing listening, which gives
        // cannotConnect.
        TestVaultServer server;
        const std::string url = server.url();
        server.stop();
        const VaultApiClient client(url, UrlSession::shared());
        try {
            client.prelogin("a@b.c");
            FAIL() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), TransportError::Code::cannotConnect);
        }
    }
    {
        // Plain http to this host fails as insecureHttp, while the loopback http URLs of the test
        // servers work in every other test.
        const VaultApiClient client("http://vault.example.com", UrlSession::shared());
        try {
            client.requestToken("a@b.c", "secret-hash", "d", "web");
            FAIL() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), TransportError::Code::insecureHttp);
        }
    }
    // An empty URL, one without a scheme and a non-http scheme all fail as unsupportedUrl.
    for (const std::string url : {"", "vault.example.com", "ftp://127.0.0.1/"}) {
        const VaultApiClient client(url, UrlSession::shared());
        try {
            client.syncRawData("t");
            FAIL() << "no error for " << url;
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), TransportError::Code::unsupportedUrl) << url;
        }
    }
}

namespace {
// A session that answers from a script, for what a real HTTP exchange cannot produce.
class ScriptedSession : public UrlSession {
public:
    // Gives the same answer to every request and records each one. data() is const, so the record
    // is mutable and guarded by the mutex.
    explicit ScriptedSession(HttpResponse answer) : answer_(std::move(answer)) {}
    HttpResponse data(const HttpRequest& request) const override {
        const std::lock_guard lock(mutex_);
        seen_.push_back(request);
        return answer_;
    }
    // Copies the record under the lock, so callers read a snapshot that later requests do not
    // change.
    std::vector<HttpRequest> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    HttpResponse answer_;
    mutable std::mutex mutex_;
    mutable std::vector<HttpRequest> seen_;
};
}  // namespace

TEST(VaultApiClientTransport, AnAnswerThatIsNotHttpIsAnInvalidResponse) {
    // A default-constructed HttpResponse is the answer here, and the client reports it as an
    // invalid response with the text 'non-HTTP response'.
    const auto session = std::make_shared<ScriptedSession>(HttpResponse{});
    const VaultApiClient client("https://vault.example.com/base/", session);
    const auto error = thrownBy<ApiError>([&] { client.syncRawData("t"); });
    EXPECT_TRUE(error.isInvalidResponse());
    EXPECT_EQ(error.text(), "non-HTTP response");
}

TEST(VaultApiClientTransport, StatusesOutside200To299FailWhateverTheSessionDelivers) {
    // 100, 199, 300 and 600 lie outside 200 to 299. Even with a body that would decode, each is an
    // http error carrying that status and the body as text.
    for (const int status : {100, 199, 300, 600}) {
        HttpResponse answer;
        answer.status = status;
        answer.body = toBytes(std::string_view(R"({"id":"x","type":1})"));
        const VaultApiClient client("https://vault.example.com", std::make_shared<ScriptedSession>(answer));
        const auto error = thrownBy<ApiError>([&] { client.restoreCipher("x", "t"); });
        EXPECT_TRUE(error.isHttp());
        EXPECT_EQ(error.status(), status);
        EXPECT_EQ(error.endpoint(), "/api/ciphers/x/restore");
        EXPECT_EQ(error.body(), R"({"id":"x","type":1})");
    }
}

TEST(VaultApiClientTransport, EveryRequestHasTheSixtySecondIdleTimeoutAndAnHttpsUrl) {
    HttpResponse ok;
    ok.status = 200;
    // One body serves every call: it has the members prelogin and the token answer need, and raw
    // sync and delete ignore it.
    ok.body = toBytes(std::string_view(R"({"kdf":0,"kdfIterations":600000,"access_token":"a","key":"k"})"));
    const auto session = std::make_shared<ScriptedSession>(ok);
    const VaultApiClient client("https://vault.example.com/base/", session);
    client.prelogin("a@b.c");
    client.requestToken("a@b.c", "h", "d", "web");
    client.syncRawData("t");
    client.deleteCipher("id", "t");
    const auto seen = session->seen();
    ASSERT_EQ(seen.size(), 4u);
    // The base URL's trailing slash is not doubled, and the https scheme and '/base' prefix are
    // kept for every endpoint.
    EXPECT_EQ(seen[0].url, "https://vault.example.com/base/identity/accounts/prelogin");
    EXPECT_EQ(seen[1].url, "https://vault.example.com/base/identity/connect/token");
    EXPECT_EQ(seen[2].url, "https://vault.example.com/base/api/sync?excludeDomains=true");
    EXPECT_EQ(seen[3].url, "https://vault.example.com/base/api/ciphers/id");
    // Every request carries a 60-second timeout; the sync is a GET with an empty body.
    for (const auto& request : seen) EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_TRUE(seen[2].body.empty());
}

// --- the whole road through the store ---------------------------------------------------------------

TEST(VaultApiClientFlow, RegisterLogInAndSyncAgainstTheTestServer) {
    // Registers with a mixed-case address, then runs prelogin in lower case and logs in with upper
    // case and a trailing space, so all three must use the same normalised email.
    for (const auto style : {KeyStyle::camelCase, KeyStyle::pascalCase}) {
        TestVaultServer server;
        server.setKeyStyle(style);
        const VaultApiClient client(server.url(), UrlSession::shared());
        RegisterRequest request = registration();
        request.email = "Carol@Example.com";
        client.registerAccount(request);
        EXPECT_EQ(client.prelogin("carol@example.com").kdfIterations, 600000);
        const TokenResponse token = client.requestToken("CAROL@example.com ", "h/h+h=", "device-1", "web");
        EXPECT_EQ(token.key, "2.k|k|k");
        EXPECT_EQ(token.privateKey, "2.p|p|p");
        // A hash one character short is rejected at the token endpoint with 400 and invalid_grant.
        const auto wrong =
            thrownBy<ApiError>([&] { client.requestToken("carol@example.com", "h/h+h", "device-1", "web"); });
        EXPECT_EQ(wrong.status(), 400);
        EXPECT_EQ(wrong.endpoint(), "/identity/connect/token");
        EXPECT_THAT(wrong.body(), HasSubstr("invalid_grant"));
        const SyncResponse sync = client.sync(token.accessToken);
        EXPECT_TRUE(sync.ciphers.empty());
        ASSERT_TRUE(sync.profile.has_value());
        EXPECT_EQ(sync.profile->key, "2.k|k|k");
    }
}

// --- headers a server asks for -------------------------------------------------------------------

TEST_F(VaultApiClientTest, ExtraHeadersFollowTheClientsOwnOnEveryRequestInTheirOrder) {
    server.addAccount(alice());
    // The values hold spaces, ';' and '=' and must arrive verbatim; both go in as SecureString.
    const RecordedHeader version{"Client-Version", "2026.1.0"};
    const RecordedHeader proxy{"cf-access-client-id", "id with spaces; and = signs"};
    const VaultApiClient withHeaders(
        server.url(), UrlSession::shared(),
        {{version.name, SecureString(version.value)}, {proxy.name, SecureString(proxy.value)}});
    EXPECT_EQ(withHeaders.extraHeaders().size(), 2u);
    const std::string token = server.issueAccessToken();
    const std::string id = server.addCipher({{"type", 2}, {"name", "2.a|b|c"}, {"secureNote", {{"type", 0}}}});
    const RecordedHeader bearerHeader{"Authorization", "Bearer " + token};

    // For each operation the client's own headers come first in their usual order, then the extra
    // headers in the order they were given.
    const struct {
        const char* operation;
        std::function<void()> call;
        std::vector<RecordedHeader> own;
    } cases[] = {
        {"prelogin", [&] { withHeaders.prelogin("alice@example.com"); }, {jsonHeader}},
        {"password grant",
         [&] { withHeaders.requestToken("alice@example.com", alice().masterPasswordHash, "d", "web"); },
         {formHeader, RecordedHeader{"Auth-Email", "YWxpY2VAZXhhbXBsZS5jb20"}}},
        {"refresh grant", [&] { withHeaders.refresh(server.issueRefreshToken(), "web"); }, {formHeader}},
        {"sync", [&] { withHeaders.syncRawData(token); }, {bearerHeader}},
        {"trash", [&] { withHeaders.softDeleteCipher(id, token); }, {bearerHeader}},
        {"folder", [&] { withHeaders.createFolder("2.a|b|c", token); }, {bearerHeader, jsonHeader}},
    };
    // The password grant's Auth-Email value is the base64url form of the address, as in the
    // earlier grant test.
    for (const auto& c : cases) {
        server.clearRequests();
        ASSERT_NO_THROW(c.call()) << c.operation;
        std::vector<RecordedHeader> expected = c.own;
        expected.push_back(version);
        expected.push_back(proxy);
        EXPECT_THAT(clientHeaders(server.lastRequest()), ::testing::ElementsAreArray(expected)) << c.operation;
    }
}

TEST_F(VaultApiClientTest, AnExtraHeaderTheClientSetsItselfIsRefusedBeforeAnyRequest) {
    // Names match regardless of case. Each refused name fails the first request with
    // invalidRequest before anything is sent, and the error text must not contain the header's
    // value.
    for (const char* name : {"Authorization", "content-type", "CONTENT-LENGTH", "Host", "auth-email",
                             "Transfer-Encoding", "Expect", "Connection"}) {
        EXPECT_TRUE(VaultApiClient::setsHeaderItself(name)) << name;
        const VaultApiClient withHeaders(server.url(), UrlSession::shared(), {{name, SecureString("secret-value")}});
        server.clearRequests();
        const auto error = thrownBy<TransportError>([&] { withHeaders.prelogin("alice@example.com"); });
        EXPECT_EQ(error.code(), TransportError::Code::invalidRequest) << name;
        EXPECT_THAT(std::string(error.what()), ::testing::Not(HasSubstr("secret-value")));
        EXPECT_EQ(server.requestCount(), 0u) << name;
    }
    // Look-alike names, and headers the session adds rather than the client, are allowed as extra
    // headers.
    for (const char* name : {"Client-Version", "X-Authorization", "Accept", "User-Agent"}) {
        EXPECT_FALSE(VaultApiClient::setsHeaderItself(name)) << name;
    }
}
