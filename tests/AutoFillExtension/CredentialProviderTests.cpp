// The controller over a real cache file and in-memory key stores: the picker's road from
// request to completion, the silent path's codes, what each kind of fill builds from the
// chosen item, the refusals of a registration request, and the request ending once.

#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "provider/CredentialProviderViewController.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/ContentUnavailableView.hpp"
#include "screens/MasterPasswordPromptView.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/PasskeyRegistrationView.hpp"
#include "screens/UnsupportedRequestView.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "vaultstore/fill/CredentialFill.hpp"

#include "Hex.hpp"
#include "davivived/auth/Totp.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace autofill;
using namespace autofill::testing;
using platform::AuthPolicy;
using platform::AuthRefusal;
using platform::ScriptedAuthenticator;

namespace {

using Controller = CredentialProviderViewController;

// A fixed instant is given to the controller as its clock. The expected one-time code, computed
// with `Totp::code` at the same instant, must then equal the one the controller returns.
constexpr davivived::Instant kFixedNow{std::chrono::milliseconds(1'700'000'000'000)};

// Each test starts from an empty vault folder: SetUp builds the controller but writes no cache,
// and tests write one when they need it. The authenticator is shared, so tests can read its prompt
// count. `context` is declared before `controller`, so it is destroyed after the controller that
// refers to it.
struct ControllerTest : ::testing::Test {
    VaultFolder vault;
    RecordingContext context;
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::unique_ptr<Controller> controller;

    void SetUp() override { makeController(); }

    void makeController() {
        // `makeUnlocker` is a factory, so each unlock builds a fresh unlocker that reads the
        // folder's files as they are at that moment.
        Controller::Environment environment{
            .makeUnlocker = vault.unlockerFactory(), .authenticator = authenticator, .now = [] { return kFixedNow; }};
        controller = std::make_unique<Controller>(context, std::move(environment));
    }

    // `qobject_cast` gives null when the current screen is of another kind, such as the prompt or
    // a refusal. `picker()` therefore also tells which screen is shown.
    AutoFillRootView* picker() const { return qobject_cast<AutoFillRootView*>(controller->currentScreen()); }

    /// Shows the view and unlocks the current picker with the master password.
    void unlockPicker(const std::string& password) {
        controller->view()->show();
        ASSERT_NE(picker(), nullptr);
        auto* unlock = picker()->unlockView();
        ASSERT_NE(unlock, nullptr);
        // The automatic stored-key attempt (no key is stored here) ends silently first.
        ASSERT_TRUE(waitFor([&] { return !unlock->isBusy(); }));
        // The fixture's password is not ASCII, which QTest cannot type: it is pasted in.
        unlock->passwordField()->setText(QString::fromStdString(password));
        // Return in the line entry submits the password, which exercises the keyboard route rather
        // than calling `unlock()` directly.
        QTest::keyClick(unlock->passwordField()->lineEntry(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return picker()->isUnlocked(); }));
    }

    // `record` is the identity's record identifier, which the silent path uses to find an item.
    // The service is always the example.com domain.
    static CredentialRequest passwordRequest(std::optional<std::string> record, std::string user = {}) {
        return CredentialRequest{
            .type = CredentialRequest::Type::password,
            .credentialIdentity =
                PasswordCredentialIdentity{
                    {"example.com", ServiceIdentifier::Type::domain}, std::move(user), std::move(record)},
        };
    }
    static CredentialRequest oneTimeCodeRequest(std::optional<std::string> record) {
        return CredentialRequest{
            .type = CredentialRequest::Type::oneTimeCode,
            .credentialIdentity =
                OneTimeCodeCredentialIdentity{{"example.com", ServiceIdentifier::Type::domain}, "alice", record},
        };
    }
    // The hash is a fixed 32 bytes, the length of a SHA-256 digest. `preference` decides whether
    // the assertion may set its user-verified flag.
    static CredentialRequest assertionRequest(std::string rp, std::optional<std::string> record,
                                              UserVerificationPreference preference) {
        return CredentialRequest{
            .type = CredentialRequest::Type::passkeyAssertion,
            .credentialIdentity = PasskeyCredentialIdentity{std::move(rp), "bob", {}, {}, std::move(record)},
            .clientDataHash = davivived::Bytes(32, 0x5a),
            .userVerificationPreference = preference,
        };
    }
};

// The fixture stores the credential id as hex, so it is decoded to bytes for comparison with an
// assertion's `credentialID`.
davivived::Bytes firstPasskeyCredentialID() {
    const auto item = expectedItem(kPasskeyLogin);
    const auto& passkey = item.at("login").as_object().at("passkeys").as_array()[0].as_object();
    return corvanta::testing::fromHex(std::string(passkey.at("credentialID").as_string()));
}

std::string loginPassword(std::string_view id) {
    return std::string(expectedItem(id).at("login").as_object().at("password").as_string());
}

// --- the picker's road ----------------------------------------------------------------------

TEST_F(ControllerTest, APasswordListUnlocksListsTheSitesLoginsAndCompletesWithThePickAndRecordsTheUse) {
    // A URL identifier counts for its host, and the view takes the picker's 440×560 size.
    controller->prepareCredentialList({{"https://example.com/signin", ServiceIdentifier::Type::url}});
    EXPECT_TRUE(std::holds_alternative<Controller::PasswordFill>(controller->fillKind()));
    EXPECT_EQ(controller->view()->size(), QSize(440, 560));
    vault.writeCache();
    // The picker was built before the cache existed: it still opens what is there when it unlocks.
    unlockPicker(fixture().text("password"));

    const auto results = picker()->results();
    // Of the three logins, only kAliceLogin is for example.com.
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].id, kAliceLogin);
    // Unlocking alone completes nothing; only a pick does.
    EXPECT_TRUE(context.outcomes.empty());

    const QRect row = picker()->listView()->visualRect(picker()->listView()->model()->index(0, 0));
    QTest::mouseClick(picker()->listView()->viewport(), Qt::LeftButton, {}, row.center());

    const auto* credential = context.only<PasswordCredential>();
    ASSERT_NE(credential, nullptr);
    EXPECT_EQ(credential->user, "alice@example.com");
    EXPECT_EQ(std::string_view(credential->password), loginPassword(kAliceLogin));
    // The use is written to the folder's usage log, and it is counted once per completed pick.
    EXPECT_EQ(vault.usage().count(kAliceLogin), 1U);

    // The request has ended: a second pick completes nothing more.
    picker()->activateRow(0);
    EXPECT_EQ(context.outcomes.size(), 1U);
}

// A log-out in the application while the list is open: the pick finds the folder without its
// vault, so nothing is filled or recorded, the items go, and the unlock screen that replaces
// the list refuses as over any logged-out folder.
TEST_F(ControllerTest, APickAfterALogOutFillsNothingAndReturnsToTheRefusingUnlockScreen) {
    // Each of the six runs, three request kinds times two ways of logging out, reuses the one
    // controller. It restores the account and clears the outcomes first, so no run sees what an
    // earlier one left.
    struct Kind {
        const char* name;
        std::function<void(Controller&)> present;
    };
    const Kind kinds[] = {
        {"password",
         [](Controller& c) {
             c.prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
         }},
        {"one-time code",
         [](Controller& c) {
             c.prepareOneTimeCodeCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
         }},
        {"passkey assertion",
         [](Controller& c) {
             // The parameters are the client data hash, the relying party, the verification
             // preference, and an empty last field.
             c.prepareCredentialList(
                 {{"passkeys.example", ServiceIdentifier::Type::domain}},
                 PasskeyRequestParameters{
                     davivived::Bytes(32, 1), "passkeys.example", UserVerificationPreference::required, {}});
         }},
    };
    for (const auto how : {LogOut::markPlaced, LogOut::cacheRemoved}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + nameOf(how));
            // Removing the mark and rewriting the cache gives every run a vault that opens again.
            vault.restoreAccount();
            context.outcomes.clear();
            kind.present(*controller);
            unlockPicker(fixture().text("password"));
            // Each kind has one candidate: kAliceLogin for passwords and codes, kPasskeyLogin for
            // the passkey.
            ASSERT_EQ(picker()->results().size(), 1U);

            // The log-out happens after the unlock, while the decrypted list is on screen; the
            // pick is what finds the folder changed.
            vault.logOut(how);
            const QRect row = picker()->listView()->visualRect(picker()->listView()->model()->index(0, 0));
            QTest::mouseClick(picker()->listView()->viewport(), Qt::LeftButton, {}, row.center());

            EXPECT_TRUE(context.outcomes.empty());
            EXPECT_TRUE(vault.usage().empty());
            // The picker drops back to locked: no items, no list view and no search field remain.
            EXPECT_FALSE(picker()->isUnlocked());
            EXPECT_TRUE(picker()->results().empty());
            EXPECT_EQ(picker()->listView(), nullptr);
            EXPECT_EQ(picker()->searchField(), nullptr);
            // The list's rows are gone from the screen, not only hidden.
            EXPECT_TRUE(waitFor([&] { return picker()->findChildren<QListView*>().isEmpty(); }));
            auto* unlock = picker()->unlockView();
            ASSERT_NE(unlock, nullptr);
            // The helper expects the no-vault message both before and after the master password is
            // entered.
            expectRefusedOverLoggedOutFolder(*unlock);
            EXPECT_FALSE(picker()->isUnlocked());
            EXPECT_TRUE(context.outcomes.empty());
        }
    }
}

TEST_F(ControllerTest, CancelEndsTheRequestWithUserCancelledWhileLockedAndAfterUnlocking) {
    vault.writeCache();
    // The cancel comes before any unlock, with a cache present. The second request below reuses
    // the same controller after the first has ended.
    controller->prepareCredentialList({});
    controller->view()->show();
    QTest::mouseClick(picker()->frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::userCanceled);

    context.outcomes.clear();
    controller->prepareOneTimeCodeCredentialList({});
    unlockPicker(fixture().text("password"));
    QTest::mouseClick(picker()->frame()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::userCanceled);
    // Nothing was picked, so no use is recorded.
    EXPECT_TRUE(vault.usage().empty());
}

TEST_F(ControllerTest, ASecondPresentationReplacesTheFirstScreen) {
    vault.writeCache();
    controller->prepareCredentialList({});
    // A QPointer turns null once its widget is deleted, so the wait below shows that the first
    // screen is destroyed, not only hidden.
    QPointer<QWidget> first = controller->currentScreen();
    controller->prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
    EXPECT_NE(controller->currentScreen(), first.data());
    ASSERT_TRUE(waitFor([&] { return first.isNull(); }));
    // Exactly one root view remains under the controller's view.
    EXPECT_EQ(controller->view()->findChildren<AutoFillRootView*>().size(), 1);
}

TEST_F(ControllerTest, ServiceHostsSkipIdentifiersWithoutAHostAndKeepDuplicates) {
    const auto hosts = Controller::serviceHosts({{"https://www.Example.com/x", ServiceIdentifier::Type::url},
                                                 {"not a host", ServiceIdentifier::Type::domain},
                                                 {"example.com", ServiceIdentifier::Type::domain}});
    EXPECT_EQ(hosts, (std::vector<std::string>{"example.com", "example.com"}));

    // An identity without a usable host gives the picker no host: every login is a candidate.
    vault.writeCache();
    auto request = passwordRequest(std::string(kAliceLogin));
    // The identifier "nothing" replaces example.com, so the identity names no usable host.
    std::get<PasswordCredentialIdentity>(request.credentialIdentity).serviceIdentifier.identifier = "nothing";
    controller->prepareInterfaceToProvideCredential(request);
    unlockPicker(fixture().text("password"));
    // All three logins are listed, because a picker with no host takes every login as a candidate.
    EXPECT_EQ(picker()->results().size(), 3U);
}

// --- what a pick builds -------------------------------------------------------------------

TEST_F(ControllerTest, EachFillKindBuildsItsCredentialOrCancelsWithNotFound) {
    vault.writeCache();
    // The items are unlocked directly, outside the controller, so that `complete` can be called
    // with them and no list is needed.
    const auto items = vault.unlocker().unlockWithPassword(fixture().text("password"));
    auto find = [&](std::string_view id) {
        return *std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
    };

    // A password fill of something that is not a login gives no credential.
    controller->prepareCredentialList({});
    // The card is not a login, so a password fill cancels with `credentialIdentityNotFound`.
    controller->complete(find(kCardItem));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::credentialIdentityNotFound);

    // A one-time code: the code at the controller's time; a login without a seed gives none.
    context.outcomes.clear();
    controller->prepareOneTimeCodeCredentialList({});
    controller->complete(find(kAliceLogin));
    const auto* code = context.only<OneTimeCodeCredential>();
    ASSERT_NE(code, nullptr);
    const auto config = davivived::Totp::config(
        std::string(expectedItem(kAliceLogin).at("login").as_object().at("totpSeed").as_string()));
    ASSERT_TRUE(config.has_value());
    // The code matches the one at kFixedNow, which shows the controller uses its injected clock.
    EXPECT_EQ(std::string_view(code->code), davivived::Totp::code(*config, kFixedNow));
    EXPECT_EQ(vault.usage().count(kAliceLogin), 1U);

    context.outcomes.clear();
    controller->prepareOneTimeCodeCredentialList({});
    // kPasskeyLogin has no seed: the request cancels and records no use.
    controller->complete(find(kPasskeyLogin));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::credentialIdentityNotFound);
    EXPECT_EQ(vault.usage().count(kPasskeyLogin), 0U);

    // A passkey of exactly the relying party; another relying party's passkey does not count.
    context.outcomes.clear();
    // kPasskeyLogin holds no passkey for other.example, so the relying party must match exactly.
    controller->prepareCredentialList(
        {},
        PasskeyRequestParameters{davivived::Bytes(32, 1), "other.example", UserVerificationPreference::required, {}});
    controller->complete(find(kPasskeyLogin));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::credentialIdentityNotFound);

    context.outcomes.clear();
    // kPasskeyLogin also has a passkey for second.example, requested here with the preference
    // "discouraged".
    controller->prepareCredentialList(
        {}, PasskeyRequestParameters{
                davivived::Bytes(32, 1), "second.example", UserVerificationPreference::discouraged, {}});
    controller->complete(find(kPasskeyLogin));
    const auto* assertion = context.only<PasskeyAssertionCredential>();
    ASSERT_NE(assertion, nullptr);
    EXPECT_EQ(assertion->relyingParty, "second.example");
    EXPECT_TRUE(assertion->userHandle.empty());  // that passkey has no user handle
    // The 37 bytes are the WebAuthn layout: a 32-byte relying-party hash, one flags byte at index
    // 32, and a 4-byte counter. Bit 0x04 of the flags byte is user-verified.
    ASSERT_EQ(assertion->authenticatorData.size(), 37U);
    EXPECT_EQ(assertion->authenticatorData[32] & 0x04, 0);  // discouraged: no user-verified flag
    // The assertion carries back the request's client data hash, not one of its own.
    EXPECT_EQ(assertion->clientDataHash, davivived::Bytes(32, 1));
    EXPECT_EQ(vault.usage().count(kPasskeyLogin), 1U);
}

// --- the silent path ------------------------------------------------------------------------

TEST_F(ControllerTest, TheSilentPathEndsWith100WithoutAnEvaluatedStoredKeyUnlock) {
    // Each case lacks one thing a silent unlock needs, and each ends with
    // `userInteractionRequired` and no recorded use. Only "the owner refused" has both a vault and
    // a stored key with an authenticator, so only there is the owner asked, once.
    struct Case {
        const char* name;
        bool cache;
        bool storedKey;
        bool accept;
        bool withAuthenticator;
        std::size_t prompts;  // the owner is asked only when a stored key could open a vault
    };
    // clang-format off
    const Case cases[] = {
        {"no vault",                false, true,  true,  true,  0},
        {"no stored key",           true,  false, true,  true,  0},
        {"the owner refused",       true,  true,  false, true,  1},
        {"nothing to evaluate with", true, true,  true,  false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and subject, separate from the fixture's. Its clock is left
        // empty.
        VaultFolder folder;
        if (c.cache) folder.writeCache();
        if (c.storedKey) folder.storeUserKey();
        auto scripted = std::make_shared<ScriptedAuthenticator>();
        scripted->setAcceptByDefault(c.accept);
        RecordingContext recorded;
        Controller subject(recorded, {.makeUnlocker = folder.unlockerFactory(),
                                      .authenticator = c.withAuthenticator ? scripted : nullptr,
                                      .now = {}});
        // The record names the item id, followed by a bar and a host.
        subject.provideCredentialWithoutUserInteraction(passwordRequest(std::string(kAliceLogin) + "|example.com"));
        EXPECT_EQ(recorded.onlyCancel(), ProviderErrorCode::userInteractionRequired);
        EXPECT_EQ(scripted->promptCount(), c.prompts);
        EXPECT_TRUE(folder.usage().empty());
    }
}

TEST_F(ControllerTest, TheSilentPathFindsTheRecordsItemOrEndsWith101) {
    vault.writeCache();
    vault.storeUserKey();

    // With a cache and a stored key, the silent path asks the owner once, with the reason "Unlock
    // your vault", then fills kAliceLogin's password and records the use.
    controller->provideCredentialWithoutUserInteraction(passwordRequest(std::string(kAliceLogin) + "|example.com"));
    const auto* credential = context.only<PasswordCredential>();
    ASSERT_NE(credential, nullptr);
    EXPECT_EQ(std::string_view(credential->password), loginPassword(kAliceLogin));
    EXPECT_EQ(vault.usage().count(kAliceLogin), 1U);
    ASSERT_EQ(authenticator->promptCount(), 1U);
    EXPECT_EQ(authenticator->prompts()[0].reason, "Unlock your vault");

    // An item deleted since the identity was published; a code for a login without a seed.
    context.outcomes.clear();
    // The id ending in "ff" belongs to no fixture item, so the request cancels with
    // `credentialIdentityNotFound`.
    controller->provideCredentialWithoutUserInteraction(passwordRequest("c0000000-0000-4000-8000-0000000000ff|x"));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::credentialIdentityNotFound);

    context.outcomes.clear();
    // This record is the bare id without a bar. kPasskeyLogin has no seed, so there is no code and
    // no recorded use.
    controller->provideCredentialWithoutUserInteraction(oneTimeCodeRequest(std::string(kPasskeyLogin)));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::credentialIdentityNotFound);
    EXPECT_EQ(vault.usage().count(kPasskeyLogin), 0U);

    // A passkey assertion claims user verification, which the owner's check just gave.
    context.outcomes.clear();
    controller->provideCredentialWithoutUserInteraction(
        assertionRequest("passkeys.example", std::string(kPasskeyLogin), UserVerificationPreference::preferred));
    const auto* assertion = context.only<PasskeyAssertionCredential>();
    ASSERT_NE(assertion, nullptr);
    // The preference is only "preferred", yet the flag is set, because the owner's check has just
    // verified the user.
    EXPECT_NE(assertion->authenticatorData[32] & 0x04, 0);
    EXPECT_EQ(assertion->credentialID, firstPasskeyCredentialID());
}

// An item that asks for the master password is never given without the person: the
// silent request ends with 100 so that the system asks through the interface instead.
TEST_F(ControllerTest, TheSilentPathEndsWith100ForAnItemThatAsksForTheMasterPassword) {
    // Only kAliceLogin asks for the master password. A stored key is present and still does not
    // let the silent path give it.
    vault.writeCacheAskingForPassword(kAliceLogin);
    vault.storeUserKey();
    controller->provideCredentialWithoutUserInteraction(passwordRequest(std::string(kAliceLogin) + "|example.com"));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::userInteractionRequired);
    EXPECT_EQ(vault.usage().count(kAliceLogin), 0U);
}

// --- an item that asks for the master password ----------------------------------------------

struct AskingRequest {
    // `name` labels the trace. `item` is the id whose cache entry asks for the password and whose
    // use is counted.
    const char* name;
    const char* item;
    std::function<void(Controller&)> present;
    /// Whether the request completed with the item's credential.
    std::function<bool(const RecordingContext&)> completedWithItem;
};

// Three request kinds, each paired with the item it picks and a check that the completion carries
// that item's credential.
std::vector<AskingRequest> askingRequests() {
    return {
        {"password", kAliceLogin,
         [](Controller& c) {
             c.prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
         },
         [](const RecordingContext& recorded) {
             const auto* credential = recorded.only<PasswordCredential>();
             return credential != nullptr && std::string_view(credential->password) == loginPassword(kAliceLogin);
         }},
        {"one-time code", kAliceLogin,
         [](Controller& c) {
             c.prepareOneTimeCodeCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
         },
         [](const RecordingContext& recorded) { return recorded.only<OneTimeCodeCredential>() != nullptr; }},
        {"passkey sign-in", kPasskeyLogin,
         [](Controller& c) {
             c.prepareCredentialList(
                 {{"passkeys.example", ServiceIdentifier::Type::domain}},
                 PasskeyRequestParameters{
                     davivived::Bytes(32, 1), "passkeys.example", UserVerificationPreference::required, {}});
         },
         [](const RecordingContext& recorded) {
             const auto* assertion = recorded.only<PasskeyAssertionCredential>();
             return assertion != nullptr && assertion->credentialID == firstPasskeyCredentialID();
         }},
    };
}

struct AskingControllerTest : ControllerTest {
    MasterPasswordPromptView* prompt() const {
        // The result is null once another screen replaces the prompt, as after a successful
        // completion.
        return qobject_cast<MasterPasswordPromptView*>(controller->currentScreen());
    }

    /// Types `password` into the prompt, presses "Continue" and waits for the answer.
    void answer(const std::string& password) {
        ASSERT_NE(prompt(), nullptr);
        prompt()->passwordField()->setText(QString::fromStdString(password));
        QTest::mouseClick(prompt()->continueButton(), Qt::LeftButton);
        // The wait ends when the prompt is gone, after a success, or when its check is no longer
        // running, after a wrong password.
        ASSERT_TRUE(waitFor([&] { return prompt() == nullptr || !prompt()->isBusy(); }));
    }

    void pickFirst() {
        ASSERT_NE(picker(), nullptr);
        // There must be exactly one candidate, and row 0 is clicked.
        ASSERT_EQ(picker()->results().size(), 1U);
        const QRect row = picker()->listView()->visualRect(picker()->listView()->model()->index(0, 0));
        QTest::mouseClick(picker()->listView()->viewport(), Qt::LeftButton, {}, row.center());
    }
};

// The picked item is handed to the request only after the right master password: a wrong one
// says so and gives nothing (and records no use), and another try with the right one completes.
TEST_F(AskingControllerTest, APickedItemIsGivenOnlyAfterTheRightMasterPasswordForEveryKindOfRequest) {
    for (const auto& request : askingRequests()) {
        SCOPED_TRACE(request.name);
        // A folder per request puts the asking mark on that request's item only. The controller is
        // rebuilt over that folder and keeps the shared context, authenticator and fixed clock.
        VaultFolder folder;
        folder.writeCacheAskingForPassword(request.item);
        context.outcomes.clear();
        controller =
            std::make_unique<Controller>(context, Controller::Environment{.makeUnlocker = folder.unlockerFactory(),
                                                                          .authenticator = authenticator,
                                                                          .now = [] { return kFixedNow; }});
        request.present(*controller);
        unlockPicker(fixture().text("password"));
        pickFirst();

        // The pick opens the prompt instead of completing the request.
        ASSERT_NE(prompt(), nullptr);
        EXPECT_TRUE(context.outcomes.empty());
        EXPECT_FALSE(prompt()->errorMessage());
        // The picker and its decrypted items went with it.
        EXPECT_TRUE(waitFor([&] { return controller->view()->findChildren<AutoFillRootView*>().isEmpty(); }));

        // An extra "x" makes the password wrong.
        answer(fixture().text("password") + "x");
        ASSERT_NE(prompt(), nullptr);
        EXPECT_EQ(prompt()->errorMessage(), QStringLiteral("Incorrect master password."));
        // A wrong try clears the field.
        EXPECT_TRUE(prompt()->passwordField()->text().isEmpty());
        EXPECT_TRUE(context.outcomes.empty());
        EXPECT_TRUE(folder.usage().empty());

        answer(fixture().text("password"));
        EXPECT_TRUE(request.completedWithItem(context));
        EXPECT_EQ(folder.usage().count(request.item), 1U);
        controller.reset();  // before its folder goes
    }
}

// "Cancel" there ends the request as the picker's "Cancel" does, whichever is pressed, and a
// check still running when it is pressed gives nothing when it ends.
TEST_F(AskingControllerTest, CancelAtThePromptEndsTheRequestWithUserCancelledAndGivesNothing) {
    struct Way {
        const char* name;
        std::function<QPushButton*(MasterPasswordPromptView&)> button;
        bool whileChecking;
    };
    const Way ways[] = {
        {"the prompt's Cancel", [](MasterPasswordPromptView& p) { return p.cancelButton(); }, false},
        {"the frame's Cancel", [](MasterPasswordPromptView& p) { return p.frame()->cancelButton(); }, false},
        {"Cancel while the right password is checked", [](MasterPasswordPromptView& p) { return p.cancelButton(); },
         true},
    };
    // The cache is written once. Each way starts a new request on the same controller, so the
    // outcomes are cleared first.
    vault.writeCacheAskingForPassword(kAliceLogin);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        context.outcomes.clear();
        controller->prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
        unlockPicker(fixture().text("password"));
        pickFirst();
        MasterPasswordPromptView* shown = prompt();
        ASSERT_NE(shown, nullptr);
        if (way.whileChecking) {
            shown->passwordField()->setText(QString::fromStdString(fixture().text("password")));
            // `confirm` starts the check without waiting for it. While it runs, the button and the
            // field are disabled and the busy indicator shows.
            shown->confirm();
            ASSERT_TRUE(shown->isBusy());
            EXPECT_FALSE(shown->continueButton()->isEnabled());
            EXPECT_FALSE(shown->passwordField()->isEnabled());
            EXPECT_FALSE(shown->busyIndicator()->isHidden());
        }
        QTest::mouseClick(way.button(*shown), Qt::LeftButton);
        // Whichever cancel is pressed, the request ends at once with `userCanceled`.
        EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::userCanceled);
        if (way.whileChecking) {
            // The prompt stays until the next request: its check ends and gives nothing.
            ASSERT_TRUE(waitFor([&] { return !shown->isBusy(); }));
            // The check that ends after the cancel adds no second outcome.
            EXPECT_EQ(context.outcomes.size(), 1U);
        }
        EXPECT_TRUE(vault.usage().empty());
    }
}

// An unlock with the system password (the stored key) is no answer to the item's question.
TEST_F(AskingControllerTest, AfterAStoredKeyUnlockThePickStillAsksForTheMasterPassword) {
    vault.writeCacheAskingForPassword(kAliceLogin);
    vault.storeUserKey();
    controller->prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
    controller->view()->show();
    // No password is typed: showing the view lets the stored key unlock, after one owner prompt.
    ASSERT_TRUE(waitFor([&] { return picker()->isUnlocked(); }));
    EXPECT_EQ(authenticator->promptCount(), 1U);
    pickFirst();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_TRUE(context.outcomes.empty());

    answer(fixture().text("password") + "x");
    // The wrong answer still gives nothing, even after the stored-key unlock.
    EXPECT_TRUE(context.outcomes.empty());
    answer(fixture().text("password"));
    const auto* credential = context.only<PasswordCredential>();
    ASSERT_NE(credential, nullptr);
    EXPECT_EQ(std::string_view(credential->password), loginPassword(kAliceLogin));
}

// Another item of the same vault is given at once, as before.
TEST_F(AskingControllerTest, AnItemThatDoesNotAskIsGivenAtThePick) {
    // The asking mark is on kPasskeyLogin, while kAliceLogin is the one listed for example.com and
    // picked.
    vault.writeCacheAskingForPassword(kPasskeyLogin);
    controller->prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
    unlockPicker(fixture().text("password"));
    pickFirst();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_NE(context.only<PasswordCredential>(), nullptr);
}

// A log-out in the application while the prompt waits: the right password then gives nothing.
TEST_F(AskingControllerTest, TheRightPasswordAfterALogOutGivesNothing) {
    vault.writeCacheAskingForPassword(kAliceLogin);
    controller->prepareCredentialList({{"example.com", ServiceIdentifier::Type::domain}});
    unlockPicker(fixture().text("password"));
    pickFirst();
    // The log-out is placed after the prompt appears and before it is answered.
    vault.logOut(LogOut::markPlaced);
    answer(fixture().text("password"));
    ASSERT_NE(prompt(), nullptr);
    // The right password now meets a logged-out folder and gets the no-vault message.
    EXPECT_EQ(prompt()->errorMessage(), QString::fromLatin1(VaultUnlockView::kNoVaultMessage));
    EXPECT_TRUE(context.outcomes.empty());
    EXPECT_TRUE(vault.usage().empty());
}

// --- registration refusals -----------------------------------------------------------------

TEST_F(ControllerTest, RegistrationRequestsItCannotServeShowTheRefusalAndCancelWithFailed) {
    struct Case {
        const char* name;
        bool passkeyIdentity;
        std::vector<std::int64_t> algorithms;
        const char* message;  // nullptr: the registration screen
    };
    // -7 is ES256, as the last case's name says. A password identity can't be read as a passkey
    // request, and a list without ES256, including an empty one, is refused.
    const Case cases[] = {
        {"not a passkey request", false, {-7}, Controller::kCannotReadMessage},
        {"RSA only", true, {-257}, Controller::kUnsupportedAlgorithmMessage},
        {"no algorithm", true, {}, Controller::kUnsupportedAlgorithmMessage},
        {"ES256 among others", true, {-257, -7, -8}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.outcomes.clear();
        // The identity starts as a password identity; the passkey cases replace it.
        CredentialRequest request{.type = CredentialRequest::Type::passkeyRegistration,
                                  .credentialIdentity = PasswordCredentialIdentity{},
                                  .clientDataHash = davivived::Bytes(32, 2),
                                  .supportedAlgorithms = c.algorithms};
        if (c.passkeyIdentity) {
            request.credentialIdentity = PasskeyCredentialIdentity{"example.com", "alice", {}, {1, 2}, std::nullopt};
        }
        controller->prepareInterfaceForPasskeyRegistration(request);
        // An accepted request only shows the registration screen, so the refusal checks are
        // skipped.
        if (c.message == nullptr) {
            EXPECT_NE(qobject_cast<PasskeyRegistrationView*>(controller->currentScreen()), nullptr);
            continue;
        }
        auto* refusal = qobject_cast<UnsupportedRequestView*>(controller->currentScreen());
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->frame()->title(), "Corvanta");
        EXPECT_EQ(refusal->content()->title(), "Can't Create This Passkey");
        EXPECT_EQ(refusal->content()->description(), c.message);
        EXPECT_EQ(refusal->content()->symbol(), "person.badge.key");
        EXPECT_TRUE(context.outcomes.empty());
        QTest::mouseClick(refusal->frame()->cancelButton(), Qt::LeftButton);
        // A refusal's cancel ends the request with `failed`, not with `userCanceled`.
        EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::failed);
    }
}

TEST_F(ControllerTest, AnExcludedCredentialInTheVaultEndsTheRegistrationWith102) {
    vault.writeCache();
    const auto excluded = firstPasskeyCredentialID();
    // Of the two excluded ids, `{9, 9}` matches nothing and the second is the vault's first
    // passkey; that one match is enough.
    CredentialRequest request{.type = CredentialRequest::Type::passkeyRegistration,
                              .credentialIdentity = PasskeyCredentialIdentity{"passkeys.example", "bob", {}, {7}, {}},
                              .clientDataHash = davivived::Bytes(32, 3),
                              .supportedAlgorithms = {-7},
                              .excludedCredentials = std::vector<davivived::Bytes>{{9, 9}, excluded}};
    controller->prepareInterfaceForPasskeyRegistration(request);
    controller->view()->show();
    auto* screen = qobject_cast<PasskeyRegistrationView*>(controller->currentScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->frame()->title(), "Save Passkey");
    auto* unlock = screen->unlockView();
    ASSERT_NE(unlock, nullptr);
    // The wait lets the automatic stored-key attempt end first; no key is stored here.
    ASSERT_TRUE(waitFor([&] { return !unlock->isBusy(); }));
    unlock->passwordField()->setText(QString::fromStdString(fixture().text("password")));
    unlock->unlock();
    // The unlock alone ends the request, with no pick, because the vault holds an excluded
    // credential.
    ASSERT_TRUE(waitFor([&] { return !context.outcomes.empty(); }));
    EXPECT_EQ(context.onlyCancel(), ProviderErrorCode::matchedExcludedCredential);
    // After the exclusion ends the request, the registration screen is not left unlocked.
    EXPECT_FALSE(screen->isUnlocked());
}

}  // namespace
