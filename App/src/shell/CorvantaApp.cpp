#include "corvanta/shell/CorvantaApp.hpp"

#include "corvanta/browser/SessionAttachmentSaving.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/SelectionGuard.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"
#include "corvanta/lifecycle/AutoRefreshController.hpp"
#include "corvanta/lifecycle/LockEpochController.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/BackupPresenter.hpp"
#include "corvanta/shell/LockShortcut.hpp"
#include "corvanta/shell/MainWindow.hpp"
#include "corvanta/shell/StoredSettings.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/lock/LockEpoch.hpp"
#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "platform/auth/PolkitAuthenticator.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include "davivived/net/UrlSession.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>
#include <QtGlobal>

#include <string>
#include <utility>

namespace corvanta {

using vaultstore::AppSession;
using vaultstore::SharedContainer;

namespace {

std::shared_ptr<vaultstore::KeyStore> keychainItem(const char* account,
                                                   std::shared_ptr<platform::Authenticator> authenticator) {
    // Both items are read only with a context the device owner's check has evaluated.
    return std::make_shared<vaultstore::SecretServiceKeyStore>(
        std::string(SharedContainer::keychainService), std::string(SharedContainer::keychainAccessGroup),
        /*requireBiometry=*/true, account, /*useDataProtectionKeychain=*/true, std::move(authenticator));
}

}  // namespace

CorvantaApp::CorvantaApp(Parts parts, QObject* parent) : QObject(parent) {
    // 1. The backup request, before anything can ask for it.
    backupPresenter_ = std::make_unique<BackupPresenter>();

    // 2. The settings and the colour scheme they choose.
    settings_ = parts.settingsFile.isEmpty() ? std::make_unique<vaultstore::SettingsStore>()
                                             : std::make_unique<vaultstore::SettingsStore>(parts.settingsFile);
    appearance_ = std::make_unique<Appearance>(*settings_);

    // 3. The vault folder: created when missing; a failure is left to the reads and writes
    //    that need it.
    vaultDirectory_ = SharedContainer::vaultDirectory();
    if (parts.removalsWaitAtEnd) removalsWaitAtEnd_ = *parts.removalsWaitAtEnd;
    try {
        SharedContainer::createVaultDirectory();
    } catch (const std::exception&) {
        // Deliberately ignored: the session then starts logged out and reports its own errors.
    }

    // 4. The session's parts, in order: cache, user key, server login, identity publisher,
    //    usage log, refresh token, URL session.
    authenticator_ =
        parts.authenticator ? std::move(parts.authenticator) : std::make_shared<platform::PolkitAuthenticator>();
    vaultstore::VaultCache cache(vaultDirectory_);
    // What writers killed in their write window left under temporary names (a copy of the
    // vault among them) goes before anything else reads or writes the folder.
    cache.sweepTemporaries();
    auto userKeys = parts.userKeyStore ? std::move(parts.userKeyStore) : keychainItem("userKey", authenticator_);
    // The headers a server asks for go with every request to it, the login's included.
    auto serverHeaders = parts.serverHeaders ? std::move(parts.serverHeaders)
                                             : vaultstore::ServerHeaderStore::live(parts.settingsFile.toStdString());
    auto remote = parts.remote ? std::move(parts.remote)
                               : std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared(),
                                                                                    serverHeaders);
    auto publisher = parts.identityPublisher ? std::move(parts.identityPublisher)
                                             : std::make_shared<vaultstore::LiveCredentialIdentityStore>();
    vaultstore::UsageLog usageLog(vaultDirectory_);
    vaultstore::RefreshTokenStore tokens(parts.refreshTokenKeyStore ? std::move(parts.refreshTokenKeyStore)
                                                                    : keychainItem("refreshToken", authenticator_));
    auto urlSession = parts.urlSession ? std::move(parts.urlSession) : davivived::UrlSession::shared();

    session_ =
        std::make_unique<AppSession>(std::move(cache), std::move(userKeys), std::move(remote), std::move(publisher),
                                     std::move(usageLog), std::move(tokens), std::move(urlSession));
    session_->setServerHeaders(std::move(serverHeaders));
    // 5. Locked (reason launch) when "vault.json" exists, else logged out; nothing decrypted.
    //    Logged out after a log-out whose removals the last run did not finish: the session
    //    finishes them behind the window's back. The lock counter follows the session from
    //    before, so that such a log-out moves it before its removals can take the mark away.
    lockEpoch_ = std::make_unique<LockEpochController>(
        *session_, vaultstore::LockEpoch(vaultDirectory_ / std::string(vaultstore::LockEpoch::fileName)));
    session_->restoreFromCache();
    // Temporaries of downloads a killed run left behind.
    SessionAttachmentSaving::sweepRemembered(*settings_);

    // 6. What follows the session for the life of the process: the periodic sync, then the
    //    automatic-lock interval and the automatic lock, whether or not a main window is ever
    //    open.
    autoRefresh_ = std::make_unique<AutoRefreshController>(
        *session_, parts.refreshTimer ? std::move(parts.refreshTimer) : LifecycleTimer::system());
    autoLockInterval_ = std::make_unique<AutoLockIntervalBinding>(*session_, *settings_);
    autoLock_ = std::make_unique<AutoLockController>(*session_, std::move(parts.autoLockSources));

    // 7. What every item display shares: one concealed clipboard (clearings still pending at
    //    quit are carried out then), one ticker for the live codes, one way to open a website.
    clipboard_ = parts.clipboard ? std::move(parts.clipboard) : std::make_shared<platform::QtClipboard>();
    clipboardHelper_ = std::make_unique<ClipboardHelper>(*clipboard_, ClipboardHelper::qtScheduler(this));
    if (auto* application = QCoreApplication::instance()) clipboardHelper_->clearPendingAtQuit(*application);
    ticker_ = parts.ticker ? std::move(parts.ticker) : std::make_unique<Ticker>();
    auto openUrl = parts.openUrl ? std::move(parts.openUrl) : [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    display_ = std::make_unique<DisplayServices>(DisplayServices{*clipboardHelper_, *ticker_, std::move(openUrl)});
    // Vault text the user selected or copied by hand leaves the X selections with the vault;
    // a secret one, like every copy of the concealed clipboard, after 30 seconds at the latest.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        selectionGuard_ = std::make_unique<SelectionGuard>(*session_, ClipboardHelper::qtScheduler(this));
    }
    // "Lock vault" from every window of the program, sheets and dialogs included.
    lockShortcut_ = std::make_unique<LockShortcut>(*session_);

    // 8. The browser host's registration, outside a sandbox only; failures are left to the
    //    Settings window's status rows.
    if (!qEnvironmentVariableIsSet(kSandboxVariable)) installBrowserIntegration(parts.hostPath);
}

CorvantaApp::~CorvantaApp() {
    // A login waiting for a code holds its master key: quitting forgets it.
    session_->cancelPendingLogin();
    // The window and the controllers refer to the session; they go first.
    delete mainWindow_.data();
    lockShortcut_.reset();
    selectionGuard_.reset();
    autoLock_.reset();
    autoLockInterval_.reset();
    lockEpoch_.reset();
    autoRefresh_.reset();
    // A use recorded while another program held the usage log's lock (a copy, then Quit at
    // once) is written now, within the same bound as a record.
    vaultstore::UsageLog::flushAll(vaultstore::UsageLog::lockWait);
    // A log-out's removals are best done before the program ends: when another program holds
    // the vault folder's lock or the keychain keeps them waiting, the program ends after them,
    // with the window already gone, unless they take longer than anyone would wait. The
    // log-out stands either way (its mark); the next start finishes what is left.
    session_->waitForRemovals(removalsWaitAtEnd_);
}

void CorvantaApp::installBrowserIntegration(const std::optional<std::filesystem::path>& hostPath) {
    attemptedBrowserInstall_ = true;
    try {
        const std::filesystem::path home = QDir::homePath().toStdString();
        const std::filesystem::path host = hostPath ? *hostPath : vaultstore::BrowserIntegration::hostExecutablePath();
        vaultstore::BrowserIntegration::install(home, host.string());
    } catch (const std::exception&) {
        // Deliberately ignored: Settings shows each browser's state.
    }
}

MainWindow& CorvantaApp::showMainWindow() {
    MainWindow* window = mainWindow_.data();
    if (window == nullptr) {
        window = new MainWindow(*session_, *backupPresenter_, authenticator_, browserFactory_);
        mainWindow_ = window;
        window->rootView()->setBackupSheetFactory(backupSheetFactory_);
        connect(window, &MainWindow::backupRequested, this, &CorvantaApp::showBackup);
        for (const auto& setup : windowSetups_) setup(*window);
    }
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

void CorvantaApp::showBackup() {
    showMainWindow();
    // On a later turn, after the window had its chance to come up and become active.
    QMetaObject::invokeMethod(
        this, [this] { backupPresenter_->setPresented(true); }, Qt::QueuedConnection);
}

void CorvantaApp::setBrowserFactory(RootView::ScreenFactory factory) {
    browserFactory_ = std::move(factory);
}

void CorvantaApp::setBackupSheetFactory(RootView::SheetFactory factory) {
    backupSheetFactory_ = std::move(factory);
    if (MainWindow* window = mainWindow_.data()) window->rootView()->setBackupSheetFactory(backupSheetFactory_);
}

void CorvantaApp::addWindowSetup(std::function<void(MainWindow&)> setup) {
    if (MainWindow* window = mainWindow_.data()) setup(*window);
    windowSetups_.push_back(std::move(setup));
}

}  // namespace corvanta
