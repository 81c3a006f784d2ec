#pragma once
// The item editor's logic without pixels: the form being edited, the title, and the two
// actions the sheet runs through the session: perform (save or move to the trash) and
// continueWithPassword (the master-password prompt's Continue). The widget binds to the
// state below and opens or closes its dialogs on the change signals.
//
// When the session cannot write, an action waits as the pending action while the prompt asks
// for the master password once; Continue authorises writes with it and runs the action again
// (which checks canWrite again). When the server answers that authorisation by asking for a
// code (to verify this device, or a second step), the prompt asks for it next (askingForCode)
// through codeModel, the model of the login's code page over the authorisation's step: the
// same methods, "Send again", "Use another method" and "Remember me". An accepted code goes on
// with the pending action; a refused one keeps asking with the reason. A failure sets
// `failure` to the session's message (or a fallback) and clears the session's message; the
// form is never touched by a failure.
//
// Continuations are bound to this object: a completion that arrives after the controller is
// gone does nothing here, while the session's write still applies.

#include "vaultstore/items/ItemForm.hpp"
#include "vaultstore/items/NewItemDestination.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"

#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace corvanta {

class CodeStep;
class DeviceVerificationModel;
class EditorSession;

/// "Edit" for an existing item, else "New " and the kind's label ("Login", "Note", "Card",
/// "Identity"), translated.
QString itemEditorTitle(bool existingItem, davivived::ItemKind kind);

class ItemEditorController final : public QObject {
    Q_OBJECT

public:
    enum class PendingAction { save, remove };

    /// The editor of an existing item.
    ItemEditorController(EditorSession& session, const davivived::VaultItem& item, QObject* parent = nullptr);
    /// The editor of a new item of that kind.
    ItemEditorController(EditorSession& session, davivived::ItemKind kind, QObject* parent = nullptr);
    ~ItemEditorController() override;

    const std::optional<std::string>& itemID() const { return itemID_; }
    vaultstore::ItemForm& form() { return form_; }
    const vaultstore::ItemForm& form() const { return form_; }
    QString title() const { return itemEditorTitle(itemID_.has_value(), form_.kind()); }

    bool isSaving() const { return isSaving_; }
    bool confirmingDelete() const { return confirmingDelete_; }
    const std::optional<QString>& failure() const { return failure_; }
    bool askingForPassword() const { return askingForPassword_; }
    const davivived::SecureString& password() const { return password_; }
    const std::optional<PendingAction>& pendingAction() const { return pendingAction_; }
    bool askingForCode() const { return askingForCode_; }
    /// What the code prompt draws while askingForCode; null otherwise.
    DeviceVerificationModel* codeModel() const { return codeModel_; }
    /// Why the password prompt asks: after an unlock with the system password no master
    /// password was typed; otherwise the server wants it confirmed, with a code.
    QString passwordPromptExplanation() const;

    /// Where a new item goes: nothing = the person's own vault, else an organisation (one of
    /// the session's save targets) and the ticked collections.
    const std::optional<std::string>& organizationId() const { return destination_.organizationId(); }
    const std::set<std::string>& collectionIds() const { return destination_.collectionIds(); }
    /// The whole choice, which the "Save to" widget edits (a new item only).
    vaultstore::NewItemDestination& destination() { return destination_; }
    /// Choosing a vault unticks every collection.
    void setOrganization(std::optional<std::string> organizationId) {
        destination_.setOrganization(std::move(organizationId));
    }
    void setCollection(const std::string& collectionId, bool ticked) {
        destination_.setCollection(collectionId, ticked);
    }
    /// A new item bound for an organisation with no collection ticked.
    bool lacksCollection() const { return !itemID_ && destination_.lacksCollection(); }
    /// Whether the destination lets the item be saved: a collection for an organisation, and
    /// an organisation when one requires new items.
    bool destinationAllowsSave() const { return itemID_ || destination_.allowsSave(); }
    EditorSession& session() const { return session_; }

    /// Runs one action; see the header comment.
    void perform(PendingAction action);
    /// The prompt's Continue: authorises writes with the typed password, then goes on with the
    /// pending action (save when none).
    void continueWithPassword();
    /// The prompt's Cancel: empties the password, then drops the pending action.
    void cancelPassword();
    void setPassword(const davivived::SecureString& password) { password_ = password; }
    /// The code prompt's Cancel: the authorisation and the pending action are dropped.
    void cancelCode();

    /// "Move to Trash" asks for confirmation first; only an existing item can be trashed.
    void requestDelete();
    void setConfirmingDelete(bool confirming);
    /// The failure alert was closed.
    void dismissFailure();
    /// The sheet closed: results still on their way apply to the session only, and nothing
    /// here reacts to them any more.
    void detach() { detached_ = true; }

signals:
    void isSavingChanged(bool saving);
    void confirmingDeleteChanged(bool confirming);
    void failureChanged();
    void askingForPasswordChanged(bool asking);
    void askingForCodeChanged(bool asking);
    /// The action succeeded: the sheet closes.
    void dismissRequested();

private:
    void setSaving(bool saving);
    void setAskingForPassword(bool asking);
    void setAskingForCode(bool asking);
    void setFailure(std::optional<QString> failure);
    /// The session's message (then cleared), else `fallback`.
    void failWithSessionMessage(const char* fallback);
    void finish(bool succeeded);
    void afterAuthorization(PendingAction action, bool authorized);
    void askForCode(CodeStep& step);
    /// The code prompt is over: its model goes with the pending action.
    void endCodeStep();
    void checkThread() const;

    EditorSession& session_;
    std::optional<std::string> itemID_;
    vaultstore::ItemForm form_;
    bool isSaving_ = false;
    bool confirmingDelete_ = false;
    std::optional<QString> failure_;
    bool askingForPassword_ = false;
    davivived::SecureString password_;
    std::optional<PendingAction> pendingAction_;
    bool askingForCode_ = false;
    DeviceVerificationModel* codeModel_ = nullptr;
    bool detached_ = false;
    vaultstore::NewItemDestination destination_;
};

}  // namespace corvanta
