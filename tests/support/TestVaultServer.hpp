#pragma once
// A vault server of our own for tests, on 127.0.0.1 with a free port, started and
// stopped by each test. It speaks the endpoints the client uses, stores what it is
// sent, answers in camelCase or PascalCase as a test asks, records every request
// exactly, and lets a test replace the answer of any route (once, a few times, or
// always) to inject failures.
//
//   TestVaultServer server;                                  // serving now
//   server.addAccount({.email = "a@example.com", .masterPasswordHash = "hash", .key = "2.x|y|z"});
//   server.setKeyStyle(TestVaultServer::KeyStyle::pascalCase);
//   server.overrideRoute("POST", "/identity/accounts/register", ServerReply::empty(404), 1);
//   VaultApiClient client(server.url(), UrlSession::shared());
//   ... client.prelogin("A@example.com ") ...
//   EXPECT_EQ(server.lastRequest().body, R"({"email":"a@example.com"})");
//
// Routes (paths below the optional prefix; a Bearer token must be one the server issued):
//   POST   /identity/accounts/prelogin      {"email"} -> {kdf, kdfIterations, kdfMemory, kdfParallelism}
//   POST   /identity/accounts/register      RegisterRequest -> 200, empty body (400 when the e-mail is taken)
//   POST   /api/accounts/register           the same
//   POST   /identity/connect/token          password grant (checks username, password hash and Auth-Email,
//                                           and the header requireHeader names) or refresh_token grant
//   GET    /api/sync                        the whole store: profile, folders, ciphers
//   POST   /api/ciphers                     stores the body as a new cipher, answers it
//   PUT    /api/ciphers/{id}                replaces it; 400 "out of date" when the body's
//                                           lastKnownRevisionDate is older than the stored revision
//   PUT    /api/ciphers/{id}/delete         moves it to the trash (deletedDate), 200 empty
//   PUT    /api/ciphers/{id}/restore        takes it out of the trash, answers it
//   PUT    /api/ciphers/{id}/archive        sets "archivedDate" (any item the person can read),
//   PUT    /api/ciphers/{id}/unarchive      or clears it, answers it; 400 for an item in the trash
//   DELETE /api/ciphers/{id}                removes it, 200 empty
//   POST   /api/folders                     {"name"} -> the new folder
//   POST   /api/two-factor/send-email-login  {"email", "masterPasswordHash", "deviceIdentifier"} ->
//                                           mails a two-step code, 200 empty
//   POST   /api/accounts/resend-new-device-otp  {"email", "masterPasswordHash"} -> mails a new
//                                           device code, 200 empty (no Bearer token needed)
//
// New-device verification: for an account with `verifiesNewDevices`, a password grant from a
// device identifier the account has not logged in from is answered HTTP 400 "New device
// verification required" and a code goes to the mailbox; the same grant with "newDeviceOtp"
// = the latest code is let in and the identifier becomes known.
// Two-step login: for an account with `twoStep`, a password grant without a second step is
// answered HTTP 400 with the challenge ("TwoFactorProviders2", "TwoFactorProviders"); one with
// "twoFactorToken" and "twoFactorProvider" (0 authenticator code of the current or previous
// step, 1 the code mailed last, 3 the key's code, 5 a remember token) is let in, and with
// "twoFactorRemember" = "1" gets a "TwoFactorToken". The server mails no code by itself.
// Items as one text (setKeepsItemsAsOneText, off by default): the server keeps each item's
// own members as one JSON text, sends it as "data" in every cipher it answers, and a create
// or update carrying a non-empty "data" (any letter case) stores that text in place of the
// typed members the request carries.
// Anything else answers 404.

#include "LoopbackHttpServer.hpp"
#include "TestOrganizations.hpp"
#include "TwoStepAccounts.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanta::testing {

class TestVaultServer {
public:
    enum class KeyStyle { camelCase, pascalCase };

    struct Account {
        std::string email;  // stored trimmed and lower-cased
        std::int64_t kdf = 0;
        std::int64_t kdfIterations = 600000;
        std::optional<std::int64_t> kdfMemory;       // Argon2id: MiB
        std::optional<std::int64_t> kdfParallelism;  // Argon2id: lanes
        std::string masterPasswordHash;
        std::string key;  // the protected user key, an encrypted string
        std::optional<std::string> privateKey;
        std::optional<std::string> publicKey;
        std::optional<std::string> name;
        /// The profile's "accountKeys" as a newer server sends them (an account in a newer key
        /// format has a "signatureKeyPair" and a "securityState" there); absent: not sent.
        std::optional<boost::json::object> accountKeys{};
        /// Unseen device identifiers must give a mailed code.
        bool verifiesNewDevices = false;
        /// Two-step login: a password grant must also carry a second step (or a remember token).
        std::optional<TwoStepMethods> twoStep{};
    };

    /// A message the server "sent": to whom, and the code it carries.
    struct Mail {
        std::string to;
        std::string code;
    };

    /// A handler that may answer instead of the store; returning nothing lets the
    /// request through to the store.
    using Override = std::function<std::optional<ServerReply>(const RecordedRequest&)>;

    /// Starts serving at once. `pathPrefix` ("/vault") is where the API lives; requests
    /// outside it answer 404.
    explicit TestVaultServer(std::string pathPrefix = {});
    ~TestVaultServer();
    TestVaultServer(const TestVaultServer&) = delete;
    TestVaultServer& operator=(const TestVaultServer&) = delete;

    /// The server URL to give the client: "http://127.0.0.1:<port>" and the prefix.
    std::string url() const;
    std::uint16_t port() const;
    void stop();

    // --- answers -------------------------------------------------------------------------
    void setKeyStyle(KeyStyle style);
    KeyStyle keyStyle() const;

    /// From now on every password grant without the header `name` (any letter case) holding
    /// exactly `value` is refused as a server that wants its clients' version refuses it:
    /// HTTP 400 {"error":"invalid_request","error_description":"No client version header
    /// found, ..."}. Empty `name`: no header is required.
    void requireHeader(std::string name, std::string value);
    /// From now on a sync leaves out the ciphers of the later kinds (SSH keys, bank accounts,
    /// driver's licences, passports: types 5 to 8) unless the request carries the header `name`
    /// (any value), as servers do for clients that do not announce a recent version. Empty
    /// `name`: every cipher is sent.
    void sendLaterKindsOnlyWithHeader(std::string name);
    /// The sentence of that refusal.
    static constexpr const char* kMissingHeaderDescription =
        "No client version header found, please update your client or add the header this server requires.";

    /// On: serves as a server that keeps each item as one JSON text (see the top). The
    /// store keeps the typed members; the text is made from them for every answer.
    void setKeepsItemsAsOneText(bool on);

    /// Answers `method` `path` (below the prefix, e.g. "/api/sync"; "*" as method matches
    /// any) with `reply` the next `times` times, or always when `times` is absent.
    /// Overrides added earlier are consulted first; used-up ones drop out.
    void overrideRoute(std::string method, std::string path, ServerReply reply,
                       std::optional<int> times = std::nullopt);
    /// Consults `handler` for every request (before the route overrides).
    void overrideAll(Override handler);
    void clearOverrides();

    // --- the store ---------------------------------------------------------------------------
    void addAccount(Account account);
    std::optional<Account> account(const std::string& email) const;
    /// Changes the account `email` as a change on the server's side would (say, to a newer
    /// key format); false when there is none.
    bool changeAccount(const std::string& email, const std::function<void(Account&)>& edit);
    /// A valid access token for the first account (or for no account when there is none).
    std::string issueAccessToken();
    /// Whether `token` is an access token the server issued and still honours.
    bool honoursAccessToken(const std::string& token) const;
    /// Stops honouring every access token issued so far, as when they expire.
    void expireAccessTokens();
    /// A valid refresh token for the first account.
    std::string issueRefreshToken();

    /// Stores a cipher document (camelCase members). Its "id" is kept when present, else
    /// one is made; "revisionDate" and "creationDate" are set when missing. Returns the id.
    std::string addCipher(boost::json::object cipher);
    std::optional<boost::json::object> cipher(const std::string& id) const;
    /// Changes the stored cipher as another device's write would (its revision date is left
    /// to `edit`); false when there is none with that id.
    bool changeCipher(const std::string& id, const std::function<void(boost::json::object&)>& edit);
    /// Removes the stored cipher for good; false when there is none with that id.
    bool removeCipher(const std::string& id);
    std::vector<boost::json::object> ciphers() const;
    std::string addFolder(std::string encryptedName);
    /// The organisations every account's sync lists (memberships, collections, policies); the
    /// shared ciphers' "edit" and "viewPassword" follow their collections. Shared writes then
    /// follow a real server's rules: PUT of an item the person may not edit is refused with
    /// "You do not have permissions to edit this.", PUT .../partial changes folder and
    /// favourite of any item, POST api/ciphers/create needs collections the person may write to.
    void setOrganizations(TestOrganizations organizations);
    /// Makes a collection read-only for the person, without manage rights, as an administrator
    /// does between two syncs: the items it alone let the person edit are refused from now on.
    /// False when no collection has that id.
    bool setCollectionReadOnly(const std::string& collectionId);
    std::vector<boost::json::object> folders() const;

    // --- new-device verification -------------------------------------------------------------
    /// Every code mailed so far, oldest first.
    std::vector<Mail> mailbox() const;
    /// The latest code mailed to `email`; nothing when none was.
    std::optional<std::string> lastCode(const std::string& email) const;
    /// The device identifiers `email` logged in from (as the account's verification knows them).
    std::set<std::string> knownDevices(const std::string& email) const;
    /// Forgets them: every device must verify again.
    void forgetDevices(const std::string& email);
    /// Switches new-device verification of the account on or off.
    void setVerifiesNewDevices(const std::string& email, bool on);
    /// Called (on the server's thread) with every code as it is mailed.
    void setMailListener(std::function<void(const Mail&)> listener);

    // --- two-step login ----------------------------------------------------------------------
    /// Turns on two-step login for the account `email` with `methods`.
    void enableTwoStep(const std::string& email, TwoStepMethods methods);
    /// The remember tokens `email` was given and that still count.
    std::set<std::string> rememberTokens(const std::string& email) const;
    /// Revokes them: the next grant with one is challenged.
    void revokeRememberTokens(const std::string& email);

    // --- what was received -------------------------------------------------------------------
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    /// The last request; fails the test (throws) when there was none.
    RecordedRequest lastRequest() const;
    void clearRequests();
    /// The device identifiers of the password grants received (kept by clearRequests() no
    /// longer than the requests), in order.
    std::vector<std::string> deviceIdentifiers() const;

    /// The documents as the server would answer them in `style` (exposed for tests of the
    /// server's own key styling).
    static boost::json::value styled(const boost::json::value& value, KeyStyle style);

private:
    struct State;
    ServerReply handle(const RecordedRequest& request);
    ServerReply route(const RecordedRequest& request, const std::string& path);

    std::string prefix_;
    std::unique_ptr<State> state_;
    std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace corvanta::testing
