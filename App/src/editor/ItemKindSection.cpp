/*
 * Builds the editing panel for one vault item kind as a vertical stack of form sections whose text
 * rows read from and write back to an ItemForm held by reference. Each row comes from a TextRow
 * and is filled through its reader. On every user edit the row writes through its writer and emits
 * formEdited, and the field–accessor pairing is kept in bindings_, which refresh, field and
 * setSecretCopy walk later. When the form names an organisation that hides values, secret or
 * concealed rows become read-only placeholders that are never bound. makeKindSection picks the
 * panel from the form's kind, or returns null where no dedicated panel applies.
 */
#include "corvanta/editor/ItemKindSection.hpp"

#include "corvanta/editor/FormSection.hpp"
#include "corvanta/editor/LoginEditSection.hpp"
#include "corvanta/editor/SshKeyEditSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "vaultstore/items/ItemForm.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

namespace corvanta {

ItemKindSection::ItemKindSection(vaultstore::ItemForm& form, QWidget* parent, ApplicationActivity* activity)
    : QWidget(parent), form_(form), activity_(activity) {
    // Zero margins and spacing leave every gap between rows to the FormSections themselves.
    sections_ = new QVBoxLayout(this);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(0);
}

ItemKindSection::~ItemKindSection() = default;

FormSection* ItemKindSection::addSection(const QString& header) {
    auto* section = new FormSection(header, this);
    sections_->addWidget(section);
    return section;
}

OutlinedTextField* ItemKindSection::addTextRow(FormSection* section, const TextRow& row, bool concealCopies) {
    if (form_.hiddenBy && (row.secret || row.concealed || concealCopies)) {
        // A value the organisation hides: its line stands in the row, bound to nothing, so the
        // value is neither shown, copied nor changed and goes back as it was.
        auto* hidden = hiddenRow(row.label, section);
        section->addRow(hidden);
        return hidden;
    }
    auto* field = new OutlinedTextField(
        row.label, OutlinedTextFieldOptions().secret(row.secret).withConcealedCopies(concealCopies), section,
        activity_);
    // Rows made before setSecretCopy is called get the handler there; rows made after it take the
    // stored handler here.
    if (field->concealsCopies()) field->setCopyHandler(secretCopy_);
    field->setObjectName(row.label);
    field->setText(row.text.read(form_));
    // Copied out of row so the lambda owns its accessors; the constructors pass rows from
    // temporary vectors that are gone once their loops finish.
    const FormText text = row.text;
    connect(field, &OutlinedTextField::textEdited, this, [this, text](const QString& value) {
        text.write(form_, value);
        edited();
    });
    section->addRow(field);
    // Only bound rows enter bindings_, so a hidden placeholder is never refreshed, found by
    // field() or given a copy handler.
    bindings_.push_back({field, row.text});
    return field;
}

OutlinedTextField* ItemKindSection::hiddenRow(const QString& label, QWidget* parent) {
    auto* field = new OutlinedTextField(label, OutlinedTextFieldOptions(), parent, activity_);
    field->setObjectName(label);
    // The property lets other code tell the placeholder from an ordinary row.
    field->setProperty(kHiddenByOrganization, true);
    field->setText(hiddenLine(form_));
    // Read-only and with no textEdited connection, so nothing typed here can reach the form.
    field->lineEntry()->setReadOnly(true);
    return field;
}

QString ItemKindSection::hiddenLine(const vaultstore::ItemForm& form) {
    // value_or keeps the call defined without an organisation; addTextRow reaches this through
    // hiddenRow only after checking hiddenBy.
    return tr("Hidden by %1").arg(toQString(form.hiddenBy.value_or(std::string())));
}

void ItemKindSection::edited() {
    emit formEdited();
}

void ItemKindSection::refresh() {
    // Pulls every bound row back from the form so the rows show its current values; placeholders
    // keep their hidden line.
    for (const Binding& binding : bindings_) binding.field->setText(binding.text.read(form_));
}

OutlinedTextField* ItemKindSection::field(const QString& label) const {
    for (const Binding& binding : bindings_) {
        // Matches the visible label and returns the first bound row with it; a placeholder or an
        // unknown label gives nullptr.
        if (binding.field->label() == label) return binding.field;
    }
    return nullptr;
}

void ItemKindSection::setSecretCopy(const std::function<void(const QString&)>& copy) {
    secretCopy_ = copy;
    for (const Binding& binding : bindings_) {
        if (binding.field->concealsCopies()) binding.field->setCopyHandler(copy);
    }
}

CardEditSection::CardEditSection(vaultstore::ItemForm& form, QWidget* parent, ApplicationActivity* activity)
    : ItemKindSection(form, parent, activity) {
    setObjectName(QStringLiteral("cardSection"));
    // Two sections, each filled row by row in table order.
    for (const RowSection& rows : cardSections()) {
        FormSection* section = addSection(rows.header);
        for (const TextRow& row : rows.rows) addTextRow(section, row);
    }
}

IdentityEditSection::IdentityEditSection(vaultstore::ItemForm& form, QWidget* parent, ApplicationActivity* activity)
    : ItemKindSection(form, parent, activity) {
    setObjectName(QStringLiteral("identitySection"));
    FormSection* section = addSection();
    for (const TextRow& row : identityRows()) addTextRow(section, row);
}

ItemKindSection* makeKindSection(vaultstore::ItemForm& form, vaultstore::SettingsStore& settings, QWidget* parent,
                                 ApplicationActivity* activity) {
    switch (form.kind()) {
        case davivived::ItemKind::login:
            return new LoginEditSection(form, settings, parent, activity);
        case davivived::ItemKind::card:
            return new CardEditSection(form, parent, activity);
        case davivived::ItemKind::identity:
            return new IdentityEditSection(form, parent, activity);
        case davivived::ItemKind::sshKey:
            // Only a new key is chosen here; an existing key is edited as a note is.
            if (!form.keptContent) return new SshKeyEditSection(form, parent, activity);
            break;
        case davivived::ItemKind::secureNote:
        case davivived::ItemKind::bankAccount:
        case davivived::ItemKind::driversLicense:
        case davivived::ItemKind::passport:
            break;
    }
    // Null tells the caller that this kind, or an SSH key that keeps its content, has no panel
    // here.
    return nullptr;
}

}  // namespace corvanta
