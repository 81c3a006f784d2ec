#include "corvanta/unlock/LockView.hpp"

#include "SecretText.hpp"
#include "UnlockStyle.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/unlock/BiometricAuth.hpp"
#include "corvanta/unlock/PreAuthScaffold.hpp"
#include "vaultstore/session/AppSession.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

using vaultstore::AppSession;

LockView::LockView(AppSession& session, std::shared_ptr<platform::Authenticator> authenticator, QWidget* parent)
    : QWidget(parent), session_(session), authenticator_(std::move(authenticator)) {
    setObjectName(QStringLiteral("lockView"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);

    field_ = new OutlinedTextField(
        tr("Master password"),
        OutlinedTextFieldOptions().secret().withContentType(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText), content);
    field_->setObjectName(QStringLiteral("masterPassword"));
    stack->addWidget(field_);

    error_ = new QLabel(content);
    styleErrorLabel(error_);
    stack->addWidget(error_);

    unlockButton_ = new QPushButton(tr("Unlock"), content);
    unlockButton_->setObjectName(QStringLiteral("unlockButton"));
    unlockButton_->setDefault(true);
    styleProminentButton(unlockButton_);
    stack->addWidget(unlockButton_, 0, Qt::AlignHCenter);

    // The stored key is behind the device owner's system password, the one check Linux offers.
    storedKeyButton_ = new QPushButton(tr("Unlock with system password"), content);
    storedKeyButton_->setObjectName(QStringLiteral("storedKeyButton"));
    storedKeyButton_->setAutoDefault(false);
    styleBorderedButton(storedKeyButton_);
    storedKeyButton_->hide();
    stack->addWidget(storedKeyButton_, 0, Qt::AlignHCenter);

    logOutButton_ = new QPushButton(tr("Log Out"), content);
    logOutButton_->setObjectName(QStringLiteral("logOutButton"));
    logOutButton_->setAutoDefault(false);
    logOutButton_->setFlat(true);
    QFont footnote = logOutButton_->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    logOutButton_->setFont(footnote);
    followErrorRed(logOutButton_);
    stack->addWidget(logOutButton_, 0, Qt::AlignHCenter);

    scaffold_ = new PreAuthScaffold(PreAuthScaffold::Mark::fromSymbol(Icons::Symbol::lockShield), tr("Vault Locked"),
                                    content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
    setFocusProxy(field_);

    connect(field_, &OutlinedTextField::textChanged, this, [this] { updateButtons(); });
    connect(field_->lineEntry(), &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(unlockButton_, &QPushButton::clicked, this, [this] { submit(); });
    connect(storedKeyButton_, &QPushButton::clicked, this, [this] { biometricUnlock(); });
    connect(logOutButton_, &QPushButton::clicked, this, [this] { session_.logout(); });
    // Queued: the session emits in the middle of applying a result.
    connect(
        &session_, &AppSession::errorMessageChanged, this, [this] { updateError(); }, Qt::QueuedConnection);
    connect(
        &session_, &AppSession::isBiometricEnabledChanged, this, [this] { updateStoredKeyButton(); },
        Qt::QueuedConnection);
    updateError();
    updateButtons();
    updateStoredKeyButton();
}

LockView::~LockView() = default;

std::optional<platform::AuthPolicy> LockView::storedKeyPolicy() const {
    if (!session_.isBiometricEnabled()) return std::nullopt;
    return BiometricAuth::availablePolicy(authenticator_.get());
}

void LockView::submit() {
    // Return reaches here from the field even while an unlock runs: one at a time.
    if (isWorking_ || field_->text().isEmpty()) return;
    const davivived::SecureString password = takeSecret(field_);
    isWorking_ = true;
    updateButtons();
    QPointer<LockView> self(this);
    session_.unlock(password, [self] {
        // On success the root view has already replaced this screen (or is about to).
        LockView* view = self.data();
        if (view == nullptr) return;
        view->isWorking_ = false;
        view->field_->setText(QString());
        view->updateButtons();
    });
}

void LockView::biometricUnlock() {
    QPointer<LockView> self(this);
    BiometricAuth::authenticateReturningContext(
        authenticator_, BiometricAuth::kUnlockReason, this, [self](std::shared_ptr<platform::AuthContext> context) {
            LockView* view = self.data();
            if (view == nullptr || !context) return;
            // A thrown failure (keychain, unreadable cache) stays
            // silent; a missing key is the session's message.
            view->session_.unlockWithStoredKey(std::move(context), [](std::exception_ptr) {});
        });
}

void LockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateStoredKeyButton();
    if (shownOnce_) return;
    shownOnce_ = true;
    field_->setFocus();
    autoPrompt();
}

void LockView::autoPrompt() {
    // Only for the lock the application started in; after any other lock the user asks.
    if (session_.lockReason() != AppSession::LockReason::launch) return;
    if (!storedKeyPolicy()) return;
    biometricUnlock();
}

void LockView::updateError() {
    const auto& message = session_.errorMessage();
    error_->setText(message ? QString::fromStdString(*message) : QString());
    error_->setVisible(message.has_value());
}

void LockView::updateButtons() {
    unlockButton_->setEnabled(!isWorking_ && !field_->text().isEmpty());
}

void LockView::updateStoredKeyButton() {
    // Asked afresh each time the screen is shown or the switch changes, not on every key
    // press: the authenticator may have to ask the system bus.
    const auto policy = storedKeyPolicy();
    storedKeyButton_->setVisible(policy.has_value());
}

}  // namespace corvanta
