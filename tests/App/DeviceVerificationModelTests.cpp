// What the code page shows and does, without pixels: each two-step method's line and controls,
// and, over a real session and the loopback vault server with two-step accounts, the e-mail
// code asked for whenever the page shows e-mail, the method and "Remember me" the grant sends.

#include "WidgetTestMain.hpp"

#include "corvanta/unlock/DeviceVerificationModel.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "LoopbackHttpServer.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vaultstore;
using corvanta::DeviceVerificationModel;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::TwoStepMethods;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using davivived::TwoFactorChallenge;
using davivived::TwoFactorMethod;
using Step = DeviceVerificationModel::Step;

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

TEST(VerificationStep, EachMethodsLineAndControls) {
    const TwoFactorChallenge all{{TwoFactorMethod::authenticatorApp, TwoFactorMethod::keyCode, TwoFactorMethod::email},
                                 "a***@example.com"};
    const TwoFactorChallenge mailOnly{{TwoFactorMethod::email}, std::nullopt};
    const TwoFactorChallenge appOnly{{TwoFactorMethod::authenticatorApp}, std::nullopt};
    const struct {
        const char* name;
        TwoFactorChallenge challenge;
        TwoFactorMethod method;
        const char* instruction;
        bool sendAgain;
        bool otherMethods;
    } cases[] = {
        {"authenticator among three", all, TwoFactorMethod::authenticatorApp,
         "Enter the 6-digit code from your authenticator app.", false, true},
        {"key among three", all, TwoFactorMethod::keyCode, "Touch your key to type its code.", false, true},
        {"e-mail with its hint", all, TwoFactorMethod::email, "Enter the code sent to a***@example.com.", true, true},
        {"e-mail alone, no hint", mailOnly, TwoFactorMethod::email, "Enter the code sent to your e-mail.", true, false},
        {"authenticator alone", appOnly, TwoFactorMethod::authenticatorApp,
         "Enter the 6-digit code from your authenticator app.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Step step = Step::twoStep(c.challenge, c.method);
        EXPECT_EQ(step.heading, QStringLiteral("Two-step login"));
        EXPECT_EQ(step.instruction, QString::fromUtf8(c.instruction));
        EXPECT_TRUE(step.offersRemember);
        EXPECT_EQ(step.offersSendAgain, c.sendAgain);
        EXPECT_EQ(step.offersOtherMethods, c.otherMethods);
    }
    const Step device = Step::deviceCode();
    EXPECT_EQ(device.heading, QStringLiteral("Verify this device"));
    EXPECT_EQ(device.instruction, QStringLiteral("Enter the code sent to your e-mail."));
    EXPECT_FALSE(device.offersRemember);
    EXPECT_TRUE(device.offersSendAgain);
    EXPECT_FALSE(device.offersOtherMethods);
}

TEST(VerificationStep, AHintIsShownAsPlainTextNeverAsMarkup) {
    const TwoFactorChallenge challenge{{TwoFactorMethod::email}, "<b>x</b>@example.com"};
    EXPECT_EQ(Step::twoStep(challenge, TwoFactorMethod::email).instruction,
              QStringLiteral("Enter the code sent to <b>x</b>@example.com."));
}

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

struct TwoStepModelTest : ::testing::Test {
    TemporaryFolder folder;
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::unique_ptr<AppSession> session;
    std::unique_ptr<DeviceVerificationModel> model;

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        session = std::make_unique<AppSession>(cache, std::make_shared<InMemoryKeyStore>(),
                                               std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                               std::make_shared<RecordingIdentityPublisher>(), std::nullopt,
                                               RefreshTokenStore(std::make_shared<InMemoryKeyStore>()),
                                               davivived::UrlSession::shared());
        model = std::make_unique<DeviceVerificationModel>(*session);
    }

    void loginWith(TwoStepMethods methods) {
        server.enableTwoStep(fixture().text("email"), std::move(methods));
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->loginChallenge(), AppSession::LoginChallenge::twoStepLogin);
    }

    std::size_t emailRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            if (request.path == "/api/two-factor/send-email-login") ++count;
        return count;
    }

    /// The members after the eight of the last password grant.
    std::vector<std::pair<std::string, std::string>> lastGrantsExtra() const {
        std::vector<std::pair<std::string, std::string>> members;
        for (const auto& request : server.requests())
            if (request.path == "/identity/connect/token")
                members = corvanta::testing::formMembers(request.body, corvanta::testing::PlusSign::space);
        members.erase(members.begin(), members.begin() + std::min<std::ptrdiff_t>(8, std::ssize(members)));
        return members;
    }
};

}  // namespace

TEST_F(TwoStepModelTest, EmailShownFirstAsksForACodeOnceAndItsCodeLogsIn) {
    loginWith({.email = true});
    EXPECT_EQ(model->method(), TwoFactorMethod::email);
    EXPECT_EQ(model->instruction(), QStringLiteral("Enter the code sent to f***@example.com."));
    ASSERT_TRUE(waitUntil([&] { return server.mailbox().size() == 1; }));
    corvanta::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(emailRequests(), 1u);
    // The first request starts no rest.
    EXPECT_TRUE(model->canSendAgain());

    model->submit(QString::fromStdString(*server.lastCode(fixture().text("email"))));
    ASSERT_TRUE(waitUntil([&] { return session->state() == AppSession::State::unlocked; }));
    EXPECT_EQ(lastGrantsExtra()[1], (std::pair<std::string, std::string>{"twoFactorProvider", "1"}));
    EXPECT_EQ(lastGrantsExtra()[2], (std::pair<std::string, std::string>{"twoFactorRemember", "0"}));
}

TEST_F(TwoStepModelTest, ChoosingEmailSwitchesTheLineAndAsksOnceThenTheAuthenticatorWithRememberMe) {
    const std::string secret = "JBSWY3DPEHPK3PXP";
    loginWith({.authenticatorSecret = secret, .email = true, .keyCode = "typed-by-key"});
    EXPECT_EQ(model->method(), TwoFactorMethod::authenticatorApp);
    EXPECT_EQ(model->methods(),
              (std::vector{TwoFactorMethod::authenticatorApp, TwoFactorMethod::keyCode, TwoFactorMethod::email}));
    EXPECT_TRUE(model->canChooseMethod());
    EXPECT_FALSE(model->canSendAgain());
    corvanta::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(emailRequests(), 0u);

    int stepChanges = 0;
    QObject::connect(model.get(), &DeviceVerificationModel::stepChanged, [&] { ++stepChanges; });
    model->chooseMethod(TwoFactorMethod::email);
    EXPECT_EQ(stepChanges, 1);
    EXPECT_EQ(model->instruction(), QStringLiteral("Enter the code sent to f***@example.com."));
    ASSERT_TRUE(waitUntil([&] { return emailRequests() == 1; }));
    model->chooseMethod(TwoFactorMethod::keyCode);
    EXPECT_EQ(model->instruction(), QStringLiteral("Touch your key to type its code."));
    model->chooseMethod(TwoFactorMethod::email);
    model->chooseMethod(TwoFactorMethod::authenticatorApp);
    corvanta::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(emailRequests(), 1u);

    model->setRemember(true);
    model->submit(QString::fromStdString(
        corvanta::testing::TwoStepAccounts::authenticatorCode(secret, std::chrono::system_clock::now())));
    ASSERT_TRUE(waitUntil([&] { return session->state() == AppSession::State::unlocked; }));
    const auto extra = lastGrantsExtra();
    ASSERT_EQ(extra.size(), 3u);
    EXPECT_EQ(extra[1].second, "0");
    EXPECT_EQ(extra[2].second, "1");
}

TEST_F(TwoStepModelTest, ARefusedCodeSaysTheServersSentenceAndKeepsThePage) {
    loginWith({.keyCode = "typed-by-key"});
    int refusals = 0;
    QObject::connect(model.get(), &DeviceVerificationModel::codeRefused, [&] { ++refusals; });
    model->submit(QStringLiteral("wrong"));
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->canChooseMethod());
    ASSERT_TRUE(waitUntil([&] { return refusals == 1; }));
    EXPECT_FALSE(model->message().isEmpty());
    EXPECT_TRUE(model->messageIsError());
    EXPECT_EQ(session->loginChallenge(), AppSession::LoginChallenge::twoStepLogin);
    EXPECT_EQ(model->heading(), QStringLiteral("Two-step login"));
}

TEST_F(TwoStepModelTest, ANewStepStartsWithRememberMeUntickedWhileAnotherMethodKeepsIt) {
    loginWith({.authenticatorSecret = "JBSWY3DPEHPK3PXP", .keyCode = "typed-by-key"});
    EXPECT_FALSE(model->remember());
    int changes = 0;
    QObject::connect(model.get(), &DeviceVerificationModel::changed, [&] { ++changes; });
    model->setRemember(true);
    EXPECT_EQ(changes, 1);
    model->chooseMethod(TwoFactorMethod::keyCode);
    EXPECT_TRUE(model->remember());

    // The person gives the step up with the box ticked, and logs in again: a new step.
    model->cancel();
    ASSERT_EQ(session->loginChallenge(), AppSession::LoginChallenge::none);
    loginWith({.authenticatorSecret = "JBSWY3DPEHPK3PXP", .keyCode = "typed-by-key"});
    EXPECT_EQ(model->method(), TwoFactorMethod::authenticatorApp);
    EXPECT_FALSE(model->remember());

    // Sent unticked: the server is not asked to remember this device.
    model->submit(QStringLiteral("typed-by-key"));
    ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); }));
    ASSERT_FALSE(lastGrantsExtra().empty());
    EXPECT_EQ(lastGrantsExtra().back(), (std::pair<std::string, std::string>{"twoFactorRemember", "0"}));
}
