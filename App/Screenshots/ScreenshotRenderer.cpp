// Renders the screens into PNG files for a person to look at: each screen is shown in a
// window of its own on the current display (scripts/screenshots.sh runs this under Xvfb),
// given time to lay out and paint, and grabbed. Settings live in a temporary file and the
// generator draws from a fixed source, so every run shows the same values.

#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/display/AttachmentRow.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/PrivacyBlur.hpp"
#include "corvanta/display/PrivacyShield.hpp"
#include "corvanta/display/SecretFieldRow.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/editor/SshKeyEditSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/prompts/MasterPasswordPrompt.hpp"
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"
#include "corvanta/quickaccess/QuickAccessPanel.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/shell/ControlStyle.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "corvanta/unlock/CodeStep.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"
#include "corvanta/unlock/DeviceVerificationView.hpp"
#include "davivived/crypto/SshKey.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"
#include "platform/clipboard/Clipboard.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/items/ItemForm.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
// The Settings window and the backup sheet.
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/settings/BackupSheet.hpp"
#include "corvanta/settings/SettingsView.hpp"
#include "corvanta/unlock/ServerHeadersDialog.hpp"
#include "screens/MasterPasswordPromptView.hpp"
#include "setup/ProviderSettingsHelper.hpp"
#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using corvanta::OutlinedTextField;
using Options = corvanta::OutlinedTextFieldOptions;
using vaultstore::GeneratorSettings;
using vaultstore::SettingsStore;

// Draws with the named style under the program's own outlines, as the colour schemes do.
void useStyle(const QString& name) {
    if (QStyle* style = QStyleFactory::create(name)) QApplication::setStyle(new corvanta::ControlStyle(style));
}

// The name of the style drawing now, looking through the program's outlines.
QString currentStyle() {
    return corvanta::ControlStyle::baseName(QApplication::style());
}

// A fixed sequence of draws, so that the pictures do not change from run to run.
davivived::PasswordGenerator::RandomNumberGenerator fixedRandom() {
    return [state = std::uint64_t{0x2545F4914F6CDD1Du}]() mutable {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
}

class Renderer {
public:
    explicit Renderer(QDir out) : out_(std::move(out)) {}

    // Shows the widget, lets it settle and writes it as <name>.png.
    bool capture(QWidget& widget, const QString& name) {
        if (!widget.isVisible()) widget.show();
        if (!QTest::qWaitForWindowExposed(&widget)) {
            std::fprintf(stderr, "screenshots: %s was never exposed\n", qPrintable(name));
            return false;
        }
        QTest::qWait(150);
        const QString file = out_.filePath(name + QStringLiteral(".png"));
        if (!widget.grab().save(file)) {
            std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    }

private:
    QDir out_;
};

// A panel as the tray shows it: the generator with room around it.
QWidget* generatorPanel(SettingsStore& store) {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 16);
    auto* view = new corvanta::PasswordGeneratorView(QObject::tr("Copy Password"), store, window,
                                                     corvanta::SelectableLabel::secretMaker({}));
    view->model().setRandomSource(fixedRandom());
    column->addWidget(view);
    window->setFixedWidth(corvanta::GeneratorPopover::kWidth);
    return window;
}

// The display screens copy nothing while they are rendered; this clipboard only keeps count.
class NoClipboard final : public platform::Clipboard {
public:
    bool setText(std::string_view, bool) override { return ++changes_ > 0; }
    void clear() override { ++changes_; }
    std::uint64_t changeCount() const override { return changes_; }

private:
    std::uint64_t changes_ = 0;
};

using davivived::SecureString;
using davivived::VaultItem;

// RFC 4226's test secret, so that the codes shown are the published ones.
constexpr const char* kSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

VaultItem sampleLogin() {
    VaultItem item{.id = "login",
                   .name = "Example Bank",
                   .favorite = true,
                   .content = VaultItem::Login{
                       .username = "ada@example.com",
                       .password = SecureString("correct horse battery"),
                       .totpSeed = SecureString(kSeed),
                       .uris = {"https://bank.example/login", "bank.example", "ftp://files.bank.example"}}};
    item.notes = "Branch: Main Street\nCall before noon";
    item.folderName = "Finance";
    item.customFields = {
        {.name = "PIN", .value = SecureString("4821"), .kind = VaultItem::CustomField::Kind::hidden},
        {.name = "Customer number", .value = SecureString("77-1204"), .kind = VaultItem::CustomField::Kind::text},
        {.name = "Paperless", .value = SecureString("true"), .kind = VaultItem::CustomField::Kind::boolean},
        {.name = "Joint account", .value = SecureString("false"), .kind = VaultItem::CustomField::Kind::boolean},
    };
    return item;
}

// A messy login as real vaults hold them: a 300-character sign-in address, a 2,000-character
// note without spaces, a 200-character custom field, "&" in its addresses and names.
VaultItem sampleLongLogin() {
    std::string address = "https://sign-in.example.com/oauth2/v2.0/authorize?client_id=";
    for (int part = 0; address.size() < 300; ++part) address += "a" + std::to_string(part) + "&b=";
    address.resize(300);
    std::string note;
    while (note.size() < 2000) note += "TOKEN-0123456789abcdefABCDEF";
    note.resize(2000);
    VaultItem item{.id = "long",
                   .name = "Tom & Jerry's Shop && Co " + std::string(60, 'x'),
                   .favorite = true,
                   .content = VaultItem::Login{.username = "ada.lovelace+" + std::string(90, 'u') + "@example.com",
                                               .password = SecureString(std::string(130, 'p')),
                                               .totpSeed = SecureString(kSeed),
                                               .uris = {address, "https://shop.example/cart?a=1&b=2"}}};
    item.notes = note;
    item.customFields = {
        {.name = "Recovery key",
         .value = SecureString(std::string(200, 'k')),
         .kind = VaultItem::CustomField::Kind::text},
        {.name = "Tokens & " + std::string(40, 't'),
         .value = SecureString("true"),
         .kind = VaultItem::CustomField::Kind::boolean},
    };
    item.folderName = "Shops & Services";
    return item;
}

// Shows an editor scrolled to its end, where the notes and the custom fields are.
void showScrolledToEnd(QWidget& editor) {
    editor.show();
    QTest::qWait(100);
    if (auto* scroll = editor.findChild<QScrollArea*>()) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
}

// Runs `capture` in a scheme's palette on Fusion, as the "appearance" setting gives it, then
// puts the platform's style and palette back.
template <typename Capture>
bool inScheme(const QPalette& scheme, Capture capture) {
    const QPalette platformPalette = QApplication::palette();
    const QString platformStyle = currentStyle();
    useStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(scheme);
    const bool ok = capture();
    useStyle(platformStyle);
    QApplication::setPalette(platformPalette);
    return ok;
}

template <typename Capture>
bool inDarkScheme(Capture capture) {
    return inScheme(corvanta::Appearance::darkPalette(), capture);
}

// Builds in the light scheme, then switches to dark while shown (as the appearance setting
// does) and captures each; the switch shows whether the screen follows a live change.
template <typename Capture>
bool inBothSchemes(Capture capture) {
    return inScheme(corvanta::Appearance::lightPalette(), [&] { return capture(false); });
}

VaultItem sampleCard() {
    return VaultItem{.id = "card",
                     .name = "Travel Visa",
                     .content = VaultItem::Card{.cardholderName = "Ada Lovelace",
                                                .brand = "Visa",
                                                .number = SecureString("4111 1111 1111 1111"),
                                                .expMonth = "12",
                                                .expYear = "2030",
                                                .code = SecureString("739")}};
}

VaultItem sampleIdentity() {
    return VaultItem{.id = "identity",
                     .name = "Personal",
                     .content = VaultItem::Identity{.title = "Dr",
                                                    .firstName = "Ada",
                                                    .middleName = "King",
                                                    .lastName = "Lovelace",
                                                    .address1 = "12 St James's Square",
                                                    .city = "London",
                                                    .postalCode = "SW1Y 4JH",
                                                    .country = "United Kingdom",
                                                    .company = "Analytical Engines Ltd",
                                                    .email = "ada@example.com",
                                                    .phone = "+44 20 7946 0000",
                                                    .ssn = SecureString("078-05-1120"),
                                                    .passportNumber = SecureString("925665416")}};
}

// A key made for the picture: no private key, even a sample, is kept in the sources.
VaultItem sampleSshKey() {
    const davivived::SshKey key = davivived::SshKey::generateEd25519();
    VaultItem item{.id = "ssh-key",
                   .name = "Deploy key",
                   .content = VaultItem::SshKey{
                       .privateKey = key.privateKey, .publicKey = key.publicKey, .keyFingerprint = key.fingerprint}};
    item.notes = "Read-only key for the build server.";
    return item;
}

VaultItem samplePassport() {
    return VaultItem{.id = "passport",
                     .name = "Passport",
                     .content = VaultItem::Passport{.surname = SecureString("Lovelace"),
                                                    .givenName = SecureString("Ada"),
                                                    .dateOfBirth = SecureString("1815-12-10"),
                                                    .sex = SecureString("F"),
                                                    .birthPlace = SecureString("London"),
                                                    .nationality = SecureString("British"),
                                                    .passportNumber = SecureString("925665416"),
                                                    .passportType = SecureString("P"),
                                                    .issuingCountry = SecureString("United Kingdom"),
                                                    .issueDate = SecureString("2021-06-01"),
                                                    .expirationDate = SecureString("2031-05-31")}};
}

VaultItem sampleNote() {
    VaultItem item{.id = "note", .name = "Wi-Fi at home", .content = VaultItem::SecureNote{}};
    item.notes = "Network: Lovelace-5G\nThe router is in the hall cupboard.\nGuest network: ask first.";
    item.folderName = "Home";
    return item;
}

// A note with files: one being saved, one saved, and one whose name did not decrypt.
VaultItem sampleNoteWithFiles() {
    VaultItem item{.id = "files", .name = "Travel documents", .content = VaultItem::SecureNote{}};
    item.notes = "Scans kept with the vault.";
    item.attachments = {
        davivived::Attachment{
            .id = "passport", .fileName = "passport-scan.pdf", .size = 1'234'567, .sizeName = "1.18 MB"},
        davivived::Attachment{.id = "codes", .fileName = "recovery-codes.txt", .size = 98, .sizeName = "98 Bytes"},
        davivived::Attachment{.id = "old", .size = 2048},
    };
    return item;
}

// The attachments section of sampleNoteWithFiles() at a fixed moment: the passport 40 % in,
// the recovery codes just saved. The saves never finish by themselves; `saving` must outlive
// the view.
void showSavesUnderWay(corvanta::ItemDetailView& view, corvanta::AttachmentSaving& saving) {
    struct Save {
        std::function<void(std::uint64_t)> progress;
        std::function<void(const corvanta::AttachmentSaving::Result&)> done;
    };
    auto saves = std::make_shared<std::map<std::string, Save>>();
    saving.save = [saves](const std::string&, const std::string& attachmentId, const QString&,
                          std::function<void(std::uint64_t)> progress,
                          std::function<void(const corvanta::AttachmentSaving::Result&)> done) {
        (*saves)[attachmentId] = Save{std::move(progress), std::move(done)};
        return std::uint64_t{saves->size()};
    };
    saving.cancel = [](std::uint64_t) {};
    view.setAttachmentSaving(saving);
    view.setItem(sampleNoteWithFiles());
    const auto rows = view.findChildren<corvanta::AttachmentRow*>();
    if (rows.size() < 2) return;
    rows[0]->saveTo(QStringLiteral("/home/ada/Documents/passport-scan.pdf"));
    rows[1]->saveTo(QStringLiteral("/home/ada/Documents/recovery-codes.txt"));
    (*saves)["passport"].progress(1'234'567 * 2 / 5);
    (*saves)["codes"].done(corvanta::AttachmentSaving::Result{.saved = true});
}

std::vector<VaultItem> sampleCodes() {
    const char* names[][2] = {{"Example Bank", "ada@example.com"}, {"Mail", "ada"},      {"Cloud Storage", ""},
                              {"Code Hosting", "ada-l"},           {"Payroll", "ada.l"}, {"VPN", "alovelace"}};
    std::vector<VaultItem> items;
    int i = 0;
    for (const auto& [name, user] : names) {
        std::string seed = std::string("otpauth://totp/x?secret=") + kSeed;
        if (i == 1) seed += "&digits=8";
        if (i == 4) seed += "&period=60";
        items.push_back(VaultItem{.id = "code-" + std::to_string(i),
                                  .name = name,
                                  .content = VaultItem::Login{.username = std::string(user),
                                                              .totpSeed = SecureString(std::string_view(seed))}});
        ++i;
    }
    return items;
}

// The editor's pictures save nothing: this session can write and never answers.
class NoSession final : public corvanta::EditorSession {
public:
    bool canWrite() const override { return true; }
    void save(davivived::ItemDraft, std::optional<std::string>, SaveDone) override {}
    void trash(std::string, ResultDone) override {}
    void saveToOrganization(davivived::ItemDraft, std::string, std::vector<std::string>, SaveDone) override {}
    void authorizeWrites(std::string_view, ResultDone) override {}
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    void clearErrorMessage() override {}
    std::vector<SaveTarget> saveTargets() const override { return targets; }
    bool newItemsGoToAnOrganization() const override { return organizationOwnsNewItems; }

    // Where a new item can go; none for a person who shares nothing.
    std::vector<SaveTarget> targets;
    bool organizationOwnsNewItems = false;
};

// A write authorisation the server answered by asking for a second step, offering an
// authenticator app, a key and e-mail (with the server's hint); nothing is ever sent.
class TwoStepAuthorization final : public corvanta::CodeStep {
public:
    TwoStepAuthorization() : CodeStep(nullptr) {
        challenge_.emplace(
            davivived::TwoFactorChallenge{{davivived::TwoFactorMethod::authenticatorApp,
                                           davivived::TwoFactorMethod::keyCode, davivived::TwoFactorMethod::email},
                                          "a***@example.com"});
    }
    Challenge challenge() const override { return Challenge::twoStepLogin; }
    const std::optional<davivived::TwoFactorChallenge>& twoStep() const override { return challenge_; }
    void submitDeviceCode(std::string_view, Done) override {}
    void submitTwoStepCode(std::string_view, davivived::TwoFactorMethod, bool, Done) override {}
    void requestCode(Done) override {}
    void cancel() override {}

private:
    std::optional<davivived::TwoFactorChallenge> challenge_;
};

// An editor's session that cannot write yet and whose authorisation waits for that second step.
class TwoStepEditorSession final : public corvanta::EditorSession {
public:
    bool canWrite() const override { return false; }
    void save(davivived::ItemDraft, std::optional<std::string>, SaveDone) override {}
    void trash(std::string, ResultDone) override {}
    void saveToOrganization(davivived::ItemDraft, std::string, std::vector<std::string>, SaveDone) override {}
    void authorizeWrites(std::string_view, ResultDone done) override { done(false); }
    corvanta::CodeStep* authorizationStep() override { return &step_; }
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    void clearErrorMessage() override {}

private:
    TwoStepAuthorization step_;
};

// The vault that scripts/screenshots.sh writes (the test fixture's cache), unlocked with its
// master password; nothing when it cannot be read or does not unlock.
std::unique_ptr<vaultstore::AppSession> unlockedVault(const char* forWhat,
                                                      const char* variable = "CORVANTA_SCREENSHOT_VAULT") {
    const QString folder = qEnvironmentVariable(variable);
    QFile passwordFile(qEnvironmentVariable("CORVANTA_SCREENSHOT_PASSWORD_FILE"));
    if (folder.isEmpty() || !passwordFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "screenshots: no vault password for %s\n", forWhat);
        return nullptr;
    }
    // The file holds the password and a line break; the password's own spaces are kept.
    QByteArray bytes = passwordFile.readAll();
    if (bytes.endsWith('\n')) bytes.chop(1);
    const davivived::SecureString password(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
    auto keys = std::make_shared<vaultstore::InMemoryKeyStore>();
    auto session = std::make_unique<vaultstore::AppSession>(
        vaultstore::VaultCache(folder.toStdString()), keys, std::make_shared<vaultstore::LiveRemoteVaultLogin>(),
        std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>(), std::nullopt, std::nullopt,
        davivived::UrlSession::shared());
    session->restoreFromCache();
    bool unlocked = false;
    session->unlock(password, [&] { unlocked = true; });
    if (!QTest::qWaitFor([&] { return unlocked; }, 20000) ||
        session->state() != vaultstore::AppSession::State::unlocked) {
        std::fprintf(stderr, "screenshots: the vault for %s did not unlock\n", forWhat);
        return nullptr;
    }
    return session;
}

// The quick-access panel over the screenshot vault: the list (light and dark), the generator
// page and the locked page. Without that vault the panel is left out.
bool renderQuickAccess(Renderer& renderer, SettingsStore& store, corvanta::DisplayServices& services) {
    if (qEnvironmentVariable("CORVANTA_SCREENSHOT_VAULT").isEmpty()) {
        std::fprintf(stderr, "screenshots: no vault given, the quick-access panel is left out\n");
        return true;
    }
    const auto owned = unlockedVault("the quick-access panel");
    if (!owned) return false;
    vaultstore::AppSession& session = *owned;
    // Keeps the key so that the locked page offers the unlock button.
    session.setBiometricEnabled(true);
    corvanta::QuickAccessPanel panel({.session = session,
                                      .display = services,
                                      .settings = store,
                                      .authenticator = std::make_shared<platform::ScriptedAuthenticator>(),
                                      .openMainWindow = [] {}});
    panel.view()->generatorSection()->generator()->model().setRandomSource(fixedRandom());
    panel.popUp(QRect(600, 0, 24, 24));
    bool ok = renderer.capture(panel, QStringLiteral("quick-access-list"));
    // The same list in the dark scheme.
    ok &= inDarkScheme([&] { return renderer.capture(panel, QStringLiteral("quick-access-list-dark")); });
    if (auto* generate = panel.findChild<QPushButton*>(QStringLiteral("generate"))) generate->click();
    ok &= renderer.capture(panel, QStringLiteral("quick-access-generator"));
    session.lock(vaultstore::AppSession::LockReason::userRequested);
    ok &= QTest::qWaitFor([&] { return panel.view()->page() == corvanta::QuickAccessView::Page::locked; }, 5000);
    ok &= renderer.capture(panel, QStringLiteral("quick-access-locked"));
    return ok;
}

// The vault browser over the screenshot vault: the list with the card selected, the codes
// column with the login selected, both again at the smallest width, and, once the session is locked and holds no items,
// the empty vault.
bool renderBrowser(Renderer& renderer, SettingsStore& store, corvanta::DisplayServices& services) {
    if (qEnvironmentVariable("CORVANTA_SCREENSHOT_VAULT").isEmpty()) {
        std::fprintf(stderr, "screenshots: no vault given, the vault browser is left out\n");
        return true;
    }
    const auto session = unlockedVault("the vault browser");
    if (!session) return false;
    using Filter = corvanta::VaultBrowserModel::SidebarFilter;
    corvanta::VaultBrowserView view(*session, store, services);
    view.resize(1100, 680);
    view.selectItem(std::string("c0000000-0000-4000-8000-000000000004"));
    bool ok = renderer.capture(view, QStringLiteral("browser-list"));
    view.selectSidebar(Filter::codes());
    view.selectItem(std::string("c0000000-0000-4000-8000-000000000001"));
    ok &= renderer.capture(view, QStringLiteral("browser-codes"));
    view.selectSidebar(Filter::all());
    // The list and the codes built light, then switched to dark while shown.
    ok &= inBothSchemes([&](bool) {
        view.selectItem(std::string("c0000000-0000-4000-8000-000000000001"));
        bool done = renderer.capture(view, QStringLiteral("browser-list-light"));
        QApplication::setPalette(corvanta::Appearance::darkPalette());
        done &= renderer.capture(view, QStringLiteral("browser-list-dark"));
        view.selectSidebar(Filter::codes());
        done &= renderer.capture(view, QStringLiteral("browser-codes-dark"));
        view.selectSidebar(Filter::all());
        return done;
    });
    // At the smallest width the window allows, the list and then the codes with a login
    // selected: the detail column keeps room for the item's title.
    view.resize(1, 680);
    view.selectItem(std::string("c0000000-0000-4000-8000-000000000002"));
    ok &= renderer.capture(view, QStringLiteral("browser-smallest"));
    view.selectSidebar(Filter::codes());
    view.selectItem(std::string("c0000000-0000-4000-8000-000000000001"));
    view.resize(1, 680);
    ok &= renderer.capture(view, QStringLiteral("browser-codes-smallest"));
    view.selectSidebar(Filter::all());
    view.resize(1100, 680);
    session->lock(vaultstore::AppSession::LockReason::userRequested);
    ok &= renderer.capture(view, QStringLiteral("browser-empty"));
    return ok;
}

// The vault browser over the same account sharing items through organisations: the sidebar's
// vaults and collections, the line for the membership still waiting under the list, the
// shared rows, and a read-only item whose password its organisation hides, in the light and
// the dark scheme.
bool renderSharedBrowser(Renderer& renderer, SettingsStore& store, corvanta::DisplayServices& services) {
    if (qEnvironmentVariable("CORVANTA_SCREENSHOT_SHARED_VAULT").isEmpty()) {
        std::fprintf(stderr, "screenshots: no shared vault given, shared items are left out\n");
        return true;
    }
    const auto session = unlockedVault("the shared vault", "CORVANTA_SCREENSHOT_SHARED_VAULT");
    if (!session) return false;
    corvanta::VaultBrowserView view(*session, store, services);
    view.resize(1100, 720);
    view.selectItem(std::string("0e000000-0000-4000-8000-0000000000f2"));
    return inBothSchemes([&](bool) {
        bool done = renderer.capture(view, QStringLiteral("browser-shared-light"));
        QApplication::setPalette(corvanta::Appearance::darkPalette());
        done &= renderer.capture(view, QStringLiteral("browser-shared-dark"));
        return done;
    });
}

// The vault browser over the fixture's vault with one login archived: the sidebar's "Archive"
// chosen, that login selected, its detail marked "Archived" with the archive toggle lit, in the
// light and the dark scheme.
bool renderArchivedBrowser(Renderer& renderer, SettingsStore& store, corvanta::DisplayServices& services) {
    if (qEnvironmentVariable("CORVANTA_SCREENSHOT_ARCHIVED_VAULT").isEmpty()) {
        std::fprintf(stderr, "screenshots: no archived vault given, the archive is left out\n");
        return true;
    }
    const auto session = unlockedVault("the archived vault", "CORVANTA_SCREENSHOT_ARCHIVED_VAULT");
    if (!session) return false;
    corvanta::VaultBrowserView view(*session, store, services);
    view.resize(1100, 680);
    view.selectSidebar(corvanta::VaultBrowserModel::SidebarFilter::archive());
    view.selectItem(std::string("c0000000-0000-4000-8000-000000000001"));
    return inBothSchemes([&](bool) {
        bool done = renderer.capture(view, QStringLiteral("browser-archived-light"));
        QApplication::setPalette(corvanta::Appearance::darkPalette());
        done &= renderer.capture(view, QStringLiteral("browser-archived-dark"));
        return done;
    });
}

// ---- the AutoFill plug-in's master-password prompt -------------------------------------------------

// What the plug-in asks before it hands over an item that asks for the master password, over
// the screenshot vault's account: as it opens (light and dark) and after a wrong answer.
bool renderAutoFillPrompt(Renderer& renderer) {
    const QString folder = qEnvironmentVariable("CORVANTA_SCREENSHOT_VAULT");
    if (folder.isEmpty()) {
        std::fprintf(stderr, "screenshots: no vault given, the AutoFill prompt is left out\n");
        return true;
    }
    const auto prompt = [&](const QString& name, bool wrongAnswer) {
        autofill::MasterPasswordPromptView view(
            {.unlocker =
                 vaultstore::ExtensionVaultUnlocker(vaultstore::VaultCache(folder.toStdString()), nullptr, std::nullopt,
                                                    std::nullopt, davivived::UrlSession::shared(), nullptr),
             .onConfirmed = {},
             .onCancel = {}});
        view.resize(440, 560);
        view.show();
        if (wrongAnswer) {
            view.passwordField()->setText(QStringLiteral("not the password"));
            view.confirm();
            if (!QTest::qWaitFor([&] { return !view.isBusy(); }, 20000)) return false;
        }
        return renderer.capture(view, name);
    };
    bool ok = inScheme(corvanta::Appearance::lightPalette(),
                       [&] { return prompt(QStringLiteral("autofill-master-password"), false); });
    ok &= inScheme(corvanta::Appearance::lightPalette(),
                   [&] { return prompt(QStringLiteral("autofill-master-password-wrong"), true); });
    ok &= inDarkScheme([&] { return prompt(QStringLiteral("autofill-master-password-dark"), false); });
    ok &= inDarkScheme([&] { return prompt(QStringLiteral("autofill-master-password-wrong-dark"), true); });
    return ok;
}

// ---- the Settings window and the backup sheet ----------------------------------------------------

// AutoFill reported as off, so the section shows its button and footer.
class AutoFillOff final : public autofill::ProviderSettingsHelper {
public:
    void state(std::function<void(bool)> done) override { done(false); }
    void requestToTurnOn(std::function<void(bool)> done) override { done(false); }
    void openSettings(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// The window over a locked session (a vault file is there, nothing decrypted), in the light
// and the dark scheme, after the biometric switch was tried while locked; Chrome's folder
// exists without a manifest. Then the backup sheet in both formats and with items it leaves
// out, and the window once more after a log-out.
bool renderSettings(Renderer& renderer, const QString& folder) {
    bool ok = true;
    const std::filesystem::path root(folder.toStdString());
    std::filesystem::create_directories(root / "vault");
    std::filesystem::create_directories(root / "home/.config/google-chrome");
    { std::ofstream(root / "vault/vault.json") << "{}"; }
    SettingsStore settings(QString::fromStdString((root / "settings.ini").string()));
    vaultstore::AppSession session(vaultstore::VaultCache(root / "vault"),
                                   std::make_shared<vaultstore::InMemoryKeyStore>(),
                                   std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                   std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>(), std::nullopt,
                                   std::nullopt, davivived::UrlSession::shared());
    session.restoreFromCache();

    // The application's own colour scheme follows the stored setting, as in the program.
    corvanta::Appearance appearance(settings);
    const auto settingsWindow = [&](std::int64_t scheme, const QString& name,
                                    std::shared_ptr<platform::ScriptedAuthenticator> authenticator =
                                        std::make_shared<platform::ScriptedAuthenticator>()) {
        settings.setValue(QString::fromLatin1(corvanta::kAppearanceKey), QVariant::fromValue(scheme));
        corvanta::SettingsView::Services services;
        services.authenticator = std::move(authenticator);
        services.autoFillHelper = std::make_shared<AutoFillOff>();
        services.environment = corvanta::SettingsView::Environment{
            .home = root / "home", .hostPath = "/usr/lib/corvanta/KRVHost", .sandboxed = false};
        corvanta::SettingsView view(session, settings, std::move(services));
        view.show();
        view.biometricToggle()->click();
        ok &= renderer.capture(view, name);
        session.setErrorMessage(std::nullopt);
    };
    settingsWindow(2, QStringLiteral("settings-dark"));
    settingsWindow(0, QStringLiteral("settings"));
    // Where the system password cannot be asked for, the unlock switch is disabled and drawn so.
    settingsWindow(0, QStringLiteral("settings-no-system-password"),
                   std::make_shared<platform::ScriptedAuthenticator>(std::set<platform::AuthPolicy>{}));

    corvanta::BackupSheet encrypted(session);
    encrypted.passwordField()->setText(QStringLiteral("correct horse"));
    encrypted.confirmField()->setText(QStringLiteral("correct hors"));
    ok &= renderer.capture(encrypted, QStringLiteral("backup-sheet"));
    corvanta::BackupSheet plain(session);
    plain.unencryptedSegment()->click();
    ok &= renderer.capture(plain, QStringLiteral("backup-sheet-unencrypted"));
    // A vault holding items stored in a form this client cannot show: the sheet says that the
    // backup leaves them out (the count set as a vault's decryption sets it).
    corvanta::BackupSheet unshown(session);
    unshown.model().setUnshownItems(2);
    unshown.passwordField()->setText(QStringLiteral("correct horse"));
    unshown.confirmField()->setText(QStringLiteral("correct horse"));
    ok &= renderer.capture(unshown, QStringLiteral("backup-sheet-unshown"));
    // Logged out, "Log Out" is disabled and drawn so.
    session.logout();
    settingsWindow(0, QStringLiteral("settings-logged-out"));
    return ok;
}

}  // namespace

namespace {

// A server for the two-step pages alone, answered in memory: the settings of a quick key
// derivation, every password grant refused with a challenge offering `methods`, and every
// request for an e-mail code taken. Nothing leaves the process.
class TwoStepPageServer final : public davivived::UrlSession {
public:
    explicit TwoStepPageServer(std::string methods) : methods_(std::move(methods)) {}

    davivived::HttpResponse data(const davivived::HttpRequest& request) const override {
        const auto answer = [](int status, std::string_view body) {
            davivived::HttpResponse response;
            response.status = status;
            response.headers.push_back({"Content-Type", "application/json"});
            response.body.assign(body.begin(), body.end());
            return response;
        };
        if (request.url.ends_with("/identity/accounts/prelogin"))
            return answer(200, R"({"kdf":0,"kdfIterations":5000})");
        if (request.url.ends_with("/identity/connect/token"))
            return answer(400, R"({"error":"invalid_grant","error_description":"Two factor required.",)"
                               R"("TwoFactorProviders2":)" +
                                   methods_ + "}");
        return answer(200, "");
    }

private:
    std::string methods_;
};

// The main window on the login screen, and on the lock screen (with the stored-key button and
// a failed attempt's message) in the light and the dark scheme. The session runs over a
// temporary vault folder whose "vault.json" only has to exist for the locked state.
bool renderShellScreens(Renderer& renderer) {
    bool ok = true;
    QTemporaryDir folder;
    if (!folder.isValid()) return false;
    const std::filesystem::path directory = folder.path().toStdString();
    auto session = [&directory](std::shared_ptr<vaultstore::KeyStore> keys) {
        return std::make_unique<vaultstore::AppSession>(vaultstore::VaultCache(directory), std::move(keys),
                                                        std::make_shared<vaultstore::LiveRemoteVaultLogin>(),
                                                        std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>(),
                                                        std::nullopt, std::nullopt, davivived::UrlSession::shared());
    };
    corvanta::BackupPresenter presenter;
    auto authenticator = std::make_shared<platform::ScriptedAuthenticator>();
    {
        auto loggedOut = session(std::make_shared<vaultstore::InMemoryKeyStore>());
        loggedOut->restoreFromCache();
        corvanta::MainWindow window(*loggedOut, presenter, authenticator, {});
        ok &= renderer.capture(window, QStringLiteral("main-login"));
    }
    std::ofstream(directory / "vault.json") << "{}";
    auto keys = std::make_shared<vaultstore::InMemoryKeyStore>();
    const davivived::SecureBytes key(64, 0x2a);
    keys->store(key);
    auto locked = session(keys);
    locked->restoreFromCache();
    locked->lock(vaultstore::AppSession::LockReason::userRequested);
    locked->setErrorMessage("Incorrect master password.");
    {
        corvanta::MainWindow window(*locked, presenter, authenticator, {});
        ok &= renderer.capture(window, QStringLiteral("main-lock"));
    }
    ok &= inDarkScheme([&] {
        corvanta::MainWindow window(*locked, presenter, authenticator, {});
        return renderer.capture(window, QStringLiteral("main-lock-dark"));
    });
    // The page a login shows when the server asks to verify this device, with a code typed.
    auto verifying = session(std::make_shared<vaultstore::InMemoryKeyStore>());
    const auto verificationPage = [&](const QString& name) {
        corvanta::DeviceVerificationView page(*verifying);
        page.resize(corvanta::MainWindow::kDefaultWidth, corvanta::MainWindow::kDefaultHeight);
        page.codeField()->setText(QStringLiteral("123 456"));
        return renderer.capture(page, name);
    };
    ok &= verificationPage(QStringLiteral("device-verification"));
    ok &= inDarkScheme([&] { return verificationPage(QStringLiteral("device-verification-dark")); });

    // The login screen's header editor for one server: two saved rows and a third being typed
    // with a name Corvanta sets itself, marked beside it (light and dark).
    auto values = std::make_shared<vaultstore::InMemoryKeyStore>();
    auto headers = std::make_shared<vaultstore::ServerHeaderStore>((directory / "settings.ini").string(),
                                                                   [values](const std::string&) { return values; });
    headers->save("https://vault.example.com", {{"Client-Version", davivived::SecureString("2026.1.0")},
                                                {"CF-Access-Client-Secret", davivived::SecureString("a1b2c3d4e5")}});
    const auto headerEditor = [&](const QString& name) {
        corvanta::ServerHeadersDialog dialog(headers, "https://vault.example.com");
        dialog.addRow();
        dialog.rowWidgets().back().name->setText(QStringLiteral("Authorization"));
        dialog.rowWidgets().back().value->setText(QStringLiteral("Bearer token"));
        return renderer.capture(dialog, name);
    };
    ok &= headerEditor(QStringLiteral("server-headers"));
    ok &= inDarkScheme([&] { return headerEditor(QStringLiteral("server-headers-dark")); });

    // A two-step login's page for each method: the authenticator (with the other methods to
    // choose from), the key alone, and e-mail alone with the server's hint.
    const struct {
        const char* name;
        const char* methods;
    } twoStepPages[] = {
        {"two-step-authenticator", R"({"0":null,"3":{"Nfc":true},"1":{"Email":"a***@example.com"}})"},
        {"two-step-key", R"({"3":{"Nfc":true}})"},
        {"two-step-email", R"({"1":{"Email":"a***@example.com"}})"},
    };
    for (const auto& twoStep : twoStepPages) {
        auto server = std::make_shared<TwoStepPageServer>(twoStep.methods);
        vaultstore::AppSession pending(
            vaultstore::VaultCache(directory / twoStep.name), std::make_shared<vaultstore::InMemoryKeyStore>(),
            std::make_shared<vaultstore::LiveRemoteVaultLogin>(server),
            std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>(), std::nullopt, std::nullopt, server);
        pending.restoreFromCache();
        bool done = false;
        pending.login("http://127.0.0.1:9", "alex@example.com", "correct horse battery staple", [&] { done = true; });
        for (int waited = 0; !done && waited < 1000; ++waited) QTest::qWait(10);
        if (pending.loginChallenge() != vaultstore::AppSession::LoginChallenge::twoStepLogin) {
            std::fprintf(stderr, "screenshots: no two-step page for %s\n", twoStep.name);
            ok = false;
            continue;
        }
        const auto twoStepPage = [&](const QString& name) {
            corvanta::DeviceVerificationView page(pending);
            page.resize(corvanta::MainWindow::kDefaultWidth, corvanta::MainWindow::kDefaultHeight);
            page.codeField()->setText(QStringLiteral("123 456"));
            QTest::qWait(50);  // the e-mail page's request for a code is answered
            return renderer.capture(page, name);
        };
        ok &= twoStepPage(QString::fromUtf8(twoStep.name));
        ok &= inDarkScheme([&] { return twoStepPage(QString::fromUtf8(twoStep.name) + QStringLiteral("-dark")); });
        pending.cancelPendingLogin();
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program starts on the platform's style under its own outlines (the System scheme).
    useStyle(currentStyle());
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: corvanta-screenshots <output-folder>\n");
        return 2;
    }
    QDir out(arguments.at(1));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fprintf(stderr, "screenshots: no temporary folder for the settings\n");
        return 1;
    }
    SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.ini")));
    corvanta::ApplicationActivity activity;
    Renderer renderer(out);
    bool ok = true;

    // The generator panel in both modes.
    {
        std::unique_ptr<QWidget> panel(generatorPanel(store));
        ok &= renderer.capture(*panel, QStringLiteral("generator-password"));
        store.setGeneratorMode(GeneratorSettings::Mode::passphrase);
        store.setGeneratorCapitalize(true);
        store.setGeneratorIncludeWordDigit(true);
        ok &= renderer.capture(*panel, QStringLiteral("generator-passphrase"));
        store.setGeneratorMode(GeneratorSettings::Mode::password);
        // Switched to dark while shown, in both modes.
        ok &= inBothSchemes([&](bool) {
            bool done = renderer.capture(*panel, QStringLiteral("generator-password-light"));
            QApplication::setPalette(corvanta::Appearance::darkPalette());
            done &= renderer.capture(*panel, QStringLiteral("generator-password-dark"));
            store.setGeneratorMode(GeneratorSettings::Mode::passphrase);
            done &= renderer.capture(*panel, QStringLiteral("generator-passphrase-dark"));
            store.setGeneratorMode(GeneratorSettings::Mode::password);
            return done;
        });
    }

    // The popover under its button.
    {
        QWidget window;
        window.resize(360, 80);
        auto* column = new QVBoxLayout(&window);
        auto* button = new QPushButton(QObject::tr("Generate Password"), &window);
        column->addWidget(button);
        column->addStretch();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) ok = false;
        corvanta::GeneratorPopover popover(store, &window, corvanta::SelectableLabel::secretMaker({}));
        popover.generator().model().setRandomSource(fixedRandom());
        popover.popUp(button);
        ok &= renderer.capture(popover, QStringLiteral("generator-popover"));
        popover.close();
    }

    // The outlined field in its states: plain, masked, revealed, focused, multi-line.
    {
        QWidget window;
        window.setFixedWidth(480);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(12);
        auto* name = new OutlinedTextField(QStringLiteral("Name"), {}, &window, &activity);
        name->setText(QStringLiteral("Example bank"));
        auto* masked = new OutlinedTextField(QStringLiteral("Password"), Options().secret(), &window, &activity);
        masked->setText(QStringLiteral("correct horse battery"));
        auto* revealed = new OutlinedTextField(QStringLiteral("Security code"), Options().secret(), &window, &activity);
        revealed->setText(QStringLiteral("739"));
        auto* focused = new OutlinedTextField(QStringLiteral("Username"), {}, &window, &activity);
        focused->setText(QStringLiteral("ada@example.com"));
        auto* empty = new OutlinedTextField(QStringLiteral("Server"),
                                            Options().withPlaceholder(QStringLiteral("https://vault.example")), &window,
                                            &activity);
        auto* notes = new OutlinedTextField(QStringLiteral("Notes"), Options().withNaturalText().withLineLimit(3, 12),
                                            &window, &activity);
        notes->setText(QStringLiteral("Branch: Main Street\nCall before noon\nAsk for the safe deposit"));
        for (QWidget* field :
             {static_cast<QWidget*>(name), static_cast<QWidget*>(masked), static_cast<QWidget*>(revealed),
              static_cast<QWidget*>(focused), static_cast<QWidget*>(empty), static_cast<QWidget*>(notes)}) {
            column->addWidget(field);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) ok = false;
        revealed->toggleReveal();
        focused->entry()->setFocus();
        ok &= renderer.capture(window, QStringLiteral("outlined-fields"));
    }

    // The item kind sections on their own, and the editor for a new login, an existing card and
    // an identity (the display kit's samples).
    {
        vaultstore::ItemForm login(davivived::ItemKind::login);
        login.username = "ada@example.com";
        login.password = "correct horse battery";
        login.totpSeed = "JBSWY3DPEHPK3PXP";
        login.uris = {"https://bank.example", "bank.example/app"};
        vaultstore::ItemForm card = vaultstore::ItemForm::fromItem(sampleCard());
        vaultstore::ItemForm identity = vaultstore::ItemForm::fromItem(sampleIdentity());
        const std::pair<vaultstore::ItemForm*, const char*> forms[] = {
            {&login, "section-login"}, {&card, "section-card"}, {&identity, "section-identity"}};
        for (const auto& [form, name] : forms) {
            QWidget window;
            window.setFixedWidth(corvanta::ItemEditorView::kMinimumWidth);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 8, 0, 8);
            column->addWidget(corvanta::makeKindSection(*form, store, &window, &activity));
            ok &= renderer.capture(window, QString::fromLatin1(name));
        }
        NoSession session;
        corvanta::ItemEditorView newLogin(session, davivived::ItemKind::login, store, nullptr, &activity);
        newLogin.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        ok &= renderer.capture(newLogin, QStringLiteral("editor-new-login"));
        // A new login of a person whose organisation owns new items: "Save to" offers it alone,
        // says why, and waits for one of its collections.
        NoSession sharing;
        sharing.targets = {{"o-family", "Family", {{"c-shared", "Shared logins"}, {"c-travel", "Travel"}}}};
        sharing.organizationOwnsNewItems = true;
        corvanta::ItemEditorView sharedLogin(sharing, davivived::ItemKind::login, store, nullptr, &activity);
        sharedLogin.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        ok &= renderer.capture(sharedLogin, QStringLiteral("editor-new-shared-login"));
        VaultItem cardItem = sampleCard();
        cardItem.customFields = {
            {.name = "PIN", .value = SecureString("4821"), .kind = VaultItem::CustomField::Kind::hidden},
            {.name = "Contactless", .value = SecureString("true"), .kind = VaultItem::CustomField::Kind::boolean}};
        corvanta::ItemEditorView cardEditor(session, cardItem, store, nullptr, &activity);
        cardEditor.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        showScrolledToEnd(cardEditor);
        ok &= renderer.capture(cardEditor, QStringLiteral("editor-card"));
        // The same in the dark scheme with the yes-or-no field off and the item no favourite:
        // the unchecked boxes and the symbols on the field buttons' faces.
        cardItem.customFields.back().value = SecureString("false");
        ok &= inDarkScheme([&] {
            corvanta::ItemEditorView darkEditor(session, cardItem, store, nullptr, &activity);
            darkEditor.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
            showScrolledToEnd(darkEditor);
            return renderer.capture(darkEditor, QStringLiteral("editor-card-dark"));
        });
        corvanta::ItemEditorView identityEditor(session, sampleIdentity(), store, nullptr, &activity);
        identityEditor.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
        ok &= renderer.capture(identityEditor, QStringLiteral("editor-identity"));
        // A new SSH key once "Generate" was pressed, and after a refused paste.
        {
            corvanta::ItemEditorView sshEditor(session, davivived::ItemKind::sshKey, store, nullptr, &activity);
            sshEditor.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
            if (auto* section = sshEditor.findChild<corvanta::SshKeyEditSection*>()) {
                section->generate();
                ok &= renderer.capture(sshEditor, QStringLiteral("editor-new-ssh-key"));
                section->setPasteSource([] { return SecureString("not a key"); });
                section->paste();
                ok &= renderer.capture(sshEditor, QStringLiteral("editor-new-ssh-key-refused"));
            } else {
                ok = false;
            }
        }
        // The editor's prompt when saving needs the master password and then a second step
        // (light and dark), with a code typed.
        const auto codePrompt = [&](const QString& name, bool email = false) {
            TwoStepEditorSession twoStep;
            corvanta::ItemEditorView editor(twoStep, sampleLogin(), store, nullptr, &activity);
            editor.resize(corvanta::ItemEditorView::kMinimumWidth, corvanta::ItemEditorView::kMaximumHeight);
            editor.show();
            editor.controller().perform(corvanta::ItemEditorController::PendingAction::save);
            editor.controller().continueWithPassword();
            QDialog* prompt = editor.codePrompt();
            if (prompt == nullptr) {
                std::fprintf(stderr, "screenshots: no code prompt for %s\n", qPrintable(name));
                return false;
            }
            if (email) editor.controller().codeModel()->chooseMethod(davivived::TwoFactorMethod::email);
            prompt->findChild<corvanta::OutlinedTextField*>(QStringLiteral("Verification code"))
                ->setText(QStringLiteral("123 456"));
            return renderer.capture(*prompt, name);
        };
        ok &= codePrompt(QStringLiteral("editor-two-step-prompt"));
        ok &= codePrompt(QStringLiteral("editor-two-step-prompt-email"), /*email=*/true);
        ok &= inDarkScheme([&] { return codePrompt(QStringLiteral("editor-two-step-prompt-dark")); });
    }

    // The item display kit, at a fixed moment: 17 seconds into a 30-second period.
    NoClipboard clipboard;
    corvanta::ClipboardHelper copier(clipboard, [](std::chrono::milliseconds, std::function<void()>) {});
    corvanta::Ticker ticker([] { return davivived::Instant(std::chrono::seconds(1'700'000'017)); },
                            corvanta::Ticker::Mode::manual);
    corvanta::DisplayServices services{copier, ticker, [](const std::string&) {}};

    auto detail = [&](const VaultItem& item, const QString& name, bool revealFirst) {
        corvanta::ItemDetailView view(
            services, [] {}, [] {});
        view.resize(520, 720);
        view.setItem(item);
        if (revealFirst) {
            const auto secrets = view.findChildren<corvanta::SecretFieldRow*>();
            if (!secrets.isEmpty()) secrets.last()->setRevealed(true);
        }
        ok &= renderer.capture(view, name);
    };
    detail(sampleLogin(), QStringLiteral("detail-login"), false);
    detail(sampleCard(), QStringLiteral("detail-card"), true);
    detail(sampleIdentity(), QStringLiteral("detail-identity"), false);
    detail(sampleNote(), QStringLiteral("detail-note"), false);
    detail(sampleSshKey(), QStringLiteral("detail-ssh-key"), false);
    detail(samplePassport(), QStringLiteral("detail-passport"), false);

    // Each detail built light and switched to dark while shown; the long login at 600 pixels,
    // its secrets revealed, at the top and scrolled to its note.
    const auto bothSchemes = [&](const VaultItem& item, const QString& name, int width, bool reveal) {
        corvanta::ItemDetailView view(
            services, [] {}, [] {});
        view.resize(width, 720);
        view.setItem(item);
        if (reveal) {
            for (auto* secret : view.findChildren<corvanta::SecretFieldRow*>()) secret->setRevealed(true);
        }
        ok &= inScheme(corvanta::Appearance::lightPalette(), [&] {
            bool shown = renderer.capture(view, name + QStringLiteral("-light"));
            QApplication::setPalette(corvanta::Appearance::darkPalette());
            shown &= renderer.capture(view, name + QStringLiteral("-dark"));
            if (auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("detailScroll"))) {
                if (auto* notes = view.findChild<QWidget*>(QStringLiteral("notesText"))) {
                    scroll->ensureWidgetVisible(notes, 0, 0);
                    scroll->verticalScrollBar()->setValue(notes->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
                    shown &= renderer.capture(view, name + QStringLiteral("-notes-dark"));
                }
            }
            return shown;
        });
    };
    bothSchemes(sampleLogin(), QStringLiteral("detail-login"), 520, false);
    bothSchemes(sampleIdentity(), QStringLiteral("detail-identity"), 520, false);
    bothSchemes(sampleSshKey(), QStringLiteral("detail-ssh-key"), 520, false);
    bothSchemes(samplePassport(), QStringLiteral("detail-passport"), 520, false);
    bothSchemes(sampleLongLogin(), QStringLiteral("detail-long"), 600, true);

    // A note with files, built light and switched to dark while shown.
    {
        corvanta::AttachmentSaving saving;
        corvanta::ItemDetailView view(
            services, [] {}, [] {});
        view.resize(520, 560);
        showSavesUnderWay(view, saving);
        ok &= inScheme(corvanta::Appearance::lightPalette(), [&] {
            bool shown = renderer.capture(view, QStringLiteral("detail-attachments-light"));
            QApplication::setPalette(corvanta::Appearance::darkPalette());
            shown &= renderer.capture(view, QStringLiteral("detail-attachments-dark"));
            return shown;
        });
    }

    // A login that asks for the master password: its detail before the confirmation (light,
    // switched to dark), and the prompt with a password typed, while it checks, and after a
    // wrong answer, in both schemes.
    {
        VaultItem guarded = sampleLogin();
        guarded.reprompt = true;
        corvanta::ItemDetailView view(
            services, [] {}, [] {});
        view.setReprompt({.isConfirmed = [](const std::string&) { return false; },
                          .ask = [](const std::string&, std::function<void()>) {}});
        view.resize(520, 560);
        view.setItem(guarded);
        ok &= inScheme(corvanta::Appearance::lightPalette(), [&] {
            bool shown = renderer.capture(view, QStringLiteral("reprompt-detail-light"));
            QApplication::setPalette(corvanta::Appearance::darkPalette());
            shown &= renderer.capture(view, QStringLiteral("reprompt-detail-dark"));
            return shown;
        });
        const auto prompt = [&](const QString& name, std::optional<corvanta::MasterPasswordPrompt::Answer> answer) {
            std::function<void(corvanta::MasterPasswordPrompt::Answer)> reply;
            corvanta::MasterPasswordPrompt dialog(
                [&reply](SecureString, std::function<void(corvanta::MasterPasswordPrompt::Answer)> r) {
                    reply = std::move(r);
                },
                corvanta::MasterPasswordPrompt::itemSentence(), nullptr, &activity);
            dialog.show();
            dialog.field()->setText(QStringLiteral("correct horse"));
            if (answer) {
                dialog.submit();
                if (reply && *answer != corvanta::MasterPasswordPrompt::Answer::dropped) reply(*answer);
            }
            return renderer.capture(dialog, name);
        };
        ok &= prompt(QStringLiteral("reprompt-prompt"), std::nullopt);
        // Still checking: the answer never comes.
        ok &= prompt(QStringLiteral("reprompt-prompt-busy"), corvanta::MasterPasswordPrompt::Answer::dropped);
        ok &= prompt(QStringLiteral("reprompt-prompt-incorrect"), corvanta::MasterPasswordPrompt::Answer::incorrect);
        ok &= inDarkScheme([&] { return prompt(QStringLiteral("reprompt-prompt-dark"), std::nullopt); });
        ok &= inDarkScheme([&] {
            return prompt(QStringLiteral("reprompt-prompt-incorrect-dark"),
                          corvanta::MasterPasswordPrompt::Answer::incorrect);
        });
    }

    {
        corvanta::LargeTypeView view(QStringLiteral("Password"), "a1! ");
        ok &= renderer.capture(view, QStringLiteral("large-type"));
        corvanta::LargeTypeView code(QStringLiteral("Password"), "correct horse battery staple 2026!");
        ok &= renderer.capture(code, QStringLiteral("large-type-long"));
    }

    {
        const std::vector<VaultItem> items = sampleCodes();
        corvanta::CodesListView list(
            services, [&]() -> const std::vector<VaultItem>& { return items; }, [](const std::string&) {});
        list.resize(460, 440);
        list.model().copy(3);
        list.setSelectedItemId(std::string("code-3"));
        ok &= renderer.capture(list, QStringLiteral("codes-list"));
        const std::vector<VaultItem> none;
        corvanta::CodesListView empty(
            services, [&]() -> const std::vector<VaultItem>& { return none; }, [](const std::string&) {});
        empty.resize(460, 300);
        ok &= renderer.capture(empty, QStringLiteral("codes-list-empty"));
    }

    {
        corvanta::PrivacyShield shield;
        corvanta::ItemDetailView view(services, [] {});
        view.resize(520, 560);
        view.setItem(sampleLogin());
        corvanta::PrivacyBlur cover(shield, &view);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) ok = false;
        QTest::qWait(100);
        shield.followApplicationState(Qt::ApplicationHidden);
        ok &= renderer.capture(view, QStringLiteral("privacy-cover"));
    }

    ok &= renderQuickAccess(renderer, store, services);
    ok &= renderBrowser(renderer, store, services);
    ok &= renderSharedBrowser(renderer, store, services);
    ok &= renderArchivedBrowser(renderer, store, services);

    ok &= renderShellScreens(renderer);
    ok &= renderAutoFillPrompt(renderer);

    {
        QTemporaryDir settingsScreens;
        ok &= renderSettings(renderer, settingsScreens.path());
    }
    return ok ? 0 : 1;
}
