#pragma once
// The Settings window: one fixed-width column of sections — Appearance (the colour scheme),
// AutoFill (the plug-in's setup section), Security (the biometric switch with the session's
// error text under it, the auto-lock choice, Lock Now), Backup (Back Up Vault…), Browser
// Integration (each browser's manifest state and Reinstall Integration, or a note when the
// application runs sandboxed) and Log Out. It works in every session state; only Lock Now,
// Back Up Vault… and Log Out follow the state.
//
// The window writes the two settings it offers ("appearance", "autoLockInterval") and nothing
// else: the application applies the colour scheme and hands the auto-lock choice to the
// session. Every session action goes through the application's one AppSession.

#include "corvanta/settings/BackupSheet.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace autofill {
class AutoFillSetup;
class AutoFillSetupSection;
class ProviderSettingsHelper;
}  // namespace autofill
namespace platform {
class Authenticator;
}
namespace vaultstore {
class AppSession;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class ApplicationActivity;

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    /// Where the browser integration lives for this process.
    struct Environment {
        /// The user's home folder, below which the browsers keep their configuration.
        std::filesystem::path home;
        /// The host program the manifests name.
        std::string hostPath;
        /// The application runs in an app sandbox ("APP_SANDBOX_CONTAINER_ID" is set, even
        /// empty): the browser rows give way to a note.
        bool sandboxed = false;
        /// The running program and the browsers' folders for every user: a packaged program
        /// counts the package's manifests.
        vaultstore::BrowserIntegration::Installation installation{};

        /// $HOME, KRVHost beside this program, the process environment, this program.
        static Environment live();
    };

    /// Everything left empty takes the live part: the system's device-owner check, the
    /// AutoFill provider of this machine, the application's activity, the live environment,
    /// Qt's file dialog and the system clock for the backup sheet.
    struct Services {
        std::shared_ptr<platform::Authenticator> authenticator;
        std::shared_ptr<autofill::ProviderSettingsHelper> autoFillHelper;
        ApplicationActivity* activity = nullptr;
        std::optional<Environment> environment;
        BackupSheet::Services backup;
    };

    /// One browser's row: its name and the state of its manifests, as last read.
    struct BrowserRow {
        QLabel* name = nullptr;
        QLabel* state = nullptr;
        std::optional<vaultstore::BrowserIntegration::State> status;
    };

    // The texts the window shows, exactly.
    static constexpr const char* kSystemPasswordLabel = "Unlock with system password";
    static constexpr const char* kSandboxNote =
        "Chrome and Edge integration requires the direct-download version of Corvanta, coming with the Developer ID "
        "release.";

    /// Over the live parts.
    SettingsView(vaultstore::AppSession& session, vaultstore::SettingsStore& settings, QWidget* parent = nullptr);
    SettingsView(vaultstore::AppSession& session, vaultstore::SettingsStore& settings, Services services,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // Appearance.
    /// The three segments in order (System, Light, Dark).
    const std::vector<QPushButton*>& themeSegments() const { return themeSegments_; }
    // AutoFill.
    autofill::AutoFillSetupSection* autoFillSection() const { return autoFillSection_; }
    // Security.
    QCheckBox* biometricToggle() const { return biometricToggle_; }
    QLabel* errorLabel() const { return error_; }
    QComboBox* autoLockPicker() const { return autoLock_; }
    QPushButton* lockNowButton() const { return lockNow_; }
    // Backup.
    QPushButton* backUpButton() const { return backUp_; }
    /// The open backup sheet, or nullptr.
    BackupSheet* backupSheet() const { return backupSheet_; }
    // Browser Integration.
    const std::vector<BrowserRow>& browserRows() const { return browserRows_; }
    /// nullptr when the application runs sandboxed.
    QPushButton* reinstallButton() const { return reinstall_; }
    /// The sandbox note, or nullptr.
    QLabel* sandboxNote() const { return sandboxNote_; }
    // Log out.
    QPushButton* logOutButton() const { return logOut_; }

    /// Reads the browsers' manifests again and shows their states.
    void refreshBrowserRows();

    /// Opens the backup sheet over this window (what "Back Up Vault…" does).
    void showBackupSheet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* buildAppearance();
    QGroupBox* buildSecurity();
    QGroupBox* buildBackup();
    QGroupBox* buildBrowserIntegration();
    QGroupBox* buildLogOut();
    /// Colours each browser row's state as last read, in the current colour scheme.
    void colourBrowserRows();
    void update();
    void switchBiometric(bool on);

    vaultstore::AppSession& session_;
    vaultstore::SettingsStore& settings_;
    Services services_;
    Environment environment_;

    std::vector<QPushButton*> themeSegments_;
    autofill::AutoFillSetup* autoFillSetup_ = nullptr;
    autofill::AutoFillSetupSection* autoFillSection_ = nullptr;
    QCheckBox* biometricToggle_ = nullptr;
    QLabel* error_ = nullptr;
    QComboBox* autoLock_ = nullptr;
    QPushButton* lockNow_ = nullptr;
    QPushButton* backUp_ = nullptr;
    BackupSheet* backupSheet_ = nullptr;
    std::vector<BrowserRow> browserRows_;
    QPushButton* reinstall_ = nullptr;
    QLabel* sandboxNote_ = nullptr;
    QPushButton* logOut_ = nullptr;
};

}  // namespace corvanta
