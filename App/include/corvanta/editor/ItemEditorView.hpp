#pragma once
// The sheet in which the user creates an item, edits one or moves it to the trash: the title,
// a scrolling form (name, favourite and "Ask for master password", the section of the item's
// kind, notes, custom fields), a divider and the footer with Cancel, Move to Trash (existing
// items only) and Save. It binds to an ItemEditorController, which runs the writes; every dialog
// (trash confirmation, failure alert, master-password prompt) is opened with open(), never exec().
//
// A revealed secret field (password, card number, security code, hidden custom field), the
// authenticator secret (shown in the clear) and the generator's value copy a selection only
// through the concealed clipboard that the owner hands in; the master-password prompt's field
// copies nothing.
//
// While a write is in flight the window's own close is ignored; Cancel (and Escape) and Move
// to Trash stay enabled, and a Cancel closes the sheet while the write still reaches the
// session.

#include "corvanta/editor/ItemEditorController.hpp"
#include "corvanta/fields/SaveToChoice.hpp"

#include "davivived/crypto/Uuid.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vaultstore {
class SettingsStore;
}

namespace corvanta {

class ApplicationActivity;
class ClipboardHelper;
class CustomFieldList;
class EditorSession;
class FormSection;
class ItemKindSection;
class OutlinedTextField;

class ItemEditorView final : public QDialog {
    Q_OBJECT

public:
    // Layout constants of the sheet.
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 480;
    static constexpr int kMaximumHeight = 640;
    static constexpr int kTitleTopPadding = 16;
    static constexpr int kFooterPadding = 16;
    static constexpr int kCustomFieldSpacing = 8;
    static constexpr int kTitlePointSizeIncrease = 3;

    /// The editor of an existing item. `clipboard` takes the copies of revealed secrets; none =
    /// the secret fields copy nothing.
    ItemEditorView(EditorSession& session, const davivived::VaultItem& item, vaultstore::SettingsStore& settings,
                   QWidget* parent = nullptr, ApplicationActivity* activity = nullptr,
                   ClipboardHelper* clipboard = nullptr);
    /// The editor of a new item of that kind.
    ItemEditorView(EditorSession& session, davivived::ItemKind kind, vaultstore::SettingsStore& settings,
                   QWidget* parent = nullptr, ApplicationActivity* activity = nullptr,
                   ClipboardHelper* clipboard = nullptr);
    ~ItemEditorView() override;

    ItemEditorController& controller() const { return *controller_; }

    QLabel* titleLabel() const { return title_; }
    OutlinedTextField* nameField() const { return name_; }
    QCheckBox* favoriteToggle() const { return favorite_; }
    /// "Ask for master password": the item's secrets then show only after it is confirmed.
    QCheckBox* askForMasterPasswordToggle() const { return askForMasterPassword_; }
    ItemKindSection* kindSection() const { return kindSection_; }
    OutlinedTextField* notesField() const { return notes_; }
    QPushButton* cancelButton() const { return cancel_; }
    /// nullptr for a new item and for one the person may not delete.
    QPushButton* trashButton() const { return trash_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* progress() const { return progress_; }
    QToolButton* addFieldButton() const { return addField_; }
    /// A new item's "Save to" choice ("Personal" unless an organisation owns new items, then
    /// each organisation that can take it); nullptr when there is none to offer.
    QComboBox* destinationChoice() const { return saveTo_ != nullptr ? saveTo_->menu() : nullptr; }
    /// The chosen organisation's writable collections, as check boxes.
    QWidget* collectionChoices() const { return saveTo_ != nullptr ? saveTo_->collections() : nullptr; }
    /// "Choose at least one collection.", shown while an organisation has none ticked.
    QLabel* noCollectionText() const { return saveTo_ != nullptr ? saveTo_->noCollectionText() : nullptr; }
    /// "Your organisation requires new items to be saved to it.", or nullptr.
    QLabel* organizationOwnsNewItemsText() const { return saveTo_ != nullptr ? saveTo_->ownedNote() : nullptr; }

    /// How many custom fields the form shows.
    std::size_t customFieldCount() const;
    /// The row of the custom field at `index`; rows are built as they scroll into view, and
    /// asking for one builds it now. nullptr past the end.
    QWidget* customFieldRow(std::size_t index) const;
    /// The row of the custom field at `index` when it is built, else nullptr.
    QWidget* builtCustomFieldRow(std::size_t index) const;
    /// How many custom-field rows are built so far.
    std::size_t builtCustomFieldRows() const;
    /// The open dialogs, or nullptr.
    QMessageBox* trashConfirmation() const { return confirmation_; }
    QMessageBox* failureAlert() const { return alert_; }
    QDialog* passwordPrompt() const { return prompt_; }
    /// The prompt asking for the code the server mailed to verify this device, while open.
    QDialog* codePrompt() const { return codePrompt_; }

    /// Appends a custom field of that kind and its row.
    void addCustomField(vaultstore::FormCustomField::Kind kind);
    /// Removes the custom-field rows at these positions (as the list was before the call).
    void removeCustomFields(const std::set<std::size_t>& positions);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build(vaultstore::SettingsStore& settings, ApplicationActivity* activity);
    QWidget* makeCustomFieldRow(const vaultstore::FormCustomField& field, QWidget* parent);
    /// The value row of a hidden custom field whose organisation hides it.
    OutlinedTextField* hiddenValueRow(QWidget* parent);
    vaultstore::FormCustomField* customField(const davivived::Uuid& id);
    void updateSaveButton();
    void buildDestination(FormSection* section);
    void showSaving(bool saving);
    void openTrashConfirmation();
    void openFailureAlert();
    void openPasswordPrompt();
    void closePasswordPrompt();
    void openCodePrompt();
    void closeCodePrompt();
    /// What a secret field's Copy and Cut call: the concealed clipboard's copy; none without one.
    std::function<void(const QString&)> secretCopy();

    ItemEditorController* controller_ = nullptr;
    ApplicationActivity* activity_ = nullptr;
    ClipboardHelper* clipboard_ = nullptr;
    bool canTrash_ = true;
    QLabel* title_ = nullptr;
    OutlinedTextField* name_ = nullptr;
    QCheckBox* favorite_ = nullptr;
    QCheckBox* askForMasterPassword_ = nullptr;
    ItemKindSection* kindSection_ = nullptr;
    OutlinedTextField* notes_ = nullptr;
    FormSection* customSection_ = nullptr;
    CustomFieldList* customList_ = nullptr;
    QToolButton* addField_ = nullptr;
    FormSection* destinationSection_ = nullptr;
    SaveToChoice* saveTo_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* trash_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> alert_;
    QPointer<QDialog> prompt_;
    QPointer<QDialog> codePrompt_;
};

}  // namespace corvanta
