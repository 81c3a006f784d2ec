// The login and lock screens over a real session, the loopback vault server and the fixture
// account: what enables their buttons, that Return starts one attempt at a time, that the
// password fields are emptied after every attempt, that the session's message is shown in red,
// and when the stored-key unlock is offered or raised by itself.

#include "WidgetTestMain.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/LockView.hpp"
#include "corvanta/unlock/LoginView.hpp"
#include "corvanta/unlock/PreAuthScaffold.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "FixtureCache.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include "davivived/net/UrlSession.hpp"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace vaultstore;
using corvanta::LockView;
using corvanta::LoginView;
using corvanta::OutlinedTextField;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::spinFor;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using platform::AuthPolicy;
using platform::ScriptedAuthenticator;
using State = AppSession::State;
using namespace std::chrono_literals;

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Every helper below reads the fixture account through this one call to VaultFixture::load(), so
// texts typed in the tests come from the fixture rather than from literals.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

QString fixturePassword() {
    return QString::fromStdString(fixture().text("password"));
}

// trimmed() drops surrounding whitespace, so the same string is typed into the e-mail field and
// later compared with that field's text.
QString fixtureEmail() {
    return QString::fromStdString(fixture().text("typedEmail")).trimmed();
}

// Focus goes to the line entry first because the focus test checks where the focus ends up after
// typing.
void type(OutlinedTextField* field, const QString& text) {
    field->lineEntry()->setFocus();
    // Typed as the user would, so that the field reports the edits.
    field->lineEntry()->insert(text);
}

// Sends a real key event to the entry, so the view's own Return handling runs rather than a direct
// call to its submit path.
void pressReturn(OutlinedTextField* field) {
    QTest::keyClick(field->lineEntry(), Qt::Key_Return);
}

// Each test gets a fresh temporary folder, loopback server, cache, two in-memory key stores (user
// keys and refresh tokens) and a scripted authenticator. The cache is built from folder.path(), so
// folder must stay declared before cache.
struct ScreensTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    // Shared with every AppSession that makeSession builds, so a key stored by one session is
    // still there after makeSession replaces it. storedKeyAtLaunch depends on this.
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    // Held in a unique_ptr so makeSession can swap in a new session while the cache, stores and
    // folder stay the same.
    std::unique_ptr<AppSession> session;

    // The account and the fixture's sync body are in place before the session exists, so any login
    // or unlock in a test syncs the fixture vault from this server.
    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        makeSession();
    }

    void makeSession() {
        session = std::make_unique<AppSession>(cache, userKeys,
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), UsageLog(folder.path()),
                                               RefreshTokenStore(tokens), davivived::UrlSession::shared());
        // At construction the cache may still be empty (as in SetUp), so tests that need a locked
        // vault call writeCache and then restore again.
        session->restoreFromCache();
    }

    // Writes the fixture vault into the cache against this run's server URL, giving the lock
    // screen a vault to unlock.
    void writeCache() { corvanta::testing::saveFixtureCache(cache, server.url()); }

    // A cached vault whose user key is kept in the key store, found at launch.
    void storedKeyAtLaunch() {
        // A first session unlocks with the master password and turns the switch on. makeSession
        // then stands in for a relaunch over the same cache and key stores, and the lock reason
        // must come out as launch.
        writeCache();
        session->restoreFromCache();
        bool done = false;
        session->unlock(fixture().text("password"), [&] { done = true; });
        // An ASSERT here returns only from this helper, so a caller that goes on will then fail on
        // its own checks.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked);
        session->setBiometricEnabled(true);
        ASSERT_TRUE(session->isBiometricEnabled());
        // The new session restores from the cache and from the userKeys store left by the first
        // one.
        makeSession();
        ASSERT_EQ(session->lockReason(), AppSession::LockReason::launch);
    }

    // Counts requests whose path contains the token endpoint. The Return test uses it to show that
    // three Return presses reached the server as a single login.
    std::size_t tokenRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.path.find("/identity/connect/token") != std::string::npos) ++count;
        }
        return count;
    }
};

// ----- Login screen -------------------------------------------------------------------------

TEST_F(ScreensTest, LoginIsOfferedOnlyForAnAcceptableAddressAndNonEmptyFields) {
    // One row per combination of server address, e-mail and password, with the expected enabled
    // state. For example, "http:x" and an address with a query are refused, and a single space
    // counts as text.
    struct Case {
        const char* server;
        const char* email;
        const char* password;
        bool enabled;
    };
    // clang-format off
    const Case cases[] = {
        {"", "", "", false},
        {"vault.example.com", "a@b.c", "pw", true},
        {"vault.example.com", "", "pw", false},
        {"vault.example.com", "a@b.c", "", false},
        {"http:x", "a@b.c", "pw", false},
        {"https://vault.example.com?x", "a@b.c", "pw", false},
        {"vault.example.com", " ", " ", true},  // tested as typed, not trimmed
    };
    // clang-format on
    for (const Case& c : cases) {
        // The trace names the failing row. A fresh view per row keeps rows independent.
        SCOPED_TRACE(std::string(c.server) + " / " + c.email + " / " + c.password);
        LoginView view(*session);
        view.serverField()->setText(QString::fromUtf8(c.server));
        view.emailField()->setText(QString::fromUtf8(c.email));
        view.passwordField()->setText(QString::fromUtf8(c.password));
        // Both the view's rule and the button's enabled state are checked, so the two must agree.
        EXPECT_EQ(view.canSubmit(), c.enabled);
        EXPECT_EQ(view.loginButton()->isEnabled(), c.enabled);
    }
}

TEST_F(ScreensTest, ReturnInAnyFieldLogsInOnceAndEmptiesThePassword) {
    LoginView view(*session);
    view.show();
    type(view.serverField(), QString::fromStdString(server.url()));
    type(view.emailField(), fixtureEmail());
    type(view.passwordField(), fixturePassword());
    // The login screen's scaffold carries the app name as its title.
    EXPECT_EQ(view.scaffold()->title(), QStringLiteral("Corvanta"));

    // Return from the e-mail field starts the login; a second Return while it runs is ignored.
    pressReturn(view.emailField());
    EXPECT_TRUE(view.isLoggingIn());
    EXPECT_FALSE(view.loginButton()->isEnabled());
    // The password is cleared as soon as the attempt starts, before the server replies.
    EXPECT_TRUE(view.passwordField()->text().isEmpty());
    // The field is refilled and Return is pressed in two other fields while the login runs. Both
    // presses must be ignored, and the refilled text is gone again by the end.
    view.passwordField()->setText(fixturePassword());
    pressReturn(view.serverField());
    pressReturn(view.passwordField());

    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
    // The session may reach unlocked before the view leaves its logging-in state, so the test
    // waits for both.
    ASSERT_TRUE(waitUntil([&] { return !view.isLoggingIn(); }));
    // Exactly one token request shows that only one attempt reached the server.
    EXPECT_EQ(tokenRequests(), 1U);
    EXPECT_TRUE(view.passwordField()->text().isEmpty());
    EXPECT_FALSE(view.errorLabel()->isVisible());
}

TEST_F(ScreensTest, AFailedLoginShowsTheSessionsMessageInRedAndKeepsAddressAndEmail) {
    LoginView view(*session);
    view.show();
    const QString address = QString::fromStdString(server.url());
    type(view.serverField(), address);
    type(view.emailField(), fixtureEmail());
    type(view.passwordField(), QStringLiteral("not the password"));
    view.loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoggingIn(); }));

    EXPECT_EQ(session->state(), State::loggedOut);
    // The label can appear after the attempt ends, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return view.errorLabel()->isVisible(); }));
    ASSERT_TRUE(session->errorMessage().has_value());
    // The label must show the session's message exactly, not a text of the view's own.
    EXPECT_EQ(view.errorLabel()->text().toStdString(), *session->errorMessage());
    const QColor red = view.errorLabel()->palette().color(QPalette::WindowText);
    // The colour is checked loosely, with red above 150 and green below 100, rather than as one
    // exact value.
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 100);
    EXPECT_EQ(view.serverField()->text(), address);
    EXPECT_EQ(view.emailField()->text(), fixtureEmail());
    EXPECT_TRUE(view.passwordField()->text().isEmpty());
    // The button stays disabled because the cleared password makes the fields incomplete.
    EXPECT_FALSE(view.loginButton()->isEnabled());
}

// With the address and e-mail already there, the next thing to type is the master password:
// filled before the screen shows, filled from outside while it shows (as the demo fills them,
// through the accessibility tree), and after a failed login that "Log In" started. Typing does
// not move the focus.
TEST_F(ScreensTest, WithAddressAndEmailFilledTheMasterPasswordHasTheFocus) {
    const QString address = QString::fromStdString(server.url());
    // Focus changes arrive through the event loop, so the check waits instead of reading hasFocus
    // once.
    const auto passwordFocused = [](LoginView& view) {
        return waitUntil([&] { return view.passwordField()->lineEntry()->hasFocus(); });
    };
    {
        SCOPED_TRACE("filled before the screen shows");
        LoginView view(*session);
        view.setServerAddress(address);
        view.emailField()->setText(fixtureEmail());
        view.show();
        // Activating the window and focusing the view gives it focus to pass on to the first field
        // still needing input.
        view.activateWindow();
        view.setFocus();
        EXPECT_TRUE(passwordFocused(view));
    }
    {
        SCOPED_TRACE("filled through the accessibility tree while it shows");
        LoginView view(*session);
        view.show();
        view.activateWindow();
        // With every field empty, the server address field takes the focus first.
        ASSERT_TRUE(waitUntil([&] { return view.serverField()->lineEntry()->hasFocus(); }));
        for (const auto& [field, text] :
             {std::pair{view.serverField(), address}, std::pair{view.emailField(), fixtureEmail()}}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field->lineEntry());
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->editableTextInterface(), nullptr);
            // replaceText(0, current length, text) replaces the whole content. For an empty field
            // the length is 0, so it just inserts.
            accessible->editableTextInterface()->replaceText(0, static_cast<int>(field->text().size()), text);
            ASSERT_EQ(field->text(), text);
        }
        EXPECT_TRUE(passwordFocused(view));

        SCOPED_TRACE("after a failed login started with the button");
        type(view.passwordField(), QStringLiteral("not the password"));
        view.loginButton()->setFocus();
        // Space on the focused button presses it as a keyboard user would. The focus starts on the
        // button, so the later check shows it moved back to the password.
        QTest::keyClick(view.loginButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return view.isLoggingIn(); }));
        ASSERT_TRUE(waitUntil([&] { return !view.isLoggingIn(); }));
        ASSERT_EQ(session->state(), State::loggedOut);
        EXPECT_TRUE(passwordFocused(view));
    }
    {
        SCOPED_TRACE("typed by the person");
        LoginView view(*session);
        view.emailField()->setText(fixtureEmail());
        view.show();
        view.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return view.serverField()->lineEntry()->hasFocus(); }));
        // keyClicks sends each character as a key event. The focus must stay in the server field
        // while the person types there, even though the e-mail is already filled.
        QTest::keyClicks(view.serverField()->lineEntry(), QStringLiteral("vault.example.com"));
        EXPECT_TRUE(view.serverField()->lineEntry()->hasFocus());
        EXPECT_EQ(view.serverField()->text(), QStringLiteral("vault.example.com"));
    }
}

// ----- Lock screen --------------------------------------------------------------------------

TEST_F(ScreensTest, AWrongPasswordEmptiesTheFieldAndShowsTheMessage) {
    writeCache();
    session->restoreFromCache();
    LockView view(*session, authenticator);
    view.show();
    // With an empty field the button is disabled and Return starts nothing.
    EXPECT_FALSE(view.unlockButton()->isEnabled());
    pressReturn(view.passwordField());  // empty: nothing happens
    EXPECT_FALSE(view.isWorking());

    // Counts emissions of errorMessageChanged. A second unlock would clear and set the message
    // again, raising the count above one.
    QSignalSpy messages(session.get(), &AppSession::errorMessageChanged);
    type(view.passwordField(), QStringLiteral("not the password"));
    EXPECT_TRUE(view.unlockButton()->isEnabled());
    pressReturn(view.passwordField());
    EXPECT_TRUE(view.isWorking());
    EXPECT_TRUE(view.passwordField()->text().isEmpty());
    // Return again while the unlock runs starts no second one.
    view.passwordField()->setText(QStringLiteral("not the password"));
    pressReturn(view.passwordField());
    ASSERT_TRUE(waitUntil([&] { return !view.isWorking(); }));
    // Spinning the loop gives any late second attempt time to emit before the count is read.
    spinFor(200ms);

    EXPECT_EQ(messages.count(), 1);  // one unlock: set once (a second would clear and set again)
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_TRUE(view.passwordField()->text().isEmpty());
    EXPECT_FALSE(view.unlockButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return view.errorLabel()->isVisible(); }));
    EXPECT_EQ(view.errorLabel()->text().toStdString(), "Incorrect master password.");
    EXPECT_EQ(view.scaffold()->title(), QStringLiteral("Vault Locked"));

    // After a failure the same view can still unlock with the right password.
    type(view.passwordField(), fixturePassword());
    view.unlockButton()->click();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
}

TEST_F(ScreensTest, TheStoredKeyButtonFollowsTheSwitchAndThePolicies) {
    struct Case {
        const char* name;
        bool keyStored;
        std::set<AuthPolicy> available;
        std::optional<QString> label;
    };
    // An empty label means the stored-key button must be hidden.
    const std::optional<QString> none;
    const Case cases[] = {
        {"switch off", false, {AuthPolicy::deviceOwnerAuthentication}, none},
        {"system password only",
         true,
         {AuthPolicy::deviceOwnerAuthentication},
         QStringLiteral("Unlock with system password")},
        {"an authenticator that reports biometrics: still the system password",
         true,
         {AuthPolicy::deviceOwnerAuthenticationWithBiometrics, AuthPolicy::deviceOwnerAuthentication},
         QStringLiteral("Unlock with system password")},
        {"no policy", true, {}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored key is removed for every row, so a key from an earlier row cannot make the
        // button appear.
        userKeys->remove();
        if (c.keyStored) {
            storedKeyAtLaunch();
        } else {
            writeCache();
            makeSession();
        }
        // After a user's lock there is no automatic prompt, whatever the switch.
        session->lock(AppSession::LockReason::userRequested);
        // A new authenticator per row offers only that row's policies. Even when biometrics are
        // reported, the label stays the system password.
        auto scripted = std::make_shared<ScriptedAuthenticator>(c.available);
        LockView view(*session, scripted);
        view.show();
        // The short spin gives any automatic prompt time to appear. The zero prompt count then
        // shows none was raised after the user's lock.
        spinFor(50ms);
        EXPECT_EQ(view.storedKeyButton()->isVisible(), c.label.has_value());
        if (c.label) {
            EXPECT_EQ(view.storedKeyButton()->text(), *c.label);
        }
        EXPECT_EQ(scripted->promptCount(), 0U);
        EXPECT_TRUE(view.logOutButton()->isVisible());
    }
}

TEST_F(ScreensTest, AtLaunchTheStoredKeyPromptComesUpByItselfAndUnlocks) {
    storedKeyAtLaunch();
    LockView view(*session, authenticator);
    view.show();
    // No outcome is queued on the authenticator here, and the single prompt raised by itself is
    // expected to unlock.
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
    ASSERT_EQ(authenticator->prompts().size(), 1U);
    EXPECT_EQ(authenticator->prompts().front().reason, "Unlock your vault");
    // The prompt uses device-owner authentication, not the biometrics-only policy.
    EXPECT_EQ(authenticator->prompts().front().policy, AuthPolicy::deviceOwnerAuthentication);
}

TEST_F(ScreensTest, ADismissedPromptStaysSilentAndTheButtonAsksAgain) {
    storedKeyAtLaunch();
    // The first prompt is refused as a user cancel.
    authenticator->enqueue(platform::AuthRefusal{platform::AuthRefusal::Reason::userCancel, {}});
    LockView view(*session, authenticator);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return authenticator->promptCount() == 1; }));
    // The spin lets any message from the cancel arrive. The checks then show a cancel sets no
    // error and shows no label.
    spinFor(100ms);
    EXPECT_EQ(session->state(), State::locked);
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_FALSE(view.errorLabel()->isVisible());

    // The button raises a second prompt with nothing left in the queue, and that prompt unlocks.
    view.storedKeyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
    EXPECT_EQ(authenticator->promptCount(), 2U);
}

TEST_F(ScreensTest, LogOutIsThereAndForgetsTheVault) {
    writeCache();
    session->restoreFromCache();
    LockView view(*session, authenticator);
    view.show();
    view.logOutButton()->click();
    // Both checks run right after the click without waiting, so log-out must change the state and
    // drop the cache before click() returns.
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(cache.hasCache());
}

}  // namespace
