/*
 * Builds the sign-in screen: server address, a server-headers button, e-mail and master password
 * fields, an error line and a "Log In" button, all inside a PreAuthScaffold that shares a stacked
 * layout with a DeviceVerificationView. Each keystroke re-evaluates the button and re-points the
 * focus proxy at the first empty field. Return or the button runs submit, which checks the
 * address, takes the password out of its field and calls AppSession::login with a completion that
 * clears the busy state. The session's error and login-challenge signals refresh the error line
 * and switch between the form page and the verification page.
 */
#include "corvanta/unlock/LoginView.hpp"

#include "SecretText.hpp"
#include "UnlockStyle.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/DeviceVerificationView.hpp"
#include "corvanta/unlock/PreAuthScaffold.hpp"
#include "corvanta/unlock/ServerAddress.hpp"
#include "corvanta/unlock/ServerHeadersDialog.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvanta {

using vaultstore::AppSession;

LoginView::LoginView(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("loginView"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    server_ = new OutlinedTextField(tr("Server URL"),
                                    OutlinedTextFieldOptions()
                                        .withPlaceholder(QString::fromLatin1(kServerPlaceholder))
                                        .withContentType(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase),
                                    content);
    server_->setObjectName(QStringLiteral("serverURL"));
    stack->addWidget(server_);

    serverHeadersButton_ = new QPushButton(tr("Server Headers…"), content);
    serverHeadersButton_->setObjectName(QStringLiteral("serverHeadersButton"));
    serverHeadersButton_->setAutoDefault(false);
    styleBorderedButton(serverHeadersButton_);
    stack->addWidget(serverHeadersButton_, 0, Qt::AlignLeft);

    email_ = new OutlinedTextField(tr("Email"), OutlinedTextFieldOptions().withContentType(Qt::ImhEmailCharactersOnly),
                                   content);
    email_->setObjectName(QStringLiteral("email"));
    stack->addWidget(email_);

    password_ = new OutlinedTextField(
        tr("Master password"),
        OutlinedTextFieldOptions().secret().withContentType(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText), content);
    password_->setObjectName(QStringLiteral("masterPassword"));
    stack->addWidget(password_);

    error_ = new QLabel(content);
    styleErrorLabel(error_);
    stack->addWidget(error_);

    // The button shows a small busy indicator in place of its text while a login runs.
    loginButton_ = new QPushButton(tr("Log In"), content);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginButton_->setDefault(true);
    styleProminentButton(loginButton_);
    loginButton_->setMinimumWidth(120);
    progress_ = new QProgressBar(loginButton_);
    progress_->setObjectName(QStringLiteral("loginProgress"));
    // A range of 0 to 0 makes the bar an endless busy animation rather than a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 6);
    progress_->hide();
    stack->addSpacing(12);
    stack->addWidget(loginButton_, 0, Qt::AlignHCenter);

    // The scaffold takes over the content widget and reparents it into its own column.
    scaffold_ = new PreAuthScaffold(PreAuthScaffold::Mark::appIcon(), QStringLiteral("Corvanta"), content, this);
    verification_ = new DeviceVerificationView(session_, this);
    // Page order matters only by identity: followChallenge and followFilledFields compare
    // currentWidget against scaffold_ and verification_.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(scaffold_);
    pages_->addWidget(verification_);
    setFocusProxy(server_);

    // The field is captured so followFilledFields knows which of the three changed.
    for (OutlinedTextField* field : {server_, email_, password_}) {
        connect(field, &OutlinedTextField::textChanged, this, [this, field] {
            updateButton();
            followFilledFields(field);
        });
        // Return in any field is the window's default action.
        connect(field->lineEntry(), &QLineEdit::returnPressed, this, [this] { submit(); });
    }
    connect(loginButton_, &QPushButton::clicked, this, [this] { submit(); });
    connect(serverHeadersButton_, &QPushButton::clicked, this, [this] { openServerHeaders(); });
    // Queued, so the view reads the session's state after the emitting call has returned.
    connect(
        &session_, &AppSession::errorMessageChanged, this, [this] { updateError(); }, Qt::QueuedConnection);
    connect(
        &session_, &AppSession::loginChallengeChanged, this, [this] { followChallenge(); }, Qt::QueuedConnection);
    updateError();
    updateButton();
    // Run once at construction: if the session already waits on a challenge the verification page
    // shows at once; otherwise the early return in followChallenge leaves the form as it is.
    followChallenge();
}

LoginView::~LoginView() = default;

void LoginView::followChallenge() {
    const bool waiting = session_.loginChallenge() != AppSession::LoginChallenge::none;
    // Nothing to do when the shown page already matches: waiting with verification shown, or not
    // waiting with the form shown.
    if (waiting == (pages_->currentWidget() == verification_)) return;
    // Taken before the switch, because changing the visible page changes which widget can hold the
    // focus.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    if (waiting) {
        verification_->reset();
        pages_->setCurrentWidget(verification_);
        setFocusProxy(verification_);
    } else {
        // Back from verification the old password is dropped, so the person types it afresh.
        password_->setText(QString());
        pages_->setCurrentWidget(scaffold_);
        setFocusProxy(fieldToFocus());
    }
    // The new page takes the keys only if this view had them or its window is active, so a
    // background window does not grab focus.
    if (hadFocus || isActiveWindow()) focusProxy()->setFocus();
}

bool LoginView::canSubmit() const {
    if (isLoggingIn_) return false;
    if (email_->text().isEmpty() || password_->text().isEmpty()) return false;
    return normalizedServerURL(server_->text().toStdString()).has_value();
}

void LoginView::submit() {
    if (!canSubmit()) return;
    // canSubmit discards the normalized address, so it is worked out again; the second check
    // guards the dereference.
    const auto url = normalizedServerURL(server_->text().toStdString());
    if (!url) return;
    const davivived::SecureString email = copyText(email_);
    // The password leaves its field here and now; the e-mail is only copied and stays visible.
    const davivived::SecureString password = takeSecret(password_);
    // Set before updateButton so the button disables and shows the busy bar during the request.
    isLoggingIn_ = true;
    updateButton();
    // The completion may run after the view is gone; the guarded pointer turns it into a no-op
    // then.
    QPointer<LoginView> self(this);
    session_.login(*url, email, password, [self] {
        // On success the root view replaces this screen with the vault browser.
        LoginView* view = self.data();
        if (view == nullptr) return;
        view->isLoggingIn_ = false;
        view->password_->setText(QString());
        view->updateButton();
        // A failed login is tried again with another password: its field takes the keys, not
        // the field or button the focus moved to while "Log In" was disabled.
        QWidget* focus = QApplication::focusWidget();
        // Only after a failure on the form page, and only when the focus is nowhere or still
        // inside this view.
        if (view->session_.state() == AppSession::State::loggedOut &&
            view->pages_->currentWidget() == view->scaffold_ && (focus == nullptr || view->isAncestorOf(focus))) {
            view->password_->setFocus();
        }
    });
}

// First empty of address then e-mail, else the password: address filled and e-mail empty gives the
// e-mail field.
OutlinedTextField* LoginView::fieldToFocus() const {
    for (OutlinedTextField* field : {server_, email_}) {
        if (field->text().isEmpty()) return field;
    }
    return password_;
}

void LoginView::followFilledFields(OutlinedTextField* changed) {
    // Acts only while the form page is shown; the verification page keeps its own focus.
    if (pages_ == nullptr || pages_->currentWidget() != scaffold_) return;
    setFocusProxy(fieldToFocus());
    // Typed by the person: the focus stays where they type.
    if (changed == password_ || changed->lineEntry()->isModified()) return;
    // Filled from outside (the demo, an address handed over): once address and e-mail are
    // there, the master password is next, unless the person is already elsewhere.
    if (fieldToFocus() != password_ || !password_->text().isEmpty()) return;
    QWidget* focus = QApplication::focusWidget();
    // The focus moves only from nowhere or from the address or e-mail entries, never away from
    // another control.
    if (focus != nullptr && focus != server_->entry() && focus != email_->entry()) return;
    password_->setFocus();
}

ServerHeadersDialog* LoginView::serverHeadersDialog() const {
    return serverHeadersDialog_.data();
}

void LoginView::openServerHeaders() {
    const auto url = normalizedServerURL(server_->text().toStdString());
    // Opens only with a valid address, a header store, and no dialog already open.
    if (!url || !session_.serverHeaders() || serverHeadersDialog_) return;
    auto* dialog = new ServerHeadersDialog(session_.serverHeaders(), *url, this);
    // The dialog deletes itself when closed, so serverHeadersDialog_ must be tested before use.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    serverHeadersDialog_ = dialog;
    // open() shows the dialog window-modal and returns at once; the dialog saves or cancels on its
    // own.
    dialog->open();
}

void LoginView::setServerAddress(const QString& address) {
    server_->setText(address);
}

void LoginView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show picks a field; later shows keep wherever the focus was.
    if (shownOnce_) return;
    shownOnce_ = true;
    fieldToFocus()->setFocus();
}

void LoginView::updateError() {
    const auto& message = session_.errorMessage();
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
}

void LoginView::updateButton() {
    loginButton_->setEnabled(canSubmit());
    // Mirrors the guards of openServerHeaders so the button is never live when the click would do
    // nothing.
    serverHeadersButton_->setEnabled(session_.serverHeaders() != nullptr &&
                                     normalizedServerURL(server_->text().toStdString()).has_value());
    // The text is blanked while busy so the bar shows alone in the button.
    loginButton_->setText(isLoggingIn_ ? QString() : tr("Log In"));
    progress_->setVisible(isLoggingIn_);
    // Centres the bar in the button: a 120 by 32 button puts the 48 by 6 bar at (36, 13).
    progress_->move((loginButton_->width() - progress_->width()) / 2,
                    (loginButton_->height() - progress_->height()) / 2);
}

}  // namespace corvanta
