// The driver `corvanta-autofill` as a program, on a private X display: a scripted request
// prints the right result line and exits with the right status; its own errors exit 2; the
// consent mode switches the provider on or leaves it off.

#include "AutoFillTestSupport.hpp"

#include "ChildProcess.hpp"
#include "Files.hpp"
#include "ListeningSocket.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "setup/ProviderRegistry.hpp"
#include "vaultstore/fill/PublishedIdentities.hpp"

#include "davivived/crypto/MasterKey.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace autofill::testing;
namespace bj = boost::json;

namespace {

// Outcome of one driver run. `status` is empty when the wait gave up at the hang guard, and
// `stillRunning` is read after that wait. `output` and `error` hold whatever the child left on its
// standard output and error streams.
struct DriverRun {
    std::optional<int> status;
    bool stillRunning = false;  // after the hang guard, ended by the test
    std::string output;
    std::string error;
};

// Each test gets a fresh temporary folder that becomes the child's XDG_DATA_HOME. The tests write
// the cache, the switch and the identities into `vaultFolder` and expect the driver to find them
// there, so the two paths have to stay in step.
struct DriverTest : ::testing::Test {
    corvanta::testing::TemporaryFolder data;
    std::filesystem::path vaultFolder = data / "corvanta";
    // Made on the first run that needs a display, then shared by every later run in the same test,
    // so one test starts at most one private X server.
    std::unique_ptr<corvanta::testing::PrivateDisplay> display;

    // Runs before any test writes a cache, a switch or identities into the folder, all of which
    // need it to exist.
    void SetUp() override { std::filesystem::create_directories(vaultFolder); }

    /// The fixture's cache, of the account at `serverURL` (by default an address where no
    /// server listens).
    void writeCache(std::string serverURL = VaultFolder().serverURL) const {
        // With the default address, any attempt by the driver to reach the network finds no
        // server, so the runs depend only on the cache.
        corvanta::testing::saveFixtureCache(vaultstore::VaultCache(vaultFolder), std::move(serverURL));
    }

    // Rewrites the same file on every call with the fixture's master password and a trailing
    // newline, readable and writable by the owner only. It returns the path as a string so it can
    // go straight into an options vector.
    std::string passwordFile() const {
        const auto file = data / "password";
        std::ofstream(file, std::ios::binary) << fixture().text("password") << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return file.string();
    }

    /// The system's "AutoFill from" switch, which a request needs before the driver serves it.
    void turnAutoFillOn() const { autofill::ProviderRegistry(vaultFolder).setEnabled(true); }

    // With a display, this starts the private X server once and forces the xcb platform. Without
    // one, it empties DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM so that no screen can be
    // reached. Both paths use the default hang guard of 60 seconds.
    DriverRun run(const std::string& request, std::vector<std::string> options, bool withDisplay = true) {
        if (withDisplay) {
            if (!display) display = std::make_unique<corvanta::testing::PrivateDisplay>();
            return runWith(request, std::move(options), {"DISPLAY=" + display->name(), "QT_QPA_PLATFORM=xcb"});
        }
        return runWith(request, std::move(options), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    }

    /// Runs the driver with these display variables; a run still going after the hang guard
    /// has no status.
    DriverRun runWith(const std::string& request, std::vector<std::string> options,
                      const std::vector<std::string>& displayEnvironment,
                      std::chrono::seconds hangGuard = std::chrono::seconds(60)) const {
        // The bus addresses point at a socket path that does not exist, so the driver cannot reach
        // the session or system bus of the machine running the tests.
        std::vector<std::string> environment{"XDG_DATA_HOME=" + data.path().string(),
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
        // Display variables go after the fixed ones, so each test chooses only how a screen can or
        // cannot be reached.
        environment.insert(environment.end(), displayEnvironment.begin(), displayEnvironment.end());
        // `options` is taken by value, so putting the driver's path first does not change the
        // caller's vector; the caller can reuse it across runs.
        options.insert(options.begin(), AUTOFILL_DRIVER_PATH);
        corvanta::testing::ChildProcess driver(options, environment);
        // The whole request is written and standard input is closed before waiting, so the driver
        // sees the end of its input. The consent runs send an empty request, which just closes the
        // input.
        driver.write(request);
        driver.closeInput();
        DriverRun result;
        // Blocks for at most `hangGuard`. A driver that is still waiting for a person gives no
        // status here instead of stalling the suite.
        result.status = driver.wait(hangGuard);
        // Read after the wait. The passkey-destination cases rely on it to tell a driver that is
        // still waiting apart from one that ended.
        result.stillRunning = driver.running();
        // Both streams are collected only after the wait, so they hold everything the run printed
        // up to then.
        result.output = driver.remainingOutput();
        result.error = driver.remainingError();
        return result;
    }
};

// One request of each kind the system may send a provider.
struct KindCase {
    // Label used in scoped traces, and matched by name to skip the kinds that need no screen.
    const char* kind;
    std::string request;
};
// Built once and kept for the whole run. The tests index it by position: 0 is the password list, 4
// the silent request and 6 the suggestions, so the order must not change.
const std::vector<KindCase>& everyRequestKind() {
    static const std::vector<KindCase> cases = {
        {"password list", R"({"kind": "passwordList", "serviceIdentifiers": ["example.com"]})"},
        {"code list", R"({"kind": "oneTimeCodeList", "serviceIdentifiers": ["example.com"]})"},
        {"passkey assertion list",
         R"({"kind": "passkeyAssertionList", "serviceIdentifiers": ["passkeys.example"], "relyingParty": "passkeys.example", "clientDataHash": "AQID"})"},
        {"interface",
         R"({"kind": "interface", "identity": {"type": "password", "serviceIdentifier": "example.com", "user": "alice@example.com", "recordIdentifier": "c0000000-0000-4000-8000-000000000001|example.com"}})"},
        {"silent",
         R"({"kind": "silent", "identity": {"type": "password", "serviceIdentifier": "example.com", "user": "alice@example.com", "recordIdentifier": "c0000000-0000-4000-8000-000000000001|example.com"}})"},
        {"passkey registration",
         R"({"kind": "passkeyRegistration", "relyingParty": "example.com", "userName": "a", "userHandle": "AQI", "clientDataHash": "AAAA", "supportedAlgorithms": [-7]})"},
        {"suggestions", R"({"kind": "suggestions", "serviceIdentifiers": ["example.com"]})"},
    };
    return cases;
}

// Checks that exactly one newline-terminated line was printed and parses it. An empty output
// records a failure and returns an empty object, so the callers' later `at()` lookups throw and
// gtest reports the failure.
bj::object parsedLine(const std::string& output) {
    if (output.empty()) {
        ADD_FAILURE() << "no result line";
        return {};
    }
    // These are EXPECT checks, so the line is still parsed when they fail; the parse throws on
    // anything that is not JSON.
    EXPECT_EQ(output.back(), '\n');
    // The first newline must also be the last character: for "{}\n" both positions are 2.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line only";
    return bj::parse(output).as_object();
}

// The service is given as a URL object and the pick names the item by a label with non-ASCII
// characters. A screenshot larger than 1000 bytes shows that the picker was drawn, not just
// created.
TEST_F(DriverTest, APasswordListRequestUnlocksPicksThatItemAndPrintsItsCredential) {
    turnAutoFillOn();
    writeCache();
    const auto screenshot = data / "picker.png";
    const auto run = this->run(
        R"({"kind": "passwordList", "serviceIdentifiers": [{"identifier": "https://example.com/login", "type": "url"}]})",
        {"--no-system-auth", "--test-password-file", passwordFile(), "--test-pick", "Café ☕ 日本", "--test-screenshot",
         screenshot.string()});
    // ASSERT stops the test before `parsedLine` runs on an exit that failed, and shows the
    // driver's own reason.
    ASSERT_EQ(run.status, 0) << run.error;
    const auto result = parsedLine(run.output);
    const auto& completed = result.at("completed").as_object();
    EXPECT_EQ(completed.at("type").as_string(), "password");
    EXPECT_EQ(completed.at("user").as_string(), "alice@example.com");
    EXPECT_EQ(completed.at("password").as_string(),
              expectedItem(kAliceLogin).at("login").as_object().at("password").as_string());
    // The pick is logged once in the usage log; the cancellation tests check that this log stays
    // empty.
    EXPECT_EQ(vaultstore::UsageLog(vaultFolder).load().count(kAliceLogin), 1U);
    EXPECT_GT(std::filesystem::file_size(screenshot), 1000U);
}

// A picked item that asks for the master password: the password file answers the prompt as it
// answered the unlock, and only then is the credential printed.
TEST_F(DriverTest, APickedItemThatAsksForTheMasterPasswordCompletesOnlyOnceTheDriverAnswersThePrompt) {
    turnAutoFillOn();
    // This cache marks the login so that using it asks for the master password again. The same
    // password file then has to answer twice: once for the unlock and once for the prompt.
    corvanta::testing::saveFixtureCacheAskingForPassword(vaultstore::VaultCache(vaultFolder), VaultFolder().serverURL,
                                                         kAliceLogin);
    const std::string request =
        R"({"kind": "passwordList", "serviceIdentifiers": [{"identifier": "https://example.com/login", "type": "url"}]})";
    auto run =
        this->run(request, {"--no-system-auth", "--test-password-file", passwordFile(), "--test-pick", "Café ☕ 日本"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(parsedLine(run.output).at("completed").as_object().at("password").as_string(),
              expectedItem(kAliceLogin).at("login").as_object().at("password").as_string());
}

// The driver ends (its test timeout gives up on a pick) while the unlock derives: it does not
// wait for the derivation. Measured against the same end without an unlock, and against the
// derivation itself (Argon2id settings that take seconds; machines differ).
TEST_F(DriverTest, EndingDuringAnUnlockDoesNotWaitForTheDerivation) {
    turnAutoFillOn();
    // The derivation is timed once in the test process, with the same inputs the driver will use,
    // to give a yardstick that fits this machine.
    const auto kdf = davivived::KdfConfig::argon2(10, 256, 1);
    auto began = std::chrono::steady_clock::now();
    // Only the time matters, so the derived key is discarded.
    static_cast<void>(
        davivived::MasterKey::deriveWithEmail(fixture().text("password"), fixture().text("typedEmail"), kdf));
    const auto derivation = std::chrono::steady_clock::now() - began;
    // The cache carries the same settings, so the driver's unlock performs this same slow
    // derivation.
    corvanta::testing::saveFixtureCache(vaultstore::VaultCache(vaultFolder), VaultFolder().serverURL, kdf);
    const std::string request = R"({"kind": "passwordList", "serviceIdentifiers": ["example.com"]})";
    // With a one-second test timeout and no password file, the run gives up at the picker without
    // ever unlocking; that gives the baseline time.
    const std::vector<std::string> giveUp{"--no-system-auth", "--test-pick", "Café ☕ 日本", "--test-timeout", "1"};

    // Nothing typed: the timeout alone.
    began = std::chrono::steady_clock::now();
    auto ended = run(request, giveUp);
    const auto withoutUnlock = std::chrono::steady_clock::now() - began;
    // Giving up at the timeout is one of the driver's own errors, so it exits 2.
    ASSERT_EQ(ended.status, 2) << ended.error;

    // The password typed: the unlock derives when the timeout comes.
    auto typing = giveUp;
    // Adding the password file makes the driver start the unlock, so the timeout arrives while the
    // derivation is still running.
    typing.insert(typing.end(), {"--test-password-file", passwordFile()});
    began = std::chrono::steady_clock::now();
    ended = run(request, typing);
    const auto duringUnlock = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(ended.status, 2) << ended.error;
    EXPECT_NE(ended.error.find("timed out"), std::string::npos) << ended.error;
    EXPECT_EQ(ended.output, "");
    const auto inMilliseconds = [](auto span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    };
    // Example: a baseline of 1200 ms and a derivation of 3000 ms gives a limit of 2200 ms. A run
    // that waited for most of the derivation before exiting would go past it.
    EXPECT_LT(duringUnlock, withoutUnlock + derivation / 3)
        << "ending during the unlock took " << inMilliseconds(duringUnlock) << " ms, without it "
        << inMilliseconds(withoutUnlock) << " ms; one derivation " << inMilliseconds(derivation) << " ms";
}

// Exit status is 10 plus the printed code: 11 for code 1, 110 for code 100 and 10 for code 0. A
// code of 0 still counts as a cancellation, not a success.
TEST_F(DriverTest, CancellationsPrintTheirCodeAndExitWithTenPlusIt) {
    turnAutoFillOn();
    writeCache();
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> options;
        bool display;
        int code;
    };
    // The silent case runs without a display because that kind needs no screen, and it is
    // cancelled there because no key is available. The other two run on the private display and
    // use "--test-cancel" to press Cancel.
    const std::vector<Case> cases = {
        {"cancel in the picker", R"({"kind": "oneTimeCodeList"})", {"--no-system-auth", "--test-cancel"}, true, 1},
        {"no key for the silent path",
         R"({"kind": "silent", "identity": {"type": "password", "serviceIdentifier": "example.com", "user": "alice@example.com", "recordIdentifier": "c0000000-0000-4000-8000-000000000001|example.com"}})",
         {"--no-system-auth"},
         false,
         100},
        {"a key type it cannot make",
         R"({"kind": "passkeyRegistration", "relyingParty": "example.com", "userName": "a", "userHandle": "AQI", "clientDataHash": "AAAA", "supportedAlgorithms": [-257]})",
         {"--no-system-auth", "--test-cancel"},
         true,
         0},
    };
    // All cases share one cache and one usage log, and the log is checked only once, after every
    // case has run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = this->run(c.request, c.options, c.display);
        EXPECT_EQ(run.status, 10 + c.code) << run.error;
        // The whole line must be exactly this one-member object, with no other fields.
        EXPECT_EQ(parsedLine(run.output), (bj::object{{"cancelled", c.code}}));
    }
    // No cancellation records a use of any item.
    EXPECT_TRUE(vaultstore::UsageLog(vaultFolder).load().empty());
}

// Only the pick option chooses where a new passkey goes: given the password alone (however
// soon it would give up), or with a screenshot, the driver unlocks and leaves the choice to
// the person, and nothing reaches the server.
TEST_F(DriverTest, OnlyThePickOptionChoosesWhereANewPasskeyIsSaved) {
    // A live test server serves the fixture account, and the cache points at its address, so a
    // completed save reaches this server and can be counted.
    corvanta::testing::TestVaultServer server;
    serveFixtureAccount(server);
    turnAutoFillOn();
    writeCache(server.url());
    const std::string request =
        R"({"kind": "passkeyRegistration", "relyingParty": "example.com", "userName": "a", "userHandle": "AQI", "clientDataHash": "AAAA", "supportedAlgorithms": [-7]})";
    // The login's name is the picker label that chooses it as the destination.
    const std::string loginName(expectedItem(kAliceLogin).at("name").as_string());
    const auto screenshot = data / "destinations.png";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool saves;
        std::size_t newItems;
        std::size_t newLoginPasskeys;
    };
    // The first two cases expect a driver that is still waiting; the last two expect a completed
    // save, of a new item or of a passkey added to the existing login.
    const std::vector<Case> cases = {
        {"the password alone, with a short timeout", {"--test-timeout", "1"}, false, 0, 0},
        {"the password and a screenshot", {"--test-screenshot", screenshot.string()}, false, 0, 0},
        {"a pick of the new item", {"--test-pick", "Create new item — example.com"}, true, 1, 0},
        {"a pick of the site's login", {"--test-pick", loginName}, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts are taken before each case because the cases share one server: the item
        // created in the third case is already in the totals when the fourth case compares.
        const std::size_t ciphersBefore = server.ciphers().size();
        const std::size_t passkeysBefore = serverPasskeyCount(server, kAliceLogin);
        // Only this case's requests are checked for cipher routes.
        server.clearRequests();
        std::vector<std::string> options{"--no-system-auth", "--test-password-file", passwordFile()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        // The display is set up here because this test calls `runWith` directly in order to choose
        // a hang guard per case.
        if (!display) display = std::make_unique<corvanta::testing::PrivateDisplay>();
        // The cases that do not save get only 5 seconds. Even with a one-second test timeout, the
        // driver is expected to still be waiting when that guard ends.
        const auto run = runWith(request, options, {"DISPLAY=" + display->name(), "QT_QPA_PLATFORM=xcb"},
                                 c.saves ? std::chrono::seconds(60) : std::chrono::seconds(5));
        if (c.saves) {
            ASSERT_EQ(run.status, 0) << run.error;
            const auto result = parsedLine(run.output);
            EXPECT_EQ(result.at("completed").at("type").as_string(), "passkeyRegistration");
        } else {
            // A waiting driver has printed nothing and has sent no request to any cipher route.
            EXPECT_TRUE(run.stillRunning) << "ended by itself: " << run.error;
            EXPECT_EQ(run.output, "");
            for (const auto& seen : server.requests()) {
                EXPECT_EQ(seen.target.find("/api/ciphers"), std::string::npos) << seen.method << " " << seen.target;
            }
        }
        // A new item adds one cipher, while picking the site's login adds a passkey to that login
        // without creating a cipher.
        EXPECT_EQ(server.ciphers().size(), ciphersBefore + c.newItems);
        EXPECT_EQ(serverPasskeyCount(server, kAliceLogin), passkeysBefore + c.newLoginPasskeys);
    }
    // The screenshot shows the destinations the person chooses from.
    ASSERT_TRUE(std::filesystem::exists(screenshot));
    // Only the second case asked for a screenshot, so this file comes from a run that was still
    // waiting for a choice; more than 1000 bytes shows that something was drawn.
    EXPECT_GT(std::filesystem::file_size(screenshot), 1000U);
}

// Over an account whose organisation owns new items, the new login goes to the vault and
// collections the options name, through the create route; a collection it does not offer ends
// the run before anything is sent.
TEST_F(DriverTest, TheSaveToOptionsSendANewPasskeysLoginToAnOrganisationsCollections) {
    // The server gets an account whose private key comes from the shared-vault setup, together
    // with that setup's organisations and ciphers, so the vault holds organisation-owned items and
    // collections.
    corvanta::testing::TestVaultServer server;
    const auto setup = corvanta::testing::SharedVaultSetup::make(fixture().userKey());
    auto account = fixture().serverAccount();
    account.privateKey = setup.encryptedPrivateKey;
    server.addAccount(account);
    server.setOrganizations(setup.organizations);
    for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
    const auto metadata = corvanta::testing::fixtureMetadata(server.url());
    // A session resumed against this server, with a token the server issued, fetches the raw vault
    // synchronously, so the cache holds the organisation data exactly as the server sends it.
    const auto online = davivived::VaultSession::resumed(
        server.url(), metadata.email, metadata.kdf, metadata.protectedUserKey, fixture().userKey(),
        davivived::SecureString(server.issueAccessToken()), std::nullopt, davivived::UrlSession::shared());
    // The cache must be saved before the driver starts, because the driver reads it to unlock and
    // to offer destinations.
    vaultstore::VaultCache(vaultFolder).save(vaultstore::CachedVault{metadata, online.fetchRawSync()});
    turnAutoFillOn();
    const std::string request =
        R"({"kind": "passkeyRegistration", "relyingParty": "shared.example", "userName": "a", "userHandle": "AQI", "clientDataHash": "AAAA", "supportedAlgorithms": [-7]})";
    // Both runs pick the new item and send it to the organisation named "Family"; they differ only
    // in the collection they name.
    const std::vector<std::string> base{"--no-system-auth",
                                        "--test-password-file",
                                        passwordFile(),
                                        "--test-pick",
                                        "Create new item — shared.example",
                                        "--test-save-to",
                                        "Family"};

    auto refused = base;
    refused.insert(refused.end(), {"--test-collection", "Kids"});  // read-only: not offered
    server.clearRequests();
    const auto stopped = run(request, refused);
    // The refusal is one of the driver's own errors, and its message names the collection that was
    // not offered.
    EXPECT_EQ(stopped.status, 2);
    EXPECT_NE(stopped.error.find("no collection is called Kids"), std::string::npos) << stopped.error;
    // The run is refused before anything reaches a cipher route.
    for (const auto& seen : server.requests()) EXPECT_EQ(seen.target.find("/api/ciphers"), std::string::npos);

    auto chosen = base;
    chosen.insert(chosen.end(), {"--test-collection", "Shared logins"});
    server.clearRequests();
    const auto saved = run(request, chosen);
    ASSERT_EQ(saved.status, 0) << saved.error;
    std::vector<std::string> writes;
    // Each POST under /api/ciphers is recorded, and its body must place the item in exactly the
    // one shared collection.
    for (const auto& seen : server.requests()) {
        if (seen.method == "POST" && seen.path.starts_with("/api/ciphers")) {
            writes.push_back(seen.path);
            EXPECT_EQ(bj::parse(seen.body).at("collectionIds"),
                      (bj::array{corvanta::testing::SharedVaultSetup::familyShared}));
        }
    }
    // Exactly one write is made, and it goes to the create route.
    EXPECT_EQ(writes, std::vector<std::string>{"/api/ciphers/create"});
}

// The cases are a request that is not JSON, an unknown kind, a passkey assertion list carrying
// only a relying party, and an unknown option. All run without a display, so none can reach a
// window.
TEST_F(DriverTest, ItsOwnErrorsExitTwoWithAReasonAndPrintNoResult) {
    turnAutoFillOn();
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"not json", {}},
        {R"({"kind": "fly"})", {}},
        {R"({"kind": "passkeyAssertionList", "relyingParty": "x.example"})", {}},
        {R"({"kind": "passwordList"})", {"--bogus"}},
    };
    for (const auto& [request, options] : cases) {
        SCOPED_TRACE(request);
        const auto run = this->run(request, options, false);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.output.empty());
        // Every reason on the error stream carries the driver's name as a prefix.
        EXPECT_NE(run.error.find("corvanta-autofill: "), std::string::npos) << run.error;
    }
}

// The identities are written straight into the vault folder and no cache is written, so
// suggestions are built from the published file alone, without an unlock or a screen.
TEST_F(DriverTest, SuggestionsAreThePublishedIdentitiesOfTheServicesHosts) {
    turnAutoFillOn();
    vaultstore::PublishedIdentities published;
    published.passwords = {{"example.com", "alice", "a|example.com"}, {"other.example", "bob", "b|other.example"}};
    published.oneTimeCodes = {{"login.example.com", "alice", "a|login.example.com"}};
    std::ofstream(vaultFolder / "identities.json") << published.json();
    const auto run = this->run(
        R"({"kind": "suggestions", "serviceIdentifiers": [{"identifier": "https://www.example.com/x", "type": "url"}]})",
        {}, false);
    ASSERT_EQ(run.status, 0) << run.error;
    const auto suggestions = parsedLine(run.output).at("suggestions").as_array();
    ASSERT_EQ(suggestions.size(), 2U);
    EXPECT_EQ(suggestions[0].as_object().at("recordIdentifier").as_string(), "a|example.com");
    EXPECT_EQ(suggestions[1].as_object().at("type").as_string(), "oneTimeCode");

    // Nothing published: nothing to suggest.
    std::filesystem::remove(vaultFolder / "identities.json");
    const auto none = this->run(R"({"kind": "suggestions", "serviceIdentifiers": ["example.com"]})", {}, false);
    ASSERT_EQ(none.status, 0) << none.error;
    EXPECT_TRUE(parsedLine(none.output).at("suggestions").as_array().empty());
}

// The provider switch is never turned on in this test. Consent runs get an empty request and
// choose their answer through "--test-answer".
TEST_F(DriverTest, TheConsentModeSwitchesTheProviderOnOnlyWhenAllowed) {
    const auto flag = vaultFolder / "autofill-enabled";
    auto denied = run("", {"--consent", "--test-answer", "deny"});
    // A refusal exits 1 rather than 2 and creates no flag file.
    EXPECT_EQ(denied.status, 1) << denied.error;
    EXPECT_FALSE(std::filesystem::exists(flag));

    auto allowed = run("", {"--consent", "--test-answer", "allow"});
    EXPECT_EQ(allowed.status, 0) << allowed.error;
    ASSERT_TRUE(std::filesystem::exists(flag));
    // Masking with `perms::all` keeps only the nine permission bits, which must be owner read and
    // write and nothing else.
    EXPECT_EQ(std::filesystem::status(flag).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DriverTest, WithAutoFillOffNoRequestIsServedAndNoWindowOpens) {
    writeCache();
    // The fixture never turns the switch on, and this confirms that it is off before any request
    // is sent.
    ASSERT_FALSE(autofill::ProviderRegistry(vaultFolder).isEnabled());
    for (const auto& c : everyRequestKind()) {
        SCOPED_TRACE(c.kind);
        // "--test-cancel" presses "Cancel" in any window that opens, which would print a result.
        const auto run = this->run(c.request, {"--no-system-auth", "--test-cancel"});
        // Every kind gets the same exact message and exit 2, and nothing is printed to standard
        // output, so no window was shown.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, "AutoFill is turned off for Corvanta.\n");
    }
    // No request reached an item.
    EXPECT_TRUE(vaultstore::UsageLog(vaultFolder).load().empty());
}

// Every screen setup below leaves the driver unable to show a window. The hang guard of 20 seconds
// turns a driver that waits into a missing status instead of a stalled suite.
TEST_F(DriverTest, AnInteractiveRequestWithoutADisplaySaysSoInsteadOfWaiting) {
    writeCache();
    turnAutoFillOn();
    const std::string line =
        "corvanta-autofill needs a graphical session for this request: no display could be opened.\n";
    struct Screen {
        const char* name;
        std::vector<std::string> environment;
    };
    // A compositor's socket that accepts, for a Qt without its Wayland platform plugin.
    const corvanta::testing::ListeningSocket compositor(data / "wayland-test");
    ASSERT_TRUE(compositor.listening());
    const std::string wayland = "WAYLAND_DISPLAY=" + compositor.path().string();
    const Screen screens[] = {
        {"no display at all", {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        {"a Wayland socket Qt has no plugin for", {"DISPLAY=", wayland, "QT_QPA_PLATFORM="}},
        {"Qt told to use a Wayland socket it has no plugin for", {"DISPLAY=", wayland, "QT_QPA_PLATFORM=wayland"}},
        {"a display nobody answers", {"DISPLAY=:987", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        {"an X display Qt was told to use, that nobody answers",
         {"DISPLAY=:987", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"}},
    };
    for (const auto& screen : screens) {
        for (const auto& c : everyRequestKind()) {
            const std::string kind = c.kind;
            // The silent and suggestions kinds are checked after this loop, because they need no
            // screen.
            if (kind == "silent" || kind == "suggestions") continue;
            SCOPED_TRACE(std::string(screen.name) + ", " + kind);
            const auto run = runWith(c.request, {"--no-system-auth"}, screen.environment, std::chrono::seconds(20));
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.error, line);
        }

        // What needs no screen still answers.
        SCOPED_TRACE(screen.name);
        // Index 4 is the silent request: with no key it is cancelled with code 100, giving status
        // 110, just as in the cancellation test.
        const auto silent = runWith(everyRequestKind()[4].request, {"--no-system-auth"}, screen.environment);
        EXPECT_EQ(silent.status, 110) << silent.error;
        EXPECT_EQ(parsedLine(silent.output), (bj::object{{"cancelled", 100}}));
        // Index 6 is suggestions; no identities file exists in this test, so the list is empty.
        const auto suggestions = runWith(everyRequestKind()[6].request, {}, screen.environment);
        EXPECT_EQ(suggestions.status, 0) << suggestions.error;
        EXPECT_TRUE(parsedLine(suggestions.output).at("suggestions").as_array().empty());
    }

    // An X server that accepts and never answers is given up on within the shared bound.
    const corvanta::testing::SilentXServer silent;
    ASSERT_TRUE(silent.listening());
    const auto stalled =
        runWith(everyRequestKind()[0].request, {"--no-system-auth"},
                {"DISPLAY=" + silent.name(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"}, std::chrono::seconds(15));
    EXPECT_EQ(stalled.status, 2);
    EXPECT_EQ(stalled.error, line);
    EXPECT_TRUE(silent.socket().everyClientLeft(std::chrono::seconds(3)));

    // A platform that needs no display is the caller's choice and is kept.
    const auto offscreen = runWith(everyRequestKind()[0].request, {"--no-system-auth", "--test-cancel"},
                                   {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(offscreen.status, 11) << offscreen.error;
    EXPECT_EQ(parsedLine(offscreen.output), (bj::object{{"cancelled", 1}}));
}

}  // namespace
