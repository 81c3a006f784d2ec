/*
 * Lays out the master-password prompt inside a navigation frame and runs one check at a time.
 * confirm moves the typed text into a SecureString, empties the field and hands the unlocker's
 * check to runInBackground, whose completion updates this view. The flags busy_, confirmed_ and
 * cancelled_ guard every entry point, so a prompt that is confirmed or cancelled ignores any later
 * Return, Continue or Cancel. onConfirmed and onCancel each run at most once.
 */
#include "screens/MasterPasswordPromptView.hpp"

#include "provider/BackgroundWork.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/UnlockColumn.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/text/ErrorText.hpp"

#include "vaultstore/extension/ExtensionUnlockError.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <QByteArray>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <utility>

namespace autofill {

MasterPasswordPromptView::MasterPasswordPromptView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_ = new NavigationFrame(tr("Corvanta"), this);
    outer->addWidget(frame_);
    connect(frame_, &NavigationFrame::cancelRequested, this, [this] { cancel(); });

    // The unlock screen's column: symbol, field, message, buttons, centred between stretches.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addStretch(1);

    UnlockColumn::addSymbol(layout, page);

    auto* explanation = new QLabel(tr(kExplanation), page);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    field_ = UnlockColumn::addPasswordField(layout, page);

    error_ = UnlockColumn::addErrorLine(layout, page);

    busyBar_ = new QProgressBar(page);
    busyBar_->setObjectName(QStringLiteral("checkingProgress"));
    busyBar_->setAccessibleName(tr("Checking the master password"));
    // A range of 0 to 0 makes the bar indeterminate: it animates without showing a percentage.
    busyBar_->setRange(0, 0);
    busyBar_->setTextVisible(false);
    busyBar_->setMaximumWidth(160);
    // Its room is kept while hidden, so the buttons stay where the pointer is.
    QSizePolicy keepRoom = busyBar_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    busyBar_->setSizePolicy(keepRoom);
    busyBar_->hide();
    layout->addWidget(busyBar_, 0, Qt::AlignHCenter);

    // "Cancel", then the default "Continue", as every prompt of the product orders them.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), page);
    cancel_->setObjectName(QStringLiteral("promptCancel"));
    // Not auto-default, so focusing Cancel does not make it the button that Return presses.
    cancel_->setAutoDefault(false);
    continue_ = new QPushButton(tr("Continue"), page);
    continue_->setObjectName(QStringLiteral("promptContinue"));
    continue_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(continue_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    frame_->setContent(page);

    connect(field_, &corvanta::OutlinedTextField::textChanged, this, [this] { updateContinueEnabled(); });
    // Return in the entry goes through the same guarded confirm() as Continue.
    connect(field_->lineEntry(), &QLineEdit::returnPressed, this, [this] { confirm(); });
    connect(continue_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    // The field starts empty, so Continue starts disabled.
    updateContinueEnabled();
    setFocusProxy(field_->lineEntry());
}

MasterPasswordPromptView::~MasterPasswordPromptView() = default;

void MasterPasswordPromptView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch of the colour scheme: the message takes the red for the new window.
    if (error_ != nullptr && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        corvanta::ErrorText::apply(error_, palette());
    }
}

void MasterPasswordPromptView::confirm() {
    if (busy_ || confirmed_ || cancelled_) return;  // one check at a time; Return meanwhile is ignored
    // The typed text goes into wiped memory and leaves the field at once.
    QByteArray typed = field_->text().toUtf8();
    auto password =
        std::make_shared<davivived::SecureString>(typed.constData(), static_cast<std::size_t>(typed.size()));
    // Overwrites the UTF-8 copy with zeros once the SecureString has taken the password.
    typed.fill('\0');
    field_->setText(QString());
    // Hides an earlier message as soon as a new check begins.
    setErrorMessage(std::nullopt);
    setBusy(true);
    // The worker lambda gets its own copy of the unlocker and a share of the password, and reads
    // none of this widget's members.
    auto unlocker = inputs_.unlocker;
    runInBackground(
        this, [unlocker, password] { return unlocker.confirmMasterPassword(*password); },
        [this](Outcome<bool> outcome) {
            // The busy state ends before any other step, so a result that arrives after a cancel
            // still hides the bar.
            setBusy(false);
            if (cancelled_) return;
            // Success needs a value that is true; a false value is a refused password, and no
            // value is a failure of the check itself.
            if (outcome.value && *outcome.value) {
                confirmed_ = true;
                // Disables the whole prompt so nothing more can be typed or pressed while
                // onConfirmed takes over.
                setEnabled(false);
                if (inputs_.onConfirmed) inputs_.onConfirmed();
                return;
            }
            // Nothing is given either way; only a password the account refused is called wrong.
            setErrorMessage(
                outcome.value ? tr(kWrongPasswordMessage)
                              : UnlockColumn::messageFor(outcome.error, MasterPasswordPromptView::kCheckFailedMessage));
            // Focus returns to the emptied field for another try.
            field_->lineEntry()->setFocus();
        });
}

void MasterPasswordPromptView::cancel() {
    // Once the prompt is confirmed or cancelled, a further cancel from the frame or the button
    // does nothing.
    if (cancelled_ || confirmed_) return;
    cancelled_ = true;
    if (inputs_.onCancel) inputs_.onCancel();
}

void MasterPasswordPromptView::setErrorMessage(std::optional<QString> message) {
    message_ = message;
    // No message leaves the label empty and hidden.
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

void MasterPasswordPromptView::setBusy(bool busy) {
    busy_ = busy;
    // Only the field is disabled while busy; Cancel stays usable.
    field_->setEnabled(!busy);
    busyBar_->setVisible(busy);
    updateContinueEnabled();
}

void MasterPasswordPromptView::updateContinueEnabled() {
    // Continue needs no check running, no confirmation yet and some typed text.
    continue_->setEnabled(!busy_ && !confirmed_ && !field_->text().isEmpty());
}

}  // namespace autofill
