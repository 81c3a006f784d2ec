#pragma once
// The question an item that asks for the master password puts before its secrets are handed
// to the request: the picked item is given only once the person confirms the master password.
// The password is checked on the machine (no network) on a worker, since an Argon2id account
// takes a second or more: meanwhile the field and "Continue" wait, a busy bar shows and Return
// is ignored. A wrong password says so, empties the field and gives nothing; "Cancel" (the
// button or the frame's) ends the request as the picker's "Cancel" does. The screen keeps no
// copy of the typed password once the check is under way.

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanta {
class OutlinedTextField;
}

namespace autofill {

class NavigationFrame;

class MasterPasswordPromptView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        /// The unlocker (or a copy) that opened the picked item: its account is asked about.
        vaultstore::ExtensionVaultUnlocker unlocker;
        /// Runs once, after the right password.
        std::function<void()> onConfirmed;
        std::function<void()> onCancel;
    };

    static constexpr const char* kExplanation = "Confirm your master password to see this item's secrets.";
    static constexpr const char* kWrongPasswordMessage = "Incorrect master password.";
    static constexpr const char* kCheckFailedMessage = "Could not check the master password.";

    explicit MasterPasswordPromptView(Inputs inputs, QWidget* parent = nullptr);
    ~MasterPasswordPromptView() override;

    NavigationFrame* frame() const { return frame_; }
    corvanta::OutlinedTextField* passwordField() const { return field_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* continueButton() const { return continue_; }
    QProgressBar* busyIndicator() const { return busyBar_; }
    /// The shown message, or nothing.
    std::optional<QString> errorMessage() const { return message_; }
    /// True while a check runs.
    bool isBusy() const { return busy_; }
    bool isConfirmed() const { return confirmed_; }

    /// Checks the field's text (Return and "Continue").
    void confirm();

protected:
    void changeEvent(QEvent* event) override;

private:
    void cancel();
    void setErrorMessage(std::optional<QString> message);
    void setBusy(bool busy);
    void updateContinueEnabled();

    Inputs inputs_;
    NavigationFrame* frame_ = nullptr;
    corvanta::OutlinedTextField* field_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* continue_ = nullptr;
    std::optional<QString> message_;
    bool busy_ = false;
    bool confirmed_ = false;
    bool cancelled_ = false;
};

}  // namespace autofill
