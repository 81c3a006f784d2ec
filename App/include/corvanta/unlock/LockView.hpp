#pragma once
// The main window's screen while the vault is locked: the cache is on disk, still encrypted.
// It unlocks with the master password, or with the user key kept behind the device owner's
// check, and offers log-out. For the lock the application starts in (reason launch), with the
// stored key switched on, it raises the device owner's prompt by itself when first shown.
//
// Return in the password field starts the unlock and is ignored while one runs; the field is
// emptied as the attempt starts (its text travels on in wiped memory) and again when it ends.
// Failures are the session's own message, shown in red; the screen adds none and a dismissed
// or failed prompt stays silent. "Log Out" is there at all times.

#include "platform/auth/AuthPolicy.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace platform {
class Authenticator;
}
namespace vaultstore {
class AppSession;
}

namespace corvanta {

class OutlinedTextField;
class PreAuthScaffold;

class LockView final : public QWidget {
    Q_OBJECT

public:
    /// `authenticator`: the check in front of the stored key; null = master password only.
    LockView(vaultstore::AppSession& session, std::shared_ptr<platform::Authenticator> authenticator,
             QWidget* parent = nullptr);
    ~LockView() override;

    OutlinedTextField* passwordField() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* unlockButton() const { return unlockButton_; }
    /// The stored-key button; hidden while the stored-key unlock is not available.
    QPushButton* storedKeyButton() const { return storedKeyButton_; }
    QPushButton* logOutButton() const { return logOutButton_; }
    PreAuthScaffold* scaffold() const { return scaffold_; }

    bool isWorking() const { return isWorking_; }
    /// The policy of the stored-key unlock when it is offered now, else nothing.
    std::optional<platform::AuthPolicy> storedKeyPolicy() const;

    /// The master-password unlock with the field's text (Return and "Unlock").
    void submit();
    /// The stored-key unlock: the device owner's check, then the stored key.
    void biometricUnlock();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void autoPrompt();
    void updateError();
    void updateButtons();
    void updateStoredKeyButton();

    vaultstore::AppSession& session_;
    std::shared_ptr<platform::Authenticator> authenticator_;
    PreAuthScaffold* scaffold_ = nullptr;
    OutlinedTextField* field_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* unlockButton_ = nullptr;
    QPushButton* storedKeyButton_ = nullptr;
    QPushButton* logOutButton_ = nullptr;
    bool isWorking_ = false;
    bool shownOnce_ = false;
};

}  // namespace corvanta
