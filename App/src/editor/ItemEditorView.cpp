/*
 * Builds the item editor dialog. It has a title; a scrolling column of sections (name and flags, a
 * Save to choice offered only to new items, the kind's own section, notes, and custom fields in a
 * CustomFieldList that builds rows lazily); and a footer with Cancel, an optional Move to Trash, a
 * busy bar and Save. Each widget starts from the form's value and writes edits back into the
 * controller's form. Custom field rows find their field by id on every edit, because positions
 * shift when fields are removed. The view follows the controller's signals to show progress, close
 * on success, and open the trash confirmation, the failure alert and the password and code
 * prompts, which delete themselves on close and are tracked by QPointer.
 */
#include "corvanta/editor/ItemEditorView.hpp"

#include "corvanta/buttons/MenuButton.hpp"

#include "CustomFieldList.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/FormSection.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/editor/ItemSectionRows.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/fields/SaveToChoice.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/unlock/CodeStepControls.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"
#include "unlock/UnlockStyle.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

namespace corvanta {

namespace {

using Kind = vaultstore::FormCustomField::Kind;

// Case-insensitive, so True and TRUE tick the box too; any other text, empty included, leaves it
// unticked.
bool spellsTrue(std::string_view value) {
    return toQString(value).toLower() == QStringLiteral("true");
}

// The field's name as the check box's text, shown literally: an "&" in it is no shortcut.
QString toggleLabel(const QString& name) {
    // An unnamed field still gets a visible caption.
    return name.isEmpty() ? QStringLiteral("Value") : literalLabel(name);
}

}  // namespace

// Only this constructor sets canTrash_ from the item; the trash button also needs an item id,
// which a new item lacks.
ItemEditorView::ItemEditorView(EditorSession& session, const davivived::VaultItem& item,
                               vaultstore::SettingsStore& settings, QWidget* parent, ApplicationActivity* activity,
                               ClipboardHelper* clipboard)
    : QDialog(parent),
      controller_(new ItemEditorController(session, item, this)),
      activity_(activity),
      clipboard_(clipboard),
      canTrash_(item.canDelete) {
    build(settings, activity);
}

ItemEditorView::ItemEditorView(EditorSession& session, davivived::ItemKind kind, vaultstore::SettingsStore& settings,
                               QWidget* parent, ApplicationActivity* activity, ClipboardHelper* clipboard)
    : QDialog(parent),
      controller_(new ItemEditorController(session, kind, this)),
      activity_(activity),
      clipboard_(clipboard) {
    build(settings, activity);
}

ItemEditorView::~ItemEditorView() = default;

void ItemEditorView::build(vaultstore::SettingsStore& settings, ApplicationActivity* activity) {
    vaultstore::ItemForm& form = controller_->form();
    setObjectName(QStringLiteral("itemEditor"));
    setWindowTitle(controller_->title());
    setMinimumWidth(kMinimumWidth);
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kMaximumHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    title_ = new QLabel(controller_->title(), this);
    title_->setObjectName(QStringLiteral("title"));
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSize(headline.pointSize() + kTitlePointSizeIncrease);
    title_->setFont(headline);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setContentsMargins(0, kTitleTopPadding, 0, 0);
    stack->addWidget(title_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScroll"));
    // The content follows the viewport's width and never scrolls sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);

    // A new item can go to an organisation the person may write to.
    const bool offersDestination = !controller_->itemID() && (!controller_->session().saveTargets().empty() ||
                                                              controller_->session().newItemsGoToAnOrganization());

    auto* nameSection = new FormSection({}, content);
    name_ = new OutlinedTextField(QStringLiteral("Name"), {}, nameSection, activity);
    name_->setObjectName(QStringLiteral("Name"));
    name_->setText(toQString(form.name));
    connect(name_, &OutlinedTextField::textEdited, this, [this](const QString& text) {
        controller_->form().name = toStdString(text);
        // Each name edit rechecks Save, which depends on the form's canSave.
        updateSaveButton();
    });
    nameSection->addRow(name_);
    favorite_ = new QCheckBox(tr("Favorite"), nameSection);
    favorite_->setObjectName(QStringLiteral("favorite"));
    favorite_->setChecked(form.favorite);
    connect(favorite_, &QCheckBox::toggled, this, [this](bool on) { controller_->form().favorite = on; });
    nameSection->addRow(favorite_);
    askForMasterPassword_ = new QCheckBox(tr("Ask for master password"), nameSection);
    askForMasterPassword_->setObjectName(QStringLiteral("askForMasterPassword"));
    askForMasterPassword_->setChecked(form.askForMasterPassword);
    connect(askForMasterPassword_, &QCheckBox::toggled, this,
            [this](bool on) { controller_->form().askForMasterPassword = on; });
    nameSection->addRow(askForMasterPassword_);
    sections->addWidget(nameSection);
    if (offersDestination) {
        auto* destination = new FormSection(tr("Save to"), content);
        destination->setObjectName(QStringLiteral("destinationSection"));
        sections->addWidget(destination);
        destinationSection_ = destination;
    }

    // A kind with no section of its own (null here) simply shows none.
    kindSection_ = makeKindSection(form, settings, content, activity);
    if (kindSection_) {
        // The kind section copies secrets through the same clipboard path as custom field values.
        kindSection_->setSecretCopy(secretCopy());
        // Kind-specific edits may change whether Save is allowed.
        connect(kindSection_, &ItemKindSection::formEdited, this, &ItemEditorView::updateSaveButton);
        sections->addWidget(kindSection_);
    }

    auto* notesSection = new FormSection({}, content);
    notes_ = new OutlinedTextField(QStringLiteral("Notes"),
                                   OutlinedTextFieldOptions().withNaturalText().withLineLimit(3, 12), notesSection,
                                   activity);
    notes_->setObjectName(QStringLiteral("Notes"));
    notes_->setText(toQString(form.notes));
    connect(notes_, &OutlinedTextField::textEdited, this,
            [this](const QString& text) { controller_->form().notes = toStdString(text); });
    notesSection->addRow(notes_);
    sections->addWidget(notesSection);

    customSection_ = new FormSection(tr("Custom Fields"), content);
    customSection_->setObjectName(QStringLiteral("customFields"));
    // An item may hold thousands of custom fields: their rows are built as they scroll into view.
    customList_ = new CustomFieldList(
        [this](std::size_t index, QWidget* parent) {
            // The factory reads the field at build time by index, so the list's count must match
            // the form's custom fields.
            return makeCustomFieldRow(controller_->form().customFields.at(index), parent);
        },
        customSection_);
    customSection_->addRow(customList_);
    // Only the kinds go to the list up front; each row reads its field's name and value when it is
    // built.
    std::vector<Kind> fieldKinds;
    fieldKinds.reserve(form.customFields.size());
    for (const vaultstore::FormCustomField& field : form.customFields) fieldKinds.push_back(field.kind());
    customList_->reset(fieldKinds);
    addField_ = new QToolButton(customSection_);
    addField_->setObjectName(QStringLiteral("addField"));
    addField_->setText(tr("Add Field"));
    Icons::applyInButtonText(addField_, Icons::Symbol::plusCircle);
    addField_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addField_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(addField_);
    menu->setObjectName(QStringLiteral("addFieldMenu"));
    const std::pair<QString, Kind> kinds[] = {
        {tr("Text"), Kind::text}, {tr("Hidden"), Kind::hidden}, {tr("Boolean"), Kind::boolean}};
    for (const auto& [text, kind] : kinds) {
        // No new hidden value goes into an item whose hidden values the person cannot see.
        if (kind == Kind::hidden && form.hiddenBy) continue;
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const Kind chosen = kind;
        menu->addAction(text, this, [this, chosen] { addCustomField(chosen); });
    }
    addField_->setMenu(menu);
    customSection_->setFooter(addField_);
    sections->addWidget(customSection_);
    // The trailing stretch keeps a short form at the top of the scroll area.
    sections->addStretch();
    scroll->setWidget(content);
    // Stretch factor 1: the scroll area takes all the spare height between the title and the
    // footer.
    stack->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
    cancel_ = new QPushButton(tr("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Not auto-default, so Return in a field presses Save, the default button, and never Cancel.
    cancel_->setAutoDefault(false);
    // Escape reaches QDialog::reject, the same path as this button.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    // An organisation may let a person edit an item but not delete it.
    if (controller_->itemID() && canTrash_) {
        trash_ = new QPushButton(tr("Move to Trash"), footer);
        trash_->setObjectName(QStringLiteral("moveToTrash"));
        trash_->setAutoDefault(false);
        connect(trash_, &QPushButton::clicked, controller_, &ItemEditorController::requestDelete);
        buttons->addWidget(trash_);
    }
    buttons->addStretch();
    progress_ = new QProgressBar(footer);
    progress_->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 0 makes the bar an endless busy indicator, shown in place of Save during a
    // write.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(kFooterPadding * 4);
    progress_->hide();
    buttons->addWidget(progress_);
    save_ = new QPushButton(tr("Save"), footer);
    save_->setObjectName(QStringLiteral("save"));
    // Save is the dialog's default button: Return in the form triggers a save when the focused
    // widget does not handle it.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, controller_,
            [this] { controller_->perform(ItemEditorController::PendingAction::save); });
    buttons->addWidget(save_);
    stack->addWidget(footer);
    // Filled only now, because buildDestination updates the Save button, which exists only from
    // the footer on.
    if (destinationSection_ != nullptr) buildDestination(destinationSection_);
    updateSaveButton();

    connect(controller_, &ItemEditorController::isSavingChanged, this, &ItemEditorView::showSaving);
    // A successful write closes the dialog as accepted.
    connect(controller_, &ItemEditorController::dismissRequested, this, &QDialog::accept);
    // A Cancel during a write closes the sheet; the write's result no longer opens anything.
    connect(this, &QDialog::finished, controller_, &ItemEditorController::detach);
    // The confirmation opens only when the flag rises; the box's finished signal sets it back to
    // false.
    connect(controller_, &ItemEditorController::confirmingDeleteChanged, this, [this](bool confirming) {
        if (confirming) openTrashConfirmation();
    });
    // failureChanged also fires when the failure is cleared; only a set failure opens an alert.
    connect(controller_, &ItemEditorController::failureChanged, this, [this] {
        if (controller_->failure()) openFailureAlert();
    });
    // The prompt follows the flag both ways, and false closes it by accept.
    connect(controller_, &ItemEditorController::askingForPasswordChanged, this, [this](bool asking) {
        if (asking) {
            openPasswordPrompt();
        } else {
            closePasswordPrompt();
        }
    });
    connect(controller_, &ItemEditorController::askingForCodeChanged, this, [this](bool asking) {
        if (asking) {
            openCodePrompt();
        } else {
            closeCodePrompt();
        }
    });
}

// Builds one custom field row: a name, then a check box, an editable value or a read-only hidden
// line, and a remove button. Handlers capture the field's id, not its index, so an edit still
// reaches the right field after earlier fields are removed; if the field is already gone, they do
// nothing.
QWidget* ItemEditorView::makeCustomFieldRow(const vaultstore::FormCustomField& field, QWidget* parent) {
    const davivived::Uuid id = field.id();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("customField"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(kCustomFieldSpacing);
    // The column stretches, and the remove button keeps only its own width.
    line->addLayout(column, 1);

    auto* name = new OutlinedTextField(QStringLiteral("Field name"), {}, row, activity_);
    name->setObjectName(QStringLiteral("Field name"));
    name->setText(toQString(field.name));
    column->addWidget(name);
    if (field.kind() == Kind::boolean) {
        auto* toggle = new QCheckBox(toggleLabel(toQString(field.name)), row);
        toggle->setObjectName(QStringLiteral("booleanValue"));
        // A boolean field's value is the text true or false, and toggling writes one of those two
        // strings.
        toggle->setChecked(spellsTrue(field.value));
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (vaultstore::FormCustomField* edited = customField(id))
                edited->value = davivived::SecureString(on ? "true" : "false");
        });
        // The toggle is the context, so relabelling stops once the row is destroyed.
        connect(name, &OutlinedTextField::textEdited, toggle,
                [toggle](const QString& text) { toggle->setText(toggleLabel(text)); });
        column->addWidget(toggle);
    } else {
        if (field.kind() == Kind::hidden && controller_->form().hiddenBy) {
            // Its value is the organisation's to keep from the person: neither shown nor changed.
            column->addWidget(hiddenValueRow(row));
            // This branch returns early, so it wires its own name handler; the shared one below is
            // never reached for it.
            connect(name, &OutlinedTextField::textEdited, this, [this, id](const QString& text) {
                if (vaultstore::FormCustomField* edited = customField(id)) edited->name = toStdString(text);
            });
            return row;
        }
        // A hidden field's value is masked as a secret entry; a text field's value is shown.
        auto* value = new OutlinedTextField(
            QStringLiteral("Value"), OutlinedTextFieldOptions().secret(field.kind() == Kind::hidden), row, activity_);
        value->setObjectName(QStringLiteral("Value"));
        // Copying goes through the clipboard helper, or there is no handler when the view has
        // none.
        value->setCopyHandler(secretCopy());
        value->setText(toQString(field.value));
        connect(value, &OutlinedTextField::textEdited, this, [this, id](const QString& text) {
            if (vaultstore::FormCustomField* edited = customField(id)) edited->value = toSecureString(text);
        });
        column->addWidget(value);
    }
    // Text and boolean rows share this handler, which writes the name into the form by id.
    connect(name, &OutlinedTextField::textEdited, this, [this, id](const QString& text) {
        if (vaultstore::FormCustomField* edited = customField(id)) edited->name = toStdString(text);
    });

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeField"));
    // On a button face: the face's own text colour reads there, the window's symbol colour may not.
    Icons::applyInButtonText(remove, Icons::Symbol::minus);
    remove->setAccessibleName(tr("Delete Field"));
    remove->setToolTip(tr("Delete Field"));
    // The position is looked up at click time, since earlier removals shift it; a row no longer in
    // the list (indexOf gives count()) is ignored.
    connect(remove, &QToolButton::clicked, this, [this, row] {
        const std::size_t position = customList_->indexOf(row);
        if (position < customList_->count()) removeCustomFields({position});
    });
    // The remove button stays at the top of a tall row instead of being centred.
    line->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

// A read-only field showing the form's hidden line instead of the value, carrying the property the
// kind section uses for the same case.
OutlinedTextField* ItemEditorView::hiddenValueRow(QWidget* parent) {
    auto* field = new OutlinedTextField(QStringLiteral("Value"), OutlinedTextFieldOptions(), parent, activity_);
    field->setObjectName(QStringLiteral("Value"));
    field->setProperty(ItemKindSection::kHiddenByOrganization, true);
    field->setText(ItemKindSection::hiddenLine(controller_->form()));
    field->lineEntry()->setReadOnly(true);
    return field;
}

// Linear search by id on each edit; null when the field has been removed meanwhile.
vaultstore::FormCustomField* ItemEditorView::customField(const davivived::Uuid& id) {
    auto& fields = controller_->form().customFields;
    const auto found =
        std::find_if(fields.begin(), fields.end(), [&](const vaultstore::FormCustomField& f) { return f.id() == id; });
    return found == fields.end() ? nullptr : &*found;
}

// Form first, then list: append builds the row at once, and the factory reads the field that must
// already be in the form.
void ItemEditorView::addCustomField(Kind kind) {
    controller_->form().addCustomField(kind);
    customList_->append(kind);
}

// Both take positions as they were before the call, so the same set removes the same fields from
// the form and the list.
void ItemEditorView::removeCustomFields(const std::set<std::size_t>& positions) {
    controller_->form().removeCustomFields(positions);
    customList_->remove(positions);
}

std::size_t ItemEditorView::customFieldCount() const {
    return customList_->count();
}

// Builds the row if it is not built yet, so calling this for every index undoes the lazy building.
QWidget* ItemEditorView::customFieldRow(std::size_t index) const {
    return customList_->row(index);
}

// Never builds: null for a row not yet scrolled into view.
QWidget* ItemEditorView::builtCustomFieldRow(std::size_t index) const {
    return customList_->builtRow(index);
}

std::size_t ItemEditorView::builtCustomFieldRows() const {
    return customList_->builtCount();
}

// Empty when there is no clipboard helper; the lambda keeps only the pointer, so the helper must
// outlive each field holding it.
std::function<void(const QString&)> ItemEditorView::secretCopy() {
    if (clipboard_ == nullptr) return {};
    return [clipboard = clipboard_](const QString& text) { clipboard->copy(toSecureString(text)); };
}

void ItemEditorView::updateSaveButton() {
    // Save needs both a savable form and the controller's destination check to pass.
    save_->setEnabled(controller_->form().canSave() && controller_->destinationAllowsSave());
}

void ItemEditorView::buildDestination(FormSection* section) {
    // The section's header says "Save to": the menu needs no caption of its own.
    saveTo_ = new SaveToChoice(controller_->destination(), false, section);
    section->addRow(saveTo_);
    // Either note may be absent; each one present gets the caption style.
    for (QLabel* note : {saveTo_->ownedNote(), saveTo_->noCollectionText()}) {
        if (note == nullptr) continue;
        DisplayStyle::apply(note, DisplayStyle::TextStyle::caption);
    }
    if (saveTo_->ownedNote() != nullptr) {
        // Only the owned note is dimmed to the secondary colour.
        DisplayStyle::setTextRole(saveTo_->ownedNote(), DisplayStyle::ColorRole::secondaryOnWindow);
    }
    // Changing the destination can allow or forbid Save.
    connect(saveTo_, &SaveToChoice::changed, this, [this] { updateSaveButton(); });
    updateSaveButton();
}

void ItemEditorView::showSaving(bool saving) {
    // The busy bar takes Save's place, so Save cannot be pressed twice during a write.
    save_->setVisible(!saving);
    progress_->setVisible(saving);
}

void ItemEditorView::closeEvent(QCloseEvent* event) {
    // The window's own close waits for the write; Cancel and Escape still close the sheet.
    if (controller_->isSaving()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The box deletes itself on close, and whatever closes it resets confirmingDelete through
// finished, so a later request opens a fresh box.
void ItemEditorView::openTrashConfirmation() {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("trashConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("Move this item to the trash?"));
    box->setText(tr("Move this item to the trash?"));
    QPushButton* confirm = box->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmTrash"));
    QPushButton* keep = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepItem"));
    // Cancel is the default, so Return does not move the item to the trash.
    box->setDefaultButton(keep);
    connect(confirm, &QPushButton::clicked, controller_,
            [this] { controller_->perform(ItemEditorController::PendingAction::remove); });
    connect(box, &QMessageBox::finished, controller_, [this] { controller_->setConfirmingDelete(false); });
    confirmation_ = box;
    box->open();
}

void ItemEditorView::openFailureAlert() {
    // An earlier alert that is still open is closed first, so only one shows.
    if (alert_) alert_->close();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("failureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Could not save"));
    box->setText(tr("Could not save"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(*controller_->failure());
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    box->setDefaultButton(ok);
    // Closing the alert clears the failure, so the next failure raises failureChanged again.
    connect(box, &QMessageBox::finished, controller_, &ItemEditorController::dismissFailure);
    alert_ = box;
    box->open();
}

namespace {

/// Room for the prompts' sentences on a line or two.
constexpr int kPromptMinimumWidth = 360;

/// A prompt over the editor, gone once closed, with its column.
std::pair<QDialog*, QVBoxLayout*> makePrompt(QWidget* editor, const QString& objectName) {
    // Each prompt is a child of the editor and deletes itself on close; callers keep only a
    // QPointer to it.
    auto* prompt = new QDialog(editor);
    prompt->setObjectName(objectName);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setMinimumWidth(kPromptMinimumWidth);
    return {prompt, new QVBoxLayout(prompt)};
}

/// A prompt's bold heading.
QLabel* addPromptHeading(QDialog* prompt, QVBoxLayout* column, const QString& text) {
    auto* heading = new QLabel(text, prompt);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    return heading;
}

/// A line of plain text in a prompt, wrapped to its width.
QLabel* addPromptLine(QDialog* prompt, QVBoxLayout* column, const QString& objectName) {
    auto* line = new QLabel(prompt);
    line->setObjectName(objectName);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    column->addWidget(line);
    return line;
}

/// A prompt's button row: "Cancel" (which rejects the prompt, as Escape does) and "Continue"
/// (the default) at its end. Other buttons go between them (insertWidget at `row->count() - 1`).
struct PromptButtons {
    QHBoxLayout* row;
    QPushButton* cancel;
    QPushButton* proceed;
};

PromptButtons addPromptButtons(QDialog* prompt, QVBoxLayout* column, const QString& cancelName,
                               const QString& continueName) {
    // The leading stretch pushes the buttons to the row's end.
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(ItemEditorView::tr("Cancel"), prompt);
    cancel->setObjectName(cancelName);
    cancel->setAutoDefault(false);
    auto* proceed = new QPushButton(ItemEditorView::tr("Continue"), prompt);
    proceed->setObjectName(continueName);
    proceed->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(proceed);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, prompt, &QDialog::reject);
    return {row, cancel, proceed};
}

}  // namespace

// Any open prompt is closed by accept, so its rejected handler does not cancel the new request.
void ItemEditorView::openPasswordPrompt() {
    closePasswordPrompt();
    const auto [prompt, column] = makePrompt(this, QStringLiteral("passwordPrompt"));
    prompt->setWindowTitle(tr("Master Password"));
    addPromptHeading(prompt, column, tr("Master Password"));
    addPromptLine(prompt, column, QStringLiteral("explanation"))->setText(controller_->passwordPromptExplanation());
    auto* field = new OutlinedTextField(QStringLiteral("Master password"), OutlinedTextFieldOptions().secret(), prompt,
                                        activity_);
    field->setObjectName(QStringLiteral("Master password"));
    // Each keystroke replaces the controller's password; continueWithPassword sends the last text
    // typed.
    connect(field, &OutlinedTextField::textEdited, controller_,
            [this](const QString& text) { controller_->setPassword(toSecureString(text)); });
    column->addWidget(field);
    const PromptButtons buttons =
        addPromptButtons(prompt, column, QStringLiteral("promptCancel"), QStringLiteral("promptContinue"));
    // Escape and Cancel alike: the password is emptied and the action dropped.
    connect(prompt, &QDialog::rejected, controller_, [this] {
        if (controller_->askingForPassword()) controller_->cancelPassword();
    });
    connect(buttons.proceed, &QPushButton::clicked, controller_, &ItemEditorController::continueWithPassword);
    prompt_ = prompt;
    prompt->open();
    // Focus goes to the entry inside the field, so typing can start at once.
    field->entry()->setFocus();
}

void ItemEditorView::openCodePrompt() {
    closeCodePrompt();
    DeviceVerificationModel* model = controller_->codeModel();
    // Without a model there is nothing to show; askForCode creates one before it raises the flag.
    if (model == nullptr) return;
    const auto [prompt, column] = makePrompt(this, QStringLiteral("codePrompt"));
    QLabel* heading = addPromptHeading(prompt, column, model->heading());
    QLabel* explanation = addPromptLine(prompt, column, QStringLiteral("explanation"));
    auto* field = new OutlinedTextField(
        tr("Verification code"),
        OutlinedTextFieldOptions().withContentType(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData),
        prompt, activity_);
    field->setObjectName(QStringLiteral("Verification code"));
    column->addWidget(field);
    // A second step may ask the server to remember this device; unticked at every new step.
    auto* remember = new QCheckBox(tr("Remember me"), prompt);
    remember->setObjectName(QStringLiteral("rememberMe"));
    column->addWidget(remember);
    // Why the last code was refused (or a request failed), in the error red of the scheme in
    // force; news in the text colour.
    QLabel* message = addPromptLine(prompt, column, QStringLiteral("codeMessage"));
    followErrorRed(message);
    QLabel* notice = addPromptLine(prompt, column, QStringLiteral("codeNotice"));
    // The other methods offered here; the menu's arrow inside the button, in its text colour.
    auto* otherMethod = new MenuButton(tr("Use another method"), prompt);
    otherMethod->setObjectName(QStringLiteral("otherMethod"));
    otherMethod->setAutoDefault(false);
    auto* methods = new QMenu(otherMethod);
    methods->setObjectName(QStringLiteral("methodMenu"));
    otherMethod->setMenu(methods);
    column->addWidget(otherMethod, 0, Qt::AlignLeft);
    const PromptButtons buttons =
        addPromptButtons(prompt, column, QStringLiteral("codeCancel"), QStringLiteral("codeContinue"));
    // Not auto-default, so Return still reaches Continue.
    auto* sendAgain = new QPushButton(tr("Send again"), prompt);
    sendAgain->setObjectName(QStringLiteral("sendAgain"));
    sendAgain->setAutoDefault(false);
    // Inserted before the last item, Continue, so Send again sits between Cancel and Continue.
    buttons.row->insertWidget(buttons.row->count() - 1, sendAgain);

    // The keyboard follows the prompt: the field, the box, the menu, then the buttons from left
    // to right.
    QWidget::setTabOrder(field->entry(), remember);
    QWidget::setTabOrder(remember, otherMethod);
    QWidget::setTabOrder(otherMethod, buttons.cancel);
    QWidget::setTabOrder(buttons.cancel, sendAgain);
    QWidget::setTabOrder(sendAgain, buttons.proceed);

    // Return presses the default button, "Continue".
    const CodeStepControls controls{explanation,     field,     remember,    message, notice,
                                    buttons.proceed, sendAgain, otherMethod, methods};
    // The step's heading can change as the step moves on; this callback keeps the window title and
    // the heading in line with it.
    controls.wire(*model, prompt, [model, prompt, heading] {
        prompt->setWindowTitle(model->step().heading);
        heading->setText(model->step().heading);
    });
    // Escape and Cancel alike: the authorisation and the action are dropped.
    connect(prompt, &QDialog::rejected, controller_, [this] {
        // The guard skips cancelling when the controller has already stopped asking for a code.
        if (controller_->askingForCode()) controller_->cancelCode();
    });
    codePrompt_ = prompt;
    prompt->open();
    field->entry()->setFocus();
}

void ItemEditorView::closeCodePrompt() {
    // Cleared before accept, so nothing reached during the close finds this prompt still recorded;
    // accept, not reject, keeps the cancel handler from running.
    QDialog* prompt = codePrompt_.data();
    codePrompt_ = nullptr;
    if (prompt != nullptr) prompt->accept();
}

void ItemEditorView::closePasswordPrompt() {
    // As with the code prompt, accept keeps cancelPassword from running.
    QDialog* prompt = prompt_.data();
    prompt_ = nullptr;
    if (prompt != nullptr) prompt->accept();
}

}  // namespace corvanta
