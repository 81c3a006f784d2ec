/*
 * A dialog that asks for the master password and hands it to the caller's Check as wiped-on-exit
 * UTF-8, then waits for an Answer that may arrive later. submit takes the text out of the field,
 * marks the prompt busy and passes a callback that reaches answered only while the prompt still
 * exists. answered clears the busy state and then accepts, rejects, or shows why the password was
 * refused. updateContinue runs after every edit and busy change, so Continue is enabled only when
 * the prompt is idle and something is typed.
 */
#include "corvanta/prompts/MasterPasswordPrompt.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/text/ErrorText.hpp"
#include "corvanta/text/Wipe.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace corvanta {

namespace {

/// Room for the sentence on a line or two, as the editor's prompts have.
constexpr int kMinimumWidth = 360;
// Size of the small indeterminate bar shown beside the buttons while a check runs.
constexpr int kBusyWidth = 28;
constexpr int kBusyHeight = 8;

/// The field's text as UTF-8 in wiped memory; the field is emptied and every Qt copy overwritten.
davivived::SecureString takeText(OutlinedTextField* field) {
    QString text = field->text();
    QByteArray utf8 = text.toUtf8();
    davivived::SecureString secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The bytes are wiped only after SecureString has its copy; wiping first would hand the check
    // zeros.
    davivived::secureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    field->setText(QString());
    wipe(text);
    return secret;
}

}  // namespace

QString MasterPasswordPrompt::itemSentence() {
    return tr("Confirm your master password to see this item's secrets.");
}

QString MasterPasswordPrompt::incorrectSentence() {
    return tr("Incorrect master password.");
}

QString MasterPasswordPrompt::failedSentence() {
    return tr("Could not check the master password.");
}

MasterPasswordPrompt::MasterPasswordPrompt(Check check, const QString& sentence, QWidget* parent,
                                           ApplicationActivity* activity)
    : QDialog(parent), check_(std::move(check)) {
    setObjectName(QStringLiteral("masterPasswordPrompt"));
    setWindowTitle(tr("Master Password"));
    setMinimumWidth(kMinimumWidth);
    auto* column = new QVBoxLayout(this);

    heading_ = new QLabel(tr("Master Password"), this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setTextFormat(Qt::PlainText);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    column->addWidget(heading_);

    sentence_ = new QLabel(sentence, this);
    sentence_->setObjectName(QStringLiteral("explanation"));
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setWordWrap(true);
    column->addWidget(sentence_);

    field_ = new OutlinedTextField(tr("Master password"), OutlinedTextFieldOptions().secret(), this, activity);
    field_->setObjectName(QStringLiteral("Master password"));
    // Emptying the field, as takeText does, leaves a shown refusal in place; only new text hides
    // it.
    connect(field_, &OutlinedTextField::textChanged, this, [this] {
        // Typing again takes the refusal away.
        if (!field_->text().isEmpty()) message_->hide();
        updateContinue();
    });
    column->addWidget(field_);

    message_ = new QLabel(incorrectSentence(), this);
    message_->setObjectName(QStringLiteral("promptMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    ErrorText::apply(message_, palette());
    message_->hide();
    column->addWidget(message_);

    auto* row = new QHBoxLayout;
    busyIndicator_ = new QProgressBar(this);
    busyIndicator_->setObjectName(QStringLiteral("promptBusy"));
    busyIndicator_->setAccessibleName(tr("Checking the master password"));
    // A range of 0 to 0 makes the bar indeterminate, a moving busy animation.
    busyIndicator_->setRange(0, 0);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedSize(kBusyWidth, kBusyHeight);
    busyIndicator_->hide();
    row->addWidget(busyIndicator_, 0, Qt::AlignVCenter);
    row->addStretch();
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("promptCancel"));
    // Enter goes to Continue rather than Cancel while Cancel has focus.
    cancel_->setAutoDefault(false);
    continue_ = new QPushButton(tr("Continue"), this);
    continue_->setObjectName(QStringLiteral("promptContinue"));
    continue_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(continue_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(continue_, &QPushButton::clicked, this, &MasterPasswordPrompt::submit);
    // Continue starts disabled, since the field starts empty.
    updateContinue();
    field_->entry()->setFocus();
}

MasterPasswordPrompt::~MasterPasswordPrompt() {
    // Whatever is still typed goes with the prompt, overwritten.
    static_cast<void>(takeText(field_));
}

void MasterPasswordPrompt::submit() {
    // Repeated clicks while a check runs, an empty field and a missing Check are all ignored.
    if (busy_ || field_->text().isEmpty() || !check_) return;
    // Busy is set before the field is emptied, so the textChanged that takeText causes keeps
    // Continue disabled and does not race a second submit.
    setBusy(true);
    davivived::SecureString password = takeText(field_);
    // The check may answer after the prompt is gone; the guarded pointer then makes the callback
    // do nothing.
    const QPointer<MasterPasswordPrompt> self(this);
    check_(std::move(password), [self](Answer answer) {
        if (MasterPasswordPrompt* prompt = self.data()) prompt->answered(answer);
    });
}

void MasterPasswordPrompt::answered(Answer answer) {
    setBusy(false);
    switch (answer) {
        case Answer::confirmed:
            emit confirmed();
            accept();
            return;
        case Answer::incorrect:
        case Answer::failed:
            // The field stays empty after a refusal, so Continue stays disabled until the user
            // types again.
            message_->setText(answer == Answer::incorrect ? incorrectSentence() : failedSentence());
            message_->show();
            field_->entry()->setFocus();
            return;
        case Answer::dropped:
            emit dropped();
            reject();
            return;
    }
}

void MasterPasswordPrompt::setBusy(bool busy) {
    busy_ = busy;
    busyIndicator_->setVisible(busy);
    // The field is disabled while busy so nothing can be typed into it during a check.
    field_->setEnabled(!busy);
    if (busy) message_->hide();
    updateContinue();
}

void MasterPasswordPrompt::updateContinue() {
    continue_->setEnabled(!busy_ && !field_->text().isEmpty());
}

void MasterPasswordPrompt::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The red follows the ground it is drawn on, in a new scheme too.
    if (event->type() == QEvent::PaletteChange && message_ != nullptr) ErrorText::apply(message_, palette());
}

}  // namespace corvanta
