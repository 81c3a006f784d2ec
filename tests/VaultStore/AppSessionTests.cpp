// The application's session against the loopback test vault server and the fixture
// account: login, both unlocks, locking, the change-only signals, auto-lock, the biometric
// switch and log-out. Every operation runs on a worker and is applied on this thread, so
// the tests wait by running the event loop.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"

#include "DerivationTiming.hpp"
#include "ErrorCapture.hpp"
#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "FailingKeyStore.hpp"
#include "Files.hpp"
#include "FixtureCache.hpp"
#include "NewerKeyFormatServers.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "platform/auth/AuthContext.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"

#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

using namespace vaultstore;
using corvanta::testing::FailingKeyStore;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::spinFor;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using LockReason = AppSession::LockReason;
namespace bj = boost::json;
using namespace std::chrono_literals;

namespace {

// The shared fixture account, loaded through VaultFixture::load and used as the source of every
// expected value.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// The number of items the fixture's decrypted vault holds, taken from its expected JSON; a full
// unlock must show exactly this many.
std::size_t expectedItemCount() {
    return fixture().expected.at("items").as_array().size();
}

// Fixture shared by most tests: the folder, server, cache, key stores and publisher outlive any
// one session, so makeSession can build a new session over the same state, as a restarted program
// would.
struct SessionTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    // Declared as the base KeyStore so that a test can swap in a FailingKeyStore; makeSession must
    // then run again, because each session takes its store when it is built.
    std::shared_ptr<KeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    // Kept as InMemoryKeyStore so that storedToken and the tests can read and seed the refresh
    // token directly.
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    // Records every identity publication, so tests can count replaceAll calls and see the
    // removeAll made at log-out.
    std::shared_ptr<RecordingIdentityPublisher> publisher = std::make_shared<RecordingIdentityPublisher>();
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        // The fixture account, with its sync route answering with the fixture's sync body; tests
        // that damage the sync replace this override.
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        makeSession();
    }

    // Both flags default to true; passing false leaves out the usage log or the token store, which
    // tests use to show that their steps are skipped.
    void makeSession(bool withUsageLog = true, bool withTokenStore = true) {
        session = std::make_unique<AppSession>(
            cache, userKeys, std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()), publisher,
            withUsageLog ? std::optional(UsageLog(folder.path())) : std::nullopt,
            withTokenStore ? std::optional(RefreshTokenStore(tokens)) : std::nullopt, davivived::UrlSession::shared());
    }

    // The fixture's cached metadata, pointed at this test's server so that a later login or write
    // reaches it.
    VaultMetadata metadata() const { return corvanta::testing::fixtureMetadata(server.url()); }

    // Writes an unencrypted-on-disk form of the fixture's cache for this server, the state a
    // restarted program finds.
    void writeCache() { corvanta::testing::saveFixtureCache(cache, server.url()); }

    std::filesystem::path vaultFile() const { return folder.path() / "vault.json"; }

    // The refresh token as text, or nullopt when the token store holds nothing.
    std::optional<std::string> storedToken() const {
        const auto bytes = tokens->retrieve();
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    // Only waits for completion and checks no outcome, so tests of refused logins can use it and
    // then look at state and message themselves.
    void login(std::string_view password) {
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), password, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    /// Logs out and waits for the removals; whether every one succeeded.
    bool logOut() {
        // Stays empty until the log-out reports whether every removal succeeded; a timeout counts
        // as false.
        std::optional<bool> allRemoved;
        session->logout([&](bool ok) { allRemoved = ok; });
        EXPECT_TRUE(waitUntil([&] { return allRemoved.has_value(); }));
        return allRemoved.value_or(false);
    }

    void unlock(std::string_view password) {
        bool done = false;
        session->unlock(password, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // A fresh AuthContext is passed each time; the returned pointer is null both on success and on
    // a timeout, which the EXPECT inside marks.
    std::exception_ptr unlockWithStoredKey() {
        std::optional<std::exception_ptr> result;
        session->unlockWithStoredKey(std::make_shared<platform::AuthContext>(),
                                     [&](std::exception_ptr error) { result = error; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(nullptr);
    }

    // The usual way to an unlocked session without a login: a cache written to disk, restored and
    // opened with the master password.
    void unlocked() {
        writeCache();
        session->restoreFromCache();
        unlock(fixture().text("password"));
        ASSERT_EQ(session->state(), State::unlocked);
    }

    // Counts only the full publications, leaving out the removeAll sent at log-out.
    std::size_t replaceAllCalls() const {
        std::size_t count = 0;
        for (const auto& call : publisher->calls()) {
            if (call.kind == RecordingIdentityPublisher::Call::Kind::replaceAll) ++count;
        }
        return count;
    }
};

// ---- login ------------------------------------------------------------------------------------

TEST_F(SessionTest, ALoginWritesTheCacheKeepsTheTokenAndUnlocks) {
    // The spy exists before the login so that the one change of canWrite, from false to true, is
    // counted.
    QSignalSpy canWriteChanges(session.get(), &AppSession::canWriteChanged);
    login(fixture().text("password"));

    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_FALSE(session->errorMessage().has_value());
    ASSERT_EQ(session->items().size(), expectedItemCount());
    // The decrypted items must match the fixture's expected list, field by field as
    // expectItemsEqual compares them.
    corvanta::testing::expectItemsEqual(corvanta::testing::itemsToJson(session->items()),
                                        fixture().expected.at("items").as_array());

    // "vault.json" holds the server's sync and the typed e-mail, owner-only.
    struct stat info {};
    ASSERT_EQ(::stat(vaultFile().c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means the owner can read and write
    // and no one else can.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->metadata.email, fixture().text("typedEmail"));
    EXPECT_EQ(cached->metadata.serverURL, server.url());

    // The refresh token from the grant is kept, which is what gives canWrite below.
    ASSERT_TRUE(storedToken().has_value());
    EXPECT_TRUE(session->canWrite());
    EXPECT_EQ(canWriteChanges.count(), 1);

    // The identities of the new items are published once.
    const auto calls = publisher->calls();
    // Exactly one publication for the whole login: the unlock that follows the sync adds no second
    // one.
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls.front();
    EXPECT_EQ(call.kind, RecordingIdentityPublisher::Call::Kind::replaceAll);
    EXPECT_EQ(call.credentials, CredentialIdentityBuilder::descriptors(session->items()));
    EXPECT_EQ(call.passkeys, PasskeyIdentityBuilder::descriptors(session->items()));
}

// ---- accounts in a newer key format ------------------------------------------------------------

constexpr const char* kNewerFormatSentence =
    "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.";

using corvanta::testing::typeSevenString;

// Whether every request the server saw only read: the settings, grants and syncs.
bool onlyReads(const std::vector<corvanta::testing::RecordedRequest>& requests) {
    // GET requests and anything under /identity/ (the prelogin and the token grant) count as
    // reads; any other request counts as a write and fails the check.
    for (const auto& request : requests) {
        const bool read = request.method == "GET" || request.path.find("/identity/") != std::string::npos;
        if (!read) return false;
    }
    return true;
}

// Each sign of the newer format is served by a server of its own, so the fixture server from SetUp
// is not touched.
TEST_F(SessionTest, ALoginToAnAccountInANewerKeyFormatKeepsNothingAndSendsNoWrite) {
    const struct {
        const char* name;
        std::function<void(TestVaultServer&)> serve;
    } signs[] = {
        {"in the sync's profile",
         [](TestVaultServer& s) {
             auto account = fixture().serverAccount();
             // The account carries account keys with a signature key pair.
             account.accountKeys = bj::object{{"signatureKeyPair", bj::object{{"verifyingKey", "AAAA"}}}};
             s.addAccount(account);
         }},
        {"in a personal item",
         [](TestVaultServer& s) {
             s.addAccount(fixture().serverAccount());
             // A personal item whose name comes from typeSevenString, the helper that builds the
             // newer format's string.
             s.addCipher(bj::object{{"type", 2}, {"name", typeSevenString()}, {"secureNote", bj::object{{"type", 0}}}});
         }},
        {"in the token answer", corvanta::testing::serveTypeSevenTokenAnswer},
        {"refused for this client's version", corvanta::testing::serveClientVersionRefusal},
    };
    for (const auto& sign : signs) {
        SCOPED_TRACE(sign.name);
        TestVaultServer newer;
        sign.serve(newer);
        // Each sign is tried for a first login and over an existing cache, since the two must end
        // in different states.
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(cached ? "over a cached vault" : "first login");
            // Each round starts with no cache file, and only the cached round writes one, so one
            // round cannot leak into the next.
            std::filesystem::remove(vaultFile());
            if (cached) writeCache();
            // The cache is copied as raw text before the login, so that any byte changed by a
            // refused login shows up.
            const auto before = cached ? std::optional(corvanta::testing::readFile(vaultFile())) : std::nullopt;
            newer.clearRequests();
            bool done = false;
            session->login(newer.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }));

            EXPECT_EQ(session->errorMessage(), kNewerFormatSentence);
            // Same ending as a refused login: locked when a cache exists, logged out when none
            // does.
            EXPECT_EQ(session->state(), cached ? State::locked : State::loggedOut);
            EXPECT_TRUE(session->items().empty());
            EXPECT_FALSE(session->canWrite());
            if (cached) {
                EXPECT_TRUE(corvanta::testing::readFile(vaultFile()) == *before) << "the cache changed";
            } else {
                EXPECT_FALSE(std::filesystem::exists(vaultFile()));
            }
            // Neither store may keep anything: no refresh token and no user key survive the
            // refusal.
            EXPECT_FALSE(storedToken().has_value());
            EXPECT_FALSE(userKeys->retrieve().has_value());
            // Even the grant that saw the newer format sends nothing back; the server saw only
            // reads.
            EXPECT_TRUE(onlyReads(newer.requests()));
        }
    }
}

TEST_F(SessionTest, AnUnlockOfACachedAccountInANewerKeyFormatShowsNothingAndChangesNothing) {
    // A cache in the newer format, so both unlocks fail while reading it, before anything is
    // decrypted.
    corvanta::testing::saveNewerFormatFixtureCache(cache, server.url());
    const std::string before = corvanta::testing::readFile(vaultFile());
    session->restoreFromCache();
    unlock(fixture().text("password"));
    EXPECT_EQ(session->errorMessage(), kNewerFormatSentence);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_TRUE(session->items().empty());

    // The stored-key unlock reads the same cache.
    userKeys->store(fixture().userKey().totalData());
    const auto error = unlockWithStoredKey();
    // The stored-key unlock reports through its error rather than errorMessage, so userMessage
    // turns that error into the sentence.
    EXPECT_EQ(AppSession::userMessage(error), kNewerFormatSentence);
    // Any state but unlocked is accepted here; only the sentence and the empty item list are
    // fixed.
    EXPECT_NE(session->state(), State::unlocked);
    EXPECT_TRUE(session->items().empty());
    EXPECT_TRUE(corvanta::testing::readFile(vaultFile()) == before) << "the cache changed";
    // Both unlocks work from the cache alone and send no request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionTest, ARefusedLoginReportsTheServersSentenceAndEndsByWhetherACacheExists) {
    // The fixture server refuses the grant, and its sentence is shown as it is.
    login("not the password");
    EXPECT_EQ(session->errorMessage(), "Username or password is incorrect. Try again.");
    EXPECT_EQ(session->state(), State::loggedOut);
    // A refused login writes no cache.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_TRUE(session->items().empty());

    // With an earlier cache the lock screen follows instead, and the old cache stays.
    writeCache();
    const std::string before = corvanta::testing::readFile(vaultFile());
    login("not the password");
    EXPECT_EQ(session->state(), State::locked);
    // The earlier cache stays as it was, byte for byte.
    EXPECT_EQ(corvanta::testing::readFile(vaultFile()), before);
}

TEST_F(SessionTest, ARefusedLoginShowsWhatTheServerSaidOrItsStatus) {
    const std::string header =
        "No client version header found, required to prevent encryption errors. Please update your client.";
    struct Case {
        const char* name;
        const char* path;
        ServerReply reply;
        std::string message;
    };
    // The grant's invalid_grant code means a wrong password only on the token route; the same code
    // from the prelogin falls back to the HTTP status.
    const Case cases[] = {
        {"a refused grant with a bare code", "/identity/connect/token",
         ServerReply::json(400, R"({"error":"invalid_grant","error_description":"invalid_username_or_password"})"),
         "Incorrect master password or e-mail."},
        {"a refused grant with only its code", "/identity/connect/token",
         ServerReply::json(400, R"({"error":"invalid_grant"})"), "Incorrect master password or e-mail."},
        {"a grant refused for a missing header", "/identity/connect/token",
         ServerReply::json(400, R"({"error":"version_header_missing","error_description":")" + header + "\"}"), header},
        {"a grant refused with another code", "/identity/connect/token",
         ServerReply::json(400, R"({"error":"invalid_client"})"), "Server returned an error (HTTP 400)."},
        {"a proxy's page", "/identity/connect/token", ServerReply::text(502, "<html>Bad Gateway</html>"),
         "Server returned an error (HTTP 502)."},
        {"the prelogin is no grant", "/identity/accounts/prelogin",
         ServerReply::json(400, R"({"error":"invalid_grant"})"), "Server returned an error (HTTP 400)."},
        {"the sync's sentence", "/api/sync",
         ServerReply::json(500, R"({"message":"An error has occurred.","object":"error"})"), "An error has occurred."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every override is cleared, the sync route from SetUp included, so the sync is put back
        // unless this case is about the sync itself.
        server.clearOverrides();
        // "*" applies the reply to any method on that path.
        server.overrideRoute("*", c.path, c.reply);
        if (std::string_view(c.path) != "/api/sync")
            server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        login(fixture().text("password"));
        EXPECT_EQ(session->errorMessage(), c.message);
        // No cache exists in this test, so each refusal ends logged out.
        EXPECT_EQ(session->state(), State::loggedOut);
    }
}

TEST_F(SessionTest, TheDeviceKeepsOneIdentifierThroughRefusalsLogOutsAndNewLogins) {
    // A refused login writes nothing of the login: only the device's identifier stays.
    login("not the password");
    ASSERT_EQ(session->state(), State::loggedOut);
    std::set<std::string> files;
    // The lock file is left out of the list; apart from it, the refused login may have written
    // only the device identifier.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename() != ".vault.lock") files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::set<std::string>{"deviceIdentifier"});
    // The identifier written by the first, refused login, compared against everything sent later.
    const std::string device = corvanta::testing::readFile(folder.path() / "deviceIdentifier");

    login(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    EXPECT_TRUE(logOut());
    // The log-out removes the cache file but, as checked next, keeps the identifier.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    // The log-out leaves it: it names the device, not the account.
    EXPECT_EQ(corvanta::testing::readFile(folder.path() / "deviceIdentifier"), device);

    // A new session of the same folder (the program started again) sends the same one.
    makeSession();
    login(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    // Three logins reached the grant: the refused one, the first success and the one after the
    // restart; all three sent the same identifier.
    EXPECT_EQ(server.deviceIdentifiers(), std::vector<std::string>(3, device));
}

TEST_F(SessionTest, ATokenAnswerWithoutRefreshTokenUnlocksWithoutWriting) {
    // A grant without a refresh_token member: the key is usable but there is no write credential
    // to keep.
    const bj::object answer{{"access_token", "issued-elsewhere"}, {"Key", fixture().text("protectedUserKey")}};
    server.overrideRoute("POST", "/identity/connect/token", ServerReply::json(200, bj::serialize(answer)));
    login(fixture().text("password"));
    EXPECT_EQ(session->state(), State::unlocked);
    // Unlocked but read-only, and nothing written to the token store.
    EXPECT_FALSE(session->canWrite());
    EXPECT_FALSE(storedToken().has_value());
}

TEST_F(SessionTest, ALoginWhoseSyncDoesNotDecryptKeepsTheNewCacheAndEndsLocked) {
    bj::value tree = fixture().syncTree();
    // The first expected item's id, so that exactly one cipher's name is damaged.
    const std::string id(fixture().expected.at("items").as_array().at(0).at("id").as_string());
    auto& name = corvanta::testing::cipherIn(tree, id)["name"];
    std::string text(name.as_string());
    // Flipping the last character always changes it: an 'A' becomes 'B' and any other character
    // becomes 'A'.
    text.back() = text.back() == 'A' ? 'B' : 'A';  // the MAC no longer matches
    name = text;
    server.clearOverrides();
    server.overrideRoute("GET", "/api/sync", ServerReply::json(200, bj::serialize(tree)));

    login(fixture().text("password"));
    // The login keeps the new cache even though it does not open, and ends locked with a message
    // instead of logged out.
    EXPECT_EQ(session->state(), State::locked);
    ASSERT_TRUE(session->errorMessage().has_value());
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
    EXPECT_TRUE(session->items().empty());
    // The token the login stored stays in its store; a locked session holds no credential.
    EXPECT_TRUE(storedToken().has_value());
    EXPECT_FALSE(session->canWrite());
}

// A login held at the server's sync while the test locks or logs out.
struct HeldLoginTest : SessionTest {
    std::atomic<bool> syncReached{false};
    std::atomic<bool> released{false};

    void SetUp() override {
        SessionTest::SetUp();
        // The handler only blocks and then returns nullopt, so the normal routes still answer
        // every request, the sync included.
        server.overrideAll([this](const corvanta::testing::RecordedRequest& request) -> std::optional<ServerReply> {
            if (request.path == "/api/sync") {
                // syncReached tells the test that the login is now waiting inside the sync; it is
                // polled every 5 ms so the server thread never waits for ever.
                syncReached = true;
                while (!released) std::this_thread::sleep_for(5ms);
            }
            return std::nullopt;
        });
    }

    // Released in TearDown too, so a test that stops before releasing does not leave the server's
    // thread blocked inside the handler.
    void TearDown() override { released = true; }
};

TEST_F(HeldLoginTest, ALockWhileTheLoginWaitsEndsLockedWithNoItems) {
    bool done = false;
    session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    // The lock must land while the login waits at the sync, not before the login gets there.
    ASSERT_TRUE(waitUntil([&] { return syncReached.load(); }));
    session->lock(LockReason::automatic);
    // Released only after the lock, so the sync's answer reaches a session that is already locked.
    released = true;
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_EQ(session->state(), State::locked);
    EXPECT_EQ(session->lockReason(), LockReason::automatic);
    EXPECT_TRUE(session->items().empty());
    EXPECT_FALSE(session->canWrite());
    // The late result is not published, since the lock came first.
    EXPECT_EQ(replaceAllCalls(), 0u);
    // The encrypted cache may be written: a later unlock opens it.
    unlock(fixture().text("password"));
    // The cache written by the held login opens with the password afterwards.
    EXPECT_EQ(session->state(), State::unlocked);
}

TEST_F(HeldLoginTest, ALogOutWhileTheLoginWaitsBringsNothingBack) {
    bool done = false;
    session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return syncReached.load(); }));
    // Empty until the log-out reports; its removals run while the login is still held.
    std::optional<bool> removed;
    session->logout([&](bool ok) { removed = ok; });
    released = true;
    // Both must end: the login whose result comes after the log-out, and the log-out's own
    // removals.
    ASSERT_TRUE(waitUntil([&] { return done && removed.has_value(); }));
    EXPECT_TRUE(*removed);

    EXPECT_EQ(session->state(), State::loggedOut);
    // The late login writes no cache and keeps no token once the log-out has removed them.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(storedToken().has_value());
    EXPECT_TRUE(session->items().empty());
    EXPECT_EQ(replaceAllCalls(), 0u);
}

// ---- an Argon2id account ---------------------------------------------------------------------

// The fixture's account with the smallest Argon2id settings accepted: the same vault, its
// key wrapped for those settings.
struct Argon2idSessionTest : SessionTest {
    // Iterations 2, memory 15 and parallelism 1, the lowest memory the refusal sentences below
    // allow.
    const davivived::KdfConfig kdf = davivived::KdfConfig::argon2(2, 15, 1);

    // Replaces SessionTest::SetUp instead of calling it, so that only the account with these
    // settings is added.
    void SetUp() override {
        server.addAccount(fixture().serverAccount(kdf));
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        makeSession();
    }

    // Counts token grants, the only requests that send a value derived from the password.
    std::size_t tokenRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == "/identity/connect/token" ? 1U : 0U;
        return count;
    }
};

TEST_F(Argon2idSessionTest, LogsInLocksAndUnlocksOfflineWithTheSettingsItLoggedInWith) {
    login(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    EXPECT_EQ(session->items().size(), expectedItemCount());
    const auto cached = cache.load();
    ASSERT_TRUE(cached.has_value());
    // The cache keeps the Argon2id settings of the login, which the offline unlocks below then
    // use.
    EXPECT_EQ(cached->metadata.kdf, kdf);

    session->lock(LockReason::userRequested);
    server.stop();  // offline from here on
    unlock("not the password");
    // Offline, a wrong password is found by the cached key failing to open, with its own sentence.
    EXPECT_EQ(session->errorMessage(), "Incorrect master password.");
    EXPECT_EQ(session->state(), State::locked);
    unlock(fixture().text("password"));
    EXPECT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    EXPECT_EQ(session->items().size(), expectedItemCount());
    EXPECT_TRUE(session->canWrite());  // the server hash of the same derivation
}

TEST_F(Argon2idSessionTest, SettingsOutOfRangeAreRefusedWithTheirSentenceAtLoginAndUnlock) {
    struct Case {
        bj::value memory;
        bj::value parallelism;
        const char* sentence;
    };
    // Memory above the range, memory missing, and parallelism above the range, each with the
    // sentence naming it.
    const std::vector<Case> cases = {
        {4096, 1, "This account's key settings are not supported here: memory 4096 MiB (15 to 1024)."},
        {nullptr, 1, "This account's key settings are not supported here: memory not given."},
        {15, 17, "This account's key settings are not supported here: parallelism 17 (1 to 16)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // A prelogin that announces them: refused before anything derived is sent.
        const bj::object prelogin{
            {"kdf", 1}, {"kdfIterations", 2}, {"kdfMemory", c.memory}, {"kdfParallelism", c.parallelism}};
        // The prelogin announces the unsupported settings; the token grant is not overridden,
        // since it must never be reached.
        server.overrideRoute("POST", "/identity/accounts/prelogin", ServerReply::json(200, bj::serialize(prelogin)), 1);
        server.clearRequests();
        login(fixture().text("password"));
        EXPECT_EQ(session->errorMessage(), c.sentence);
        EXPECT_EQ(session->state(), State::loggedOut);
        // No grant is sent: the settings are refused before anything is derived from the password.
        EXPECT_EQ(tokenRequests(), 0u);

        // A cache that carries them (a changed file): refused, never derived, still locked.
        auto metadata = corvanta::testing::fixtureMetadata(server.url(), kdf);
        // A null memory in the case becomes a missing memory in the cached settings.
        metadata.kdf.memory = c.memory.is_int64() ? std::optional(c.memory.as_int64()) : std::nullopt;
        metadata.kdf.parallelism = c.parallelism.as_int64();
        // The cache file now carries settings that the login would have refused.
        cache.save(CachedVault{metadata, davivived::toBytes(std::string_view(fixture().syncBody))});
        session->restoreFromCache();
        unlock(fixture().text("password"));
        EXPECT_EQ(session->errorMessage(), c.sentence);
        // The same sentence as at login, and the session stays locked, without trying a
        // derivation.
        EXPECT_EQ(session->state(), State::locked);
        // The file is removed and the state reset so the next case's login starts from a session
        // with no cache.
        std::filesystem::remove(vaultFile());
        session->restoreFromCache();
    }
}

// ---- quitting during a derivation --------------------------------------------------------------

// The fixture's account with the most PBKDF2 rounds an account may have, so that each
// derivation takes a while; how long is measured here, since machines differ.
struct SlowDerivationTest : SessionTest {
    // PBKDF2-SHA256 with five million rounds, so one derivation lasts long enough to quit in the
    // middle of it.
    const davivived::KdfConfig kdf{davivived::KdfConfig::Algorithm::pbkdf2Sha256, 5'000'000};
    std::string protectedUserKey;
    std::chrono::steady_clock::duration derivation{};

    void SetUp() override {
        // One derivation is timed here, on this machine, and the limits below are fractions of it.
        const auto start = std::chrono::steady_clock::now();
        // The result is thrown away; only the time taken is kept.
        static_cast<void>(
            davivived::MasterKey::deriveWithEmail(fixture().text("password"), fixture().text("typedEmail"), kdf));
        derivation = std::chrono::steady_clock::now() - start;
        const auto account = fixture().serverAccount(kdf);
        // The user key wrapped for these settings, which writeSlowCache puts into the cache.
        protectedUserKey = account.key;
        server.addAccount(account);
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        makeSession();
    }

    void writeSlowCache() {
        auto metadata = corvanta::testing::fixtureMetadata(server.url());
        metadata.kdf = kdf;
        metadata.protectedUserKey = protectedUserKey;
        // The fixture's vault under the slow settings, so the password unlock must make the full
        // derivation.
        cache.save(CachedVault{metadata, davivived::toBytes(std::string_view(fixture().syncBody))});
    }

    std::size_t tokenRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == "/identity/connect/token" ? 1U : 0U;
        return count;
    }
};

// The session goes (the program quits) while its worker derives: what the program's end waits
// for (the pool's work) ends well before the derivation could, and what the derivation would
// have brought is dropped: no grant is sent, no file written, no token kept, no completion run.
TEST_F(SlowDerivationTest, QuittingDuringADerivationNeitherWaitsForItNorKeepsWhatItBrings) {
    enum class Operation { login, unlock, authorizeWrites };
    for (const Operation operation : {Operation::login, Operation::unlock, Operation::authorizeWrites}) {
        SCOPED_TRACE(operation == Operation::login    ? "login"
                     : operation == Operation::unlock ? "unlock"
                                                      : "write authorisation");
        // Every round clears the file and both key stores and builds a new session, since the
        // round before left its session destroyed.
        std::filesystem::remove(vaultFile());
        tokens->remove();
        userKeys->remove();
        // The login round starts with no cache; the other two need one to unlock from.
        if (operation != Operation::login) writeSlowCache();
        makeSession();
        session->restoreFromCache();
        // Write authorisation needs an unlocked session that does not yet hold a write credential.
        if (operation == Operation::authorizeWrites) {
            // Unlocked from the stored key without a token: no write credential yet.
            userKeys->store(fixture().userKey().totalData());
            ASSERT_FALSE(unlockWithStoredKey());
            ASSERT_EQ(session->state(), State::unlocked);
            ASSERT_FALSE(session->canWrite());
        }
        // The file's content before the operation, or nullopt when there is none, to be compared
        // after the quit.
        const std::optional<std::string> fileBefore = std::filesystem::exists(vaultFile())
                                                          ? std::optional(corvanta::testing::readFile(vaultFile()))
                                                          : std::nullopt;
        server.clearRequests();

        bool completed = false;
        switch (operation) {
            case Operation::login:
                session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                               [&] { completed = true; });
                break;
            case Operation::unlock:
                session->unlock(fixture().text("password"), [&] { completed = true; });
                break;
            case Operation::authorizeWrites:
                session->authorizeWrites(fixture().text("password"), [&](bool) { completed = true; });
                break;
        }
        // Well into the derivation (a login asks the server for its settings first).
        spinFor(std::chrono::duration_cast<std::chrono::milliseconds>(derivation / 5));

        const auto start = std::chrono::steady_clock::now();
        // Destroying the session stands for the program quitting; waitForDone then waits for the
        // global pool's work as a program's end would.
        session.reset();
        QThreadPool::globalInstance()->waitForDone();
        const auto quitting = std::chrono::steady_clock::now() - start;
        // The quit must take less than half a derivation: for a 2 s derivation, under 1 s.
        EXPECT_LT(quitting, derivation / 2)
            << corvanta::testing::tookAgainstDerivation("quitting", quitting, derivation);

        // Long after the derivation ended: nothing came of it.
        spinFor(std::chrono::duration_cast<std::chrono::milliseconds>(derivation * 2));
        EXPECT_FALSE(completed);
        EXPECT_EQ(tokenRequests(), 0u);
        EXPECT_FALSE(storedToken().has_value());
        const std::optional<std::string> fileAfter = std::filesystem::exists(vaultFile())
                                                         ? std::optional(corvanta::testing::readFile(vaultFile()))
                                                         : std::nullopt;
        // The file is the same as before, or still absent in the login round.
        EXPECT_TRUE(fileAfter == fileBefore) << (fileAfter ? "vault.json written" : "vault.json gone");
    }
}

// ---- restored session: both unlocks ------------------------------------------------------

TEST_F(SessionTest, ThePasswordUnlockChecksThePasswordAndGivesAHashCredential) {
    writeCache();
    // Restoring a cache gives a locked session, with launch as the reason.
    session->restoreFromCache();
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_EQ(session->lockReason(), LockReason::launch);

    unlock("not the password");
    // The wrong password leaves the session locked and grants no write credential.
    EXPECT_EQ(session->errorMessage(), "Incorrect master password.");
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_FALSE(session->canWrite());

    unlock(fixture().text("password"));
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->items().size(), expectedItemCount());
    // After the password unlock the hash derived from it is the write credential, so canWrite
    // holds without any token.
    EXPECT_TRUE(session->canWrite());
    // Exactly one full publication for the unlock.
    EXPECT_EQ(replaceAllCalls(), 1u);
}

TEST_F(SessionTest, ADamagedCacheCountsAsNoneForThePasswordAndIsThrownForTheStoredKey) {
    {
        std::ofstream out(vaultFile());
        // The cache file is not valid JSON.
        out << "{ this is not json";
    }
    // A key is stored, so the stored-key unlock gets as far as reading the cache.
    userKeys->store(fixture().userKey().totalData());
    session->restoreFromCache();
    EXPECT_EQ(session->state(), State::locked);

    const auto error = unlockWithStoredKey();
    ASSERT_TRUE(error);
    // The stored-key unlock rethrows the decoding error to its caller rather than setting a
    // message.
    EXPECT_THROW(std::rethrow_exception(error), davivived::DecodingError);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_FALSE(session->errorMessage().has_value());

    unlock(fixture().text("password"));
    EXPECT_EQ(session->errorMessage(), "No cached vault to unlock.");
    // The password unlock treats the unreadable cache as no cache, ends logged out, and leaves the
    // file on disk.
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_TRUE(std::filesystem::exists(vaultFile()));
}

// A cache whose metadata reads but whose sync body does not decode: the body is decoded
// while the key is derived, and the damage wins over the password's outcome either way.
TEST_F(SessionTest, ADamagedSyncBodyCountsAsNoCacheWhateverThePassword) {
    for (const std::string& password : {fixture().text("password"), std::string("not the password")}) {
        SCOPED_TRACE(password);
        writeCache();
        std::string text = corvanta::testing::readFile(vaultFile());
        // The position of the opening of the syncData value, found in the written file's text.
        const std::size_t member = text.find("\"syncData\":\"");
        ASSERT_NE(member, std::string::npos);
        // 12 is the length of "syncData": with its quotes, so the junk goes right after the
        // value's opening quote and the base64 no longer decodes.
        text.insert(member + 12, "*not base64*");
        corvanta::testing::writeFile(vaultFile(), davivived::asBytes(text));
        // A new session, so nothing from the round before is held in memory.
        makeSession();
        session->restoreFromCache();
        ASSERT_EQ(session->state(), State::locked);

        unlock(password);
        // Whatever the password, the answer is the missing cache: even the wrong one gets no
        // "Incorrect master password".
        EXPECT_EQ(session->errorMessage(), "No cached vault to unlock.");
        EXPECT_EQ(session->state(), State::loggedOut);
        EXPECT_TRUE(session->items().empty());
    }
}

TEST_F(SessionTest, TheStoredKeyUnlockFollowsTheCacheTheKeyAndTheToken) {
    // No cache file: logged out, no message, no error.
    session->lock(LockReason::userRequested);
    EXPECT_FALSE(unlockWithStoredKey());
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(session->errorMessage().has_value());

    // No stored key: a message and locked, no error.
    writeCache();
    EXPECT_FALSE(unlockWithStoredKey());
    // With a cache but no key, the unlock sets a message and stays locked; the returned error
    // stays null.
    EXPECT_EQ(session->errorMessage(), "No stored key; unlock with your master password.");
    EXPECT_EQ(session->state(), State::locked);

    // A key and no token: unlocked, read-only.
    userKeys->store(fixture().userKey().totalData());
    EXPECT_FALSE(unlockWithStoredKey());
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(session->items().size(), expectedItemCount());
    // A key without a refresh token opens the vault but gives no write credential.
    EXPECT_FALSE(session->canWrite());

    // A key and a token: the token becomes the credential.
    session->lock(LockReason::userRequested);
    // The token is stored before the unlock, which then takes it up as the write credential.
    tokens->store(davivived::toBytes(std::string_view("stored-refresh-token")));
    EXPECT_FALSE(unlockWithStoredKey());
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_TRUE(session->canWrite());
}

TEST_F(SessionTest, UnusableStoredKeyBytesAreThrownAndLeaveTheState) {
    writeCache();
    session->restoreFromCache();
    // Five bytes are not a usable key, so building the key from them throws.
    userKeys->store(davivived::toBytes(std::string_view("short")));
    const auto error = unlockWithStoredKey();
    ASSERT_TRUE(error);
    // The key's error is handed to the caller, and the state and message stay as they were.
    EXPECT_THROW(std::rethrow_exception(error), davivived::CryptoError);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_FALSE(session->errorMessage().has_value());
}

// ---- lock and the change-only signals -----------------------------------------------------

TEST_F(SessionTest, AssigningTheSameValueIsSilent) {
    QSignalSpy messages(session.get(), &AppSession::errorMessageChanged);
    session->setErrorMessage("Something failed.");
    // Assigning the same message again emits nothing.
    session->setErrorMessage("Something failed.");
    EXPECT_EQ(messages.count(), 1);
    session->setErrorMessage(std::nullopt);
    session->setErrorMessage(std::nullopt);
    // Clearing counts once, so the count goes from one to two, and clearing again stays at two.
    EXPECT_EQ(messages.count(), 2);

    QSignalSpy intervals(session.get(), &AppSession::autoLockChanged);
    session->setAutoLock(AutoLockInterval::fiveMinutes);
    session->setAutoLock(AutoLockInterval::fiveMinutes);
    // The same rule holds for the auto-lock interval.
    EXPECT_EQ(intervals.count(), 1);
}

TEST_F(SessionTest, ALockEmitsEachChangeOnceAndLeavesTheRestAlone) {
    unlocked();
    // A message set before the lock, to show that the lock leaves it in place.
    session->setErrorMessage("Kept.");
    const auto callsBefore = publisher->calls().size();
    QSignalSpy items(session.get(), &AppSession::itemsChanged);
    QSignalSpy states(session.get(), &AppSession::stateChanged);
    QSignalSpy folders(session.get(), &AppSession::foldersChanged);
    QSignalSpy credentials(session.get(), &AppSession::canWriteChanged);

    // One lock, and each of the four signals fires exactly once.
    session->lock(LockReason::userRequested);
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(credentials.count(), 1);
    EXPECT_EQ(folders.count(), 1);
    EXPECT_TRUE(session->items().empty());
    EXPECT_TRUE(session->folders().empty());
    EXPECT_FALSE(session->canWrite());
    EXPECT_EQ(session->lockReason(), LockReason::userRequested);
    EXPECT_EQ(session->errorMessage(), "Kept.");
    EXPECT_EQ(publisher->calls().size(), callsBefore);  // the identities stay published

    // A second lock changes nothing.
    session->lock(LockReason::userRequested);
    // The session is already locked, so the second lock emits no signal.
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(states.count(), 1);
}

TEST_F(SessionTest, ALockWhileLoggedOutLeadsBackToLoggedOut) {
    // A lock from logged out gives locked, with no vault behind it.
    session->lock(LockReason::automatic);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_EQ(session->lockReason(), LockReason::automatic);
    unlock(fixture().text("password"));
    // The unlock finds no cache and ends logged out, not locked.
    EXPECT_EQ(session->errorMessage(), "No cached vault to unlock.");
    EXPECT_EQ(session->state(), State::loggedOut);
}

TEST_F(SessionTest, ALockWhileAnUnlockDerivesKeepsTheVaultLocked) {
    writeCache();
    session->restoreFromCache();
    bool done = false;
    session->unlock(fixture().text("password"), [&] { done = true; });
    // The lock comes right after the call, before the worker's result can come back through the
    // event loop.
    session->lock(LockReason::automatic);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The late result of the unlock is dropped: the session stays locked with nothing shown.
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_TRUE(session->items().empty());
    EXPECT_FALSE(session->canWrite());
}

TEST_F(SessionTest, TheFilteredListIsEmptyUnlessUnlockedAndFollowsRecordedUse) {
    const VaultFilter recent{.query = "", .types = {}, .favoritesOnly = false, .sort = VaultFilter::Sort::recentlyUsed};
    // Logged out, the filtered list is empty even with an empty query.
    EXPECT_TRUE(session->items(recent).empty());
    unlocked();
    // At least two items, so moving the last one to the front is a real change of order.
    ASSERT_GE(session->items().size(), 2u);

    const std::string last = session->items().back().id;
    QSignalSpy usage(session.get(), &AppSession::usageChanged);
    // Recording the last item's use emits usageChanged once and puts that item first when sorting
    // by recent use.
    session->recordUsage(last);
    EXPECT_EQ(usage.count(), 1);
    const auto ordered = session->items(recent);
    ASSERT_EQ(ordered.size(), session->items().size());
    EXPECT_EQ(ordered.front().id, last);
    // The use is written to usage.json in the cache folder.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "usage.json"));

    session->lock(LockReason::userRequested);
    // Locked, the recent-first list is empty again.
    EXPECT_TRUE(session->items(recent).empty());
}

TEST_F(SessionTest, WithoutAUsageLogUseIsNotRecorded) {
    // No usage log: recordUsage neither signals nor writes a file.
    makeSession(false);
    unlocked();
    QSignalSpy usage(session.get(), &AppSession::usageChanged);
    session->recordUsage(session->items().front().id);
    EXPECT_EQ(usage.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "usage.json"));
}

// ---- auto-lock ------------------------------------------------------------------------------------

TEST_F(SessionTest, AutoLockFollowsTheIntervalCurrentOnReturn) {
    using std::chrono::seconds;
    // A fixed instant, in milliseconds since the epoch, so each pause is exact.
    const davivived::Instant t{std::chrono::milliseconds(1'700'000'000'000)};
    struct Case {
        const char* name;
        AutoLockInterval atBackground;
        AutoLockInterval atForeground;
        std::chrono::milliseconds pause;
        bool locks;
    };
    // clang-format off
    const Case cases[] = {
        {"five minutes, 299 s",        AutoLockInterval::fiveMinutes, AutoLockInterval::fiveMinutes, seconds(299),  false},
        {"five minutes, 300 s",        AutoLockInterval::fiveMinutes, AutoLockInterval::fiveMinutes, seconds(300),  true},
        {"never, a day",               AutoLockInterval::never,       AutoLockInterval::never,       seconds(86400), false},
        {"clock moved back",           AutoLockInterval::oneMinute,   AutoLockInterval::oneMinute,   seconds(-3600), false},
        {"never, then one minute",     AutoLockInterval::never,       AutoLockInterval::oneMinute,   seconds(120),  true},
        {"one hour, then 15 minutes",  AutoLockInterval::oneHour,     AutoLockInterval::fifteenMinutes, seconds(899), false},
    };
    // clang-format on
    unlocked();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have locked the session; each case starts unlocked.
        if (session->state() != State::unlocked) unlock(fixture().text("password"));
        ASSERT_EQ(session->state(), State::unlocked);
        session->setAutoLock(c.atBackground);
        // A new spy each case, so its count covers only this case's two stamp changes.
        QSignalSpy stamps(session.get(), &AppSession::backgroundedAtChanged);
        session->onEnterBackground(t);
        EXPECT_EQ(stamps.count(), 1);
        EXPECT_EQ(session->state(), State::unlocked);
        session->setAutoLock(c.atForeground);
        session->onEnterForeground(t + c.pause);
        EXPECT_EQ(stamps.count(), 2);  // the stamp is gone either way
        // The interval in force at the return decides: in the case "never, then one minute", a 120
        // s pause is at least 60 s, so it locks.
        EXPECT_EQ(session->state(), c.locks ? State::locked : State::unlocked);
        if (c.locks) {
            EXPECT_EQ(session->lockReason(), LockReason::automatic);
        }
    }
}

TEST_F(SessionTest, ImmediatelyLocksOnBackgroundAndALockedSessionKeepsNoStamp) {
    unlocked();
    QSignalSpy stamps(session.get(), &AppSession::backgroundedAtChanged);
    session->setAutoLock(AutoLockInterval::immediately);
    const davivived::Instant t{std::chrono::milliseconds(1'700'000'000'000)};
    // With immediately the session locks on going to the background and records no stamp.
    session->onEnterBackground(t);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_EQ(session->lockReason(), LockReason::automatic);
    session->setAutoLock(AutoLockInterval::fiveMinutes);
    // Already locked, the background records no stamp either, so two hours later the return has
    // nothing to act on.
    session->onEnterBackground(t);
    session->onEnterForeground(t + std::chrono::hours(2));
    EXPECT_EQ(stamps.count(), 0);
    EXPECT_EQ(session->state(), State::locked);
}

// An unlock runs on a worker while the user may switch to another application. When it ends
// with the application in the background, and the application went there after the unlock
// began, the background rule applies at that moment; a departure before the unlock began (the
// focus that the program's own system-password prompt takes) does not count.
TEST_F(SessionTest, AnUnlockThatEndsInTheBackgroundFollowsTheBackgroundRule) {
    using std::chrono::seconds;
    const davivived::Instant departure{std::chrono::milliseconds(1'700'000'000'000)};
    const davivived::Instant finished = departure + std::chrono::minutes(10);
    // The session's clock reads this variable by reference, so the test decides what "now" is when
    // the unlock ends.
    davivived::Instant clock = departure;
    enum class Kind { password, storedKey, login };
    enum class Departure { duringUnlock, beforeUnlock, backBeforeTheEnd };
    struct Case {
        const char* name;
        AutoLockInterval interval;
        Departure departure;
        /// After the unlock ended: none stays unlocked; else the pause after the end at which
        /// the return locks (one second less does not).
        std::optional<seconds> locksAfter;
        bool lockedAtOnce;
    };
    // clang-format off
    const Case cases[] = {
        {"immediately, left during the unlock",  AutoLockInterval::immediately, Departure::duringUnlock,     std::nullopt,  true},
        {"five minutes, left during the unlock", AutoLockInterval::fiveMinutes, Departure::duringUnlock,     seconds(300),  false},
        {"immediately, own prompt before it",    AutoLockInterval::immediately, Departure::beforeUnlock,     std::nullopt,  false},
        {"immediately, back before the end",     AutoLockInterval::immediately, Departure::backBeforeTheEnd, std::nullopt,  false},
    };
    // clang-format on
    session->setClock([&] { return clock; });
    // A stored key, so the stored-key kind below unlocks.
    userKeys->store(fixture().userKey().totalData());
    for (const Kind kind : {Kind::password, Kind::storedKey, Kind::login}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == Kind::password    ? ", password"
                                                : kind == Kind::storedKey ? ", stored key"
                                                                          : ", login"));
            writeCache();
            makeSession();
            // The clock is set again on each new session, since makeSession builds it afresh.
            session->setClock([&] { return clock; });
            session->restoreFromCache();
            session->setAutoLock(c.interval);
            clock = departure;
            // The departure made before the unlock began, like the focus taken by the
            // system-password prompt.
            if (c.departure == Departure::beforeUnlock) session->onEnterBackground(departure);

            bool done = false;
            switch (kind) {
                case Kind::password:
                    session->unlock(fixture().text("password"), [&] { done = true; });
                    break;
                case Kind::storedKey:
                    session->unlockWithStoredKey(nullptr, [&](std::exception_ptr) { done = true; });
                    break;
                case Kind::login:
                    session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"),
                                   [&] { done = true; });
                    break;
            }
            // The result comes back through the event loop, so it cannot arrive before these.
            if (c.departure != Departure::beforeUnlock) session->onEnterBackground(departure);
            // A return one second later, still before the unlock has ended.
            if (c.departure == Departure::backBeforeTheEnd) session->onEnterForeground(departure + seconds(1));
            // The clock reads the end time, ten minutes after the departure, while the result is
            // applied.
            clock = finished;
            ASSERT_TRUE(waitUntil([&] { return done; }));

            // Immediately, left during the unlock: the session locks as soon as the unlock ends.
            if (c.lockedAtOnce) {
                EXPECT_EQ(session->state(), State::locked);
                EXPECT_EQ(session->lockReason(), LockReason::automatic);
                EXPECT_TRUE(session->items().empty());
                EXPECT_FALSE(session->canWrite());
                continue;
            }
            ASSERT_EQ(session->state(), State::unlocked);
            if (c.locksAfter) {
                // Counted from the end of the unlock, not from the departure.
                session->onEnterForeground(finished + *c.locksAfter - seconds(1));
                EXPECT_EQ(session->state(), State::unlocked);
                // Once more, returning late enough this time.
                session->lock(LockReason::userRequested);
                clock = departure;
                done = false;
                session->unlock(fixture().text("password"), [&] { done = true; });
                session->onEnterBackground(departure);
                clock = finished;
                ASSERT_TRUE(waitUntil([&] { return done; }));
                ASSERT_EQ(session->state(), State::unlocked);
                // The full pause after the end locks: 300 s for five minutes.
                session->onEnterForeground(finished + *c.locksAfter);
                EXPECT_EQ(session->state(), State::locked);
            } else {
                // No stamp was recorded, so even five hours later the return keeps the session
                // unlocked.
                session->onEnterForeground(finished + std::chrono::hours(5));
                EXPECT_EQ(session->state(), State::unlocked);
            }
        }
    }
}

// Every way into locked or logged out leaves nothing of the vault behind, also when the
// session was unlocked when that path began (overlapping unlocks, a cache gone meanwhile).
TEST_F(SessionTest, EveryPathIntoLockedOrLoggedOutDropsTheVault) {
    // A recent-first filter with no query, which lists every item while unlocked.
    const VaultFilter everything{
        .query = "", .types = {}, .favoritesOnly = false, .sort = VaultFilter::Sort::recentlyUsed};
    // The fixture's sync with one name damaged, as in the login test above, so it cannot be
    // decrypted.
    const auto undecryptableCache = [&] {
        bj::value tree = fixture().syncTree();
        const std::string id(fixture().expected.at("items").as_array().at(0).at("id").as_string());
        auto& name = corvanta::testing::cipherIn(tree, id)["name"];
        std::string text(name.as_string());
        text.back() = text.back() == 'A' ? 'B' : 'A';  // the MAC no longer matches
        name = text;
        return bj::serialize(tree);
    };
    struct Case {
        const char* name;
        std::function<void()> path;
        State ends;
    };
    // Every route into locked or logged out, each from an unlocked session holding a write
    // credential.
    const Case cases[] = {
        {"a wrong password", [&] { unlock("not the password"); }, State::locked},
        {"a password unlock without a cache",
         [&] {
             std::filesystem::remove(vaultFile());
             unlock(fixture().text("password"));
         },
         State::loggedOut},
        {"a password unlock whose sync does not open",
         [&] {
             // A cache whose sync does not open under the right password.
             cache.save(CachedVault{metadata(), davivived::toBytes(undecryptableCache())});
             unlock(fixture().text("password"));
         },
         State::locked},
        {"a stored-key unlock without a cache",
         [&] {
             userKeys->store(fixture().userKey().totalData());
             std::filesystem::remove(vaultFile());
             unlockWithStoredKey();
         },
         State::loggedOut},
        {"a stored-key unlock without a stored key", [&] { unlockWithStoredKey(); }, State::locked},
        {"a refused login with a cache", [&] { login("not the password"); }, State::locked},
        {"a refused login without a cache",
         [&] {
             std::filesystem::remove(vaultFile());
             login("not the password");
         },
         State::loggedOut},
        {"a login whose sync does not open",
         [&] {
             server.clearOverrides();
             server.overrideRoute("GET", "/api/sync", ServerReply::json(200, undecryptableCache()));
             login(fixture().text("password"));
         },
         State::locked},
        {"a lock", [&] { session->lock(LockReason::userRequested); }, State::locked},
        {"a log-out", [&] { session->logout(); }, State::loggedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearOverrides();
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        // No stored user key at the start of each case.
        userKeys->remove();
        // A new session each case, unlocked by a login so that it holds a refresh token.
        makeSession();
        login(fixture().text("password"));  // unlocked, with a refresh-token credential
        ASSERT_EQ(session->state(), State::unlocked);
        ASSERT_TRUE(session->canWrite());
        ASSERT_FALSE(session->items(everything).empty());

        // The path runs to its end before the checks; the helpers wait for completion.
        c.path();
        EXPECT_EQ(session->state(), c.ends);
        EXPECT_TRUE(session->items().empty());
        EXPECT_TRUE(session->items(everything).empty());
        EXPECT_TRUE(session->folders().empty());
        EXPECT_FALSE(session->canWrite());
        // No user key is held either: there is nothing to store for the stored-key unlock.
        session->setErrorMessage(std::nullopt);
        // Turning the biometric switch on asks for the user key; the "Unlock before" sentence
        // shows the session holds none.
        session->setBiometricEnabledReportingErrors(true);
        EXPECT_EQ(session->errorMessage(), "Unlock before turning on unlock with system password.");
    }
}

// A lock or log-out drops what an operation started before it brings back afterwards. The
// operations' results come back through the event loop, so each arrives after the lock.
TEST_F(SessionTest, ALockOrLogOutDropsWhatAnEarlierOperationBringsLate) {
    enum class Operation { storedKeyUnlock, backup, authorizeWrites };
    for (const bool logOut : {false, true}) {
        for (const Operation operation : {Operation::storedKeyUnlock, Operation::backup, Operation::authorizeWrites}) {
            SCOPED_TRACE(std::string(logOut ? "log-out, " : "lock, ") +
                         (operation == Operation::storedKeyUnlock ? "stored-key unlock"
                          : operation == Operation::backup        ? "backup"
                                                                  : "write authorisation"));
            // A stored key and no token: the stored-key unlock opens the vault read-only.
            userKeys->store(fixture().userKey().totalData());
            tokens->remove();
            writeCache();
            makeSession();
            session->restoreFromCache();
            // The backup and the write authorisation need an unlocked session to start.
            if (operation != Operation::storedKeyUnlock) {
                // Unlocked from the stored key without a token: no write credential yet.
                ASSERT_FALSE(unlockWithStoredKey());
                ASSERT_EQ(session->state(), State::unlocked);
                ASSERT_FALSE(session->canWrite());
            }

            const std::size_t publishedBefore = replaceAllCalls();
            bool done = false;
            std::exception_ptr error;
            // Filled by the backup's completion; it must stay empty when the backup is dropped.
            davivived::SecureBytes backup;
            // Starts true so that the completion's false is what the test sees.
            bool authorized = true;
            switch (operation) {
                case Operation::storedKeyUnlock:
                    session->unlockWithStoredKey(nullptr, [&](std::exception_ptr e) {
                        error = e;
                        done = true;
                    });
                    break;
                case Operation::backup:
                    session->makeBackup(BackupFormat::plaintext(), [&](std::exception_ptr e, davivived::SecureBytes b) {
                        error = e;
                        backup = std::move(b);
                        done = true;
                    });
                    break;
                case Operation::authorizeWrites:
                    session->authorizeWrites(fixture().text("password"), [&](bool ok) {
                        authorized = ok;
                        done = true;
                    });
                    break;
            }
            // The next round stores into the same key stores: this log-out's removals end first.
            bool removed = !logOut;
            if (logOut) {
                session->logout([&](bool) { removed = true; });
            } else {
                session->lock(LockReason::automatic);
            }
            // Both the late result and, for a log-out, the removals must end before the checks.
            ASSERT_TRUE(waitUntil([&] { return done && removed; }));

            EXPECT_EQ(session->state(), logOut ? State::loggedOut : State::locked);
            EXPECT_TRUE(session->items().empty());
            EXPECT_FALSE(session->canWrite());
            switch (operation) {
                case Operation::storedKeyUnlock:
                    ASSERT_TRUE(error);
                    // The stored-key unlock that arrives after the lock reports Superseded and
                    // publishes nothing.
                    EXPECT_THROW(std::rethrow_exception(error), AppSession::Superseded);
                    EXPECT_EQ(replaceAllCalls(), publishedBefore);
                    break;
                case Operation::backup:
                    ASSERT_TRUE(error);
                    // The backup started before the lock ends with a BackupError and returns no
                    // data.
                    EXPECT_THROW(std::rethrow_exception(error), BackupError);
                    EXPECT_TRUE(backup.empty());
                    break;
                case Operation::authorizeWrites:
                    // The authorisation reports false; canWrite above stays false as well.
                    EXPECT_FALSE(authorized);
                    break;
            }
        }
    }
}

// ---- biometric switch ---------------------------------------------------------------------------

TEST_F(SessionTest, TheBiometricFlagStartsFromTheKeyStore) {
    userKeys->store(fixture().userKey().totalData());
    // The flag is read from the key store when the session is built, so a stored key makes it
    // true.
    makeSession();
    EXPECT_TRUE(session->isBiometricEnabled());
}

TEST_F(SessionTest, TheBiometricSwitchStoresTheKeyOnlyWhenUnlocked) {
    // Without an unlocked vault there is no key to store: a message, and the flag stays off.
    session->setBiometricEnabledReportingErrors(true);
    EXPECT_EQ(session->errorMessage(), "Unlock before turning on unlock with system password.");
    EXPECT_FALSE(session->isBiometricEnabled());
    EXPECT_FALSE(userKeys->hasKey());

    unlocked();
    // A message that a successful switch must leave in place.
    session->setErrorMessage("Earlier.");
    QSignalSpy flags(session.get(), &AppSession::isBiometricEnabledChanged);
    session->setBiometricEnabledReportingErrors(true);
    EXPECT_TRUE(session->isBiometricEnabled());
    EXPECT_EQ(flags.count(), 1);
    EXPECT_EQ(session->errorMessage(), "Earlier.");
    const auto stored = userKeys->retrieve();
    ASSERT_TRUE(stored.has_value());
    // The stored bytes turn back into the fixture's user key.
    EXPECT_TRUE(davivived::SymmetricCryptoKey::fromData(*stored) == fixture().userKey());

    session->setBiometricEnabled(false);
    EXPECT_FALSE(session->isBiometricEnabled());
    // Turning the switch off removes the key from the store.
    EXPECT_FALSE(userKeys->hasKey());
}

TEST_F(SessionTest, AFailingKeyStoreGivesItsMessageAndKeepsTheFlag) {
    auto failing = std::make_shared<FailingKeyStore>();
    // The failing store replaces the user-key store, and the session is rebuilt so that it uses
    // it.
    userKeys = failing;
    makeSession();
    unlocked();

    struct Case {
        bool enable;
        FailingKeyStore::Failure failure;
        const char* message;
    };
    const Case cases[] = {
        {true, FailingKeyStore::status(KeyStoreError::authFailed),
         "Could not save the key in the keychain (code -25293)."},
        {true, FailingKeyStore::otherError(), "Could not enable biometric unlock."},
        {false, FailingKeyStore::status(KeyStoreError::authFailed),
         "Could not remove the key in the keychain (code -25293)."},
        {false, FailingKeyStore::otherError(), "Could not disable biometric unlock."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Start from the other side of the switch, with a store that works.
        failing->failStore.reset();
        failing->failRemove.reset();
        session->setBiometricEnabled(!c.enable);
        ASSERT_EQ(session->isBiometricEnabled(), !c.enable);

        (c.enable ? failing->failStore : failing->failRemove) = c.failure;
        session->setErrorMessage(std::nullopt);
        // The reporting form turns the store's failure into a sentence and leaves the flag as it
        // was.
        session->setBiometricEnabledReportingErrors(c.enable);
        EXPECT_EQ(session->errorMessage(), c.message);
        EXPECT_EQ(session->isBiometricEnabled(), !c.enable);
        // The throwing form hands the store's own error on, and keeps the flag too.
        EXPECT_ANY_THROW(session->setBiometricEnabled(c.enable));
        EXPECT_EQ(session->isBiometricEnabled(), !c.enable);
    }
}

// ---- log-out ------------------------------------------------------------------------------------

TEST_F(SessionTest, ALogOutRemovesEverythingTheSessionKept) {
    login(fixture().text("password"));
    session->setBiometricEnabled(true);
    // One use recorded, so the log-out has a usage file to remove.
    session->recordUsage(session->items().front().id);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "usage.json"));

    EXPECT_TRUE(logOut());
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_TRUE(session->items().empty());
    EXPECT_TRUE(session->folders().empty());
    EXPECT_FALSE(session->canWrite());
    // The biometric flag is off after the log-out, and the user key is gone from its store.
    EXPECT_FALSE(session->isBiometricEnabled());
    // A log-out whose removals all succeed leaves no message.
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "usage.json"));
    EXPECT_FALSE(userKeys->hasKey());
    EXPECT_FALSE(tokens->hasKey());
    ASSERT_FALSE(publisher->calls().empty());
    // The last publication removes every identity.
    EXPECT_EQ(publisher->calls().back().kind, RecordingIdentityPublisher::Call::Kind::removeAll);
    // The recent-first filter shows nothing either.
    EXPECT_TRUE(session
                    ->items(VaultFilter{
                        .query = "", .types = {}, .favoritesOnly = false, .sort = VaultFilter::Sort::recentlyUsed})
                    .empty());
}

TEST_F(SessionTest, ALogOutRunsEveryStepAfterAFailure) {
    auto failing = std::make_shared<FailingKeyStore>();
    userKeys = failing;
    makeSession();
    unlocked();
    session->setBiometricEnabled(true);
    tokens->store(davivived::toBytes(std::string_view("token")));
    session->recordUsage(session->items().front().id);
    // Only the user key's removal fails.
    failing->failRemove = FailingKeyStore::status(KeyStoreError::authFailed);

    // The log-out reports false, but the steps after the failing one still run.
    EXPECT_FALSE(logOut());
    EXPECT_EQ(session->errorMessage(), "Some saved data could not be removed.");
    // One removal was tried on the failing store, and no further attempt followed.
    EXPECT_EQ(failing->removals, 1);
    EXPECT_FALSE(session->isBiometricEnabled());
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(tokens->hasKey());
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "usage.json"));
    EXPECT_EQ(publisher->calls().back().kind, RecordingIdentityPublisher::Call::Kind::removeAll);
}

TEST_F(SessionTest, ALogOutWhoseCacheCannotBeDeletedStillRemovesTheRest) {
    unlocked();
    tokens->store(davivived::toBytes(std::string_view("token")));
    // A folder with content at the cache's path cannot be removed as a file.
    std::filesystem::remove(vaultFile());
    // A directory with content at the cache's path, so removing the path as a file fails.
    std::filesystem::create_directory(vaultFile());
    { std::ofstream(vaultFile() / "keep") << "x"; }

    // The log-out reports false but still removes the token and the published identities.
    EXPECT_FALSE(logOut());
    EXPECT_EQ(session->errorMessage(), "Some saved data could not be removed.");
    EXPECT_FALSE(tokens->hasKey());
    EXPECT_EQ(publisher->calls().back().kind, RecordingIdentityPublisher::Call::Kind::removeAll);

    // Without a token store or usage log those steps are skipped without a message.
    std::filesystem::remove_all(vaultFile());
    // Without a token store or usage log, and with the folder gone, every step that does run
    // succeeds.
    makeSession(false, false);
    EXPECT_TRUE(logOut());
    EXPECT_FALSE(session->errorMessage().has_value());
}

// ---- the message table and the auto-lock interval -----------------------------------------------

TEST(AppSessionMessages, EachErrorHasItsSentence) {
    struct Case {
        std::exception_ptr error;
        const char* message;
    };
    // Each error kind with the sentence userMessage gives it; kinds with no sentence of their own
    // fall back to the login sentence.
    const Case cases[] = {
        {std::make_exception_ptr(davivived::ApiError::invalidResponse("x")), "The server response was not understood."},
        {std::make_exception_ptr(davivived::ApiError::http(503, "down", "/api/sync")),
         "Server returned an error (HTTP 503)."},
        {std::make_exception_ptr(davivived::ApiError::http(400, R"({"Message":"Folder not found."})", "/api/ciphers")),
         "Folder not found."},
        // Only the login's grant reads a bare code as a wrong password.
        {std::make_exception_ptr(
             davivived::ApiError::http(400, R"({"error":"invalid_grant"})", "/identity/connect/token")),
         "Server returned an error (HTTP 400)."},
        {std::make_exception_ptr(davivived::CryptoError::macMismatch()), "Incorrect master password."},
        {std::make_exception_ptr(AppSession::WriteError::noCredential()),
         "Unlock with your master password to save changes."},
        {std::make_exception_ptr(davivived::CryptoError::kdfFailed(-1)),
         "Login failed. Check the server URL, email, and password."},
        {std::make_exception_ptr(davivived::CryptoError::unsupportedKdfSetting("memory", 4096, 15, 1024)),
         "This account's key settings are not supported here: memory 4096 MiB (15 to 1024)."},
        {std::make_exception_ptr(davivived::CryptoError::kdfOutOfMemory(512)),
         "Not enough memory to open this account (512 MiB)."},
        {std::make_exception_ptr(KeyStoreError::unexpectedStatus(-25291)),
         "Login failed. Check the server URL, email, and password."},
        {std::make_exception_ptr(42), "Login failed. Check the server URL, email, and password."},
    };
    // userMessage works on the exception pointer alone and needs no session.
    for (const Case& c : cases) EXPECT_EQ(AppSession::userMessage(c.error), c.message);
}

TEST(AutoLockIntervalTests, RawValuesLabelsAndTheJsonForm) {
    // 120 is not one of the offered intervals; -1 stands for never and 300 for five minutes.
    EXPECT_FALSE(AutoLockInterval::fromRawValue(120).has_value());
    EXPECT_EQ(AutoLockInterval::fromRawValue(-1), AutoLockInterval::never);
    EXPECT_EQ(AutoLockInterval::fromRawValue(300), AutoLockInterval::fiveMinutes);
    // Never has no length in seconds; one hour is 3600.
    EXPECT_FALSE(AutoLockInterval(AutoLockInterval::never).seconds().has_value());
    EXPECT_EQ(AutoLockInterval(AutoLockInterval::oneHour).seconds(), 3600.0);

    std::vector<std::string_view> labels;
    for (const auto interval : AutoLockInterval::allCases()) {
        labels.push_back(interval.label());
        // Each interval's JSON form decodes back to the same interval.
        EXPECT_EQ(AutoLockInterval::decode(interval.encode()), interval);
    }
    // The labels come in the order allCases gives, from immediately to never.
    EXPECT_EQ(labels, (std::vector<std::string_view>{"Immediately", "After 1 minute", "After 5 minutes",
                                                     "After 15 minutes", "After 1 hour", "Never"}));

    const auto corrupted =
        corvanta::testing::thrownBy<davivived::DecodingError>([] { AutoLockInterval::decode(bj::parse("120")); });
    EXPECT_EQ(corrupted.kind(), davivived::DecodingError::Case::dataCorrupted);
    const auto mismatch =
        corvanta::testing::thrownBy<davivived::DecodingError>([] { AutoLockInterval::decode(bj::parse("\"300\"")); });
    EXPECT_EQ(mismatch.kind(), davivived::DecodingError::Case::typeMismatch);
}

}  // namespace

// ---- shared items --------------------------------------------------------------------------------

struct SharedSessionTest : SessionTest {
    // The organisations, ciphers and encrypted private key are built from the fixture's user key,
    // so the login can open them.
    corvanta::testing::SharedVaultSetup setup = corvanta::testing::SharedVaultSetup::make(fixture().userKey());

    // Replaces SessionTest::SetUp without calling it and sets no sync override, so the server
    // builds the sync from the account, organisations and ciphers given here.
    void SetUp() override {
        auto account = fixture().serverAccount();
        account.privateKey = setup.encryptedPrivateKey;
        server.addAccount(account);
        server.setOrganizations(setup.organizations);
        for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
        makeSession();
    }

    std::size_t sharedItems() const {
        std::size_t count = 0;
        // Counts the items that belong to an organisation.
        for (const auto& item : session->items()) count += item.isShared() ? 1U : 0U;
        return count;
    }
};

TEST_F(SharedSessionTest, SharedItemsOpenOnlineAndOfflineAlikeAndGoWithTheLock) {
    // The notices in the order the session gives them, one for each organisation whose items
    // cannot be shown.
    const std::vector<std::string> notices{
        "Shared items of Broken could not be opened.",
        "Dormant is suspended; its shared items are not available.",
        "Waiting Club: waiting for an administrator to confirm you.",
    };
    login(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    // Every shared cipher opens after the login.
    EXPECT_EQ(sharedItems(), setup.ciphers.size());
    EXPECT_EQ(session->sharing().organizations.size(), 2U);
    EXPECT_EQ(session->sharing().collections.size(), 3U);
    EXPECT_EQ(session->sharing().notices(), notices);
    EXPECT_TRUE(session->newItemsGoToAnOrganization());
    EXPECT_TRUE(session->exportAllowed());

    // The lock clears the sharing state with the items: no organisations, no notices, no
    // organisation for new items.
    session->lock(AppSession::LockReason::userRequested);
    EXPECT_TRUE(session->items().empty());
    EXPECT_TRUE(session->sharing().organizations.empty());
    EXPECT_TRUE(session->sharing().notices().empty());
    EXPECT_FALSE(session->newItemsGoToAnOrganization());

    // Offline: the cached sync opens the same shared items.
    server.stop();
    unlock(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    EXPECT_EQ(sharedItems(), setup.ciphers.size());
    // Offline gives the same shared items and the same notices as online.
    EXPECT_EQ(session->sharing().notices(), notices);
}

// An organisation that forbids exporting the vault (an enabled policy of type 10) is obeyed by
// the session itself, whoever asks: no export is made, in either form, online or offline.
TEST_F(SharedSessionTest, NoBackupIsMadeWhileAnOrganisationForbidsExports) {
    setup.organizations.policies.push_back(bj::object{{"id", "0b000000-0000-4000-8000-0000000000a0"},
                                                      {"organizationId", setup.acme},
                                                      {"type", 10},
                                                      {"enabled", true},
                                                      {"data", nullptr},
                                                      {"object", "policy"}});
    server.setOrganizations(setup.organizations);
    // Runs a backup and returns its BackupError, or nullopt when there is no answer or no error;
    // the data must be empty either way.
    const auto backupError = [&](BackupFormat format) {
        std::optional<std::pair<std::exception_ptr, davivived::SecureBytes>> result;
        session->makeBackup(std::move(format), [&](std::exception_ptr error, davivived::SecureBytes data) {
            result.emplace(error, std::move(data));
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // A timeout gives nullopt, which differs from exportForbidden and so fails the check that
        // follows.
        if (!result) return std::optional<BackupError>();
        EXPECT_TRUE(result->second.empty());
        if (!result->first) return std::optional<BackupError>();
        return std::optional<BackupError>(
            corvanta::testing::thrownBy<BackupError>([&] { std::rethrow_exception(result->first); }));
    };

    login(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    // The session reads the policy from the sync and forbids exports before any backup is asked
    // for.
    ASSERT_FALSE(session->exportAllowed());
    EXPECT_EQ(backupError(BackupFormat::plaintext()), BackupError::exportForbidden());
    // The encrypted form is refused as well, whatever its password.
    EXPECT_EQ(backupError(BackupFormat::encrypted("backup pass")), BackupError::exportForbidden());

    session->lock(AppSession::LockReason::userRequested);
    server.stop();
    unlock(fixture().text("password"));
    ASSERT_EQ(session->state(), State::unlocked);
    // After an offline unlock the cached policy still forbids the plaintext backup.
    EXPECT_EQ(backupError(BackupFormat::plaintext()), BackupError::exportForbidden());
}
