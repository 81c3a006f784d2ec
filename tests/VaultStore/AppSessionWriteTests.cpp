// The session's writes against the loopback test vault server, which stores the fixture's
// ciphers and every change: save, trash, refresh, write authorisation and backups, one
// write at a time, and what a lock or log-out does to a write in flight.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"

#include "ErrorCapture.hpp"
#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

using namespace vaultstore;
using corvanta::testing::RecordedRequest;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using LockReason = AppSession::LockReason;
namespace bj = boost::json;
using namespace std::chrono_literals;

namespace {

// Exercises AppSession's writes against a loopback test vault server: each test logs in with the
// fixture's account, then saves, trashes, refreshes, authorises writes, archives or makes backups,
// and checks both the ciphers the server stored and the bytes of the cached vault file. WriteTest
// owns the server, cache, key stores and session, and seeds the first login cipher with a member
// the client does not model. Its helpers turn the session's callback calls into blocking ones by
// polling with waitUntil. HeldWriteTest parks the server thread on one route so a test can lock or
// log out while a request is in flight. Forked writers killed at AtomicFileWriter steps show what
// the cache and backup files look like after an interruption, and SharedWriteTest adds
// organisations and shared ciphers before the base setup logs in.
constexpr const char* kStaleMessage =
    "This item was changed on another device. Reopen it to see the latest version, then try again.";

// Every test reads accounts, texts, keys and sync trees through this one reference to what
// VaultFixture::load returns.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// Walks the form-encoded body, with '+' read as a space, and returns the value of the first pair
// named `key`. A missing key yields an empty string, so a comparison with a real value fails
// instead of throwing.
std::string formValue(const RecordedRequest& request, std::string_view key) {
    for (const auto& [name, value] : corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space)) {
        if (name == key) return value;
    }
    return {};
}

// Members are constructed in declaration order, so the folder exists before the cache placed in
// it. kdf and privateKey must be set by a derived constructor or SetUp before WriteTest::SetUp
// reads them.
struct WriteTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    // Shared with the session so tests can store a user key behind its back for
    // unlockWithStoredKey.
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    // Holds the refresh token; tests remove it to force password grants or a hash credential, and
    // inspect it after grants and log-outs.
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    // Records each identity publication, so a test can check that a refused sync published nothing
    // new.
    std::shared_ptr<corvanta::testing::RecordingIdentityPublisher> publisher =
        std::make_shared<corvanta::testing::RecordingIdentityPublisher>();
    // Built only in SetUp, after the server holds the account and every cipher.
    std::unique_ptr<AppSession> session;
    // Id of the first type-1 cipher in the fixture's sync tree, which is the one carrying the
    // unmodelled member.
    std::string loginId;
    std::optional<davivived::KdfConfig> kdf;  // the account's settings, when not the fixture's PBKDF2 ones
    std::optional<std::string> privateKey;    // the account's RSA private key, for organisations

    void SetUp() override {
        // Derives the account with the test's own KDF settings when a derived fixture set them;
        // otherwise the fixture's default ones.
        auto account = kdf ? fixture().serverAccount(*kdf) : fixture().serverAccount();
        // A nullopt here leaves the account without a private key; SharedWriteTest sets one so
        // organisation ciphers can open.
        account.privateKey = privateKey;
        server.addAccount(account);
        bj::value tree = fixture().syncTree();
        // Every cipher of the fixture's sync goes to the server; only one of them is changed on
        // the way.
        for (auto& cipher : tree.at("ciphers").as_array()) {
            auto& object = cipher.as_object();
            // A member this client does not model, which every update must carry on.
            if (loginId.empty() && object.at("type").as_int64() == 1) {
                object["futureMember"] = bj::object{{"kept", true}};
                loginId = std::string(object.at("id").as_string());
            }
            server.addCipher(object);
        }
        // Without a type-1 cipher the update tests would have nothing to edit, so setup stops
        // here.
        ASSERT_FALSE(loginId.empty());
        // The remote login and the session use the same shared URL session.
        session = std::make_unique<AppSession>(
            cache, userKeys, std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()), publisher,
            UsageLog(folder.path()), RefreshTokenStore(tokens), davivived::UrlSession::shared());
        bool done = false;
        // login completes through its callback; waitUntil polls the flag until it flips or times
        // out.
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The session's error message is streamed so a failed login says why.
        ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
        // Drops the login's grant and sync requests, so each test counts only the requests its own
        // steps make.
        server.clearRequests();
    }

    // The cache file the tests read byte for byte before and after a write to prove it was or was
    // not rewritten.
    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    // Linear search of the session's current items by id; the copy returned does not follow later
    // changes to the session.
    std::optional<davivived::VaultItem> item(std::string_view id) const {
        const auto& items = session->items();
        const auto found =
            std::find_if(items.begin(), items.end(), [&](const auto& candidate) { return candidate.id == id; });
        if (found == items.end()) return std::nullopt;
        return *found;
    }

    // A secure note carrying only a name; saving it with no id to update makes it a new item.
    davivived::ItemDraft newDraft(std::string name) const {
        davivived::ItemDraft draft;
        draft.name = std::move(name);
        draft.content = davivived::VaultItem::SecureNote{};
        return draft;
    }

    // The outer optional marks that the callback ran, the inner one holds the saved item or
    // nothing on failure. A timeout records a failed expectation and returns nullopt.
    std::optional<davivived::VaultItem> save(davivived::ItemDraft draft, std::optional<std::string> updating) {
        std::optional<std::optional<davivived::VaultItem>> result;
        session->save(std::move(draft), std::move(updating),
                      [&](std::optional<davivived::VaultItem> saved) { result = std::move(saved); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    // Same pattern for bool completions; a callback that never comes counts as false.
    bool run(const std::function<void(AppSession::ResultCompletion)>& operation) {
        std::optional<bool> result;
        operation([&](bool ok) { result = ok; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // Runs authorizeWrites with the given password and blocks until its completion reports.
    bool authorize(std::string_view password) {
        return run([&](auto done) { session->authorizeWrites(password, std::move(done)); });
    }

    // Locks, then unlocks with the master password: the credential becomes a password hash.
    void relockWithPassword() {
        // Locking first means the following unlock derives a password hash, which becomes the
        // write credential.
        session->lock(LockReason::userRequested);
        bool done = false;
        session->unlock(fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked);
        // Requests made by the unlock are dropped so the caller counts only its own.
        server.clearRequests();
    }

    // Exact path equality, so "/api/ciphers" does not also pick up "/api/ciphers/create" or
    // "/partial".
    std::vector<RecordedRequest> requestsTo(std::string_view path) const {
        std::vector<RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }

    // On timeout the pair holds a null exception pointer and empty bytes.
    std::pair<std::exception_ptr, davivived::SecureBytes> backup(BackupFormat format) {
        std::optional<std::pair<std::exception_ptr, davivived::SecureBytes>> result;
        session->makeBackup(std::move(format), [&](std::exception_ptr error, davivived::SecureBytes data) {
            result.emplace(error, std::move(data));
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::pair<std::exception_ptr, davivived::SecureBytes>{});
    }
};

// ---- save ------------------------------------------------------------------------------------

TEST_F(WriteTest, AnUpdateKeepsUnknownMembersAndShowsTheChange) {
    // Copied before the save, so the draft starts from the item as it was.
    const auto original = item(loginId);
    ASSERT_TRUE(original.has_value());
    // The server's stored document before the edit, kept to compare members the client does not
    // edit.
    const auto storedBefore = server.cipher(loginId);
    ASSERT_TRUE(storedBefore.has_value());
    auto draft = davivived::ItemDraft::fromItem(*original);
    draft.name = "Renamed on this device";

    // Passing loginId as the id to update makes this a PUT of the existing cipher rather than a
    // create.
    const auto saved = save(draft, loginId);
    ASSERT_TRUE(saved.has_value()) << session->errorMessage().value_or("");
    EXPECT_EQ(saved->name, "Renamed on this device");
    EXPECT_FALSE(session->errorMessage().has_value());
    ASSERT_TRUE(item(loginId).has_value());
    EXPECT_EQ(item(loginId)->name, "Renamed on this device");

    // The server got the raw document with what the client does not model intact.
    const auto stored = server.cipher(loginId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at("futureMember"), (bj::object{{"kept", true}}));
    // The fido2Credentials comparison runs only when the fixture's login has them; otherwise
    // nothing about them is asserted.
    const auto* loginBefore = storedBefore->at("login").if_object();
    if (loginBefore != nullptr && loginBefore->contains("fido2Credentials")) {
        EXPECT_EQ(stored->at("login").at("fido2Credentials"), loginBefore->at("fido2Credentials"));
    }
    // The cache holds the sync that followed the write.
    const auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    // RawCipher::index maps each cipher id of the cached sync data to its raw document.
    const auto index = davivived::RawCipher::index(cached->syncData);
    ASSERT_TRUE(index.contains(loginId));
    // The unmodelled member survives into the cache, not only on the server.
    EXPECT_TRUE(index.at(loginId).document().contains("futureMember"));
}

// The server sends each item also as a single "data" text and stores a written "data" in place of
// the typed members.
TEST_F(WriteTest, AnEditReachesAServerThatKeepsEachItemAsOneText) {
    // That server sends each item also as one text, "data", and stores a written "data" in
    // place of the typed members: the edit must not carry back the text it was made from.
    server.setKeepsItemsAsOneText(true);
    // Refresh first so the session's items and kept raw ciphers come from the one-text form.
    ASSERT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    auto draft = davivived::ItemDraft::fromItem(*item(loginId));
    draft.name = "Renamed for a one-text server";
    draft.notes = "a new note";
    // std::get throws if the content is not a Login; loginId was chosen as a type-1 cipher, so it
    // is one.
    std::get<davivived::VaultItem::Login>(draft.content).password = "a new password";
    const davivived::VaultItem::CustomField field{.name = "PIN", .value = "2468"};
    draft.customFields.emplace_back(field);
    // Name, notes, password and a custom field all change, so a stale "data" text would undo at
    // least one of them.
    ASSERT_TRUE(save(draft, loginId).has_value()) << session->errorMessage().value_or("");

    // A second refresh reads back what the server now stores instead of what the save returned.
    ASSERT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    const auto synced = item(loginId);
    ASSERT_TRUE(synced.has_value());
    EXPECT_EQ(synced->name, "Renamed for a one-text server");
    EXPECT_EQ(synced->notes, "a new note");
    ASSERT_NE(synced->login(), nullptr);
    EXPECT_EQ(synced->login()->password, std::optional<std::string>("a new password"));
    ASSERT_FALSE(synced->customFields.empty());
    // The new field was appended, so it is the last one.
    EXPECT_EQ(synced->customFields.back(), field);
}

TEST_F(WriteTest, AnUpdateTakesTheRawDocumentFromTheFileAsItNowStands) {
    // The session keeps the raw ciphers of the sync its last save wrote; another process
    // (the AutoFill extension, the browser host) may rewrite "vault.json" in between, and
    // then only the file's own document may be sent.
    const auto update = [&](const std::string& name) {
        auto draft = davivived::ItemDraft::fromItem(*item(loginId));
        draft.name = name;
        return save(std::move(draft), loginId).has_value();
    };
    // After this first save the session holds the raw ciphers of the sync that followed it.
    ASSERT_TRUE(update("First")) << session->errorMessage().value_or("");
    // This save takes its raw document from those kept ciphers.
    ASSERT_TRUE(update("Second, from the kept ciphers")) << session->errorMessage().value_or("");
    EXPECT_EQ(server.cipher(loginId)->at("futureMember"), (bj::object{{"kept", true}}));

    // Rewritten elsewhere: the same item with a member only this file has.
    auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    // The cached sync data is JSON bytes; it is parsed so one cipher can be marked.
    bj::value body =
        bj::parse(std::string_view(reinterpret_cast<const char*>(cached->syncData.data()), cached->syncData.size()));
    // The key is looked up in both camelCase and PascalCase, since the cached sync may use either.
    auto* ciphers = body.as_object().if_contains("ciphers");
    if (ciphers == nullptr) ciphers = body.as_object().if_contains("Ciphers");
    ASSERT_NE(ciphers, nullptr);
    bool marked = false;
    for (auto& cipher : ciphers->as_array()) {
        auto& object = cipher.as_object();
        // The id is also read in both casings; only the cipher matching loginId gets the marker.
        const auto* id = object.if_contains("id");
        if (id == nullptr) id = object.if_contains("Id");
        if (id != nullptr && id->as_string() == loginId) {
            object["writtenElsewhere"] = true;
            marked = true;
        }
    }
    // Without a marked cipher the final check would prove nothing.
    ASSERT_TRUE(marked);
    const std::string text = bj::serialize(body);
    // Written back through the cache with the same metadata, as another process rewriting the file
    // would do.
    cache.save(CachedVault{cached->metadata, davivived::Bytes(text.begin(), text.end())});

    // This save must read the rewritten file, not the ciphers the session kept.
    ASSERT_TRUE(update("Third, after the file changed")) << session->errorMessage().value_or("");
    const auto stored = server.cipher(loginId);
    ASSERT_TRUE(stored.has_value());
    // The marker reaching the server shows the raw document came from the file as it now stands.
    ASSERT_TRUE(stored->contains("writtenElsewhere"));
    EXPECT_EQ(stored->at("writtenElsewhere"), true);
    EXPECT_EQ(item(loginId)->name, "Third, after the file changed");
}

TEST_F(WriteTest, ACreateReturnsTheNewItemAndTheSyncShowsIt) {
    // The count before, so exactly one new item can be checked.
    const auto before = session->items().size();
    // No id to update, so this goes out as a create.
    const auto saved = save(newDraft("A new note"), std::nullopt);
    ASSERT_TRUE(saved.has_value()) << session->errorMessage().value_or("");
    EXPECT_EQ(session->items().size(), before + 1);
    ASSERT_TRUE(item(saved->id).has_value());
    EXPECT_EQ(item(saved->id)->name, "A new note");
}

TEST_F(WriteTest, RefusedUpdatesGiveTheirMessages) {
    // Each case pairs a server reply with the sentence the session must show for it.
    struct Case {
        const char* name;
        ServerReply reply;
        const char* message;
    };
    // Worked cases: "OUT OF DATE" in capitals still gives the stale-item sentence; a 400 with a
    // message shows that message; an invalid model shows its first validation text; a 500 or a
    // non-JSON 503 fall back to the HTTP status sentence.
    const Case cases[] = {
        {"out of date, in capitals", ServerReply::json(400, R"({"message":"The cipher is OUT OF DATE."})"),
         kStaleMessage},
        {"another 400, in the server's words", ServerReply::json(400, R"({"message":"Invalid."})"), "Invalid."},
        {"an invalid model, by its first validation text",
         ServerReply::json(400, R"({"message":"The model state is invalid.","validationErrors":)"
                                R"({"Name":["The field Name must be a string with a maximum length of 1000."]}})"),
         "The field Name must be a string with a maximum length of 1000."},
        {"a server failure without words", ServerReply::json(500, "{}"), "Server returned an error (HTTP 500)."},
        {"a proxy's page", ServerReply::text(503, "Service Unavailable"), "Server returned an error (HTTP 503)."},
    };
    // One draft serves every case, since each refusal leaves the server's cipher unchanged.
    const auto draft = davivived::ItemDraft::fromItem(*item(loginId));
    // The file's bytes before the cases; each refusal must leave them byte for byte.
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The override answers only the next matching request, so each case meets its own reply
        // and nothing else is affected.
        server.overrideRoute("PUT", "/api/ciphers/" + loginId, c.reply, 1);
        EXPECT_FALSE(save(draft, loginId).has_value());
        EXPECT_EQ(session->errorMessage(), c.message);
        // A refused write is not followed by a rewrite of the cache.
        EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
    }
}

TEST_F(WriteTest, AnItemMissingFromTheCacheSendsNothing) {
    // The id is checked against the session's items before anything is sent.
    EXPECT_FALSE(save(newDraft("x"), std::string("no-such-id")).has_value());
    EXPECT_EQ(session->errorMessage(), "That item is no longer in the vault. Sync and try again.");
    // Zero requests: the refusal happens on this side.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WriteTest, EveryPasswordGrantSendsTheIdentifierTheLoginMade) {
    // The login made the vault folder's identifier; the writes' grants and the editor's
    // authorisation send that same one, so a server that verifies devices asks only once.
    const std::string device = corvanta::testing::readFile(folder.path() / "deviceIdentifier");
    // 36 characters of upper-case hexadecimal digits and hyphens.
    EXPECT_TRUE(std::regex_match(device, std::regex("^[0-9A-F-]{36}$"))) << device;
    // With a password hash as the credential, each write needs its own password grant.
    relockWithPassword();
    ASSERT_TRUE(save(newDraft("first"), std::nullopt).has_value());
    ASSERT_TRUE(save(newDraft("second"), std::nullopt).has_value());
    ASSERT_TRUE(authorize(fixture().text("password")));
    const auto grants = requestsTo("/identity/connect/token");
    // Three grants: one for each save and one for the authorisation.
    ASSERT_EQ(grants.size(), 3u);
    for (const auto& grant : grants) {
        EXPECT_EQ(formValue(grant, "grant_type"), "password");
        EXPECT_EQ(formValue(grant, "client_id"), "web");
        EXPECT_EQ(formValue(grant, "deviceType"), "8");
    }
    // The same identifier reaches the server three times.
    EXPECT_EQ(server.deviceIdentifiers(), std::vector<std::string>(3, device));
}

TEST_F(WriteTest, AWriteWhoseGrantIsAskedToVerifyTheDeviceDropsTheCredential) {
    relockWithPassword();
    // From here the server asks for device verification for this e-mail and mails a code.
    server.setVerifiesNewDevices(fixture().text("email"), true);
    EXPECT_FALSE(save(newDraft("first"), std::nullopt).has_value());
    EXPECT_EQ(session->errorMessage(), "Confirm your master password and a verification code to save changes.");
    // The credential is dropped, so canWrite turns false after the refused grant.
    EXPECT_FALSE(session->canWrite());
    // One code was mailed for the refused grant.
    EXPECT_EQ(server.mailbox().size(), 1u);
    // The periodic sync no longer asks, so the server mails nothing more.
    server.clearRequests();
    // With no credential left the refresh fails before any request, so no second mail goes out.
    EXPECT_FALSE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(server.mailbox().size(), 1u);
    // The vault itself stays unlocked; only writing is lost.
    EXPECT_EQ(session->state(), State::unlocked);

    // The editor's prompt: the master password, then the code the server mails.
    EXPECT_FALSE(run([&](auto done) { session->authorizeWrites(fixture().text("password"), std::move(done)); }));
    EXPECT_FALSE(session->errorMessage().has_value());
    ASSERT_TRUE(session->writeAuthorizationWaitsForCode());
    const auto sendCode = [&](std::string_view code) {
        std::optional<AppSession::CodeResult> result;
        session->authorizeWritesWithCode(code, [&](AppSession::CodeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(AppSession::CodeResult{});
    };
    // A code the server refuses; the session keeps waiting for another one.
    const auto wrong = sendCode("000000x");
    EXPECT_EQ(wrong.kind, AppSession::CodeResult::Kind::refused);
    EXPECT_EQ(wrong.message, "That code was not accepted. Check the latest e-mail and try again.");
    EXPECT_TRUE(session->writeAuthorizationWaitsForCode());
    EXPECT_FALSE(session->canWrite());
    // Counted before the accepted code, to show grants happened earlier in this test.
    const auto grantsBefore = requestsTo("/identity/connect/token").size();
    // The code from the server's last mail to this address.
    EXPECT_EQ(sendCode(*server.lastCode(fixture().text("email"))).kind, AppSession::CodeResult::Kind::accepted);
    EXPECT_FALSE(session->writeAuthorizationWaitsForCode());
    EXPECT_TRUE(session->canWrite());
    // The grant's refresh token is the credential now: the next save needs no password grant.
    server.clearRequests();
    ASSERT_TRUE(save(newDraft("second"), std::nullopt).has_value());
    const auto grants = requestsTo("/identity/connect/token");
    // Exactly one grant, and of the refresh_token kind, since the accepted grant's token became
    // the credential.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(formValue(grants[0], "grant_type"), "refresh_token");
    EXPECT_GT(grantsBefore, 0u);
}

TEST_F(WriteTest, ARefusedRefreshGrantIsNotFollowedByAPasswordGrant) {
    // The stored token before the refused grant, so its survival can be checked.
    const auto tokenBefore = tokens->retrieve();
    // The next grant alone is refused with invalid_grant.
    server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(400, R"({"error":"invalid_grant"})"), 1);
    EXPECT_FALSE(save(newDraft("x"), std::nullopt).has_value());
    EXPECT_EQ(session->errorMessage(), "Server returned an error (HTTP 400).");
    // One request in all: the refresh grant, with no password grant and no write after it.
    EXPECT_EQ(server.requestCount(), 1u);  // the grant alone: no password grant, no write
    EXPECT_EQ(formValue(server.lastRequest(), "grant_type"), "refresh_token");
    // The credential is kept: one refused refresh grant does not remove write access.
    EXPECT_TRUE(session->canWrite());
    // The stored refresh token is left as it was.
    EXPECT_EQ(tokens->retrieve(), tokenBefore);
}

// ---- the headers a server asks for ----------------------------------------------------------

TEST_F(WriteTest, EveryRequestToTheServerCarriesItsHeadersAfterTheClientsOwn) {
    // The header store gets this one key store for any name it asks about.
    auto values = std::make_shared<InMemoryKeyStore>();
    // Headers are kept per server in the settings file, with values held in the key store.
    auto headers = std::make_shared<ServerHeaderStore>((folder.path() / "settings.ini").string(),
                                                       [values](const std::string&) { return values; });
    // One extra header saved for this server's URL.
    headers->save(server.url(), {{"Client-Version", davivived::SecureString("2026.1.0")}});
    session->setServerHeaders(headers);
    // The session keeps and returns the same store object it was given.
    EXPECT_EQ(session->serverHeaders(), headers);
    // The test server is told to require this header; every recorded request is checked for it
    // below.
    server.requireHeader("Client-Version", "2026.1.0");

    // A save with the login's refresh token, a save, a sync and a trash with the password hash,
    // and the write authorisation of a locked vault.
    ASSERT_TRUE(save(newDraft("with the refresh token"), std::nullopt).has_value())
        << session->errorMessage().value_or("");
    // Switches the credential to a password hash, so the next save uses a password grant.
    relockWithPassword();
    const auto saved = save(newDraft("with the password hash"), std::nullopt);
    ASSERT_TRUE(saved.has_value()) << session->errorMessage().value_or("");
    EXPECT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_TRUE(run([&](auto done) { session->trash(saved->id, std::move(done)); }));
    // Locked, so the authorisation below runs from the cache.
    session->lock(LockReason::userRequested);
    EXPECT_TRUE(authorize(fixture().text("password"))) << session->errorMessage().value_or("");

    const auto requests = server.requests();
    // At least four grants: two saves, the trash and the locked authorisation.
    EXPECT_GE(requestsTo("/identity/connect/token").size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Client-Version"), "2026.1.0") << request.method << " " << request.path;
        // After the client's own headers.
        const auto names = request.headerNames();
        // Position of the server's header; every client header must sit before it.
        const auto extra = std::find(names.begin(), names.end(), "Client-Version");
        // Searching from that position on, none of the client's own headers may appear.
        for (const char* own : {"Authorization", "Content-Type", "Auth-Email"}) {
            EXPECT_EQ(std::find(extra, names.end(), own), names.end()) << own << " after it in " << request.path;
        }
    }
}

TEST(WriteMessages, HeadersThatCannotBeReadSayWhereAndWithWhichCode) {
    // The keyring error code is passed through into the sentence unchanged.
    EXPECT_EQ(AppSession::userMessage(std::make_exception_ptr(ServerHeaderError(-25308))),
              "The headers for this server could not be read from the keyring (code -25308).");
}

// ---- one write at a time, and writes overtaken by a lock or log-out -------------------------

struct HeldWriteTest : WriteTest {
    // Atomic because the server thread sets it and the test thread polls it.
    std::atomic<bool> writeReached{false};
    // The held server thread polls this; the test sets it to let the request go on.
    std::atomic<bool> released{false};

    // The handler sees every request; the one matching method and path blocks the server thread
    // until release, then nullopt lets the normal route answer.
    void hold(const std::string& method, const std::string& path) {
        server.overrideAll([this, method, path](const RecordedRequest& request) -> std::optional<ServerReply> {
            if (request.method == method && request.path == path) {
                writeReached = true;
                while (!released) std::this_thread::sleep_for(5ms);
            }
            return std::nullopt;
        });
    }

    // Runs before the members are destroyed, so a test that stops early does not leave the server
    // thread spinning while the server shuts down.
    void TearDown() override { released = true; }
};

// The parameter is the path to hold: either the write or the token grant.
struct HeldLogOutTest : HeldWriteTest, ::testing::WithParamInterface<const char*> {};

TEST_F(HeldWriteTest, ASecondWriteWhileOneIsInFlightIsRefused) {
    // Holds the create request, so the first save stays in flight.
    hold("POST", "/api/ciphers");
    std::optional<std::optional<davivived::VaultItem>> first;
    session->save(newDraft("first"), std::nullopt, [&](auto saved) { first = std::move(saved); });
    // Waits until the server thread is inside the held request.
    ASSERT_TRUE(waitUntil([&] { return writeReached.load(); }));

    std::optional<std::optional<davivived::VaultItem>> second;
    session->save(newDraft("second"), std::nullopt, [&](auto saved) { second = std::move(saved); });
    // The refusal message is set at once, while the first write is still held.
    EXPECT_EQ(session->errorMessage(), "Another change is still being saved.");
    std::optional<bool> trashed;
    session->trash(loginId, [&](bool ok) { trashed = ok; });
    // A trash meets the same refusal while the save is in flight.
    EXPECT_EQ(session->errorMessage(), "Another change is still being saved.");
    std::optional<bool> refreshed;
    // A refresh is refused too, with false.
    session->refresh([&](bool ok) { refreshed = ok; });
    // All three complete without the held request being released.
    ASSERT_TRUE(waitUntil([&] { return second.has_value() && trashed.has_value() && refreshed.has_value(); }));
    EXPECT_FALSE(second->has_value());
    EXPECT_FALSE(*trashed);
    EXPECT_FALSE(*refreshed);

    // Lets the first save finish now that the refusals are checked.
    released = true;
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->has_value());
    // Only one create reached the server.
    EXPECT_EQ(requestsTo("/api/ciphers").size(), 1u);
    // The refused save left nothing behind in the items.
    EXPECT_TRUE(std::none_of(session->items().begin(), session->items().end(),
                             [](const auto& candidate) { return candidate.name == "second"; }));
}

TEST_F(HeldWriteTest, ALockWhileAWriteWaitsKeepsTheVaultLocked) {
    hold("POST", "/api/ciphers");
    std::optional<std::optional<davivived::VaultItem>> result;
    session->save(newDraft("during lock"), std::nullopt, [&](auto saved) { result = std::move(saved); });
    ASSERT_TRUE(waitUntil([&] { return writeReached.load(); }));
    // The lock arrives while the create request is held at the server.
    session->lock(LockReason::automatic);
    released = true;
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));

    // The save reports failure even though the server went on to store the item.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(session->state(), State::locked);
    // The lock cleared the items and the write credential.
    EXPECT_TRUE(session->items().empty());
    EXPECT_FALSE(session->canWrite());
    // The server change stands.
    EXPECT_EQ(server.ciphers().size(), fixture().syncTree().at("ciphers").as_array().size() + 1);
}

TEST_F(HeldWriteTest, ALockedAwaySyncLeavesTheCacheButASavesSyncStillWritesIt) {
    // Something new on the server that a sync would bring.
    bj::object extra = fixture().syncTree().at("ciphers").as_array().front().as_object();
    extra["id"] = "a0b1c2d3-0000-4000-8000-000000000002";
    server.addCipher(extra);
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    // Whether the cached sync data holds a cipher with this id.
    const auto cacheHolds = [&](std::string_view id) {
        const auto cached = cache.load();
        return cached.has_value() && davivived::RawCipher::index(cached->syncData).contains(std::string(id));
    };

    // Holds the sync request, so a refresh is in flight when the lock comes.
    hold("GET", "/api/sync");
    std::optional<bool> refreshed;
    session->refresh([&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitUntil([&] { return writeReached.load(); }));
    // The lock arrives while the sync response is held.
    session->lock(LockReason::automatic);
    released = true;
    ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
    EXPECT_FALSE(*refreshed);
    // The sync that finished after the lock wrote nothing to the file.
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
    // So the new cipher did not reach the cache.
    EXPECT_FALSE(cacheHolds(std::string(extra.at("id").as_string())));

    // A save the server took is kept in the cache even when the vault locked meanwhile.
    relockWithPassword();
    // Both flags go back to their first values so the next hold can signal and wait again.
    writeReached = false;
    released = false;
    // Holds the create request this time.
    hold("POST", "/api/ciphers");
    std::optional<std::optional<davivived::VaultItem>> saved;
    session->save(newDraft("saved during lock"), std::nullopt, [&](auto item) { saved = std::move(item); });
    ASSERT_TRUE(waitUntil([&] { return writeReached.load(); }));
    session->lock(LockReason::automatic);
    released = true;
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    // The sync that follows the accepted save wrote the cache, new cipher included, though the
    // vault locked meanwhile.
    EXPECT_TRUE(cacheHolds(std::string(extra.at("id").as_string())));
    EXPECT_EQ(session->state(), State::locked);
}

TEST_P(HeldLogOutTest, ALogOutWhileAWriteWaitsBringsNoFileOrTokenBack) {
    // Every write from here needs a password grant, which stores the refresh token it receives.
    relockWithPassword();  // the password grant stores the refresh token it gets
    // Held at the write (the grant stored its token before the log-out) or at the grant
    // itself (it stores its token after the log-out's removal).
    hold("POST", GetParam());
    std::optional<std::optional<davivived::VaultItem>> result;
    session->save(newDraft("during log-out"), std::nullopt, [&](auto saved) { result = std::move(saved); });
    ASSERT_TRUE(waitUntil([&] { return writeReached.load(); }));
    std::optional<bool> removed;
    // The log-out starts while the request is held.
    session->logout([&](bool ok) { removed = ok; });
    // Released after the log-out has started, so the held request finishes afterwards.
    released = true;
    ASSERT_TRUE(waitUntil([&] { return result.has_value() && removed.has_value(); }));
    // The log-out itself succeeds.
    EXPECT_TRUE(*removed);

    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(session->state(), State::loggedOut);
    // Whichever point was held, the finished write did not bring the cache file back.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    // Nor did it bring the refresh token back.
    EXPECT_FALSE(tokens->hasKey());
    EXPECT_TRUE(session->items().empty());
}

// Two runs: held at the write and held at the grant.
INSTANTIATE_TEST_SUITE_P(HeldAt, HeldLogOutTest, ::testing::Values("/api/ciphers", "/identity/connect/token"));

// ---- the sync after a write must open before it replaces the cache ---------------------------

TEST_F(WriteTest, ASyncThatDoesNotDecryptLeavesTheCacheAndTheItems) {
    // A sync tree whose login name will be broken.
    bj::value tree = fixture().syncTree();
    // The encrypted name of the login cipher inside the tree.
    auto& name = corvanta::testing::cipherIn(tree, loginId)["name"];
    std::string text(name.as_string());
    // The last character is swapped between 'A' and 'B', so the name no longer decrypts.
    text.back() = text.back() == 'A' ? 'B' : 'A';
    name = text;
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    // Items and publication count before, both checked unchanged after each refused sync.
    const auto itemsBefore = session->items();
    const auto publishedBefore = publisher->calls().size();

    // Two bodies: one that parses but does not decrypt, and one that is not JSON at all.
    for (const std::string& body : {bj::serialize(tree), std::string("{ not json")}) {
        // Each body is served for one sync only.
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, body), 1);
        std::optional<bool> refreshed;
        session->refresh([&](bool ok) { refreshed = ok; });
        ASSERT_TRUE(waitUntil([&] { return refreshed.has_value(); }));
        // The refresh fails, sets a message, and leaves file, items and publications as they were.
        EXPECT_FALSE(*refreshed);
        EXPECT_TRUE(session->errorMessage().has_value());
        EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
        EXPECT_EQ(session->items(), itemsBefore);
        EXPECT_EQ(publisher->calls().size(), publishedBefore);
    }
}

// The account moved to a newer key format while this session was open: the sync that shows
// it is refused with its sentence and kept nowhere, and no write follows it.
TEST_F(WriteTest, ASyncShowingANewerKeyFormatIsRefusedAndNoWriteFollows) {
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    const auto itemsBefore = session->items();
    // A secure-note cipher whose name is in the form the expected message calls a newer encryption
    // format.
    server.addCipher(bj::object{{"type", 2},
                                {"name", "7." + std::string(davivived::base64::encode(davivived::Bytes(48, 0x5a)))},
                                {"secureNote", bj::object{{"type", 0}}}});

    // The refresh is refused with that sentence.
    EXPECT_FALSE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_EQ(session->errorMessage(),
              "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.");
    // Neither the file nor the items took the refused sync.
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
    EXPECT_EQ(session->items(), itemsBefore);

    // Only the save's own requests are checked below.
    server.clearRequests();
    auto draft = davivived::ItemDraft::fromItem(*item(loginId));
    draft.name = "Renamed after the refusal";
    // The save fails, since the sync after it would show the same format again.
    EXPECT_FALSE(save(draft, loginId).has_value());
    // Only reads and identity requests may appear; no PUT or POST to the ciphers.
    for (const auto& request : server.requests()) {
        EXPECT_TRUE(request.method == "GET" || request.path.find("/identity/") != std::string::npos)
            << request.method << " " << request.path;
    }
    // The file is still the one from before the refusal.
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
}

// ---- trash and refresh ---------------------------------------------------------------------------

TEST_F(WriteTest, TrashMovesTheItemToTheServersTrash) {
    // The trash removes the item from the session's items.
    EXPECT_TRUE(run([&](auto done) { session->trash(loginId, std::move(done)); }));
    EXPECT_FALSE(item(loginId).has_value());
    const auto stored = server.cipher(loginId);
    ASSERT_TRUE(stored.has_value());
    // The server keeps the cipher with a deletedDate set rather than deleting it.
    EXPECT_FALSE(stored->at("deletedDate").is_null());

    // An id the server does not know: its error, and nothing rewritten.
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    // An unknown id is sent and refused by the server here, not caught locally.
    EXPECT_FALSE(run([&](auto done) { session->trash("no-such-id", std::move(done)); }));
    // The server's own sentence is shown.
    EXPECT_EQ(session->errorMessage(), "Resource not found.");
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
}

TEST_F(WriteTest, RefreshNeedsAnUnlockedVaultAndACredential) {
    // Unlocked with a credential: the refresh succeeds with no message.
    EXPECT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_FALSE(session->errorMessage().has_value());

    session->lock(LockReason::userRequested);
    // A message set beforehand, to see what a refused refresh does with it.
    session->setErrorMessage("Earlier.");
    // Locked: the refresh returns false.
    EXPECT_FALSE(run([&](auto done) { session->refresh(std::move(done)); }));
    // It also clears the earlier message instead of leaving it.
    EXPECT_FALSE(session->errorMessage().has_value());

    // Unlocked with the stored key but no token: nothing authorises writes.
    userKeys->store(fixture().userKey().totalData());
    // No refresh token, so nothing can grant writes.
    tokens->remove();
    std::optional<std::exception_ptr> unlocked;
    // Completes with the exception pointer, null when the unlock worked.
    session->unlockWithStoredKey(nullptr, [&](std::exception_ptr error) { unlocked = error; });
    ASSERT_TRUE(waitUntil([&] { return unlocked.has_value(); }));
    ASSERT_EQ(session->state(), State::unlocked);
    // Unlocked but unable to write.
    ASSERT_FALSE(session->canWrite());
    server.clearRequests();
    // The refresh is refused for lack of a credential.
    EXPECT_FALSE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_EQ(session->errorMessage(), "Unlock with your master password to save changes.");
    // The refusal is decided before any request.
    EXPECT_EQ(server.requestCount(), 0u);

    // Saving and trashing need an unlocked vault.
    session->lock(LockReason::userRequested);
    // A save while locked is refused with its own sentence.
    EXPECT_FALSE(save(newDraft("x"), std::nullopt).has_value());
    EXPECT_EQ(session->errorMessage(), "Unlock the vault before saving.");
    // A trash while locked is refused with another sentence.
    EXPECT_FALSE(run([&](auto done) { session->trash(loginId, std::move(done)); }));
    EXPECT_EQ(session->errorMessage(), "Unlock the vault before deleting.");
}

TEST_F(WriteTest, ARefreshShowsExactlyWhatTheServerNowHolds) {
    // Another device changed one item and removed another; the refresh decrypts only what
    // changed and must still show exactly what decrypting the whole new sync shows.
    const auto before = session->items();
    // At least three items, so one can change and another go while others stay.
    ASSERT_GE(before.size(), 3u);
    // The last item is removed; it must not be the login that is also changed.
    const std::string removedId = before.back().id;
    ASSERT_NE(removedId, loginId);
    const bool favorite = item(loginId)->favorite;
    // The favourite flag is flipped on the server, as another device would.
    ASSERT_TRUE(server.changeCipher(loginId, [&](bj::object& cipher) { cipher["favorite"] = !favorite; }));
    ASSERT_TRUE(server.removeCipher(removedId));

    EXPECT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    ASSERT_TRUE(item(loginId).has_value());
    EXPECT_EQ(item(loginId)->favorite, !favorite);
    EXPECT_FALSE(item(removedId).has_value());
    // One item fewer than before.
    EXPECT_EQ(session->items().size(), before.size() - 1);
    const auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    // The items equal a full decryption of the cached sync, though the refresh opened only what
    // changed.
    EXPECT_EQ(session->items(), davivived::VaultSession::decryptVault(cached->syncData, fixture().userKey()).items);

    // A refresh that brings nothing new leaves the file as it is (not even replaced by an
    // equal copy) and only dates it now.
    struct stat fileBefore {};
    // The file's inode before, to tell a rewrite from a date change.
    ASSERT_EQ(::stat(vaultFile().c_str(), &fileBefore), 0);
    const std::string bytesBefore = corvanta::testing::readFile(vaultFile());
    // Both file times set to an old moment, so a new date is visible.
    const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, vaultFile().c_str(), old, 0), 0);
    const auto itemsBefore = session->items();
    EXPECT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    struct stat fileAfter {};
    ASSERT_EQ(::stat(vaultFile().c_str(), &fileAfter), 0);
    // Same inode: the file was not replaced by a new one.
    EXPECT_EQ(fileAfter.st_ino, fileBefore.st_ino);
    // Modification time moved past the old moment: the file was dated now.
    EXPECT_GT(fileAfter.st_mtim.tv_sec, 1700000000);
    // The bytes are the same.
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), bytesBefore);
    EXPECT_EQ(session->items(), itemsBefore);

    // After a lock and an unlock the next refresh still reads the changes made meanwhile.
    relockWithPassword();
    // Flips the favourite back on the server.
    ASSERT_TRUE(server.changeCipher(loginId, [&](bj::object& cipher) { cipher["favorite"] = favorite; }));
    EXPECT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    EXPECT_EQ(item(loginId)->favorite, favorite);
}

// ---- write authorisation ------------------------------------------------------------------------

TEST_F(WriteTest, AuthorizingWritesWorksFromTheCacheWhileLocked) {
    // Locked, so there is no credential yet.
    session->lock(LockReason::userRequested);
    ASSERT_FALSE(session->canWrite());

    // A wrong password is caught against the cache with no request sent.
    EXPECT_FALSE(authorize("not the password"));
    EXPECT_EQ(session->errorMessage(), "Incorrect master password.");
    EXPECT_FALSE(session->canWrite());
    EXPECT_EQ(server.requestCount(), 0u);

    // Without a stored token the authorisation must use a password grant.
    tokens->remove();
    // The right password grants writes while the vault stays locked.
    EXPECT_TRUE(authorize(fixture().text("password")));
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_TRUE(session->canWrite());
    // Writes are granted without unlocking: the state is still locked and no items are shown.
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_TRUE(session->items().empty());
    EXPECT_TRUE(tokens->hasKey());  // the grant's refresh token was kept
    const auto grants = requestsTo("/identity/connect/token");
    ASSERT_EQ(grants.size(), 1u);
    // One grant, of the password kind.
    EXPECT_EQ(formValue(grants[0], "grant_type"), "password");

    // Without the cache file there is nothing to check the password against.
    std::filesystem::remove(vaultFile());
    EXPECT_FALSE(authorize(fixture().text("password")));
    EXPECT_EQ(session->errorMessage(), "No cached vault to unlock.");
}

TEST_F(WriteTest, AuthorizingWritesShowsTheServersSentenceWhenItRefuses) {
    session->lock(LockReason::userRequested);
    // The grant is refused with a server model carrying its own message.
    server.overrideRoute(
        "POST", "/identity/connect/token",
        ServerReply::json(400, R"({"error":"invalid_grant","error_description":"invalid_username_or_password",)"
                               R"("ErrorModel":{"Message":"Username or password is incorrect. Try again."}})"),
        1);
    EXPECT_FALSE(authorize(fixture().text("password")));
    // The sentence inside ErrorModel.Message is what is shown.
    EXPECT_EQ(session->errorMessage(), "Username or password is incorrect. Try again.");
    // A refused grant gives no credential.
    EXPECT_FALSE(session->canWrite());
}

TEST_F(WriteTest, AuthorizingWithoutARefreshTokenGivesAHashCredential) {
    session->lock(LockReason::userRequested);
    tokens->remove();
    // A grant answer with an access token and the protected key but no refresh token.
    const bj::object answer{{"access_token", "issued"}, {"Key", fixture().text("protectedUserKey")}};
    server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(200, bj::serialize(answer)), 1);
    EXPECT_TRUE(authorize(fixture().text("password")));
    EXPECT_TRUE(session->canWrite());
    // No refresh token is stored; the credential is the password hash.
    EXPECT_FALSE(tokens->hasKey());
}

// ---- an Argon2id account -------------------------------------------------------------------------

struct Argon2idWriteTest : WriteTest {
    // Set in the constructor so WriteTest::SetUp makes the account with these settings.
    Argon2idWriteTest() { kdf = davivived::KdfConfig::argon2(2, 15, 1); }
};

// Saves after the login, after a password unlock (the hash of the same derivation), and after
// the editor's prompt while locked; settings it cannot derive with are named at the prompt.
TEST_F(Argon2idWriteTest, SavesAfterLoginUnlockAndPrompt) {
    // Writes with the login's credential.
    ASSERT_TRUE(save(newDraft("After the login"), std::nullopt).has_value()) << session->errorMessage().value_or("");
    relockWithPassword();
    // Without a token the unlock's own password hash must work as the credential.
    tokens->remove();  // the password unlock's own hash must do
    ASSERT_TRUE(save(newDraft("After the unlock"), std::nullopt).has_value()) << session->errorMessage().value_or("");

    session->lock(LockReason::userRequested);
    // Authorised from the cache while locked.
    EXPECT_TRUE(authorize(fixture().text("password"))) << session->errorMessage().value_or("");
    EXPECT_TRUE(session->canWrite());

    session->lock(LockReason::userRequested);
    auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    // The cache metadata is changed to a memory setting the message names as out of range.
    cached->metadata.kdf.memory = 2048;  // as a changed file would hold it
    // Saved back so the next authorisation reads it.
    cache.save(*cached);
    server.clearRequests();
    // Refused locally: the settings are checked before any derivation or request.
    EXPECT_FALSE(authorize(fixture().text("password")));
    EXPECT_EQ(session->errorMessage(),
              "This account's key settings are not supported here: memory 2048 MiB (15 to 1024).");
    EXPECT_EQ(server.requestCount(), 0u);
}

// ---- backups ---------------------------------------------------------------------------------------

int runExportCheck(const std::vector<std::string>& arguments, const char* variable, const std::string& value) {
    // The checking script is found under the source directory given by the build.
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "export_check.py";
    // Each part is shell-quoted, since std::system runs the command through a shell.
    std::string command = "/usr/bin/python3 " + corvanta::testing::shellQuote(script.string());
    for (const std::string& argument : arguments) command += " " + corvanta::testing::shellQuote(argument);
    ::setenv(variable, value.c_str(), 1);
    const int status = std::system(command.c_str());
    ::unsetenv(variable);
    // The script's exit status, or -1 when it did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WriteTest, BackupsComeFromTheCacheAndOpenWithAnotherReader) {
    // A plaintext backup and, below, one encrypted with a password.
    const auto [plainError, plain] = backup(BackupFormat::plaintext());
    ASSERT_FALSE(plainError);
    const auto [envelopeError, envelope] = backup(BackupFormat::encrypted("backup pass"));
    ASSERT_FALSE(envelopeError);

    const auto plainFile = folder.path() / "plain.json";
    const auto envelopeFile = folder.path() / "envelope.json";
    // Both backups written to files so the script can read them.
    corvanta::testing::writeFile(plainFile, plain);
    corvanta::testing::writeFile(envelopeFile, envelope);

    // The backups are made before the skip, so their errors still fail the test on machines
    // without Python.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
    const int envelopeStatus =
        runExportCheck({"envelope", envelopeFile.string(), plainFile.string()}, "EXPORT_CHECK_PASSWORD", "backup pass");
    // The script is taken to exit with 77 when its crypto library is missing.
    if (envelopeStatus == 77) GTEST_SKIP() << "python3-cryptography is missing";
    // The envelope opens with the password and matches the plain backup.
    EXPECT_EQ(envelopeStatus, 0);
    // The plain check needs no password; an unused variable is passed.
    EXPECT_EQ(runExportCheck({"plain", plainFile.string()}, "EXPORT_CHECK_UNUSED", ""), 0);
}

TEST_F(WriteTest, BackupsAreRefusedWhenTheyCannotBeMade) {
    // Every refusal must come with empty data; the error is returned for the caller to rethrow.
    const auto errorOf = [&](BackupFormat format) {
        const auto [error, data] = backup(std::move(format));
        EXPECT_TRUE(data.empty());
        return error;
    };
    EXPECT_EQ(
        corvanta::testing::thrownBy<BackupError>([&] { std::rethrow_exception(errorOf(BackupFormat::encrypted(""))); }),
        BackupError::emptyPassword());

    { std::ofstream(vaultFile(), std::ios::trunc) << "not json"; }
    // A cache file that is not JSON gives a decoding error.
    EXPECT_THROW(std::rethrow_exception(errorOf(BackupFormat::plaintext())), davivived::DecodingError);
    // No cache file gives the no-cache refusal.
    std::filesystem::remove(vaultFile());
    EXPECT_EQ(
        corvanta::testing::thrownBy<BackupError>([&] { std::rethrow_exception(errorOf(BackupFormat::plaintext())); }),
        BackupError::noCache());

    // Locked last, so this refusal is the only one left to show.
    session->lock(LockReason::userRequested);
    EXPECT_EQ(
        corvanta::testing::thrownBy<BackupError>([&] { std::rethrow_exception(errorOf(BackupFormat::plaintext())); }),
        BackupError::notUnlocked());
}

// ---- a writer killed while it rewrites the cache or a backup -----------------------------------

using Step = AtomicFileWriter::Testing::Step;

/// Where a writer in another process is killed: paused at a step of its write, or after
/// the write completed (no step).
struct KillPoint {
    // Shown in the scoped trace of each run.
    const char* name;
    // Nullopt means the kill comes after the write completed.
    std::optional<Step> step;
};

// Three points inside the write and one after it.
constexpr KillPoint killPoints[] = {
    {"while writing the content", Step::contentStarted},
    {"after flushing, before the commit", Step::contentFlushed},
    {"between naming and the rename", Step::named},
    {"after the save completed", std::nullopt},
};

/// Runs `write` in a child process that pauses at `point` (for ever) and kills it there:
/// the kill lands inside the write window every time. Returns whether the child got there.
bool killWriterAt(const KillPoint& point, bool namedTemporariesOnly, const std::filesystem::path& target,
                  const std::function<void()>& write) {
    // The child signals through this pipe that it reached the chosen point.
    int ready[2];
    if (::pipe(ready) != 0) return false;
    // The write runs in a child so it can be killed with SIGKILL without harming the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // Writes one byte to report arrival, then pauses for ever; exits with 5 if the report
        // cannot be written.
        const auto pauseHere = [&] {
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
            for (;;) ::pause();
        };
        // Where unnamed temporaries are refused, the writer must use a named one from the start.
        AtomicFileWriter::Testing::allowUnnamedTemporaries(!namedTemporariesOnly);
        // Pauses only at the chosen step of the write to the target path, so writes to other files
        // pass by.
        AtomicFileWriter::Testing::setStepHook([&](Step step, const std::filesystem::path& written) {
            if (point.step && step == *point.step && written == target) pauseHere();
        });
        // A write that throws exits with 3, so the kill never lands and the run reports false.
        try {
            write();
        } catch (...) {
            ::_exit(3);
        }
        // With no step chosen the child pauses after the write completed.
        if (!point.step) pauseHere();
        ::_exit(4);  // the step was never reached
    }
    ::close(ready[1]);
    // Waits for the one byte the child writes on arrival.
    pollfd wait{.fd = ready[0], .events = POLLIN, .revents = 0};
    char byte = 0;
    // A hang guard only: the child reports as soon as it reaches the point.
    const bool reached = ::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only if the child reached the point and died of SIGKILL; exits with 3, 4 or 5 give
    // false.
    return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::set<std::string> entriesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // Just the names of the folder's entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

/// The names in `folder` besides `expected`, which must all be temporaries of `target`.
std::size_t temporariesBesides(const std::filesystem::path& folder, const std::set<std::string>& expected,
                               const std::string& target) {
    std::size_t temporaries = 0;
    for (const auto& name : entriesIn(folder)) {
        if (expected.contains(name)) continue;
        // Each extra entry must be a temporary of the target, named with its prefix.
        EXPECT_TRUE(name.starts_with("." + target + ".tmp-")) << "unexpected entry " << name;
        struct stat info {};
        EXPECT_EQ(::lstat((folder / name).c_str(), &info), 0);
        // Each temporary has mode 0600.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
        ++temporaries;
    }
    return temporaries;
}

/// How many temporaries a writer killed at `point` may leave: a named one from its start
/// where unnamed files are refused, else only the one named just before the rename.
std::size_t temporariesLeftAt(const KillPoint& point, bool namedTemporariesOnly) {
    // A completed write leaves no temporaries.
    if (!point.step) return 0;
    // With named temporaries only, one is left at any step; otherwise one only when killed after
    // naming.
    return namedTemporariesOnly || *point.step == Step::named ? 1 : 0;
}

TEST(CacheRewriteFaults, AWriterKilledInsideItsWriteLeavesTheOldOrTheNewFileAndNoCopy) {
    TemporaryFolder folder;
    // A cache of its own, with no session around it.
    const VaultCache cache(folder.path());
    const VaultMetadata metadata{.serverURL = "https://vault.example",
                                 .email = "a@example.com",
                                 .kdf = davivived::KdfConfig{},
                                 .protectedUserKey = fixture().text("protectedUserKey")};
    // Large enough that the content goes in many pieces.
    const davivived::Bytes contents[] = {davivived::Bytes(4 << 20, 'a'), davivived::Bytes(4 << 20, 'b')};
    // The file starts with the first content.
    cache.save(CachedVault{metadata, contents[0]});
    // The cache file and its lock file are all that should remain.
    const std::set<std::string> expected{"vault.json", ".vault.lock"};

    std::size_t held = 0;  // which of the contents the file holds
    // Two modes times four points: eight killed writers in all.
    for (const bool namedOnly : {false, true}) {
        for (const auto& point : killPoints) {
            SCOPED_TRACE(std::string(point.name) + (namedOnly ? ", named temporaries only" : ""));
            const auto& before = contents[held];
            const auto& next = contents[1 - held];
            // Kills a writer saving the other content at this point.
            ASSERT_TRUE(killWriterAt(point, namedOnly, cache.fileURL(), [&] {
                cache.save(CachedVault{metadata, next});
            }));

            // A completed save reads back whole; an interrupted one left the old file whole.
            const auto loaded = cache.load();
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->metadata, metadata);
            // Killed inside the write: the old content; killed after it: the new one.
            const auto& now = point.step ? before : next;
            EXPECT_TRUE(loaded->syncData == now);
            // The temporaries left match what the point allows.
            EXPECT_EQ(temporariesBesides(folder.path(), expected, "vault.json"), temporariesLeftAt(point, namedOnly));

            // What it left goes at the next start-up (or write, or log-out).
            cache.sweepTemporaries();
            EXPECT_EQ(entriesIn(folder.path()), expected);
            // Only a completed write changes which content the file holds.
            if (!point.step) held = 1 - held;
        }
    }
}

TEST(CacheRewriteFaults, ABackupWriterKilledInsideItsWriteLeavesNoCopyOnceTheNextBackupRan) {
    TemporaryFolder folder;
    // The export lives in the folder, as a backup would.
    const auto target = folder / "corvanta-export.json";
    // A plain export holds every password in clear: no copy of it may stay behind.
    const std::string contents[] = {std::string(4 << 20, 'p'), std::string(4 << 20, 'q')};
    // Starts with the first content.
    AtomicFileWriter::write(target, contents[0]);
    const auto readBack = [&] { return corvanta::testing::readFile(target); };

    std::size_t held = 0;  // which of the contents the file holds
    for (const bool namedOnly : {false, true}) {
        for (const auto& point : killPoints) {
            SCOPED_TRACE(std::string(point.name) + (namedOnly ? ", named temporaries only" : ""));
            const auto& before = contents[held];
            const auto& next = contents[1 - held];
            // Kills a writer replacing the export at this point.
            ASSERT_TRUE(killWriterAt(point, namedOnly, target, [&] { AtomicFileWriter::write(target, next); }));
            const auto now = point.step ? before : next;
            EXPECT_TRUE(readBack() == now);
            EXPECT_EQ(temporariesBesides(folder.path(), {"corvanta-export.json"}, "corvanta-export.json"),
                      temporariesLeftAt(point, namedOnly));

            // The next backup under the same name removes what the killed one left.
            AtomicFileWriter::write(target, now);
            // Only the export is left in the folder.
            EXPECT_EQ(entriesIn(folder.path()), std::set<std::string>{"corvanta-export.json"});
            if (!point.step) held = 1 - held;
        }
    }
}

}  // namespace

// ---- shared items ------------------------------------------------------------------------------

struct SharedWriteTest : WriteTest {
    using Setup = corvanta::testing::SharedVaultSetup;
    // Organisations, shared ciphers and the encrypted private key, all made for the fixture's user
    // key.
    Setup setup = Setup::make(fixture().userKey());

    // Must run before the base SetUp, which adds the account and logs in.
    void SetUp() override {
        privateKey = setup.encryptedPrivateKey;
        server.setOrganizations(setup.organizations);
        // The shared ciphers reach the server before the fixture's own.
        for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
        WriteTest::SetUp();
    }

    // The SaveCompletion counterpart of run: the outer optional marks the callback ran, the inner
    // one holds the item.
    std::optional<davivived::VaultItem> wait(const std::function<void(AppSession::SaveCompletion)>& operation) {
        std::optional<std::optional<davivived::VaultItem>> result;
        operation([&](std::optional<davivived::VaultItem> saved) { result = std::move(saved); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }
};

TEST_F(SharedWriteTest, AnEditableSharedItemSavesAndAReadOnlyOneShowsTheServersRefusal) {
    auto draft = davivived::ItemDraft::fromItem(*item(Setup::editable));
    draft.name = "Family router (upstairs)";
    // An editable shared item saves.
    ASSERT_TRUE(save(draft, std::string(Setup::editable))) << session->errorMessage().value_or("");
    EXPECT_EQ(item(Setup::editable)->name, "Family router (upstairs)");
    EXPECT_EQ(item(Setup::editable)->organizationName, "Family");
    // The server keeps it in the same organisation.
    EXPECT_EQ(server.cipher(Setup::editable)->at("organizationId").as_string(), Setup::family);

    auto readOnly = davivived::ItemDraft::fromItem(*item(Setup::readOnly));
    readOnly.name = "Mine";
    // A read-only item is refused by the server, with its sentence shown.
    EXPECT_FALSE(save(readOnly, std::string(Setup::readOnly)));
    EXPECT_EQ(session->errorMessage().value_or(""), "You do not have permissions to edit this.");
    // The refused item keeps its old name.
    EXPECT_EQ(item(Setup::readOnly)->name, "Build server");
}

TEST_F(SharedWriteTest, FavouriteAndFolderOfAReadOnlyItemChangeThroughThePartialUpdate) {
    // No folder and a favourite flag of true for the read-only item.
    const auto saved =
        wait([&](auto done) { session->setFolderAndFavorite(Setup::readOnly, std::nullopt, true, std::move(done)); });
    ASSERT_TRUE(saved) << session->errorMessage().value_or("");
    EXPECT_TRUE(item(Setup::readOnly)->favorite);
    // Sent through the partial-update route, once.
    EXPECT_EQ(requestsTo(std::string("/api/ciphers/") + Setup::readOnly + "/partial").size(), 1U);
    // The next update carries the revision the partial update left.
    server.clearRequests();
    auto draft = davivived::ItemDraft::fromItem(*item(Setup::editable));
    draft.favorite = true;
    // The next update succeeds, so it carried the revision the partial update left.
    EXPECT_TRUE(save(draft, std::string(Setup::editable))) << session->errorMessage().value_or("");
}

TEST_F(SharedWriteTest, AReadOnlyItemIsArchivedAndUnarchivedAndTheCacheFollows) {
    // Reads the archive date of the read-only cipher from the cache, in either key casing.
    const auto archivedInCache = [&] {
        const auto index = davivived::RawCipher::index(cache.load().value().syncData);
        const auto* date = davivived::caseTolerantValue(index.at(Setup::readOnly).document(), "archivedDate");
        return date != nullptr && date->stringValue() != nullptr;
    };
    // Archived first, then unarchived.
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive);
        server.clearRequests();
        const auto saved = wait([&](auto done) { session->setArchived(Setup::readOnly, archive, std::move(done)); });
        ASSERT_TRUE(saved) << session->errorMessage().value_or("");
        EXPECT_EQ(saved->isArchived(), archive);
        EXPECT_EQ(item(Setup::readOnly)->isArchived(), archive);
        // The organisation name comes back, since the item comes from a fresh sync.
        EXPECT_EQ(item(Setup::readOnly)->organizationName, "Acme");  // the fresh sync names it
        EXPECT_EQ(archivedInCache(), archive);
        // One request to the matching route each time.
        EXPECT_EQ(
            requestsTo(std::string("/api/ciphers/") + Setup::readOnly + (archive ? "/archive" : "/unarchive")).size(),
            1U);
    }

    // A refusal shows the server's sentence and leaves the item, and the file, as they were.
    server.overrideRoute("PUT", std::string("/api/ciphers/") + Setup::readOnly + "/archive",
                         ServerReply::json(400, R"({"message":"Archiving is not available."})"), 1);
    // The file before the refused archive, to compare after.
    const std::string cacheBefore = corvanta::testing::readFile(vaultFile());
    // The refusal returns no item.
    EXPECT_FALSE(wait([&](auto done) { session->setArchived(Setup::readOnly, true, std::move(done)); }));
    EXPECT_EQ(session->errorMessage().value_or(""), "Archiving is not available.");
    // The item is not archived.
    EXPECT_FALSE(item(Setup::readOnly)->isArchived());
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), cacheBefore);
}

TEST_F(SharedWriteTest, HiddenValuesOfAnEditableItemGoBackUnchanged) {
    // The hidden cipher is made editable on the server, and the refresh brings that in.
    server.changeCipher(Setup::hidden, [](bj::object& cipher) { cipher["edit"] = true; });
    ASSERT_TRUE(run([&](auto done) { session->refresh(std::move(done)); }));
    // The stored password before the edit.
    const auto before = server.cipher(Setup::hidden)->at("login").at("password");
    auto draft = davivived::ItemDraft::fromItem(*item(Setup::hidden));
    draft.name = "Kids tablet (kitchen)";
    ASSERT_TRUE(save(draft, std::string(Setup::hidden))) << session->errorMessage().value_or("");
    // The stored password is sent back unchanged.
    EXPECT_EQ(server.cipher(Setup::hidden)->at("login").at("password"), before);
    EXPECT_EQ(item(Setup::hidden)->name, "Kids tablet (kitchen)");
}

TEST_F(SharedWriteTest, NewItemsGoToAnOrganisationsCollectionsWhenItsPolicySaysSo) {
    // The policy refuses a personal save before any create is sent.
    EXPECT_FALSE(save(newDraft("Personal note"), std::nullopt));
    EXPECT_EQ(session->errorMessage().value_or(""), "Your organisation requires new items to be saved to it.");
    EXPECT_TRUE(requestsTo("/api/ciphers").empty());

    const auto none = wait([&](auto done) {
        // An organisation with no collections is refused.
        session->saveToOrganization(newDraft("Nowhere"), {Setup::family, {}}, std::move(done));
    });
    EXPECT_FALSE(none);
    EXPECT_EQ(session->errorMessage().value_or(""), "Choose at least one collection.");
    // Only collections the person may add to, of the chosen organisation, take a new item.
    const SharedTarget refused[] = {{Setup::family, {Setup::familyShared, Setup::familyKids}},
                                    {Setup::family, {Setup::acmeDocs}},
                                    {Setup::acme, {Setup::acmeDocs}}};
    for (const SharedTarget& target : refused) {
        // The trace names the organisation and the last collection of the case.
        SCOPED_TRACE(target.organizationId + " " + target.collectionIds.back());
        EXPECT_FALSE(
            wait([&](auto done) { session->saveToOrganization(newDraft("Nowhere"), target, std::move(done)); }));
        EXPECT_EQ(session->errorMessage().value_or(""), "Choose at least one collection.");
    }
    // None of those cases reached the create route.
    EXPECT_TRUE(requestsTo("/api/ciphers/create").empty());

    const auto saved = wait([&](auto done) {
        // One addable collection of the chosen organisation.
        session->saveToOrganization(newDraft("Family note"), {Setup::family, {Setup::familyShared}}, std::move(done));
    });
    ASSERT_TRUE(saved) << session->errorMessage().value_or("");
    // Created through the create route, not the personal one.
    EXPECT_EQ(requestsTo("/api/ciphers/create").size(), 1U);
    EXPECT_TRUE(requestsTo("/api/ciphers").empty());
    const auto shown = item(saved->id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->organizationName, "Family");
    // The item sits in the chosen collection only.
    EXPECT_EQ(shown->collectionIds, std::vector<std::string>{Setup::familyShared});
}
