#include "screens/VaultUnlockView.hpp"

#include "provider/BackgroundWork.hpp"
#include "screens/ExtensionIcons.hpp"
#include "screens/UnlockColumn.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/text/ErrorText.hpp"
#include "vaultstore/extension/ExtensionUnlockError.hpp"

#include "davivived/crypto/CryptoError.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include <QByteArray>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace autofill {

VaultUnlockView::VaultUnlockView(vaultstore::ExtensionVaultUnlocker unlocker, OnUnlocked onUnlocked,
                                 bool autoBiometrics, std::shared_ptr<platform::Authenticator> authenticator,
                                 QWidget* parent)
    : QWidget(parent),
      unlocker_(std::move(unlocker)),
      onUnlocked_(std::move(onUnlocked)),
      autoBiometrics_(autoBiometrics),
      authenticator_(std::move(authenticator)) {
    auto* layout = new QVBoxLayout(this);
    layout_ = layout;
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addStretch(1);

    UnlockColumn::addSymbol(layout, this);

    field_ = UnlockColumn::addPasswordField(layout, this);

    error_ = UnlockColumn::addErrorLine(layout, this);

    unlockButton_ = new QPushButton(tr("Unlock"), this);
    unlockButton_->setObjectName(QStringLiteral("unlockButton"));
    unlockButton_->setDefault(true);
    layout->addWidget(unlockButton_, 0, Qt::AlignHCenter);

    layout->addStretch(1);

    connect(field_, &corvanta::OutlinedTextField::textChanged, this, [this] { updateUnlockEnabled(); });
    // Return runs the unlock even with an empty field; the button alone is disabled then.
    connect(field_->lineEntry(), &QLineEdit::returnPressed, this, [this] { unlock(); });
    connect(unlockButton_, &QPushButton::clicked, this, [this] { unlock(); });
    updateUnlockEnabled();
}

VaultUnlockView::~VaultUnlockView() = default;

std::optional<QString> VaultUnlockView::errorMessage() const {
    return message_;
}

std::optional<platform::AuthPolicy> VaultUnlockView::storedKeyPolicy() const {
    if (!authenticator_) return std::nullopt;
    if (authenticator_->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)) {
        return platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics;
    }
    if (authenticator_->canEvaluate(platform::AuthPolicy::deviceOwnerAuthentication)) {
        return platform::AuthPolicy::deviceOwnerAuthentication;
    }
    return std::nullopt;
}

void VaultUnlockView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch of the colour scheme: the message takes the red for the new window.
    if (error_ != nullptr && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        corvanta::ErrorText::apply(error_, palette());
    }
}

void VaultUnlockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (prepared_) return;
    prepared_ = true;
    prepare();
}

void VaultUnlockView::prepare() {
    if (!unlocker_.hasVault()) {
        setErrorMessage(QString::fromLatin1(kNoVaultMessage));
        return;
    }
    const auto policy = storedKeyPolicy();
    if (!policy) return;  // nothing could read a stored key: not even asked for
    // The key store is asked first, on a worker: only a stored key is worth the owner's
    // check, and the store may take its time (it gives up by itself after a short wait).
    ++storedKeyAttempts_;
    auto unlocker = unlocker_;
    runInBackground(
        this, [unlocker] { return unlocker.hasStoredKey(); },
        [this](Outcome<bool> outcome) {
            --storedKeyAttempts_;
            if (!outcome.value || !*outcome.value) return;
            offerStoredKey();
            if (autoBiometrics_) tryStoredKeyUnlock();
        });
}

void VaultUnlockView::offerStoredKey() {
    if (storedKeyButton_ != nullptr) return;
    storedKeyButton_ = new QPushButton(tr("Use system password"), this);
    storedKeyButton_->setObjectName(QStringLiteral("storedKeyButton"));
    storedKeyButton_->setIcon(ExtensionIcons::icon(QStringLiteral("touchid")));
    storedKeyButton_->setAutoDefault(false);
    // Right below "Unlock", above the closing stretch.
    layout_->insertWidget(layout_->indexOf(unlockButton_) + 1, storedKeyButton_, 0, Qt::AlignHCenter);
    connect(storedKeyButton_, &QPushButton::clicked, this, [this] { tryStoredKeyUnlock(); });
}

void VaultUnlockView::unlock() {
    if (busy_) return;  // one password unlock at a time; Return while it runs is ignored
    // The typed text goes into wiped memory and leaves the field at once.
    QByteArray typed = field_->text().toUtf8();
    auto password =
        std::make_shared<davivived::SecureString>(typed.constData(), static_cast<std::size_t>(typed.size()));
    typed.fill('\0');
    field_->setText(QString());
    setBusy(true);
    auto unlocker = unlocker_;
    runInBackground(
        this, [unlocker, password] { return unlocker.unlockWithPassword(*password); },
        [this](Outcome<std::vector<davivived::VaultItem>> outcome) {
            setBusy(false);
            if (outcome.value) {
                setErrorMessage(std::nullopt);
                if (onUnlocked_) onUnlocked_(std::move(*outcome.value));
                return;
            }
            setErrorMessage(UnlockColumn::messageFor(outcome.error, VaultUnlockView::kUnlockFailedMessage));
        });
}

void VaultUnlockView::tryStoredKeyUnlock() {
    const auto policy = storedKeyPolicy();
    if (!policy) return;
    // The prompt may stay up as long as the user likes: the password path stays usable
    // meanwhile, and every attempt that succeeds hands over the items.
    ++storedKeyAttempts_;
    auto unlocker = unlocker_;
    auto authenticator = authenticator_;
    // The prompt waits for the user on the worker; every refusal or failure ends silently and
    // leaves the master password to the user.
    runInBackground(
        this,
        [unlocker, authenticator, policy]() -> std::optional<std::vector<davivived::VaultItem>> {
            platform::AuthContext context;
            if (authenticator->evaluate(context, *policy, kPromptReason)) return std::nullopt;
            return unlocker.unlockWithStoredKey(&context);
        },
        [this](Outcome<std::optional<std::vector<davivived::VaultItem>>> outcome) {
            --storedKeyAttempts_;
            if (outcome.value && *outcome.value && onUnlocked_) onUnlocked_(std::move(**outcome.value));
        });
}

void VaultUnlockView::setErrorMessage(std::optional<QString> message) {
    message_ = message;
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

void VaultUnlockView::setBusy(bool busy) {
    busy_ = busy;
    field_->setEnabled(!busy);
    updateUnlockEnabled();
}

void VaultUnlockView::updateUnlockEnabled() {
    unlockButton_->setEnabled(!busy_ && !field_->text().isEmpty());
}

}  // namespace autofill
