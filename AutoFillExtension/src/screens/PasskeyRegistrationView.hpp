#pragma once
// The screen that creates a passkey for a website: unlock, refuse when the vault already holds
// a credential the site excludes, let the user choose a new login (in the personal vault or in
// an organisation's collections, as the editor offers) or an existing login of the site that
// the person may edit, create the passkey, save it to the vault server, and only then hand the registration
// credential back. A failed save explains itself and offers "Try Again", asking for the master
// password when the stored-key unlock left nothing that can authorise a write. A save refused
// because the application logged out meanwhile offers no "Try Again": the logins go and the
// unlock screen returns, refusing as over any logged-out folder.
//
// The server write runs on a worker; one save at a time. Each attempt creates a new passkey.

#include "provider/ProviderTypes.hpp"

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"
#include "vaultstore/items/NewItemDestination.hpp"

#include "davivived/model/VaultItem.hpp"

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QListView;
class QProgressBar;
class QPushButton;

namespace platform {
class Authenticator;
}

namespace corvanta {
class SaveToChoice;
}

namespace autofill {

class ContentUnavailableView;
class ItemListModel;
class NavigationFrame;
class VaultUnlockView;

class PasskeyRegistrationView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        vaultstore::ExtensionVaultUnlocker unlocker;
        std::string relyingParty;
        davivived::Bytes userHandle;
        std::string userName;
        davivived::Bytes clientDataHash;
        std::vector<davivived::Bytes> excludedCredentials;
        std::function<void(PasskeyRegistrationCredential)> onComplete;
        std::function<void()> onExcluded;
        std::function<void()> onCancel;
        std::shared_ptr<platform::Authenticator> authenticator;
    };

    static constexpr const char* kNoWriteCredentialMessage =
        "Unlock with your master password to save a new passkey — the system password alone doesn't carry what's "
        "needed to write to your vault.";
    /// The server wants a mailed code for this device's grant: only the application asks for one.
    static constexpr const char* kVerifyDeviceMessage = "Open Corvanta and save there once to verify this device.";
    static constexpr const char* kSaveFailedMessage =
        "Couldn't save this passkey. Check your connection and try again.";
    static constexpr const char* kCreateFailedMessage = "Couldn't create this passkey. Try again.";
    static constexpr const char* kReadOnlyMessage =
        "This shared login can only be viewed, so a passkey can't be saved to it.";
    static constexpr const char* kOrganizationRequiredMessage =
        "Your organisation requires new items to be saved to it.";
    static constexpr const char* kNoCollectionMessage = "Choose at least one collection.";

    /// The text for a failed save.
    static QString saveErrorMessage(const std::exception_ptr& error);

    explicit PasskeyRegistrationView(Inputs inputs, QWidget* parent = nullptr);
    ~PasskeyRegistrationView() override;

    bool isUnlocked() const { return unlocked_; }
    bool isSaving() const { return saving_; }
    bool isRetrying() const { return retrying_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    /// The logins offered as destinations, computed afresh.
    std::vector<davivived::VaultItem> destinations() const;

    NavigationFrame* frame() const { return frame_; }
    VaultUnlockView* unlockView() const;
    QPushButton* newItemButton() const { return newItem_; }
    /// Where the new login goes ("Save to"); nullptr when the person shares nothing.
    corvanta::SaveToChoice* saveToChoice() const { return saveTo_; }
    /// The choice the new login is saved under.
    vaultstore::NewItemDestination& newItemDestination() { return destination_; }
    QListView* destinationList() const { return list_; }
    QProgressBar* progress() const { return progress_; }
    ContentUnavailableView* failureView() const;

    /// Starts saving into the login `itemID`, or into a new login where the "Save to" choice
    /// says; ignored while saving.
    void beginSave(std::optional<std::string> itemID);
    /// "Try Again": back to a fresh unlock screen.
    void retry();

private:
    void handleUnlocked(std::vector<davivived::VaultItem> items);
    void finishSave(std::optional<PasskeyRegistrationCredential> credential, std::exception_ptr error);
    void showContent();

    Inputs inputs_;
    std::vector<davivived::VaultItem> items_;
    vaultstore::NewItemDestination destination_;
    bool unlocked_ = false;
    bool saving_ = false;
    std::optional<QString> errorMessage_;
    bool retrying_ = false;

    NavigationFrame* frame_ = nullptr;
    QPushButton* newItem_ = nullptr;
    corvanta::SaveToChoice* saveTo_ = nullptr;
    QListView* list_ = nullptr;
    ItemListModel* model_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace autofill
