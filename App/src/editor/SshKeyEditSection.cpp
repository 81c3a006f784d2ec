/*
 * Edits an item's SSH key: Generate makes a new Ed25519 key, Paste reads a private key from the
 * paste source, and either result goes into the item form. refresh() shows the form's public key
 * and fingerprint only while the form holds a key. It shows the error line only while that line
 * has text. Each action goes through showError, where empty text clears the line and refresh then
 * hides it, and ends by calling edited().
 */
#include "corvanta/editor/SshKeyEditSection.hpp"

#include "corvanta/display/DisplayText.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/editor/FormSection.hpp"
#include "vaultstore/items/ItemForm.hpp"

#include "davivived/crypto/SshKey.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvanta {

namespace {

davivived::SecureString clipboardText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the paste reads as empty text.
    if (clipboard == nullptr) return {};
    return toSecureString(clipboard->text());
}

// A key's base64 has no place to break a line: it wraps anywhere, so the form keeps its width.
QLabel* valueLabel(const QString& name, QWidget* parent) {
    auto* label = new SelectableLabel(parent);
    label->setObjectName(name);
    label->setWrapAnywhere(true);
    return label;
}

}  // namespace

QString SshKeyEditSection::refusal() {
    return tr("Paste an unencrypted private key in OpenSSH or PEM form.");
}

SshKeyEditSection::SshKeyEditSection(vaultstore::ItemForm& form, QWidget* parent, ApplicationActivity* activity)
    : ItemKindSection(form, parent, activity), pasteSource_(clipboardText) {
    setObjectName(QStringLiteral("sshKeySection"));
    FormSection* section = addSection(tr("SSH Key"));

    auto* buttons = new QWidget(section);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    generate_ = new QPushButton(tr("Generate"), buttons);
    generate_->setObjectName(QStringLiteral("generateSshKey"));
    paste_ = new QPushButton(tr("Paste Private Key"), buttons);
    paste_->setObjectName(QStringLiteral("pasteSshKey"));
    row->addWidget(generate_);
    row->addWidget(paste_);
    row->addStretch(1);
    section->addRow(buttons);

    publicKey_ = valueLabel(QStringLiteral("sshPublicKey"), section);
    fingerprint_ = valueLabel(QStringLiteral("sshFingerprint"), section);
    section->addRow(publicKey_);
    section->addRow(fingerprint_);
    error_ = new QLabel(section);
    error_->setObjectName(QStringLiteral("sshKeyError"));
    error_->setWordWrap(true);
    error_->setForegroundRole(QPalette::PlaceholderText);
    section->addRow(error_);

    connect(generate_, &QPushButton::clicked, this, &SshKeyEditSection::generate);
    connect(paste_, &QPushButton::clicked, this, &SshKeyEditSection::paste);
    // Sets the first visibility: the key labels stay hidden until the form holds a key, and the
    // still empty error line is hidden.
    refresh();
}

void SshKeyEditSection::setPasteSource(std::function<davivived::SecureString()> source) {
    pasteSource_ = std::move(source);
}

void SshKeyEditSection::refresh() {
    const davivived::VaultItem::SshKey* key = form().sshKey();
    const bool shown = key != nullptr;
    publicKey_->setVisible(shown);
    fingerprint_->setVisible(shown);
    if (shown) {
        // A key without a public key or fingerprint still shows its label, with an empty value
        // after the prefix.
        publicKey_->setText(tr("Public key: %1").arg(qText(key->publicKey.value_or(std::string()))));
        fingerprint_->setText(tr("Fingerprint: %1").arg(qText(key->keyFingerprint.value_or(std::string()))));
    }
    error_->setVisible(!error_->text().isEmpty());
}

void SshKeyEditSection::showError(const QString& text) {
    error_->setText(text);
    refresh();
}

void SshKeyEditSection::generate() {
    try {
        form().setSshKey(davivived::SshKey::generateEd25519());
        // Clears an error left by an earlier failed action.
        showError({});
    } catch (const davivived::SshKeyError&) {
        showError(tr("A key could not be generated."));
    }
    // Runs after a success and after a failure alike.
    edited();
}

void SshKeyEditSection::paste() {
    // With no source set, the paste reads as empty text rather than calling an empty function.
    const davivived::SecureString text = pasteSource_ ? pasteSource_() : davivived::SecureString();
    try {
        form().setSshKey(davivived::SshKey::fromPrivateKey(text));
        showError({});
    } catch (const davivived::SshKeyError&) {
        // What was there before stays: a failed paste takes nothing away.
        showError(refusal());
    }
    edited();
}

}  // namespace corvanta
