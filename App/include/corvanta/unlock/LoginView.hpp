#pragma once
// The main window's screen while logged out: the address of a vault server, the account's
// e-mail and the master password, handed to the session's login, which logs in, syncs, writes
// the cache and unlocks. Nothing is remembered: the fields start empty each time the screen is
// built.
//
// "Log In" is enabled while the address is acceptable (normalizedServerURL), the e-mail and
// the password are not empty and no login runs. Return in any field starts the login when it
// could be enabled, and is ignored while one runs. The password field is emptied as the
// attempt starts (its text travels on in wiped memory) and again when it ends; address and
// e-mail stay as typed. Failures are the session's own message, in red. While the login waits
// for a code the server mailed, the screen shows the verification page instead of the form;
// leaving it brings the form back with the address and e-mail as typed.
//
// The keys go to the first of address and e-mail that is still empty, else to the master
// password: when the screen shows, when the address and e-mail are filled from outside (the
// demo fills them), and after a failed login. Typing never moves the focus.
//
// "Server Headers…" under the address opens the editor of the headers sent with every request
// to that address (ServerHeadersDialog); it is enabled while the address is acceptable.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace vaultstore {
class AppSession;
}

namespace corvanta {

class DeviceVerificationView;
class OutlinedTextField;
class PreAuthScaffold;
class ServerHeadersDialog;

class LoginView final : public QWidget {
    Q_OBJECT

public:
    /// The example address the server field shows while empty.
    static constexpr const char* kServerPlaceholder = "https://vault.example.com";

    explicit LoginView(vaultstore::AppSession& session, QWidget* parent = nullptr);
    ~LoginView() override;

    OutlinedTextField* serverField() const { return server_; }
    OutlinedTextField* emailField() const { return email_; }
    OutlinedTextField* passwordField() const { return password_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* loginButton() const { return loginButton_; }
    QPushButton* serverHeadersButton() const { return serverHeadersButton_; }
    /// The open header editor, if any.
    ServerHeadersDialog* serverHeadersDialog() const;

    /// Opens the header editor for the address in the field, when it is acceptable.
    void openServerHeaders();
    PreAuthScaffold* scaffold() const { return scaffold_; }
    /// The page shown instead of the form while the login waits for a mailed code.
    DeviceVerificationView* verificationView() const { return verification_; }

    bool isLoggingIn() const { return isLoggingIn_; }
    /// The address is acceptable, e-mail and password are not empty (as typed), no login runs.
    bool canSubmit() const;

    /// Starts the login with the fields' texts, when canSubmit().
    void submit();

    /// Puts a server address into the field as if typed (a demo or a deep link fills it in).
    void setServerAddress(const QString& address);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateError();
    void updateButton();
    /// The form, or the verification page while the session's login waits for a code.
    void followChallenge();
    /// Where the keys go on the form: the first of address and e-mail still empty, else the
    /// master password.
    OutlinedTextField* fieldToFocus() const;
    /// After `changed` changed: the screen's focus follows what is still to be typed.
    void followFilledFields(OutlinedTextField* changed);

    vaultstore::AppSession& session_;
    PreAuthScaffold* scaffold_ = nullptr;
    OutlinedTextField* server_ = nullptr;
    OutlinedTextField* email_ = nullptr;
    OutlinedTextField* password_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QPushButton* serverHeadersButton_ = nullptr;
    QPointer<ServerHeadersDialog> serverHeadersDialog_;
    QProgressBar* progress_ = nullptr;
    DeviceVerificationView* verification_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    bool isLoggingIn_ = false;
    bool shownOnce_ = false;
};

}  // namespace corvanta
