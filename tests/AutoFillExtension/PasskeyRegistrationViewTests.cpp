// Creating a passkey against the loopback vault server: the new passkey reaches the server and
// the cache before the site hears of it, its assertion verifies with an independent verifier
// (python's cbor2 and cryptography) against the key in its attestation object, a stored-key
// unlock asks for the master password before it can write, and "Cancel" during a save ends the
// request at once while the write still completes.

#include "../App/LiteralLabelCheck.hpp"
#include "AutoFillTestSupport.hpp"
#include "ExternalCommand.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "TwoStepAccounts.hpp"
#include "WidgetTestMain.hpp"
#include "provider/CredentialProviderViewController.hpp"
#include "screens/ContentUnavailableView.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/PasskeyRegistrationView.hpp"
#include "screens/VaultUnlockView.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/fields/SaveToChoice.hpp"

#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <stdexcept>
#include <thread>

using namespace autofill;
using namespace autofill::testing;
using corvanta::testing::TestVaultServer;
namespace bj = boost::json;

namespace {

using Controller = CredentialProviderViewController;

// Each test starts a loopback server serving the fixture account, points a cached vault folder at
// it, and builds the credential provider controller over that folder with a scripted authenticator
// that has an empty policy set. A test asks the controller for a passkey registration, unlocks the
// registration screen with the fixture's password, drives the screen's save, and then reads what
// the controller reported through the recording context's outcomes, while the server's passkey and
// item counts show what was written. cachedPasskey decrypts the cache anew to see what a later
// request would find. The shared-login tests reuse this harness with an account that belongs to
// organisations and rewrite the cache from the server before building each controller.
struct RegistrationTest : ::testing::Test {
    TestVaultServer server;
    VaultFolder vault;
    RecordingContext context;
    std::shared_ptr<platform::ScriptedAuthenticator> authenticator =
        std::make_shared<platform::ScriptedAuthenticator>(std::set<platform::AuthPolicy>{});
    std::unique_ptr<Controller> controller;

    void SetUp() override {
        serveFixtureAccount(server);
        vault.serverURL = server.url();
        vault.writeCache();
        makeController();
    }

    // Replacing the controller drops any earlier request and screen, so tests that loop or repeat
    // a request start afresh; the new controller takes whichever authenticator the member holds at
    // that moment.
    void makeController() {
        controller = std::make_unique<Controller>(
            context, Controller::Environment{
                         .makeUnlocker = vault.unlockerFactory(), .authenticator = authenticator, .now = {}});
    }

    // The user handle and the client-data hash are fixed values, so the tests can compare them
    // with what the registration returns.
    CredentialRequest request(std::vector<davivived::Bytes> excluded = {},
                              std::string relyingParty = "example.com") const {
        return CredentialRequest{
            .type = CredentialRequest::Type::passkeyRegistration,
            .credentialIdentity =
                PasskeyCredentialIdentity{std::move(relyingParty), "alice@example.com", {}, {1, 2, 3, 4}, {}},
            .clientDataHash = davivived::Bytes(32, 0x11),
            .supportedAlgorithms = {-257, -7},
            .excludedCredentials = std::move(excluded),
        };
    }

    // qobject_cast gives null when the current screen is not a registration screen, and callers
    // assert against that.
    PasskeyRegistrationView* screen() const {
        return qobject_cast<PasskeyRegistrationView*>(controller->currentScreen());
    }

    void unlockWithPassword() {
        controller->view()->show();
        ASSERT_NE(screen(), nullptr);
        auto* unlock = screen()->unlockView();
        ASSERT_NE(unlock, nullptr);
        // The unlock screen may be busy at first, so the password is typed only once it is idle.
        ASSERT_TRUE(waitFor([&] { return !unlock->isBusy(); }));
        unlock->passwordField()->setText(QString::fromStdString(fixture().text("password")));
        unlock->unlock();
        ASSERT_TRUE(waitFor([&] { return screen()->isUnlocked(); }));
    }

    /// The login's stored passkeys (as the cache now holds them), by credential ID.
    std::optional<davivived::Passkey> cachedPasskey(const davivived::Bytes& credentialID) const {
        // Each call decrypts the whole cache with the fixture's password and scans every login's
        // passkeys; the first match by credential ID is returned, and no match gives nullopt.
        for (const auto& item : vault.unlocker().unlockWithPassword(fixture().text("password"))) {
            if (const auto* login = item.login()) {
                for (const auto& passkey : login->passkeys) {
                    if (passkey.credentialID() == credentialID) return passkey;
                }
            }
        }
        return std::nullopt;
    }
};

TEST_F(RegistrationTest, ANewPasskeyReachesTheServerAndItsAssertionVerifiesIndependently) {
    // The count is taken from the server, so the comparison after the save shows that exactly one
    // passkey was added to that login.
    const std::size_t before = serverPasskeyCount(server, kAliceLogin);
    controller->prepareInterfaceForPasskeyRegistration(request());
    unlockWithPassword();
    EXPECT_EQ(screen()->frame()->title(), "Save Passkey");
    EXPECT_EQ(screen()->newItemButton()->text(), QString::fromUtf8("Create new item — example.com"));
    const auto destinations = screen()->destinations();
    ASSERT_EQ(destinations.size(), 1U);
    EXPECT_EQ(destinations[0].id, kAliceLogin);

    // This saves into the existing login by its ID. The later beginSave with nullopt would create
    // a new item if it were honoured, and the item count check below shows that it was not.
    screen()->beginSave(std::string(kAliceLogin));
    EXPECT_TRUE(screen()->isSaving());
    screen()->beginSave(std::nullopt);  // a second choice while saving does nothing
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }, 20000));
    const auto* registration = context.only<PasskeyRegistrationCredential>();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->relyingParty, "example.com");
    EXPECT_EQ(registration->clientDataHash, davivived::Bytes(32, 0x11));
    EXPECT_EQ(serverPasskeyCount(server, kAliceLogin), before + 1);
    // The server still holds as many items as the fixture, so the passkey went into the existing
    // login and no new item was made.
    EXPECT_EQ(server.ciphers().size(), fixture().syncTree().at("ciphers").as_array().size());

    // The cache was rewritten: a following assertion finds the new passkey and signs with it.
    const auto stored = cachedPasskey(registration->credentialID);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->userHandle(), davivived::Bytes({1, 2, 3, 4}));
    RecordingContext assertionContext;
    // A second controller with its own context reads only the rewritten cache, so a matching
    // credential ID shows that the passkey was saved there.
    Controller assertions(assertionContext, {.makeUnlocker = vault.unlockerFactory(), .authenticator = {}, .now = {}});
    const davivived::Bytes clientDataHash(32, 0x22);
    // The empty first argument and required user verification make this a passkey assertion
    // request; completing the login by its ID stands in for the user's pick.
    assertions.prepareCredentialList(
        {}, PasskeyRequestParameters{clientDataHash, "example.com", UserVerificationPreference::required, {}});
    for (const auto& item : vault.unlocker().unlockWithPassword(fixture().text("password"))) {
        if (item.id == kAliceLogin) assertions.complete(item);
    }
    const auto* assertion = assertionContext.only<PasskeyAssertionCredential>();
    ASSERT_NE(assertion, nullptr);
    EXPECT_EQ(assertion->credentialID, registration->credentialID);
    EXPECT_EQ(assertion->userHandle, davivived::Bytes({1, 2, 3, 4}));

    // Both ceremonies' outputs are sent base64url-encoded, so the script can take the public key
    // from the attestation object and check the assertion's signature against it.
    const bj::object evidence{
        {"attestationObject", davivived::base64::encodeUrl(registration->attestationObject)},
        {"credentialID", davivived::base64::encodeUrl(registration->credentialID)},
        {"relyingParty", "example.com"},
        {"authenticatorData", davivived::base64::encodeUrl(assertion->authenticatorData)},
        {"clientDataHash", davivived::base64::encodeUrl(assertion->clientDataHash)},
        {"signature", davivived::base64::encodeUrl(assertion->signature)},
        {"userVerified", true},
    };
    const auto file = vault.folder / "evidence.json";
    std::ofstream(file) << bj::serialize(evidence);
    const std::string script = std::string(CORVANTA_SOURCE_DIR) + "/tests/AutoFillExtension/verify_passkey.py";
    // The test passes only when the script exits with status zero.
    EXPECT_EQ(corvanta::testing::runCommand("/usr/bin/python3 " + script + " " + file.string()), 0);
}

// A relying party is the site's own text: an "&" in it must not turn into an Alt shortcut
// that a keystroke meant for the site could press.
TEST_F(RegistrationTest, TheNewItemButtonShowsTheRelyingPartyLiterally) {
    // The cases cover a single ampersand, a doubled one, an odd run of three and one at the very
    // end: each pairs up differently under Qt's mnemonic rules.
    for (const std::string relyingParty : {"b&b.example", "tom&&jerry.example", "a&&&b.example", "x.example&"}) {
        SCOPED_TRACE(relyingParty);
        // Each relying party starts a new registration request on a fresh controller.
        makeController();
        controller->prepareInterfaceForPasskeyRegistration(request({}, relyingParty));
        unlockWithPassword();
        const QString text = screen()->newItemButton()->text();
        EXPECT_EQ(corvanta::testing::shownLabelText(text).toStdString(), "Create new item — " + relyingParty);
        // QKeySequence::mnemonic returns the Alt shortcut Qt would take from the text; an empty
        // result means no letter can be pressed.
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
    }
}

TEST_F(RegistrationTest, ANewItemIsNamedAfterTheRelyingPartyAndAnExcludedCredentialEndsWith102) {
    controller->prepareInterfaceForPasskeyRegistration(request());
    unlockWithPassword();
    // The new-item button creates a login instead of adding to one, so the server should then hold
    // one more item than the fixture.
    QTest::mouseClick(screen()->newItemButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }, 20000));
    const auto* registration = context.only<PasskeyRegistrationCredential>();
    ASSERT_NE(registration, nullptr);
    const auto ciphers = server.ciphers();
    EXPECT_EQ(ciphers.size(), fixture().syncTree().at("ciphers").as_array().size() + 1);
    std::optional<davivived::VaultItem> created;
    for (const auto& item : vault.unlocker().unlockWithPassword(fixture().text("password"))) {
        const auto* login = item.login();
        // The created item is found by its first passkey's credential ID matching the
        // registration's.
        if (login != nullptr && !login->passkeys.empty() &&
            login->passkeys[0].credentialID() == registration->credentialID)
            created = item;
    }
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->name, "example.com");

    // The same site asks again, excluding the passkey it now has.
    const davivived::Bytes createdID = registration->credentialID;
    context.outcomes.clear();
    // Excluding the ID just created means the unlocked vault already holds a matching credential,
    // so the request ends right after the unlock with matchedExcludedCredential instead of
    // offering a save.
    controller->prepareInterfaceForPasskeyRegistration(request({createdID}));
    controller->view()->show();
    auto* unlock = screen()->unlockView();
    ASSERT_TRUE(waitFor([&] { return !unlock->isBusy(); }));
    unlock->passwordField()->setText(QString::fromStdString(fixture().text("password")));
    unlock->unlock();
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::matchedExcludedCredential);
    // The item count is the same as after the first registration, so nothing was written for the
    // excluded request.
    EXPECT_EQ(server.ciphers().size(), ciphers.size());
}

TEST_F(RegistrationTest, AStoredKeyUnlockAsksForTheMasterPasswordBeforeTheSaveAndThenSaves) {
    vault.storeUserKey();
    // Reassigning the member alone would not reach the existing controller, so it is rebuilt with
    // this authenticator.
    authenticator = std::make_shared<platform::ScriptedAuthenticator>();  // the device owner's check
    controller = std::make_unique<Controller>(
        context,
        Controller::Environment{.makeUnlocker = vault.unlockerFactory(), .authenticator = authenticator, .now = {}});
    controller->prepareInterfaceForPasskeyRegistration(request());
    controller->view()->show();
    // The automatic stored-key unlock: no refresh token is stored, so no write credential.
    ASSERT_TRUE(waitFor([&] { return screen()->isUnlocked(); }));
    // A single prompt shows that the stored-key unlock asked the authenticator once.
    EXPECT_EQ(authenticator->promptCount(), 1U);
    screen()->beginSave(std::nullopt);
    // The stored-key unlock opens the vault but cannot write, so the save fails with this message
    // and produces no outcome.
    ASSERT_TRUE(waitFor([&] { return screen()->errorMessage().has_value(); }));
    EXPECT_EQ(screen()->errorMessage(),
              QString::fromUtf8("Unlock with your master password to save a new passkey — the system password alone "
                                "doesn't carry what's needed to write to your vault."));
    // isRetrying marks that the failure's action leads back to unlocking; after a server failure
    // it stays false.
    EXPECT_TRUE(screen()->isRetrying());
    ASSERT_NE(screen()->failureView(), nullptr);
    EXPECT_EQ(screen()->failureView()->title(), "Couldn't Save Passkey");
    EXPECT_EQ(screen()->failureView()->symbol(), "exclamationmark.triangle");
    EXPECT_TRUE(context.outcomes.empty());

    QTest::mouseClick(screen()->failureView()->actionButton(), Qt::LeftButton);
    auto* unlock = screen()->unlockView();
    ASSERT_NE(unlock, nullptr);
    // The short wait gives any automatic authenticator prompt time to start before the count is
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(authenticator->promptCount(), 1U);  // no automatic prompt while retrying
    unlock->passwordField()->setText(QString::fromStdString(fixture().text("password")));
    unlock->unlock();
    ASSERT_TRUE(waitFor([&] { return screen()->isUnlocked(); }));
    screen()->beginSave(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }, 20000));
    EXPECT_NE(context.only<PasskeyRegistrationCredential>(), nullptr);
}

TEST_F(RegistrationTest, CancelDuringASaveEndsTheRequestAndTheLateCompletionIsIgnored) {
    // The server takes its time with the write, long enough for the user to cancel.
    server.overrideAll(
        [](const corvanta::testing::RecordedRequest& request) -> std::optional<corvanta::testing::ServerReply> {
            // Only PUT requests, which write to an existing login, are slowed; returning nullopt
            // lets the server answer as usual after the pause.
            if (request.method == "PUT") std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return std::nullopt;
        });
    const std::size_t before = serverPasskeyCount(server, kAliceLogin);
    controller->prepareInterfaceForPasskeyRegistration(request());
    unlockWithPassword();
    QPointer<PasskeyRegistrationView> view = screen();
    view->beginSave(std::string(kAliceLogin));
    QTest::mouseClick(view->frame()->cancelButton(), Qt::LeftButton);
    // The cancel outcome is reported at once, while the slowed write is still in flight.
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::userCanceled);

    // The write still lands; the screen reports it, and the ended request ignores it.
    ASSERT_TRUE(waitFor([&] { return serverPasskeyCount(server, kAliceLogin) == before + 1; }, 20000));
    // The extra wait leaves time for the late completion to reach the controller; the outcome
    // count staying at one shows that it added nothing.
    QTest::qWait(300);
    EXPECT_EQ(context.outcomes.size(), 1U);
}

TEST_F(RegistrationTest, AFailedSaveOffersTryAgainWithTheConnectionText) {
    // A 500 with an empty body is a server without words, which saveErrorMessage turns into the
    // connection text.
    server.overrideRoute("PUT", std::string("/api/ciphers/") + kAliceLogin, corvanta::testing::ServerReply::empty(500));
    controller->prepareInterfaceForPasskeyRegistration(request());
    unlockWithPassword();
    screen()->beginSave(std::string(kAliceLogin));
    ASSERT_TRUE(waitFor([&] { return screen()->errorMessage().has_value(); }, 20000));
    EXPECT_EQ(screen()->errorMessage(), QString::fromUtf8(PasskeyRegistrationView::kSaveFailedMessage));
    // Unlike a missing write credential, a server failure does not send the person back to
    // unlocking.
    EXPECT_FALSE(screen()->isRetrying());
    EXPECT_FALSE(screen()->isSaving());
    EXPECT_TRUE(context.outcomes.empty());
}

TEST(PasskeyRegistrationMessages, AFailedSaveSaysWhatTheServerSaidOrTheConnectionText) {
    const QString connection = QString::fromUtf8(PasskeyRegistrationView::kSaveFailedMessage);
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString message;
    };
    // The server's JSON message, or an ErrorModel Message beside an error, is shown as the server
    // wrote it; an empty body or a bare error code falls back to the connection text; a two-step
    // challenge and secondStepNeeded share the verify-device text; any other exception gets the
    // connection text.
    const Case cases[] = {
        {"the server's sentence",
         std::make_exception_ptr(davivived::ApiError::http(
             400, R"({"message":"Cipher was not encrypted for the current user."})", "/api/ciphers")),
         QStringLiteral("Cipher was not encrypted for the current user.")},
        {"a refused grant's sentence",
         std::make_exception_ptr(davivived::ApiError::http(
             400,
             R"({"error":"invalid_grant","ErrorModel":{"Message":"Username or password is incorrect. Try again."}})",
             "/identity/connect/token")),
         QStringLiteral("Username or password is incorrect. Try again.")},
        {"a server without words", std::make_exception_ptr(davivived::ApiError::http(500, "", "/api/ciphers")),
         connection},
        {"a bare code", std::make_exception_ptr(davivived::ApiError::http(400, R"({"error":"invalid_grant"})", "/t")),
         connection},
        {"no write credential", std::make_exception_ptr(vaultstore::PasskeyWriteError::noWriteCredential()),
         QString::fromUtf8(PasskeyRegistrationView::kNoWriteCredentialMessage)},
        // A second step this program cannot ask for: the application's save asks for it once.
        {"a two-step challenge",
         std::make_exception_ptr(davivived::ApiError::http(
             400,
             corvanta::testing::TwoStepAccounts::challengeBody("a@example.com", {.authenticatorSecret = "JBSWY3DP"}),
             "/identity/connect/token")),
         QString::fromUtf8(PasskeyRegistrationView::kVerifyDeviceMessage)},
        {"a second step needed", std::make_exception_ptr(vaultstore::PasskeyWriteError::secondStepNeeded()),
         QString::fromUtf8(PasskeyRegistrationView::kVerifyDeviceMessage)},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), connection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // saveErrorMessage is static, so each mapping is checked without building a screen.
        EXPECT_EQ(PasskeyRegistrationView::saveErrorMessage(c.error), c.message);
    }
}

TEST_F(RegistrationTest, ASaveTheServerAsksToVerifyThisDeviceForSendsThePersonToTheApplication) {
    // The server now asks to verify new devices for the fixture's email, which this save cannot
    // do, so the screen sends the person to the application instead.
    server.setVerifiesNewDevices(fixture().text("email"), true);
    const std::size_t before = serverPasskeyCount(server, kAliceLogin);
    const auto ciphers = server.ciphers().size();
    controller->prepareInterfaceForPasskeyRegistration(request());
    unlockWithPassword();
    screen()->beginSave(std::string(kAliceLogin));
    ASSERT_TRUE(waitFor([&] { return screen()->errorMessage().has_value(); }, 20000));
    EXPECT_EQ(screen()->errorMessage(), QStringLiteral("Open Corvanta and save there once to verify this device."));
    EXPECT_FALSE(screen()->isSaving());
    EXPECT_TRUE(context.outcomes.empty());
    // Nothing half saved.
    EXPECT_EQ(serverPasskeyCount(server, kAliceLogin), before);
    // Both counts equal those taken before the save, so the refused verification left no partial
    // write.
    EXPECT_EQ(server.ciphers().size(), ciphers);
}

// A log-out in the application while the destinations are shown: the save refuses before the
// server hears of it, and instead of a failure to try again the screen drops the vault's logins
// and shows the unlock screen, which refuses as over any logged-out folder.
TEST_F(RegistrationTest, ASaveAfterALogOutReturnsToTheRefusingUnlockScreen) {
    const std::size_t before = serverPasskeyCount(server, kAliceLogin);
    // Both kinds of log-out run in one test; restoreAccount at the top of each pass undoes the
    // previous pass's log-out before a new request is prepared.
    for (const auto how : {LogOut::markPlaced, LogOut::cacheRemoved}) {
        SCOPED_TRACE(nameOf(how));
        vault.restoreAccount();
        controller->prepareInterfaceForPasskeyRegistration(request());
        unlockWithPassword();
        ASSERT_EQ(screen()->destinations().size(), 1U);

        // The log-out comes after the destinations are listed, so the screen still counts itself
        // unlocked when the save begins.
        vault.logOut(how);
        screen()->beginSave(std::string(kAliceLogin));
        ASSERT_TRUE(waitFor([&] { return !screen()->isSaving(); }, 20000));

        EXPECT_FALSE(screen()->errorMessage().has_value());
        EXPECT_EQ(screen()->failureView(), nullptr);
        EXPECT_FALSE(screen()->isUnlocked());
        EXPECT_TRUE(screen()->destinations().empty());
        EXPECT_EQ(screen()->newItemButton(), nullptr);
        auto* unlock = screen()->unlockView();
        ASSERT_NE(unlock, nullptr);
        expectRefusedOverLoggedOutFolder(*unlock);
        EXPECT_FALSE(screen()->isUnlocked());
        EXPECT_TRUE(context.outcomes.empty());
    }
    // Neither pass reached the server: the login's passkey count is what it was before the loop.
    EXPECT_EQ(serverPasskeyCount(server, kAliceLogin), before);
}

// ---- shared logins ------------------------------------------------------------------------------

// The fixture's account with organisations: Family takes new items in "Shared logins" and owns
// them (no personal item); Acme's logins are read-only. Its logins are on "shared.example".
struct SharedRegistrationTest : RegistrationTest {
    // The organisations, their items and the encrypted private key are built from the fixture's
    // user key.
    corvanta::testing::SharedVaultSetup setup = corvanta::testing::SharedVaultSetup::make(fixture().userKey());

    void SetUp() override {
        auto account = fixture().serverAccount();
        // The server account takes the setup's encrypted private key in place of the fixture's.
        account.privateKey = setup.encryptedPrivateKey;
        server.addAccount(account);
        server.setOrganizations(setup.organizations);
        for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
        vault.serverURL = server.url();
        // The base SetUp is not called, so the server holds only the account, organisations and
        // items added here.
        writeCache();
    }

    /// The cache as a login would leave it now.
    void writeCache() {
        const auto metadata = vault.metadata();
        // A session resumed with a freshly issued access token fetches the vault as a logged-in
        // application would, and its raw response becomes the new cache.
        const auto online = davivived::VaultSession::resumed(
            server.url(), metadata.email, metadata.kdf, metadata.protectedUserKey, fixture().userKey(),
            davivived::SecureString(server.issueAccessToken()), std::nullopt, davivived::UrlSession::shared());
        vaultstore::VaultCache(vault.folder.path()).save(vaultstore::CachedVault{metadata, online.fetchRawSync()});
        // The controller is rebuilt after every rewrite, so the next request comes from a
        // controller built over the new cache.
        makeController();
    }

    void withoutPolicies() {
        auto organizations = setup.organizations;
        // Clearing the policies removes the rule that new items go to the organisation; the cache
        // is rewritten so the screen sees the change.
        organizations.policies.clear();
        server.setOrganizations(organizations);
        writeCache();
    }

    QCheckBox* collection(const QString& name) const {
        // Collections are matched by checkbox text; the result is null when no box carries the
        // name, as for a read-only collection.
        for (auto* box : screen()->saveToChoice()->collections()->findChildren<QCheckBox*>()) {
            if (box->text() == name) return box;
        }
        return nullptr;
    }

    std::vector<corvanta::testing::RecordedRequest> creates() const {
        std::vector<corvanta::testing::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            // Only POSTs under /api/ciphers count as creates; PUTs to existing items are left out.
            if (request.method == "POST" && request.path.starts_with("/api/ciphers")) found.push_back(request);
        }
        return found;
    }
};

QStringList menuTexts(const QComboBox* menu) {
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i) texts << menu->itemText(i);
    return texts;
}

TEST_F(SharedRegistrationTest, TheNewLoginGoesToTheTickedCollectionsOfTheOrganisationThatOwnsNewItems) {
    controller->prepareInterfaceForPasskeyRegistration(request({}, "shared.example"));
    unlockWithPassword();
    // Only the shared logins the person may edit take the passkey.
    std::vector<std::string> offered;
    for (const auto& item : screen()->destinations()) offered.push_back(item.name);
    // Read-only shared logins are left out of the destinations, leaving the two logins that can be
    // edited.
    EXPECT_EQ(offered, (std::vector<std::string>{"Family router", "Streaming"}));

    auto* choice = screen()->saveToChoice();
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->isVisibleTo(screen()));
    EXPECT_EQ(menuTexts(choice->menu()), QStringList{"Family"});
    ASSERT_NE(choice->ownedNote(), nullptr);
    EXPECT_EQ(choice->ownedNote()->text(), QStringLiteral("Your organisation requires new items to be saved to it."));
    EXPECT_TRUE(choice->noCollectionText()->isVisibleTo(screen()));
    EXPECT_EQ(choice->noCollectionText()->text(), QStringLiteral("Choose at least one collection."));
    // With the organisation required and no collection ticked, creating a new item stays blocked.
    EXPECT_FALSE(screen()->newItemButton()->isEnabled());
    ASSERT_NE(collection(QStringLiteral("Shared logins")), nullptr);
    EXPECT_EQ(collection(QStringLiteral("Kids")), nullptr);  // read-only

    collection(QStringLiteral("Shared logins"))->setChecked(true);
    EXPECT_FALSE(choice->noCollectionText()->isVisibleTo(screen()));
    ASSERT_TRUE(screen()->newItemButton()->isEnabled());
    server.clearRequests();
    QTest::mouseClick(screen()->newItemButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }, 20000));
    ASSERT_NE(context.only<PasskeyRegistrationCredential>(), nullptr);

    const auto sent = creates();
    ASSERT_EQ(sent.size(), 1U);  // never POST api/ciphers with an organisation
    EXPECT_EQ(sent[0].path, "/api/ciphers/create");
    const auto body = bj::parse(sent[0].body).as_object();
    // The body carries the ticked collection as the only collection ID and names Family as the
    // item's organisation.
    EXPECT_EQ(body.at("collectionIds"), (bj::array{corvanta::testing::SharedVaultSetup::familyShared}));
    EXPECT_EQ(body.at("cipher").as_object().at("organizationId").as_string(),
              corvanta::testing::SharedVaultSetup::family);
}

TEST_F(SharedRegistrationTest, WithoutThePolicyPersonalIsTheDefaultAndAnOrganisationNeedsACollection) {
    withoutPolicies();
    controller->prepareInterfaceForPasskeyRegistration(request({}, "shared.example"));
    unlockWithPassword();
    auto* choice = screen()->saveToChoice();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(menuTexts(choice->menu()), (QStringList{"Personal", "Family"}));
    EXPECT_EQ(choice->ownedNote(), nullptr);
    EXPECT_FALSE(choice->collections()->isVisibleTo(screen()));
    EXPECT_TRUE(screen()->newItemButton()->isEnabled());
    // Index 1 is Family in the menu checked above; choosing it shows the collections and disables
    // creating until one is ticked, and index 0 returns to Personal.
    choice->menu()->setCurrentIndex(1);
    EXPECT_TRUE(choice->collections()->isVisibleTo(screen()));
    EXPECT_FALSE(screen()->newItemButton()->isEnabled());
    choice->menu()->setCurrentIndex(0);
    EXPECT_TRUE(screen()->newItemButton()->isEnabled());

    server.clearRequests();
    QTest::mouseClick(screen()->newItemButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }, 20000));
    const auto sent = creates();
    ASSERT_EQ(sent.size(), 1U);
    // A personal item goes to plain /api/ciphers, and its body has no organizationId at the top
    // level.
    EXPECT_EQ(sent[0].path, "/api/ciphers");
    EXPECT_FALSE(bj::parse(sent[0].body).as_object().contains("organizationId"));
}

TEST_F(SharedRegistrationTest, ARefusalSaysWhyAndAReadOnlyLoginIsRefusedBeforeAnyRequest) {
    // The server's own sentence.
    server.overrideRoute("POST", "/api/ciphers/create",
                         corvanta::testing::ServerReply::json(
                             400, R"({"message":"You do not have permissions to edit this.","object":"error"})"));
    controller->prepareInterfaceForPasskeyRegistration(request({}, "shared.example"));
    unlockWithPassword();
    collection(QStringLiteral("Shared logins"))->setChecked(true);
    screen()->beginSave(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return screen()->errorMessage().has_value(); }, 20000));
    EXPECT_EQ(screen()->errorMessage(), QStringLiteral("You do not have permissions to edit this."));

    // A login the person may only read is never offered; asked for anyway, nothing is sent.
    makeController();
    controller->prepareInterfaceForPasskeyRegistration(request({}, "shared.example"));
    unlockWithPassword();
    server.clearRequests();
    // The read-only login's ID is passed directly, bypassing the destinations list, to show that
    // the refusal comes before any request.
    screen()->beginSave(std::string(corvanta::testing::SharedVaultSetup::readOnly));
    ASSERT_TRUE(waitFor([&] { return screen()->errorMessage().has_value(); }, 20000));
    EXPECT_EQ(screen()->errorMessage(), QString::fromUtf8(PasskeyRegistrationView::kReadOnlyMessage));
    // The requests were cleared just before the save, so a count of zero covers only this save.
    EXPECT_EQ(server.requestCount(), 0U);
    EXPECT_TRUE(context.outcomes.empty());
}

}  // namespace
