#pragma once
// The key of a new SSH key item: "Generate" makes an Ed25519 key, "Paste Private Key" takes
// an unencrypted private key from the clipboard; either puts the key into the editor's
// form and shows its public key and fingerprint. The private key itself is never shown.
// An existing SSH key has no such section: its key is not edited.

#include "corvanta/editor/ItemKindSection.hpp"

#include "davivived/core/Bytes.hpp"

#include <functional>

class QLabel;
class QPushButton;

namespace corvanta {

class SshKeyEditSection final : public ItemKindSection {
    Q_OBJECT

public:
    /// The sentence shown when the pasted text is not a key that can be taken.
    static QString refusal();

    explicit SshKeyEditSection(vaultstore::ItemForm& form, QWidget* parent = nullptr,
                               ApplicationActivity* activity = nullptr);

    void refresh() override;
    /// Where "Paste Private Key" reads from; the system clipboard's text unless replaced.
    void setPasteSource(std::function<davivived::SecureString()> source);

    /// As the buttons do.
    void generate();
    void paste();

    QPushButton* generateButton() const { return generate_; }
    QPushButton* pasteButton() const { return paste_; }
    QLabel* publicKeyLabel() const { return publicKey_; }
    QLabel* fingerprintLabel() const { return fingerprint_; }
    QLabel* errorLabel() const { return error_; }

private:
    void showError(const QString& text);

    std::function<davivived::SecureString()> pasteSource_;
    QPushButton* generate_ = nullptr;
    QPushButton* paste_ = nullptr;
    QLabel* publicKey_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace corvanta
