#pragma once
// The plug-in's unlock screen: opens the vault cache the application left behind, with the
// master password or with the stored user key behind the device owner's check, and hands every
// decrypted item to its owner, which then replaces this screen. It keeps no unlocked state.
//
// Key derivation and decryption run on a worker, so the window keeps drawing; while a password
// unlock runs the field and "Unlock" wait and Return is ignored. A pending device-owner prompt
// blocks nothing: the master password stays usable meanwhile. The stored-key path is offered
// only once the key store says, without prompting, that it holds a user key (asked on a worker,
// so a Secret Service that does not answer never holds up the screen), and then with the policy
// the authenticator can evaluate, "Use system password" whichever it is (Linux guards the key
// with the device owner's system password); none without one. Without a
// stored key nothing asks for the system password. The stored key is read only with a context
// the authenticator has just evaluated.

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "davivived/model/VaultItem.hpp"

#include "platform/auth/AuthPolicy.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {
class OutlinedTextField;
}
namespace platform {
class Authenticator;
}

namespace autofill {

class VaultUnlockView final : public QWidget {
    Q_OBJECT

public:
    using OnUnlocked = std::function<void(std::vector<davivived::VaultItem>)>;

    static constexpr const char* kNoVaultMessage = "Open Corvanta and log in first.";
    static constexpr const char* kWrongPasswordMessage = "Incorrect master password.";
    static constexpr const char* kUnlockFailedMessage = "Could not unlock the vault.";
    static constexpr const char* kPromptReason = "Unlock your vault";

    /// `authenticator`: the check in front of the stored key; none = only the master password.
    VaultUnlockView(vaultstore::ExtensionVaultUnlocker unlocker, OnUnlocked onUnlocked, bool autoBiometrics,
                    std::shared_ptr<platform::Authenticator> authenticator, QWidget* parent = nullptr);
    ~VaultUnlockView() override;

    corvanta::OutlinedTextField* passwordField() const { return field_; }
    QPushButton* unlockButton() const { return unlockButton_; }
    /// The stored-key button; nullptr until a stored key was found, and for good when none is
    /// stored or no policy can be evaluated.
    QPushButton* storedKeyButton() const { return storedKeyButton_; }
    /// The shown message, or nothing.
    std::optional<QString> errorMessage() const;
    /// True while a password unlock or a stored-key attempt (the key store's answer and the
    /// prompt included) runs.
    bool isBusy() const { return busy_ || storedKeyAttempts_ > 0; }

    /// The master-password unlock with the field's text (Return and "Unlock").
    void unlock();
    /// The stored-key unlock: the device owner's check, then the stored key.
    void tryStoredKeyUnlock();

    /// The policy the stored-key path uses, asked afresh; none = no stored-key path.
    std::optional<platform::AuthPolicy> storedKeyPolicy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void prepare();
    void offerStoredKey();
    void setErrorMessage(std::optional<QString> message);
    void setBusy(bool busy);
    void updateUnlockEnabled();

    vaultstore::ExtensionVaultUnlocker unlocker_;
    OnUnlocked onUnlocked_;
    bool autoBiometrics_;
    std::shared_ptr<platform::Authenticator> authenticator_;

    QVBoxLayout* layout_ = nullptr;
    corvanta::OutlinedTextField* field_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* unlockButton_ = nullptr;
    QPushButton* storedKeyButton_ = nullptr;
    std::optional<QString> message_;
    bool prepared_ = false;
    bool busy_ = false;
    int storedKeyAttempts_ = 0;
};

}  // namespace autofill
