#pragma once
// The application: builds, once and in a fixed order, every long-lived object — the backup
// request, the colour scheme, the vault folder, the one vault session with its cache file, key
// stores, server login, AutoFill publisher and usage log, and the controllers that follow the
// session — then registers the browser host with the browsers (unless it runs inside an app
// sandbox: "APP_SANDBOX_CONTAINER_ID" set, even empty). Nothing here talks to the server,
// decrypts or shows a message: the session starts locked (reason launch) when "vault.json"
// exists and logged out otherwise, and the main window shows the matching screen.
//
// Start-up never fails for a vault folder that cannot be created (later reads and writes fail
// in their own ways) or a failed browser registration (the Settings window reports each
// browser). It throws only when no vault folder can be named at all (no home folder).
//
// The controllers live as long as the application, not as long as the main window: the
// periodic sync, the lock counter, the automatic-lock interval (from the "autoLockInterval"
// setting, at start-up and on every change) and the automatic lock itself, so that closing
// the window leaves the vault locking on sleep, screen lock, user switch and in the background.
//
// Where other parts plug in (each may be called at any time; a main window already open picks
// the change up where it can):
// - setBrowserFactory: the screen shown while unlocked (the vault browser);
// - setBackupSheetFactory: the backup sheet the main window opens for the "Back Up Vault…"
//   request (BackupPresenter);
// - addWindowSetup: runs for the open main window and every one built later, to add menu
//   commands (Settings…, Quick Access, ...) to its menus;
// - showMainWindow / showBackup: what a tray panel or the Settings window calls to bring the
//   main window up or ask for the backup sheet;
// - session(), settings(), authenticator(), backupPresenter(), display(): the shared objects
//   (display() is the one concealed clipboard, live-code ticker and link opener that every
//   item display, the vault browser and the tray panel share).

#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/Ticker.hpp"
#include "corvanta/lifecycle/AutoLockController.hpp"
#include "corvanta/lifecycle/LifecycleTimer.hpp"
#include "corvanta/shell/RootView.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace davivived {
class UrlSession;
}
namespace platform {
class Authenticator;
class Clipboard;
}  // namespace platform
namespace vaultstore {
class AppSession;
class CredentialIdentityPublishing;
class KeyStore;
class RemoteVaultLogin;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class Appearance;
class AutoLockIntervalBinding;
class AutoRefreshController;
class BackupPresenter;
class ClipboardHelper;
class LockEpochController;
class LockShortcut;
class MainWindow;
class SelectionGuard;
class Ticker;

class CorvantaApp final : public QObject {
    Q_OBJECT

public:
    /// What start-up takes from the outside world. Every part left empty is the real one:
    /// the polkit device-owner check, the Secret Service items "userKey" and "refreshToken"
    /// (biometry required), the live server login over the shared URL session, the AutoFill
    /// identity file, the user's settings, and KRVHost beside this program.
    struct Parts {
        std::shared_ptr<platform::Authenticator> authenticator;
        std::shared_ptr<vaultstore::KeyStore> userKeyStore;
        std::shared_ptr<vaultstore::KeyStore> refreshTokenKeyStore;
        std::shared_ptr<const vaultstore::RemoteVaultLogin> remote;
        std::shared_ptr<vaultstore::CredentialIdentityPublishing> identityPublisher;
        std::shared_ptr<const davivived::UrlSession> urlSession;
        /// The headers each server asks for; none = names in the settings below, values in the
        /// Secret Service.
        vaultstore::ServerHeaderSource serverHeaders;
        /// An INI settings file; empty = the user's settings of the application.
        QString settingsFile;
        /// The host program the browser manifests name; none = KRVHost beside this program.
        std::optional<std::filesystem::path> hostPath;
        /// What the automatic lock listens to; every source left empty is the desktop's (logind
        /// and the screen savers over D-Bus, the application's state, a system timer and clock).
        AutoLockController::Sources autoLockSources;
        /// The periodic sync's repeating timer; none = a system timer.
        std::unique_ptr<LifecycleTimer> refreshTimer;
        /// The clipboard copies go to; none = the desktop's (QClipboard).
        std::shared_ptr<platform::Clipboard> clipboard;
        /// The beat of the live one-time codes; none = a ticker on the system clock.
        std::unique_ptr<Ticker> ticker;
        /// Opens a website in the web browser; none = the desktop's handler (QDesktopServices).
        std::function<void(const std::string& url)> openUrl;
        /// The longest the end waits for a log-out's removals; none = kRemovalsWaitAtEnd.
        std::optional<std::chrono::milliseconds> removalsWaitAtEnd;
    };

    /// The longest the application's end waits for a log-out's removals still running.
    static constexpr std::chrono::seconds kRemovalsWaitAtEnd{15};

    /// The environment variable whose presence means the application runs in a sandbox.
    static constexpr const char* kSandboxVariable = "APP_SANDBOX_CONTAINER_ID";

    /// Builds everything (needs a QApplication). Throws vaultstore::StorageError when no
    /// vault folder can be named.
    explicit CorvantaApp(Parts parts = {}, QObject* parent = nullptr);
    /// Waits for a log-out's removals still running (kRemovalsWaitAtEnd at most) after the
    /// window and the controllers are gone. Those it does not wait for are finished by the
    /// next start: the log-out stands meanwhile.
    ~CorvantaApp() override;

    CorvantaApp(const CorvantaApp&) = delete;
    CorvantaApp& operator=(const CorvantaApp&) = delete;

    vaultstore::AppSession& session() const { return *session_; }
    vaultstore::SettingsStore& settings() const { return *settings_; }
    BackupPresenter& backupPresenter() const { return *backupPresenter_; }
    Appearance& appearance() const { return *appearance_; }
    DisplayServices& display() const { return *display_; }
    const std::shared_ptr<platform::Authenticator>& authenticator() const { return authenticator_; }
    const std::filesystem::path& vaultDirectory() const { return vaultDirectory_; }
    /// Whether start-up tried to register the browser host (false inside a sandbox).
    bool attemptedBrowserInstall() const { return attemptedBrowserInstall_; }

    /// The open main window, or nullptr while it is closed.
    MainWindow* mainWindow() const { return mainWindow_; }
    /// Builds the main window when it is closed, shows it and brings it to the front.
    MainWindow& showMainWindow();
    /// "Back Up Vault…": brings the main window up, then, on a later turn of the event loop,
    /// raises the backup request.
    void showBackup();

    void setBrowserFactory(RootView::ScreenFactory factory);
    void setBackupSheetFactory(RootView::SheetFactory factory);
    void addWindowSetup(std::function<void(MainWindow&)> setup);

private:
    void installBrowserIntegration(const std::optional<std::filesystem::path>& hostPath);

    std::unique_ptr<BackupPresenter> backupPresenter_;
    std::unique_ptr<vaultstore::SettingsStore> settings_;
    std::unique_ptr<Appearance> appearance_;
    std::filesystem::path vaultDirectory_;
    std::chrono::milliseconds removalsWaitAtEnd_ = kRemovalsWaitAtEnd;
    std::shared_ptr<platform::Authenticator> authenticator_;
    std::unique_ptr<vaultstore::AppSession> session_;
    std::unique_ptr<AutoRefreshController> autoRefresh_;
    std::unique_ptr<LockEpochController> lockEpoch_;
    std::unique_ptr<AutoLockIntervalBinding> autoLockInterval_;
    std::unique_ptr<AutoLockController> autoLock_;
    std::shared_ptr<platform::Clipboard> clipboard_;
    std::unique_ptr<ClipboardHelper> clipboardHelper_;
    std::unique_ptr<Ticker> ticker_;
    std::unique_ptr<DisplayServices> display_;
    std::unique_ptr<SelectionGuard> selectionGuard_;
    std::unique_ptr<LockShortcut> lockShortcut_;
    bool attemptedBrowserInstall_ = false;

    RootView::ScreenFactory browserFactory_;
    RootView::SheetFactory backupSheetFactory_;
    std::vector<std::function<void(MainWindow&)>> windowSetups_;
    QPointer<MainWindow> mainWindow_;
};

}  // namespace corvanta
