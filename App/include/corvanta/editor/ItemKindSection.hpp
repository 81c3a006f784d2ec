#pragma once
// The fields that belong to an item's kind, between the editor's name rows and its notes:
// LoginEditSection, CardEditSection and IdentityEditSection (a secure note has none). Each
// edits the editor's ItemForm in place, one keystroke at a time, and says so through
// formEdited(); nothing is saved here. refresh() shows the form again after a change made
// elsewhere.

#include "corvanta/editor/ItemSectionRows.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace vaultstore {
class ItemForm;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class ApplicationActivity;
class FormSection;
class OutlinedTextField;

class ItemKindSection : public QWidget {
    Q_OBJECT

public:
    ~ItemKindSection() override;

    vaultstore::ItemForm& form() const { return form_; }
    /// Shows the form's current values in every row.
    virtual void refresh();
    /// The property set on a row that stands in for a value the item's organisation hides.
    static constexpr const char* kHiddenByOrganization = "hiddenByOrganization";
    /// "Hidden by «organisation»" for a form whose organisation hides its concealed values.
    static QString hiddenLine(const vaultstore::ItemForm& form);
    /// A read-only row that reads hiddenLine(), bound to nothing.
    OutlinedTextField* hiddenRow(const QString& label, QWidget* parent);
    /// The field of the row with this caption, or nullptr.
    OutlinedTextField* field(const QString& label) const;
    /// Where the secret rows (and the rows shown in the clear that copy as secrets) send a
    /// selection the user copies or cuts (the concealed clipboard); none = they copy nothing.
    void setSecretCopy(const std::function<void(const QString&)>& copy);

signals:
    /// The user changed the form through this section.
    void formEdited();

protected:
    ItemKindSection(vaultstore::ItemForm& form, QWidget* parent, ApplicationActivity* activity);

    FormSection* addSection(const QString& header = {});
    /// A text row bound to its text of the form; `concealCopies`: shown as the row says, yet
    /// copied only as a secret is. A secret row (or one that copies as a secret) of a form
    /// whose organisation hides such values is hiddenRow() instead.
    OutlinedTextField* addTextRow(FormSection* section, const TextRow& row, bool concealCopies = false);
    void edited();

    ApplicationActivity* activity() const { return activity_; }
    /// What setSecretCopy() was given.
    const std::function<void(const QString&)>& secretCopy() const { return secretCopy_; }
    QVBoxLayout* sections() const { return sections_; }

private:
    struct Binding {
        OutlinedTextField* field;
        FormText text;
    };

    vaultstore::ItemForm& form_;
    ApplicationActivity* activity_;
    QVBoxLayout* sections_ = nullptr;
    std::vector<Binding> bindings_;
    std::function<void(const QString&)> secretCopy_;
};

class CardEditSection final : public ItemKindSection {
    Q_OBJECT

public:
    explicit CardEditSection(vaultstore::ItemForm& form, QWidget* parent = nullptr,
                             ApplicationActivity* activity = nullptr);
};

class IdentityEditSection final : public ItemKindSection {
    Q_OBJECT

public:
    explicit IdentityEditSection(vaultstore::ItemForm& form, QWidget* parent = nullptr,
                                 ApplicationActivity* activity = nullptr);
};

/// The section that matches the form's kind, or nullptr for a secure note and for the kinds
/// whose own data is not edited (an existing SSH key, a bank account, a driver's licence, a
/// passport): those are edited as a note is.
ItemKindSection* makeKindSection(vaultstore::ItemForm& form, vaultstore::SettingsStore& settings,
                                 QWidget* parent = nullptr, ApplicationActivity* activity = nullptr);

}  // namespace corvanta
