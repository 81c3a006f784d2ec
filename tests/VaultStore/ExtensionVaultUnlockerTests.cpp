// The unlocker the AutoFill plug-in and the browser host share: both unlocks over a real
// cache file, the write state they leave, fills in the usage log, and passkey saves
// against the loopback test vault server.

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include "DerivationTiming.hpp"
#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "FixtureCache.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/TwoFactorTokenStore.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>

using namespace vaultstore;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::SharedVaultSetup;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::thrownBy;
using corvanta::testing::VaultFixture;
namespace bj = boost::json;

namespace {

// Exercises ExtensionVaultUnlocker over a cache file written into a fresh temporary folder, with a
// loopback TestVaultServer for the passkey saves that go online. UnlockerTest builds each unlocker
// over the same cache, key stores, usage-log folder and recording publisher, so a test can seed or
// remove keys and files and then check what an unlock left. Log-outs are staged while an unlock or
// save is under way, through test-only hooks: a derivation hook, a key store that runs code during
// its read, the server's request override, and AtomicFileWriter's step hook. A forked process
// clears the cache for the cross-process case. The shared-login suite caches a real sync of
// organisations and collections, and checks which writes reach the server and which are refused
// first.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// Baseline count of decrypted items: a password unlock of the fixture cache returns exactly this
// many, and a passkey saved as a new login makes it one more.
std::size_t expectedItemCount() {
    return fixture().expected.at("items").as_array().size();
}

// Each test gets its own folder, server and cache. The two key stores are held by shared_ptr, and
// the same pointers go to every unlocker, so whatever a test stores or removes through userKeys or
// tokens is what the unlocker's stores hold.
struct UnlockerTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    // Members initialise in declaration order, so folder exists before the cache is rooted at its
    // path; moving this line above folder would read an unbuilt path.
    VaultCache cache{folder.path()};
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    // Keeps each identity publication, so tests can count republishes after a save, or require
    // that none happened.
    std::shared_ptr<RecordingIdentityPublisher> publisher = std::make_shared<RecordingIdentityPublisher>();

    // The fixture's metadata pointed at this test's server; it is the expected metadata of a
    // rewritten cache and the starting point for altered variants saved over the cache.
    VaultMetadata metadata() const { return corvanta::testing::fixtureMetadata(server.url()); }

    // Writes the fixture cache for this server's URL without contacting the server; enough for the
    // unlocks, which work offline.
    void writeCache() { corvanta::testing::saveFixtureCache(cache, server.url()); }

    // Puts the fixture account and every cipher of its sync tree on the server, so the grant and
    // the sync after a passkey save answer with the same vault the cache holds.
    void seedServer() {
        server.addAccount(fixture().serverAccount());
        const bj::value tree = fixture().syncTree();
        for (const auto& cipher : tree.at("ciphers").as_array()) server.addCipher(cipher.as_object());
    }

    // Both flags default to true. Passing false replaces the usage log or the refresh-token store
    // with std::nullopt, which is how tests show behaviour without either.
    ExtensionVaultUnlocker unlocker(bool withUsageLog = true, bool withTokenStore = true) const {
        return ExtensionVaultUnlocker(cache, userKeys,
                                      withUsageLog ? std::optional(UsageLog(folder.path())) : std::nullopt,
                                      withTokenStore ? std::optional(RefreshTokenStore(tokens)) : std::nullopt,
                                      davivived::UrlSession::shared(), publisher);
    }

    // A fixed passkey for the relying party "example.com"; the publisher check after a save and
    // the shared-login tests look for that identifier.
    davivived::Passkey newPasskey() const {
        return davivived::Passkey::create("example.com", std::string("Example"), davivived::Bytes{1, 2, 3},
                                          std::string("user@example.com"), std::string("User"));
    }

    // Walks the expected items in order and returns the id of the first whose kind is "login".
    // When there is none it records a non-fatal failure and returns an empty string, so the
    // calling test goes on and fails on its own checks.
    std::string firstLoginId() const {
        for (const auto& item : fixture().expected.at("items").as_array()) {
            if (item.as_object().at("kind").as_string() == "login")
                return std::string(item.as_object().at("id").as_string());
        }
        ADD_FAILURE() << "the fixture has no login";
        return {};
    }
};

// With no cache file, both unlocks must fail with noVault. The user key is stored before the
// second attempt, so the stored-key unlock reports the missing vault rather than a missing key;
// with a cache present it reports noStoredKey instead.
TEST_F(UnlockerTest, WithoutACacheFileNothingUnlocks) {
    const auto subject = unlocker();
    EXPECT_FALSE(subject.hasVault());
    EXPECT_FALSE(subject.cacheSavedAt().has_value());
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithPassword(fixture().text("password")); }),
              ExtensionUnlockError::noVault());
    userKeys->store(fixture().userKey().totalData());
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithStoredKey(nullptr); }),
              ExtensionUnlockError::noVault());
}

// The application logged out, but another program holds the vault folder and "vault.json"
// is still there: it is nobody's to open.
TEST_F(UnlockerTest, AfterALogOutWhoseRemovalsAreStillPendingNothingUnlocks) {
    // Cache and key are both in place, so the log-out mark alone is what must hide the vault.
    writeCache();
    userKeys->store(fixture().userKey().totalData());
    LogoutMark(folder.path()).place();
    const auto subject = unlocker();
    EXPECT_FALSE(subject.hasVault());
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithPassword(fixture().text("password")); }),
              ExtensionUnlockError::noVault());
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithStoredKey(nullptr); }),
              ExtensionUnlockError::noVault());
    // Neither refused unlock may leave a credential that a later passkey save could use.
    EXPECT_FALSE(subject.writeCredential().has_value());
}

// A key store that runs `duringRead` while it reads the user key: the time the keyring
// waits for the device owner's check.
class KeyStoreReadingDuring final : public KeyStore {
public:
    // Wraps another key store and forwards every call to it; only the read runs extra code.
    KeyStoreReadingDuring(std::shared_ptr<KeyStore> inner, std::function<void()> duringRead)
        : inner_(std::move(inner)), duringRead_(std::move(duringRead)) {}

    using KeyStore::retrieve;
    void store(davivived::ByteView userKey) override { inner_->store(userKey); }
    // The inner key is read first and the hook runs after it, so the unlock already holds a valid
    // key when the log-out happens and has to notice afterwards that the vault is gone.
    std::optional<davivived::SecureBytes> retrieve() override {
        auto key = inner_->retrieve();
        duringRead_();
        return key;
    }
    void remove() override { inner_->remove(); }
    bool hasKey() const override { return inner_->hasKey(); }

private:
    std::shared_ptr<KeyStore> inner_;
    std::function<void()> duringRead_;
};

// What the application's log-out does while an unlock is in its slow step (the key store's
// read, or the key derivation): only its mark so far, or all of it, mark gone again.
enum class UnlockKind { storedKey, password };
// markPlaced leaves the cache, the keys and the mark in place; whollyDone removes them all, the
// mark last, so by the end no mark remains for the unlock to see and only the missing cache shows
// the log-out.
enum class LogOutStage { markPlaced, whollyDone };

struct LogOutDuringUnlock {
    UnlockKind unlock;
    LogOutStage stage;
};

// GoogleTest uses this to name each parameter in test output, for example "password/whollyDone".
void PrintTo(const LogOutDuringUnlock& c, std::ostream* os) {
    *os << (c.unlock == UnlockKind::storedKey ? "storedKey" : "password") << "/"
        << (c.stage == LogOutStage::markPlaced ? "markPlaced" : "whollyDone");
}

struct LogOutDuringUnlockTest : UnlockerTest, ::testing::WithParamInterface<LogOutDuringUnlock> {
    // The derivation hook is set through a static test entry, not on one unlocker, so it is
    // cleared after each case; otherwise a later test's password unlock would run this test's
    // log-out.
    void TearDown() override { ExtensionVaultUnlocker::Testing::setDerivationHook({}); }
};

TEST_P(LogOutDuringUnlockTest, TheUnlockRefusesAndKeepsNothing) {
    writeCache();
    userKeys->store(fixture().userKey().totalData());
    // A refresh token is stored so that, if the stored-key unlock kept a credential, the check for
    // no credential would catch it.
    tokens->store(davivived::toBytes(std::string_view("refresh-token")));
    // Set by the log-out itself, so the final check shows the hook really ran and the refusal was
    // not for some other reason.
    bool loggedOut = false;
    const auto logOut = [&] {
        loggedOut = true;
        const LogoutMark mark(folder.path());
        mark.place();
        // markPlaced stops here: only the mark exists and everything it guards is still present.
        if (GetParam().stage == LogOutStage::markPlaced) return;
        // The same order as the application's log-out: cache, user key, refresh token, and the
        // mark removed last.
        cache.clear();
        userKeys->remove();
        tokens->remove();
        mark.remove();
    };

    if (GetParam().unlock == UnlockKind::storedKey) {
        // Built directly rather than through unlocker(), because the helper always passes userKeys
        // unwrapped; the context is given so a refresh token would be read if the unlock carried
        // on.
        const ExtensionVaultUnlocker subject(cache, std::make_shared<KeyStoreReadingDuring>(userKeys, logOut),
                                             UsageLog(folder.path()), RefreshTokenStore(tokens),
                                             davivived::UrlSession::shared(), publisher);
        platform::AuthContext context;
        EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithStoredKey(&context); }),
                  ExtensionUnlockError::noVault());
        EXPECT_FALSE(subject.writeCredential().has_value());
    } else {
        // For the password unlock, the slow step is the key derivation, so the log-out runs from
        // the derivation hook instead of from the key store.
        ExtensionVaultUnlocker::Testing::setDerivationHook(logOut);
        const auto subject = unlocker();
        EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { subject.unlockWithPassword(fixture().text("password")); }),
                  ExtensionUnlockError::noVault());
        EXPECT_FALSE(subject.writeCredential().has_value());
    }
    EXPECT_TRUE(loggedOut);
}

// All four combinations of unlock kind and log-out stage.
INSTANTIATE_TEST_SUITE_P(During, LogOutDuringUnlockTest,
                         ::testing::Values(LogOutDuringUnlock{UnlockKind::storedKey, LogOutStage::markPlaced},
                                           LogOutDuringUnlock{UnlockKind::storedKey, LogOutStage::whollyDone},
                                           LogOutDuringUnlock{UnlockKind::password, LogOutStage::markPlaced},
                                           LogOutDuringUnlock{UnlockKind::password, LogOutStage::whollyDone}));

// The master password an item asks for is checked against the account whose items were opened
// (after a stored-key unlock too), not against whatever the folder holds by then; without an
// unlock, against the cached account; and never for a logged-out folder.
TEST_F(UnlockerTest, TheMasterPasswordIsConfirmedAgainstTheAccountTheUnlockOpened) {
    writeCache();
    userKeys->store(fixture().userKey().totalData());
    const std::string password = fixture().text("password");

    // Never unlocked, so its check goes to the account in the cache, which still matches the
    // fixture here.
    const auto fresh = unlocker();
    EXPECT_TRUE(fresh.confirmMasterPassword(password));
    EXPECT_FALSE(fresh.confirmMasterPassword(password + "x"));

    const auto byPassword = unlocker();
    // The returned items are not needed; only what each unlock keeps for later checks matters.
    static_cast<void>(byPassword.unlockWithPassword(password));
    const auto byStoredKey = unlocker();
    static_cast<void>(byStoredKey.unlockWithStoredKey(nullptr));

    // The folder's account changes afterwards (its protected key now reads as no key).
    auto other = metadata();
    // From here on, the cached account's protected key is text that does not parse as a key.
    other.protectedUserKey = "2.not|a|key";
    cache.save(CachedVault{other, davivived::toBytes(std::string_view(fixture().syncBody))});
    // Both opened unlockers still accept the right password and reject a wrong one, because they
    // check against the account their own unlock opened; the copies show the kept account travels
    // with a copy.
    for (const auto* opened : {&byPassword, &byStoredKey}) {
        EXPECT_TRUE(opened->confirmMasterPassword(password));
        // A copy shares what its original's unlock kept.
        const ExtensionVaultUnlocker copy = *opened;
        EXPECT_FALSE(copy.confirmMasterPassword(password + "x"));
    }
    // A never-unlocked unlocker now checks against the altered cache and throws CryptoError, which
    // shows the calls above did not read the folder.
    EXPECT_THROW(static_cast<void>(unlocker().confirmMasterPassword(password)), davivived::CryptoError);

    // Once a log-out is marked, even an unlocker that opened the account must refuse with noVault,
    // not confirm the password.
    LogoutMark(folder.path()).place();
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { static_cast<void>(byPassword.confirmMasterPassword(password)); }),
              ExtensionUnlockError::noVault());
}

TEST_F(UnlockerTest, ThePasswordUnlockReturnsTheItemsAndAPasswordHashCredential) {
    writeCache();
    const auto subject = unlocker();
    EXPECT_TRUE(subject.hasVault());
    // cacheSavedAt is filled as soon as a cache file exists, before any unlock.
    EXPECT_TRUE(subject.cacheSavedAt().has_value());

    const auto items = subject.unlockWithPassword(fixture().text("password"));
    EXPECT_EQ(items.size(), expectedItemCount());
    ASSERT_TRUE(subject.writeCredential().has_value());
    // A password unlock keeps the master-password hash as its credential for writes.
    EXPECT_TRUE(*subject.writeCredential() == WriteCredential::passwordHash(fixture().text("masterPasswordHash")));

    // A copy shares the write state; clearing one clears both.
    const ExtensionVaultUnlocker copy = subject;
    // Clearing through the copy also empties the original's credential, so the two hold one shared
    // state and not two copies.
    copy.clearSensitiveState();
    EXPECT_FALSE(subject.writeCredential().has_value());
}

TEST_F(UnlockerTest, AWrongPasswordFailsWithAMacMismatchAndKeepsTheStateEmpty) {
    writeCache();
    const auto subject = unlocker();
    const auto error = corvanta::testing::cryptoErrorOf([&] { subject.unlockWithPassword("wrong"); });
    // The wrong password derives a different key, and decryption fails on the authentication
    // check, reported as macMismatch.
    EXPECT_EQ(error.kind(), davivived::CryptoError::Case::macMismatch);
    EXPECT_FALSE(subject.writeCredential().has_value());
}

// A cached account in a newer key format: both unlocks refuse it with its sentence and keep
// neither the key nor a credential for a write.
TEST_F(UnlockerTest, ACachedAccountInANewerKeyFormatOpensByNeitherUnlockAndKeepsNothing) {
    // The cache is written with an account in a newer key format. The key and the refresh token
    // are both stored, so the stored-key path has everything it would need except a format it can
    // open.
    corvanta::testing::saveNewerFormatFixtureCache(cache, server.url());
    userKeys->store(fixture().userKey().totalData());
    tokens->store(davivived::asBytes(std::string_view("refresh-token")));
    const auto subject = unlocker();
    // Each unlock is named so SCOPED_TRACE can tell the two apart in a failure; both run against
    // the same unlocker.
    const std::vector<std::pair<const char*, std::function<void()>>> unlocks = {
        {"password", [&] { subject.unlockWithPassword(fixture().text("password")); }},
        {"stored key",
         [&] {
             platform::AuthContext context;
             subject.unlockWithStoredKey(&context);
         }},
    };
    for (const auto& [name, unlock] : unlocks) {
        SCOPED_TRACE(name);
        const auto error = corvanta::testing::cryptoErrorOf(unlock);
        EXPECT_EQ(error.kind(), davivived::CryptoError::Case::newerAccountFormat) << error.what();
        EXPECT_EQ(error.userSentence(),
                  "This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed.");
        // Checked after each refusal, so a credential kept by the first attempt would fail before
        // the second one runs.
        EXPECT_FALSE(subject.writeCredential().has_value());
    }
}

// The program that asked (the AutoFill driver, the browser host) ends during the derivation:
// it closes its gate, and the unlock ends at once, long before the derivation could,
// keeping nothing.
TEST_F(UnlockerTest, APasswordUnlockEndsWhenItsGateClosesWithoutWaitingForTheDerivation) {
    // PBKDF2 with 5,000,000 iterations, so one derivation takes long enough to measure how soon an
    // abandoned unlock returns.
    const davivived::KdfConfig kdf{davivived::KdfConfig::Algorithm::pbkdf2Sha256, 5'000'000};
    auto start = std::chrono::steady_clock::now();
    // Building a server account with this KDF runs one derivation; timing it gives this machine's
    // derivation time as the yardstick for the checks below.
    const auto account = fixture().serverAccount(kdf);  // one derivation, measured
    const auto derivation = std::chrono::steady_clock::now() - start;
    auto metadata = corvanta::testing::fixtureMetadata(server.url());
    metadata.kdf = kdf;
    // The cache now carries the slow KDF and its matching protected key, so the password unlock
    // must run that same long derivation.
    metadata.protectedUserKey = account.key;
    cache.save(CachedVault{metadata, davivived::toBytes(std::string_view(fixture().syncBody))});

    const auto subject = unlocker();
    const auto gate = std::make_shared<davivived::DerivationGate>();
    // The gate is captured as a shared_ptr copy and entered by the scope on the worker thread, so
    // closing it from the test thread affects that unlock's derivation.
    auto unlocked = std::async(std::launch::async, [&subject, gate] {
        const davivived::DerivationGate::Scope scope(gate);
        return subject.unlockWithPassword(fixture().text("password"));
    });
    // Closes the gate a fifth of the way into the derivation. For example, if one derivation took
    // 2 s, the gate closes after 400 ms and the unlock must end within 1 s of that.
    std::this_thread::sleep_for(derivation / 5);
    start = std::chrono::steady_clock::now();
    gate->close();
    // get() rethrows the exception thrown on the worker thread; the unlock must end with
    // DerivationAbandoned rather than items.
    EXPECT_THROW(unlocked.get(), davivived::DerivationAbandoned);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, derivation / 2) << corvanta::testing::tookAgainstDerivation("waiting", waited, derivation);
    EXPECT_FALSE(subject.writeCredential().has_value());
}

TEST_F(UnlockerTest, TheStoredKeyUnlockReadsTheRefreshTokenOnlyThroughAGivenContext) {
    writeCache();
    // The cache exists but no user key is stored yet, so this refusal is noStoredKey, not noVault.
    EXPECT_EQ(thrownBy<ExtensionUnlockError>([&] { unlocker().unlockWithStoredKey(nullptr); }),
              ExtensionUnlockError::noStoredKey());

    userKeys->store(fixture().userKey().totalData());
    tokens->store(davivived::asBytes("stored-refresh-token"));
    platform::AuthContext context;

    struct Case {
        const char* name;
        bool withContext;
        bool withTokenStore;
        std::optional<std::string> tokenBytes;
        bool expectsCredential;
    };
    // Only the first case yields a credential: it needs a context, a token store, a stored token,
    // and a token that reads as UTF-8.
    const Case cases[] = {
        {"context and token", true, true, "stored-refresh-token", true},
        {"no context", false, true, "stored-refresh-token", false},
        {"no token store", true, false, "stored-refresh-token", false},
        {"no token stored", true, true, std::nullopt, false},
        {"token not UTF-8", true, true, std::string("\xff\xfe", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no token, then stores its own bytes if it has any, so no case sees
        // the previous one's token.
        tokens->remove();
        if (c.tokenBytes) tokens->store(davivived::asBytes(*c.tokenBytes));
        const auto subject = unlocker(true, c.withTokenStore);
        const auto items = subject.unlockWithStoredKey(c.withContext ? &context : nullptr);
        // The items come back in every case; only the write credential depends on the token.
        EXPECT_EQ(items.size(), expectedItemCount());
        EXPECT_EQ(subject.writeCredential().has_value(), c.expectsCredential);
        if (c.expectsCredential) {
            EXPECT_TRUE(*subject.writeCredential() == WriteCredential::refreshToken("stored-refresh-token"));
        }
    }
}

TEST_F(UnlockerTest, FillsAreRecordedOnlyWithAUsageLog) {
    // Built without a usage log, so recording a fill must not create usage.json.
    const auto without = unlocker(false);
    without.recordFill("item-1");
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json"));

    unlocker().recordFill("item-1");
    // A separate UsageLog over the same folder reads back what the unlocker wrote, so the fill
    // reached the file and not only memory.
    const auto map = UsageLog(folder.path()).load();
    EXPECT_EQ(map.count("item-1"), 1u);
}

TEST_F(UnlockerTest, APasskeySaveWithoutAnUnlockSendsNothing) {
    writeCache();
    seedServer();
    // Requests from seeding are dropped, so the final count covers only the save attempts.
    server.clearRequests();
    const auto subject = unlocker();
    EXPECT_EQ(thrownBy<PasskeyWriteError>([&] { subject.savePasskey(newPasskey(), std::nullopt, "New"); }),
              PasskeyWriteError::noWriteCredential());
    // A stored-key unlock without a context leaves no credential either.
    userKeys->store(fixture().userKey().totalData());
    // No context is passed, so the refresh token is not read and the unlock keeps no credential,
    // even though it succeeds.
    subject.unlockWithStoredKey(nullptr);
    EXPECT_EQ(thrownBy<PasskeyWriteError>([&] { subject.savePasskey(newPasskey(), std::nullopt, "New"); }),
              PasskeyWriteError::noWriteCredential());
    // Both refusals happen before any network request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UnlockerTest, APasskeySaveAsANewLoginRewritesTheCacheAndRepublishes) {
    writeCache();
    seedServer();
    // The identifier the application made for this device: the save's grant sends it too.
    const std::string device = "6F0C5A1E-93B2-4D7A-8E51-2C4B9A7D3F10";
    // Written where the unlocker reads the device identifier; the server records the identifiers
    // sent with each grant.
    corvanta::testing::writeFile(folder / "deviceIdentifier", davivived::asBytes(device));
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    // Only the save's own requests are inspected below.
    server.clearRequests();

    subject.savePasskey(newPasskey(), std::nullopt, "Passkey Login");

    const auto requests = server.requests();
    // The grant comes first, then the create; the sync that follows is at index 2 or later.
    ASSERT_GE(requests.size(), 3u);  // grant, create, sync
    EXPECT_EQ(requests[0].path, "/identity/connect/token");
    EXPECT_EQ(server.deviceIdentifiers(), std::vector<std::string>{device});
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/api/ciphers");

    const auto rewritten = cache.load();
    ASSERT_TRUE(rewritten.has_value());
    // The rewrite replaces the sync data but keeps the cached metadata exactly as before.
    EXPECT_EQ(rewritten->metadata, metadata());
    const auto items = davivived::VaultSession::decryptItems(rewritten->syncData, fixture().userKey());
    EXPECT_EQ(items.size(), expectedItemCount() + 1);
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& item) { return item.name == "Passkey Login"; }));

    const auto calls = publisher->calls();
    // One save leads to exactly one republish, which includes the new passkey's relying party.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(std::any_of(calls[0].passkeys.begin(), calls[0].passkeys.end(),
                            [](const PasskeyDescriptor& d) { return d.relyingPartyIdentifier == "example.com"; }));
}

// The server took the passkey, but the sync that follows shows an account in a newer key
// format: that sync is never kept, so the cache still opens offline as it did.
TEST_F(UnlockerTest, APasskeySaveKeepsNoSyncOfAnAccountInANewerKeyFormat) {
    writeCache();
    seedServer();
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    // A byte-for-byte snapshot of the cache before the save, compared after it.
    const std::string before = corvanta::testing::readFile(cache.fileURL());
    // Added only on the server, so the sync after the save carries an item the test treats as
    // being in a newer key format.
    server.addCipher(
        boost::json::object{{"type", 2},
                            {"name", "7." + std::string(davivived::base64::encode(davivived::Bytes(48, 0x5a)))},
                            {"secureNote", boost::json::object{{"type", 0}}}});

    subject.savePasskey(newPasskey(), std::nullopt, "Passkey Login");

    // The save itself succeeded, but that sync is dropped: the file is unchanged and no identities
    // are published.
    EXPECT_TRUE(corvanta::testing::readFile(cache.fileURL()) == before) << "the cache changed";
    EXPECT_TRUE(publisher->calls().empty());
}

TEST_F(UnlockerTest, APasskeySaveSendsTheServersHeadersOnEveryRequest) {
    writeCache();
    seedServer();
    // The server rejects any request without this header, so a request sent without it would make
    // the save fail.
    server.requireHeader("Client-Version", "2026.1.0");
    auto values = std::make_shared<InMemoryKeyStore>();
    // Header values live in an in-memory key store; the lambda returns that same store for every
    // name it is given.
    auto headers = std::make_shared<ServerHeaderStore>((folder.path() / "settings.ini").string(),
                                                       [values](const std::string&) { return values; });
    headers->save(server.url(), {{"Client-Version", davivived::SecureString("2026.1.0")}});
    auto subject = unlocker();
    // Set before the unlock, so the grant is also sent with the header.
    subject.setServerHeaders(headers);
    subject.unlockWithPassword(fixture().text("password"));  // a password-hash credential
    server.clearRequests();

    subject.savePasskey(newPasskey(), std::nullopt, "Passkey Login");
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 3u);  // grant, create, sync
    // Checked on every recorded request, the grant and the sync included, not only the create.
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Client-Version"), "2026.1.0") << request.method << " " << request.path;
    }
}

TEST_F(UnlockerTest, APasskeyForAnExistingLoginIsAddedToIt) {
    writeCache();
    seedServer();
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    const std::string id = firstLoginId();
    // With an item id given, the passkey is added to that login and the name passed here is not
    // used.
    subject.savePasskey(newPasskey(), id, "unused");

    const auto stored = server.cipher(id);
    ASSERT_TRUE(stored.has_value());
    // The server-side copy of the login now carries at least one FIDO2 credential.
    const auto& fido = stored->at("login").as_object().at("fido2Credentials").as_array();
    EXPECT_FALSE(fido.empty());
}

// A two-step account's grant needs a second step that only the application can ask for.
// Met by the challenge (two-step turned on after this device logged in), the save fails as a
// new-device request does and forgets the remember token the server no longer honours; over
// a cache marked two-step and without a remember token it refuses before any request, so
// nothing makes the server mail a code nobody asked for.
TEST_F(UnlockerTest, ATwoStepAccountsSaveNeverWaitsForASecondStep) {
    writeCache();
    seedServer();
    const std::string email = fixture().text("email");
    // Two-step turns on server-side after the cache was written, so the cached metadata still says
    // nothing of it.
    server.enableTwoStep(email, {.authenticatorSecret = "JBFHX9CSUMMI2IFV", .email = true});
    const TwoFactorTokenStore rememberTokens;
    // A remember token the server will not honour; the save must forget it once the challenge
    // comes.
    rememberTokens.store(server.url(), email, "revoked-long-ago");
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    server.clearRequests();
    const auto challenged =
        thrownBy<davivived::ApiError>([&] { subject.savePasskey(newPasskey(), std::nullopt, "New"); });
    EXPECT_EQ(davivived::GrantAnswer::of(challenged), davivived::GrantAnswer::Kind::twoFactorChallenge);
    // Only the grant was sent: the save stops at the challenge and never asks for a second step.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(rememberTokens.retrieve(server.url(), email), std::nullopt);

    VaultMetadata marked = metadata();
    marked.twoStepLogin = true;
    // The cache is now marked two-step, and the password unlock below reads that mark.
    cache.save(CachedVault{marked, davivived::toBytes(std::string_view(fixture().syncBody))});
    subject.unlockWithPassword(fixture().text("password"));
    server.clearRequests();
    EXPECT_EQ(thrownBy<PasskeyWriteError>([&] { subject.savePasskey(newPasskey(), firstLoginId(), "x"); }),
              PasskeyWriteError::secondStepNeeded());
    // With the mark and no remember token left, the save refuses before sending the grant, so no
    // code is mailed.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(server.mailbox().empty());

    // A refresh token (a stored-key unlock) is never asked for a second step.
    tokens->store(davivived::asBytes(server.issueRefreshToken()));
    userKeys->store(fixture().userKey().totalData());
    platform::AuthContext context;
    subject.unlockWithStoredKey(&context);
    EXPECT_NO_THROW(subject.savePasskey(newPasskey(), std::nullopt, "Saved with a refresh token"));
}

TEST_F(UnlockerTest, AnUnknownItemFailsAfterTheGrant) {
    writeCache();
    seedServer();
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    server.clearRequests();
    EXPECT_EQ(thrownBy<PasskeyWriteError>([&] { subject.savePasskey(newPasskey(), "no-such-item", "x"); }),
              PasskeyWriteError::itemNotFound());
    // The grant is sent first, and the lookup fails after it, so only the grant reaches the
    // server.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().path, "/identity/connect/token");
}

TEST_F(UnlockerTest, ASaveAfterALogOutDoesNotBringTheCacheBack) {
    writeCache();
    seedServer();
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    // The application logs out while the plug-in still holds its unlock: the file is gone
    // by the time the save would rewrite it.
    server.overrideAll(
        [&](const corvanta::testing::RecordedRequest& request) -> std::optional<corvanta::testing::ServerReply> {
            // Returning std::nullopt lets the server answer as usual; the override only clears the
            // cache when it sees the create request.
            if (request.method == "POST" && request.path == "/api/ciphers") cache.clear();
            return std::nullopt;
        });
    subject.savePasskey(newPasskey(), std::nullopt, "After log-out");
    // The save's rewrite must not recreate a cache file that was removed while it ran.
    EXPECT_FALSE(cache.hasCache());
}

// Where the application's log-out (another process) comes between a passkey save's start
// and its last local write: while the server answers the grant (the save then holds a new
// refresh token), or while the rewritten cache waits, written in full, for its rename.
enum class LogOutAt { grantAnswered, cacheWritten };

struct LogOutDuringSaveTest : UnlockerTest, ::testing::WithParamInterface<LogOutAt> {};

TEST_P(LogOutDuringSaveTest, ALogOutInAnotherProcessIsNeverUndone) {
    const LogOutAt at = GetParam();
    writeCache();
    seedServer();
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));

    // The log-out as the application makes it: the cache first, under the vault folder's
    // lock, then the stored token.
    bool loggedOut = false;
    const auto logOutElsewhere = [&] {
        // Runs at most once, even if the hooks fire more than once.
        if (loggedOut) return;
        loggedOut = true;
        // The child clears the cache in a separate process, so the vault folder lock is taken by
        // another process just as the application's log-out would take it. _exit skips the test
        // framework's exit handlers in the child, and status 3 reports a throw.
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                VaultCache(folder.path()).clear();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The token is removed after the child has finished, following the order the application
        // uses.
        tokens->remove();
    };
    server.overrideAll(
        [&](const corvanta::testing::RecordedRequest& request) -> std::optional<corvanta::testing::ServerReply> {
            // Fires when the grant request arrives, before the save has used the refresh token it
            // gets from it.
            if (at == LogOutAt::grantAnswered && request.path == "/identity/connect/token") logOutElsewhere();
            return std::nullopt;
        });
    AtomicFileWriter::Testing::setStepHook(
        [&](AtomicFileWriter::Testing::Step step, const std::filesystem::path& target) {
            // contentFlushed on vault.json is the moment the rewritten cache has been written in
            // full but not yet renamed into place.
            if (at == LogOutAt::cacheWritten && step == AtomicFileWriter::Testing::Step::contentFlushed &&
                target.filename() == "vault.json")
                logOutElsewhere();
        });
    subject.savePasskey(newPasskey(), std::nullopt, "During log-out");
    // The step hook is global, so it is cleared before other tests write files.
    AtomicFileWriter::Testing::setStepHook({});

    EXPECT_TRUE(loggedOut);
    EXPECT_FALSE(cache.hasCache());
    EXPECT_FALSE(tokens->hasKey()) << "a refresh token came back";
    EXPECT_TRUE(publisher->calls().empty()) << "identities were published";
    std::set<std::string> left;
    // Everything left in the folder must be accounted for: lock files and the device identifier
    // are allowed, but no cache, no half-written file, and no other file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) left.insert(entry.path().filename());
    left.erase(".vault.lock");
    left.erase("usage.json.lock");
    left.erase("deviceIdentifier");  // the device's, which a log-out keeps
    EXPECT_EQ(left, std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(At, LogOutDuringSaveTest, ::testing::Values(LogOutAt::grantAnswered, LogOutAt::cacheWritten));

TEST_F(UnlockerTest, TheFilterKeepsOnlyLogins) {
    writeCache();
    const auto items = unlocker().unlockWithPassword(fixture().text("password"));
    // Given an empty second argument, the filter returns every login and nothing else; each result
    // must carry login data.
    const auto logins = ExtensionVaultUnlocker::filter(items, {});
    EXPECT_FALSE(logins.empty());
    for (const auto& item : logins) EXPECT_NE(item.login(), nullptr) << item.name;
}

// ---- shared logins ------------------------------------------------------------------------------

// The fixture's account with the organisations real servers build, its cache written from the
// server's sync: Family takes new items in "Shared logins" and owns them (policy 5); Acme's one
// collection is read-only.
struct SharedUnlockerTest : UnlockerTest {
    // Built from the fixture user key, so the organisation keys it makes open with that key.
    SharedVaultSetup setup = SharedVaultSetup::make(fixture().userKey());

    void SetUp() override {
        // The fixture account gets the setup's encrypted private key, which the organisation keys
        // are shared under.
        auto account = fixture().serverAccount();
        account.privateKey = setup.encryptedPrivateKey;
        server.addAccount(account);
        server.setOrganizations(setup.organizations);
        for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
        // Resumes a session with a fresh access token and caches the server's raw sync as is, so
        // the cache holds the organisations, collections and ciphers just as the server sends
        // them.
        const auto online = davivived::VaultSession::resumed(
            server.url(), metadata().email, metadata().kdf, metadata().protectedUserKey, fixture().userKey(),
            davivived::SecureString(server.issueAccessToken()), std::nullopt, davivived::UrlSession::shared());
        cache.save(CachedVault{metadata(), online.fetchRawSync()});
    }

    /// The writes that reached the server: every request but the grant and the sync.
    std::vector<corvanta::testing::RecordedRequest> writes() const {
        std::vector<corvanta::testing::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            // Anything but the grant and the sync counts as a write.
            if (request.path != "/identity/connect/token" && request.path != "/api/sync") found.push_back(request);
        }
        return found;
    }
};

TEST_F(SharedUnlockerTest, ANewLoginGoesToTheChosenCollectionsThroughTheCreateRoute) {
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    // The destination comes from the unlock, so it is read after unlockWithPassword.
    const NewItemDestination destination = subject.newItemDestination();
    EXPECT_TRUE(destination.organizationOwnsNewItems());
    ASSERT_EQ(destination.targets().size(), 1U);  // Acme's only collection is read-only
    EXPECT_EQ(destination.targets()[0].name, "Family");
    server.clearRequests();

    // Targets Family's shared collection; the name doubles as the name of the new login.
    subject.savePasskey(newPasskey(), std::nullopt, "example.com",
                        SharedTarget{SharedVaultSetup::family, {SharedVaultSetup::familyShared}});

    const auto sent = writes();
    // Exactly one write: a shared create goes through the create route, with the collections
    // beside the cipher.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/api/ciphers/create");
    const auto body = bj::parse(sent[0].body).as_object();
    EXPECT_EQ(body.at("collectionIds"), (bj::array{SharedVaultSetup::familyShared}));
    const auto& cipher = body.at("cipher").as_object();
    EXPECT_EQ(cipher.at("organizationId").as_string(), SharedVaultSetup::family);
    // The collections travel only at the top level of the body, not inside the cipher.
    EXPECT_FALSE(cipher.contains("collectionIds"));
    ASSERT_TRUE(cipher.at("key").is_string());
    // The item key is wrapped under the organisation's key, never the user key.
    EXPECT_THROW(
        (void)davivived::EncString::decryptText(std::string(cipher.at("key").as_string()), fixture().userKey(), true),
        davivived::CryptoError);

    // The rewritten cache holds the new login, shared, with its passkey.
    const auto rewritten = cache.load();
    ASSERT_TRUE(rewritten.has_value());
    const auto items = davivived::VaultSession::decryptItems(rewritten->syncData, fixture().userKey());
    const auto saved = std::find_if(items.begin(), items.end(), [](const auto& item) {
        // The saved login is found by name and organisation, so a personal copy with the same name
        // would not match.
        return item.name == "example.com" && item.organizationId == SharedVaultSetup::family;
    });
    ASSERT_NE(saved, items.end());
    ASSERT_NE(saved->login(), nullptr);
    // Exactly one passkey, the one just saved.
    EXPECT_EQ(saved->login()->passkeys.size(), 1U);
}

TEST_F(SharedUnlockerTest, WhatTheOrganisationsForbidIsRefusedBeforeAnyRequest) {
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    server.clearRequests();
    struct Case {
        const char* what;
        std::optional<std::string> itemID;
        std::optional<SharedTarget> organization;
        PasskeyWriteError refusal;
    };
    // Each case is refused before any request, with its own error: read-only item, organisation
    // required, or no usable collection.
    const Case cases[] = {
        {"a login the person may only read", std::string(SharedVaultSetup::readOnly), std::nullopt,
         PasskeyWriteError::readOnlyItem()},
        {"a personal login where the organisation owns new items", std::nullopt, std::nullopt,
         PasskeyWriteError::organizationRequired()},
        {"an organisation without a collection", std::nullopt, SharedTarget{SharedVaultSetup::family, {}},
         PasskeyWriteError::noCollection()},
        // Only the collections the person may add to can receive a new login.
        {"a collection the person may only read", std::nullopt,
         SharedTarget{SharedVaultSetup::family, {SharedVaultSetup::familyShared, SharedVaultSetup::familyKids}},
         PasskeyWriteError::noCollection()},
        {"another organisation's collection", std::nullopt,
         SharedTarget{SharedVaultSetup::family, {SharedVaultSetup::acmeDocs}}, PasskeyWriteError::noCollection()},
        {"an organisation whose every collection is read-only", std::nullopt,
         SharedTarget{SharedVaultSetup::acme, {SharedVaultSetup::acmeDocs}}, PasskeyWriteError::noCollection()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The optional string_view refers to the case's string, which lives in the cases array for
        // the whole loop.
        std::optional<std::string_view> id;
        if (c.itemID) id = *c.itemID;
        EXPECT_EQ(
            thrownBy<PasskeyWriteError>([&] { subject.savePasskey(newPasskey(), id, "example.com", c.organization); }),
            c.refusal);
    }
    // None of the refusals sent anything, not even a grant.
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(SharedUnlockerTest, APasskeyGoesIntoASharedLoginThePersonMayEditAndSignsInFromIt) {
    const auto subject = unlocker();
    subject.unlockWithPassword(fixture().text("password"));
    // Passed as a string_view, so the call takes the form with an item id; the name given is then
    // not used.
    subject.savePasskey(newPasskey(), std::string_view(SharedVaultSetup::editable), "unused");

    // A second password unlock reads the cache the save rewrote, so the passkey is seen as it was
    // stored.
    const auto items = subject.unlockWithPassword(fixture().text("password"));
    const auto shared = std::find_if(items.begin(), items.end(),
                                     [](const auto& item) { return item.id == SharedVaultSetup::editable; });
    ASSERT_NE(shared, items.end());
    ASSERT_NE(shared->login(), nullptr);
    ASSERT_EQ(shared->login()->passkeys.size(), 1U);
    // Its private key opened under the item's organisation key signs as any passkey does.
    const davivived::Bytes clientDataHash(32, 7);
    // The second argument is true. The 32-byte client data hash stands in for a browser's.
    const auto [authenticatorData, signature] = shared->login()->passkeys[0].assertion(clientDataHash, true);
    // WebAuthn authenticator data without extensions is 37 bytes: a 32-byte relying-party hash,
    // one flags byte and a 4-byte counter.
    EXPECT_EQ(authenticatorData.size(), 37U);
    EXPECT_FALSE(signature.empty());
}

TEST_F(SharedUnlockerTest, WhatTheUnlockSaidOfTheOrganisationsGoesWithTheSensitiveState) {
    const auto subject = unlocker();
    // Before any unlock there is nothing to choose from.
    EXPECT_FALSE(subject.newItemDestination().offersChoice());
    subject.unlockWithPassword(fixture().text("password"));
    EXPECT_TRUE(subject.newItemDestination().offersChoice());
    subject.clearSensitiveState();
    // Clearing the sensitive state also drops what the unlock learned about the organisations.
    EXPECT_FALSE(subject.newItemDestination().offersChoice());
}

}  // namespace
