// The headers a server asks for, as the login screen edits them: the editor's decisions without
// pixels (ServerHeadersModel), its widgets offscreen, and a login through the screen to a
// loopback server that refuses every password grant without its header, refused, then let in
// once the header is added through "Server Headers…".

#include "WidgetTestMain.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/LoginView.hpp"
#include "corvanta/unlock/ServerHeadersDialog.hpp"
#include "corvanta/unlock/ServerHeadersModel.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "FailingKeyStore.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"

#include "davivived/net/UrlSession.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace vaultstore;
using corvanta::LoginView;
using corvanta::OutlinedTextField;
using corvanta::ServerHeadersDialog;
using corvanta::ServerHeadersModel;
using corvanta::testing::FailingKeyStore;
using corvanta::testing::RecordingIdentityPublisher;
using corvanta::testing::ServerReply;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using davivived::SecureString;
using State = AppSession::State;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

void type(OutlinedTextField* field, const QString& text) {
    field->lineEntry()->setFocus();
    field->lineEntry()->selectAll();
    field->lineEntry()->insert(text);
}

std::vector<std::string> headerText(const std::vector<davivived::HttpHeader>& headers) {
    std::vector<std::string> out;
    for (const auto& header : headers) out.push_back(header.name + ": " + std::string(std::string_view(header.value)));
    return out;
}

struct HeaderStoreFixture {
    TemporaryFolder folder;
    std::map<std::string, std::shared_ptr<InMemoryKeyStore>> items;
    std::shared_ptr<ServerHeaderStore> store = std::make_shared<ServerHeaderStore>(
        (folder.path() / "settings.ini").string(), [this](const std::string& account) {
            auto& item = items[account];
            if (!item) item = std::make_shared<InMemoryKeyStore>();
            return item;
        });
};

// ----- the model ---------------------------------------------------------------------------------

struct ServerHeadersModelTest : ::testing::Test, HeaderStoreFixture {};

TEST_F(ServerHeadersModelTest, EachRowGetsItsSentenceAndSaveWaitsUntilEveryRowIsRight) {
    ServerHeadersModel model(store, "https://vault.example.com");
    model.load();
    EXPECT_TRUE(model.rows().empty());
    EXPECT_TRUE(model.canSave());  // saving no rows forgets the server's

    const auto first = model.addRow();
    EXPECT_EQ(model.problem(first), std::nullopt);  // an empty row is no fault
    model.setName(first, "Client-Version");
    EXPECT_EQ(model.problem(first), "Enter the header's value.");
    EXPECT_FALSE(model.canSave());
    model.setValue(first, "2026.1.0");
    EXPECT_EQ(model.problem(first), std::nullopt);

    const auto second = model.addRow();
    const struct {
        const char* name;
        const char* value;
        std::optional<std::string> sentence;
    } cases[] = {
        {"authorization", "x", "Corvanta sets authorization itself; it cannot be set here."},
        {"CLIENT-VERSION", "x", "CLIENT-VERSION is already set in a row above."},
        {"X Token", "x",
         "A name can hold only letters, digits and ! # $ % & ' * + - . ^ _ ` | ~ (no spaces or colons)."},
        {"", "x", "Enter the header's name."},
        {"X-Token", "two\nlines", "The value must be one line, without line breaks or control characters."},
        {"X-Token", "tab\x01", "The value must be one line, without line breaks or control characters."},
        {"X-Token", "x ", "The value cannot begin or end with a space."},
        {"X-Token", "caf\xC3\xA9", "The value can hold only plain ASCII letters, digits, punctuation and spaces."},
        {"X-Token", "fine", std::nullopt},
    };
    for (const auto& c : cases) {
        model.setName(second, c.name);
        model.setValue(second, c.value);
        EXPECT_EQ(model.problem(second), c.sentence) << c.name << " / " << c.value;
        EXPECT_EQ(model.canSave(), !c.sentence.has_value()) << c.name;
        // The first row never takes the blame for the second.
        EXPECT_EQ(model.problem(first), std::nullopt);
    }
}

TEST_F(ServerHeadersModelTest, SavingKeepsTheRowsDropsEmptyOnesAndRefusesWhileOneIsWrong) {
    ServerHeadersModel model(store, "https://Vault.example.com/");
    model.setName(model.addRow(), "Host");
    model.setValue(0, "evil.example.com");
    EXPECT_FALSE(model.save());
    EXPECT_EQ(model.message(), "Correct the marked rows before saving.");
    EXPECT_TRUE(store->names("https://vault.example.com").empty());

    model.removeRow(0);
    model.addRow();  // left empty
    const auto kept = model.addRow();
    model.setName(kept, "Client-Version");
    model.setValue(kept, "2026.1.0");
    EXPECT_TRUE(model.save());
    EXPECT_EQ(model.message(), std::nullopt);
    EXPECT_EQ(headerText(store->headers("https://vault.example.com")),
              std::vector<std::string>{"Client-Version: 2026.1.0"});

    ServerHeadersModel again(store, "https://vault.example.com");
    again.load();
    ASSERT_EQ(again.rows().size(), 1u);
    EXPECT_EQ(again.rows()[0].name, "Client-Version");
    EXPECT_EQ(std::string_view(again.rows()[0].value), "2026.1.0");
}

TEST_F(ServerHeadersModelTest, AKeyringThatRefusesGivesASentenceWithItsCode) {
    const auto keys = std::make_shared<FailingKeyStore>();
    keys->failStore = FailingKeyStore::status(KeyStoreError::userCanceled);
    keys->failRetrieve = FailingKeyStore::status(KeyStoreError::interactionNotAllowed);
    store->save("https://vault.example.com", {{"Client-Version", SecureString("1")}});
    auto refusing = std::make_shared<ServerHeaderStore>((folder.path() / "settings.ini").string(),
                                                        [keys](const std::string&) { return keys; });
    ServerHeadersModel model(refusing, "https://vault.example.com");
    model.load();
    EXPECT_EQ(model.message(), "The headers could not be read from the keyring (code -25308).");
    model.setName(model.addRow(), "Client-Version");
    model.setValue(0, "2");
    EXPECT_FALSE(model.save());
    EXPECT_EQ(model.message(), "The headers could not be saved in the keyring (code -128).");
}

// ----- the login screen and the editor -----------------------------------------------------------

struct LoginHeadersTest : ::testing::Test, HeaderStoreFixture {
    TestVaultServer server;
    VaultCache cache{folder.path()};
    std::unique_ptr<AppSession> session;

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        server.overrideRoute("GET", "/api/sync", ServerReply::json(200, fixture().syncBody));
        session = std::make_unique<AppSession>(
            cache, std::make_shared<InMemoryKeyStore>(),
            std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared(), store),
            std::make_shared<RecordingIdentityPublisher>(), UsageLog(folder.path()),
            RefreshTokenStore(std::make_shared<InMemoryKeyStore>()), davivived::UrlSession::shared());
        session->setServerHeaders(store);
        session->restoreFromCache();
    }

    void logIn(LoginView& view) {
        type(view.emailField(), QString::fromStdString(fixture().text("typedEmail")).trimmed());
        type(view.passwordField(), QString::fromStdString(fixture().text("password")));
        view.loginButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !view.isLoggingIn(); }));
    }
};

TEST_F(LoginHeadersTest, TheButtonOpensTheEditorForAnAcceptableAddressOnly) {
    LoginView view(*session);
    view.show();
    ASSERT_NE(view.serverHeadersButton(), nullptr);
    EXPECT_EQ(view.serverHeadersButton()->text(), QStringLiteral("Server Headers…"));
    EXPECT_FALSE(view.serverHeadersButton()->isEnabled());
    type(view.serverField(), QStringLiteral("https://vault example.com"));
    EXPECT_FALSE(view.serverHeadersButton()->isEnabled());
    view.openServerHeaders();
    EXPECT_EQ(view.serverHeadersDialog(), nullptr);

    type(view.serverField(), QStringLiteral("vault.example.com"));
    ASSERT_TRUE(view.serverHeadersButton()->isEnabled());
    view.serverHeadersButton()->click();
    ServerHeadersDialog* dialog = view.serverHeadersDialog();
    ASSERT_NE(dialog, nullptr);
    // Opened with open(): window-modal, and this call has returned.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->introLabel()->text().contains(QStringLiteral("https://vault.example.com")));
    EXPECT_TRUE(dialog->rowWidgets().empty());
    EXPECT_EQ(dialog->addButton()->text(), QStringLiteral("Add Header"));
    EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));

    // A wrong row is marked beside itself and keeps Save off; Cancel keeps nothing.
    dialog->addButton()->click();
    ASSERT_EQ(dialog->rowWidgets().size(), 1u);
    const auto row = dialog->rowWidgets()[0];
    EXPECT_EQ(row.name->label(), QStringLiteral("Name"));
    EXPECT_EQ(row.value->label(), QStringLiteral("Value"));
    EXPECT_TRUE(row.value->isSecret());
    EXPECT_EQ(row.remove->text(), QStringLiteral("Remove"));
    type(row.name, QStringLiteral("Content-Type"));
    type(row.value, QStringLiteral("text/plain"));
    EXPECT_TRUE(row.problem->isVisible());
    EXPECT_EQ(row.problem->text(), QStringLiteral("Corvanta sets Content-Type itself; it cannot be set here."));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    type(row.name, QStringLiteral("X-Proxy-Key"));
    EXPECT_FALSE(row.problem->isVisible());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.serverHeadersDialog() == nullptr; }));
    EXPECT_TRUE(store->names("https://vault.example.com").empty());
}

// A refused row shows its sentence under its fields: the editor grows to hold it, so that no
// field is squeezed below the height it asks for (cutting descenders and mask dots) and every
// sentence reads whole, with one refused row or two. Run at 1x, and at 2x (QT_SCALE_FACTOR=2)
// as a second test.
TEST_F(LoginHeadersTest, RefusedRowsGrowTheEditorAndSqueezeNoField) {
    LoginView view(*session);
    view.show();
    type(view.serverField(), QStringLiteral("https://vault.example.com"));
    view.openServerHeaders();
    ServerHeadersDialog* dialog = view.serverHeadersDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    const auto expectWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        for (const auto& row : dialog->rowWidgets()) {
            for (OutlinedTextField* field : {row.name, row.value}) {
                EXPECT_GE(field->height(), field->sizeHint().height()) << field->label().toStdString();
                EXPECT_GE(field->lineEntry()->height(), field->lineEntry()->sizeHint().height())
                    << field->label().toStdString();
            }
            if (row.problem->isVisible()) {
                EXPECT_GE(row.problem->height(), row.problem->heightForWidth(row.problem->width()))
                    << row.problem->text().toStdString();
                // Inside the editor, not cut at its edge.
                const QRect inDialog(row.problem->mapTo(dialog, QPoint(0, 0)), row.problem->size());
                EXPECT_TRUE(dialog->rect().contains(inDialog));
            }
        }
    };
    dialog->addRow();
    type(dialog->rowWidgets()[0].name, QStringLiteral("X-Proxy-Key"));
    type(dialog->rowWidgets()[0].value, QStringLiteral("secret"));
    expectWhole("one right row");
    type(dialog->rowWidgets()[0].name, QStringLiteral("Content-Type"));
    ASSERT_TRUE(dialog->rowWidgets()[0].problem->isVisible());
    expectWhole("one refused row");
    dialog->addRow();
    type(dialog->rowWidgets()[1].name, QStringLiteral("Authorization"));
    type(dialog->rowWidgets()[1].value, QStringLiteral("Bearer x"));
    ASSERT_TRUE(dialog->rowWidgets()[1].problem->isVisible());
    expectWhole("two refused rows");
    // Put right again, the rows keep their heights and no sentence is left.
    type(dialog->rowWidgets()[0].name, QStringLiteral("X-Proxy-Key"));
    type(dialog->rowWidgets()[1].name, QStringLiteral("Client-Version"));
    expectWhole("both rows right again");
}

TEST_F(LoginHeadersTest, RowsAreSavedShownAgainAndRemoved) {
    LoginView view(*session);
    view.show();
    type(view.serverField(), QStringLiteral("https://vault.example.com"));
    view.openServerHeaders();
    ServerHeadersDialog* dialog = view.serverHeadersDialog();
    ASSERT_NE(dialog, nullptr);
    for (const auto& [name, value] : {std::pair{"Client-Version", "2026.1.0"}, std::pair{"X-Proxy-Key", "k e y"}}) {
        dialog->addRow();
        type(dialog->rowWidgets().back().name, QString::fromLatin1(name));
        type(dialog->rowWidgets().back().value, QString::fromLatin1(value));
    }
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.serverHeadersDialog() == nullptr; }));
    EXPECT_EQ(headerText(store->headers("https://vault.example.com")),
              (std::vector<std::string>{"Client-Version: 2026.1.0", "X-Proxy-Key: k e y"}));

    view.openServerHeaders();
    dialog = view.serverHeadersDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->rowWidgets().size(), 2u);
    EXPECT_EQ(dialog->rowWidgets()[1].name->text(), QStringLiteral("X-Proxy-Key"));
    EXPECT_EQ(dialog->rowWidgets()[1].value->text(), QStringLiteral("k e y"));
    EXPECT_FALSE(dialog->rowWidgets()[1].value->isRevealed());
    dialog->rowWidgets()[0].remove->click();
    ASSERT_EQ(dialog->rowWidgets().size(), 1u);
    EXPECT_EQ(dialog->rowWidgets()[0].name->text(), QStringLiteral("X-Proxy-Key"));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.serverHeadersDialog() == nullptr; }));
    EXPECT_EQ(headerText(store->headers("https://vault.example.com")), std::vector<std::string>{"X-Proxy-Key: k e y"});
}

TEST_F(LoginHeadersTest, ALoginRefusedForAMissingHeaderGetsInOnceTheHeaderIsAdded) {
    server.requireHeader("Client-Version", "2026.1.0");
    LoginView view(*session);
    view.show();
    type(view.serverField(), QString::fromStdString(server.url()));
    logIn(view);
    EXPECT_EQ(session->state(), State::loggedOut);
    ASSERT_TRUE(waitUntil([&] { return view.errorLabel()->isVisible(); }));
    // The refusal reads as its status, or, where the server's own words are shown, as the
    // server's sentence.
    const QString refusal = view.errorLabel()->text();
    EXPECT_TRUE(refusal == QStringLiteral("Server returned an error (HTTP 400).") ||
                refusal == QString::fromLatin1(TestVaultServer::kMissingHeaderDescription))
        << refusal.toStdString();

    view.serverHeadersButton()->click();
    ServerHeadersDialog* dialog = view.serverHeadersDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->addButton()->click();
    type(dialog->rowWidgets()[0].name, QStringLiteral("Client-Version"));
    type(dialog->rowWidgets()[0].value, QStringLiteral("2026.1.0"));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.serverHeadersDialog() == nullptr; }));

    server.clearRequests();
    logIn(view);
    EXPECT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Client-Version"), "2026.1.0") << request.path;
    }

    // The rows are the server's: a log-out leaves them.
    session->logout();
    EXPECT_EQ(headerText(store->headers(server.url())), std::vector<std::string>{"Client-Version: 2026.1.0"});
}

}  // namespace
