// The page a login shows when the server asks to verify this device, over a real session and
// the loopback vault server with an account that verifies new devices: what it says, the code
// through Return and "Continue", "Send again" and its rest, "Cancel" and Escape back to the
// form, and what can be pressed while a request is in flight; a two-step login's page, its
// methods and the arrow of "Use another method" in the light and dark schemes.

#include "KeyboardFocus.hpp"
#include "SchemeTestSupport.hpp"
#include "WidgetTestMain.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"
#include "corvanta/unlock/DeviceVerificationView.hpp"
#include "corvanta/unlock/LoginView.hpp"
#include "corvanta/unlock/PreAuthScaffold.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "davivived/net/UrlSession.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

using namespace vaultstore;
using corvanta::DeviceVerificationView;
using corvanta::LoginView;
using corvanta::OutlinedTextField;
using corvanta::testing::MenuArrow;
using corvanta::testing::menuArrowOf;
using corvanta::testing::RecordedRequest;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
using namespace std::chrono_literals;

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

void type(OutlinedTextField* field, const QString& text) {
    field->lineEntry()->setFocus();
    field->lineEntry()->insert(text);
}

struct VerificationPageTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::unique_ptr<AppSession> session;
    std::unique_ptr<LoginView> view;

    void SetUp() override {
        auto account = fixture().serverAccount();
        account.verifiesNewDevices = true;
        server.addAccount(account);
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), UsageLog(folder.path()),
                                               RefreshTokenStore(std::make_shared<InMemoryKeyStore>()),
                                               davivived::UrlSession::shared());
        session->restoreFromCache();
        view = std::make_unique<LoginView>(*session);
        view->show();
        view->activateWindow();
    }

    void TearDown() override { view.reset(); }

    DeviceVerificationView& page() const { return *view->verificationView(); }

    std::string code() const { return *server.lastCode(fixture().text("email")); }

    /// Logs in from the form and waits for the page.
    void reachThePage() {
        type(view->serverField(), QString::fromStdString(server.url()));
        type(view->emailField(), QString::fromStdString(fixture().text("typedEmail")).trimmed());
        type(view->passwordField(), QString::fromStdString(fixture().text("password")));
        view->loginButton()->click();
        ASSERT_TRUE(waitUntil([&] { return page().isVisible(); }));
    }
};

}  // namespace

TEST_F(VerificationPageTest, SaysWhatItWantsAndTakesTheMailedCode) {
    reachThePage();
    EXPECT_FALSE(view->scaffold()->isVisible());
    EXPECT_EQ(page().scaffold()->title(), QStringLiteral("Verify this device"));
    EXPECT_EQ(page().instructionLabel()->text(), QStringLiteral("Enter the code sent to your e-mail."));
    QLineEdit* entry = page().codeField()->lineEntry();
    EXPECT_EQ(entry->accessibleName(), QStringLiteral("Verification code"));
    EXPECT_EQ(entry->accessibleDescription(), QStringLiteral("Enter the code sent to your e-mail."));
    EXPECT_TRUE(waitUntil([&] { return entry->hasFocus(); }));
    EXPECT_TRUE(page().continueButton()->isDefault());
    EXPECT_EQ(page().continueButton()->text(), QStringLiteral("Continue"));
    EXPECT_EQ(page().sendAgainButton()->text(), QStringLiteral("Send again"));
    EXPECT_EQ(page().cancelButton()->text(), QStringLiteral("Cancel"));
    // Nothing of a two-step login's page.
    EXPECT_FALSE(page().rememberBox()->isVisible());
    EXPECT_FALSE(page().otherMethodButton()->isVisible());
    // Nothing typed: nothing to continue with; a new code can be asked for at once.
    EXPECT_FALSE(page().continueButton()->isEnabled());
    EXPECT_TRUE(page().sendAgainButton()->isEnabled());

    // A wrong code by Return: the sentence under the field, the field emptied and focused.
    type(page().codeField(), QStringLiteral("000000"));
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page().messageLabel()->isVisible(); }));
    EXPECT_EQ(page().messageLabel()->text(),
              QStringLiteral("That code was not accepted. Check the latest e-mail and try again."));
    EXPECT_TRUE(page().codeField()->text().isEmpty());
    EXPECT_TRUE(entry->hasFocus());

    // The right one, with the spaces a copy from the mail brings.
    type(page().codeField(), QString::fromStdString(code()).insert(3, QLatin1Char(' ')));
    page().continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
}

TEST_F(VerificationPageTest, SendAgainSaysSoAndRests) {
    reachThePage();
    page().model().setResendRest(300ms);
    page().sendAgainButton()->click();
    EXPECT_FALSE(page().sendAgainButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return page().noticeLabel()->isVisible(); }));
    EXPECT_EQ(page().noticeLabel()->text(), QStringLiteral("A new code was sent."));
    EXPECT_FALSE(page().messageLabel()->isVisible());
    EXPECT_EQ(server.mailbox().size(), 2u);
    // Resting, then back.
    EXPECT_FALSE(page().sendAgainButton()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return page().sendAgainButton()->isEnabled(); }));

    // A refusal is said in red and the login goes on.
    server.overrideRoute("POST", "/api/accounts/resend-new-device-otp", ServerReply::empty(503), 1);
    page().sendAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page().messageLabel()->isVisible(); }));
    EXPECT_EQ(page().messageLabel()->text(), QStringLiteral("No new code was sent (HTTP 503). Try again in a minute."));
    EXPECT_TRUE(page().sendAgainButton()->isEnabled());
    EXPECT_TRUE(page().isVisible());
}

// A keyboard user meets the buttons in the order they read, Cancel | Send again | Continue,
// and after "Send again" is back in the field: the button rests (saying for how long), and a
// focus left on the next button would let the next Space cancel the login.
TEST_F(VerificationPageTest, TabFollowsTheButtonsAndSendAgainGivesTheFieldBackWhileItCountsDown) {
    reachThePage();
    type(page().codeField(), QStringLiteral("12"));
    QWidget* entry = page().codeField()->lineEntry();
    const std::vector<QWidget*> buttons = {page().cancelButton(), page().sendAgainButton(), page().continueButton()};
    EXPECT_EQ(corvanta::testing::tabStopsFrom(entry), buttons);
    for (std::size_t i = 1; i < buttons.size(); ++i) EXPECT_LT(buttons[i - 1]->x(), buttons[i]->x());

    page().model().setResendRest(1500ms);
    QPushButton* sendAgain = page().sendAgainButton();
    sendAgain->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sendAgain, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page().noticeLabel()->isVisible(); }));
    EXPECT_TRUE(entry->hasFocus());
    EXPECT_FALSE(sendAgain->isEnabled());
    EXPECT_TRUE(sendAgain->text() == QStringLiteral("Send again (2 s)") ||
                sendAgain->text() == QStringLiteral("Send again (1 s)"))
        << sendAgain->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return sendAgain->text() == QStringLiteral("Send again (1 s)"); }));
    EXPECT_FALSE(sendAgain->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return sendAgain->isEnabled(); }));
    EXPECT_EQ(sendAgain->text(), QStringLiteral("Send again"));
    EXPECT_TRUE(entry->hasFocus());
}

TEST_F(VerificationPageTest, CancelAndEscapeGoBackToTheFormWithAddressAndEmail) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        if (view->serverField()->text().isEmpty()) {
            reachThePage();
        } else {
            type(view->passwordField(), QString::fromStdString(fixture().text("password")));
            view->loginButton()->click();
            ASSERT_TRUE(waitUntil([&] { return page().isVisible(); }));
        }
        type(page().codeField(), QStringLiteral("12"));
        if (escape) {
            QTest::keyClick(page().codeField()->lineEntry(), Qt::Key_Escape);
        } else {
            page().cancelButton()->click();
        }
        EXPECT_EQ(session->loginChallenge(), AppSession::LoginChallenge::none);
        ASSERT_TRUE(waitUntil([&] { return view->scaffold()->isVisible(); }));
        EXPECT_EQ(view->serverField()->text(), QString::fromStdString(server.url()));
        EXPECT_EQ(view->emailField()->text(), QString::fromStdString(fixture().text("typedEmail")).trimmed());
        EXPECT_TRUE(view->passwordField()->text().isEmpty());
        EXPECT_EQ(session->state(), State::loggedOut);
    }
    // A new login's page starts empty.
    type(view->passwordField(), QString::fromStdString(fixture().text("password")));
    view->loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page().isVisible(); }));
    EXPECT_TRUE(page().codeField()->text().isEmpty());
}

TEST_F(VerificationPageTest, WhileACodeIsInFlightOnlyCancelWorks) {
    reachThePage();
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    server.overrideAll([&](const RecordedRequest& request) -> std::optional<ServerReply> {
        if (request.path == "/identity/connect/token") {
            reached = true;
            while (!released) std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    });
    type(page().codeField(), QString::fromStdString(code()));
    page().continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }));
    EXPECT_FALSE(page().continueButton()->isEnabled());
    EXPECT_FALSE(page().sendAgainButton()->isEnabled());
    EXPECT_TRUE(page().cancelButton()->isEnabled());
    EXPECT_EQ(page().codeField()->text(), QString::fromStdString(code()));

    page().cancelButton()->click();
    released = true;
    ASSERT_TRUE(waitUntil([&] { return view->scaffold()->isVisible(); }));
    corvanta::testing::spinFor(200ms);
    EXPECT_EQ(session->state(), State::loggedOut);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "vault.json"));
}

namespace {

using corvanta::testing::TwoStepMethods;

constexpr const char* kSecret = "JBSWY3DPEHPK3PXP";

struct TwoStepPageTest : VerificationPageTest {
    void SetUp() override {
        VerificationPageTest::SetUp();
        server.setVerifiesNewDevices(fixture().text("email"), false);
    }
    void reachThePageWith(TwoStepMethods methods) {
        server.enableTwoStep(fixture().text("email"), std::move(methods));
        reachThePage();
    }
    std::size_t emailRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            if (request.path == "/api/two-factor/send-email-login") ++count;
        return count;
    }
    QStringList menuEntries() const {
        QStringList names;
        for (QAction* action : page().methodMenu()->actions()) names << action->text();
        return names;
    }
};

}  // namespace

TEST_F(TwoStepPageTest, TheAuthenticatorsPageListsTheOtherMethodsAndLogsInWithRememberMe) {
    reachThePageWith({.authenticatorSecret = kSecret, .email = true, .keyCode = "typed-by-key"});
    EXPECT_EQ(page().scaffold()->title(), QStringLiteral("Two-step login"));
    const QString line = QStringLiteral("Enter the 6-digit code from your authenticator app.");
    EXPECT_EQ(page().instructionLabel()->text(), line);
    QLineEdit* entry = page().codeField()->lineEntry();
    EXPECT_EQ(entry->accessibleName(), QStringLiteral("Verification code"));
    EXPECT_EQ(entry->accessibleDescription(), line);
    EXPECT_TRUE(waitUntil([&] { return entry->hasFocus(); }));
    EXPECT_TRUE(page().rememberBox()->isVisible());
    EXPECT_EQ(page().rememberBox()->text(), QStringLiteral("Remember me"));
    EXPECT_FALSE(page().rememberBox()->isChecked());
    EXPECT_FALSE(page().sendAgainButton()->isVisible());
    ASSERT_TRUE(page().otherMethodButton()->isVisible());
    EXPECT_EQ(page().otherMethodButton()->text(), QStringLiteral("Use another method"));
    EXPECT_TRUE(page().otherMethodButton()->isEnabled());
    EXPECT_EQ(menuEntries().size(), 3);
    EXPECT_TRUE(page().continueButton()->isDefault());

    // E-mail from the menu: its line, "Send again", and one request for a code.
    page().methodMenu()->actions().at(2)->trigger();
    EXPECT_EQ(page().instructionLabel()->text(), QStringLiteral("Enter the code sent to f***@example.com."));
    EXPECT_EQ(entry->accessibleDescription(), QStringLiteral("Enter the code sent to f***@example.com."));
    EXPECT_TRUE(page().sendAgainButton()->isVisible());
    EXPECT_TRUE(page().sendAgainButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return emailRequests() == 1; }));

    // Back to the authenticator; Space ticks the box, Return continues.
    page().methodMenu()->actions().at(0)->trigger();
    EXPECT_FALSE(page().sendAgainButton()->isVisible());
    page().rememberBox()->setFocus();
    QTest::keyClick(page().rememberBox(), Qt::Key_Space);
    EXPECT_TRUE(page().rememberBox()->isChecked());
    type(page().codeField(), QString::fromStdString(corvanta::testing::TwoStepAccounts::authenticatorCode(
                                 kSecret, std::chrono::system_clock::now())));
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
    EXPECT_EQ(server.rememberTokens(fixture().text("email")).size(), 1u);
    EXPECT_EQ(emailRequests(), 1u);
}

namespace {

/// The page built in the Fusion style with the light or the dark scheme's palette.
struct TwoStepPageInSchemeTest : TwoStepPageTest, ::testing::WithParamInterface<const char*> {
    corvanta::testing::FusionStyleScope fusion;

    void SetUp() override {
        const bool dark = std::string_view(GetParam()) == "dark";
        QApplication::setPalette(dark ? corvanta::Appearance::darkPalette() : corvanta::Appearance::lightPalette());
        TwoStepPageTest::SetUp();
    }
};

}  // namespace

TEST_F(TwoStepPageTest, TabRunsFromTheFieldThroughTheBoxAndTheButtonsToTheMenuUnderThem) {
    reachThePageWith({.authenticatorSecret = kSecret, .email = true});
    page().methodMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(page().sendAgainButton()->isVisible());
    type(page().codeField(), QStringLiteral("12"));
    EXPECT_EQ(corvanta::testing::tabStopsFrom(page().codeField()->lineEntry()),
              (std::vector<QWidget*>{page().rememberBox(), page().cancelButton(), page().sendAgainButton(),
                                     page().continueButton(), page().otherMethodButton()}));
}

// The arrow that says "Use another method" opens a menu sits inside the button, clear of its
// border by the button's own padding, drawn in the text colour of the button's face: drawn on
// the border, or in a faint window-text grey, it reads as part of the frame.
TEST_P(TwoStepPageInSchemeTest, TheOtherMethodsMenuArrowSitsInsideTheButtonInItsTextColour) {
    reachThePageWith({.authenticatorSecret = kSecret, .email = true});
    QPushButton* button = page().otherMethodButton();
    ASSERT_TRUE(button->isVisible());
    const MenuArrow arrow = menuArrowOf(button);
    ASSERT_GE(arrow.clearance, 0) << "no arrow drawn";
    EXPECT_GE(arrow.clearance, 8);
    const QColor text = button->palette().color(QPalette::ButtonText);
    const QColor face = button->palette().color(QPalette::Button);
    EXPECT_LT(corvanta::testing::contrast(arrow.strongest, text), 1.2)
        << "the arrow is " << arrow.strongest.name().toStdString() << ", the text " << text.name().toStdString();
    EXPECT_GE(corvanta::testing::contrast(arrow.strongest, face), corvanta::testing::activeSymbolContrast);
}

INSTANTIATE_TEST_SUITE_P(Schemes, TwoStepPageInSchemeTest, ::testing::Values("light", "dark"));

TEST_F(TwoStepPageTest, AKeyAloneOffersNoOtherMethodNorSendAgainAndEscapeGoesBack) {
    reachThePageWith({.keyCode = "typed-by-key"});
    EXPECT_EQ(page().instructionLabel()->text(), QStringLiteral("Touch your key to type its code."));
    EXPECT_FALSE(page().otherMethodButton()->isVisible());
    EXPECT_FALSE(page().sendAgainButton()->isVisible());
    EXPECT_TRUE(page().rememberBox()->isVisible());

    // A wrong code: the server's sentence, the field emptied; nothing but Cancel while in flight.
    type(page().codeField(), QStringLiteral("wrong"));
    page().rememberBox()->setChecked(true);
    page().continueButton()->click();
    EXPECT_FALSE(page().continueButton()->isEnabled());
    EXPECT_FALSE(page().rememberBox()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return page().messageLabel()->isVisible(); }));
    EXPECT_EQ(page().messageLabel()->text(), QStringLiteral("Two-step token is invalid. Try again."));
    EXPECT_TRUE(page().codeField()->text().isEmpty());
    EXPECT_TRUE(page().rememberBox()->isEnabled());

    QTest::keyClick(page().codeField()->lineEntry(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return view->scaffold()->isVisible(); }));
    EXPECT_EQ(session->loginChallenge(), AppSession::LoginChallenge::none);

    // A new page starts unticked.
    type(view->passwordField(), QString::fromStdString(fixture().text("password")));
    view->loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page().isVisible(); }));
    EXPECT_FALSE(page().rememberBox()->isChecked());
    EXPECT_TRUE(page().messageLabel()->isHidden());
}

TEST_F(TwoStepPageTest, EmailAloneAsksForACodeAtOnceAndSendAgainRests) {
    reachThePageWith({.email = true});
    EXPECT_EQ(page().instructionLabel()->text(), QStringLiteral("Enter the code sent to f***@example.com."));
    EXPECT_FALSE(page().otherMethodButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return server.mailbox().size() == 1; }));
    EXPECT_TRUE(page().sendAgainButton()->isEnabled());
    page().model().setResendRest(300ms);
    page().sendAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page().noticeLabel()->isVisible(); }));
    EXPECT_EQ(page().noticeLabel()->text(), QStringLiteral("A new code was sent."));
    EXPECT_EQ(server.mailbox().size(), 2u);
    EXPECT_FALSE(page().sendAgainButton()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return page().sendAgainButton()->isEnabled(); }));
    type(page().codeField(), QString::fromStdString(code()));
    page().continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return session->state() == State::unlocked; }));
}

TEST_F(TwoStepPageTest, AMethodThatNeedsABrowserIsSaidOnTheLoginForm) {
    server.enableTwoStep(fixture().text("email"), {.securityKey = true});
    type(view->serverField(), QString::fromStdString(server.url()));
    type(view->emailField(), QString::fromStdString(fixture().text("typedEmail")).trimmed());
    type(view->passwordField(), QString::fromStdString(fixture().text("password")));
    view->loginButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->errorLabel()->isVisible(); }));
    EXPECT_TRUE(view->errorLabel()->text().startsWith(
        QStringLiteral("This account's two-step login uses a method Corvanta cannot offer here")));
    EXPECT_TRUE(view->scaffold()->isVisible());
    EXPECT_FALSE(page().isVisible());
}
