/*
 * Drives saving, trashing and write authorization for one item on the UI thread. perform checks
 * canWrite first. If writes are not allowed, it stores the action and raises the password prompt;
 * afterAuthorization then replays the action, opens a code step through a DeviceVerificationModel,
 * or shows a failure. Session callbacks hold a QPointer and check detached_, so a destroyed or
 * closed editor ignores late answers. Each flag setter emits its signal only on a real change, and
 * the view opens and closes its prompts from those signals.
 */
#include "corvanta/editor/ItemEditorController.hpp"

#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/unlock/CodeStep.hpp"
#include "corvanta/unlock/DeviceVerificationModel.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace corvanta {

namespace {

constexpr const char* kSaveFallback = "The save did not complete.";
constexpr const char* kAuthorizeFallback = "Could not verify your master password.";
// Shown verbatim: they explain why the password prompt appears, they are not screen texts.
constexpr const char* kUnlockedWithoutPassword =
    "Saving needs to reach the server, and this vault was unlocked without your password. You will only be asked "
    "once.";
constexpr const char* kServerAsksToConfirm =
    "The server asks you to confirm your master password and a verification code before saving.";

}  // namespace

// An existing item is always titled Edit; the three kinds without a dedicated title fall through
// to New Item.
QString itemEditorTitle(bool existingItem, davivived::ItemKind kind) {
    if (existingItem) return ItemEditorController::tr("Edit");
    switch (kind) {
        case davivived::ItemKind::login:
            return ItemEditorController::tr("New Login");
        case davivived::ItemKind::secureNote:
            return ItemEditorController::tr("New Note");
        case davivived::ItemKind::card:
            return ItemEditorController::tr("New Card");
        case davivived::ItemKind::identity:
            return ItemEditorController::tr("New Identity");
        case davivived::ItemKind::sshKey:
            return ItemEditorController::tr("New SSH Key");
        case davivived::ItemKind::bankAccount:
        case davivived::ItemKind::driversLicense:
        case davivived::ItemKind::passport:
            break;
    }
    return ItemEditorController::tr("New Item");
}

// Editing an existing item: itemID_ is set, so perform never asks destination_ for a shared
// target.
ItemEditorController::ItemEditorController(EditorSession& session, const davivived::VaultItem& item, QObject* parent)
    : QObject(parent), session_(session), itemID_(item.id), form_(vaultstore::ItemForm::fromItem(item)) {}

ItemEditorController::ItemEditorController(EditorSession& session, davivived::ItemKind kind, QObject* parent)
    : QObject(parent),
      session_(session),
      form_(kind),
      destination_(session_.saveTargets(), session_.newItemsGoToAnOrganization()) {}

ItemEditorController::~ItemEditorController() = default;

void ItemEditorController::checkThread() const {
    // The editor and its session live on the UI thread; anything else is a wiring fault.
    if (QThread::currentThread() != thread()) qFatal("ItemEditorController.cpp: called off the UI thread");
}

QString ItemEditorController::passwordPromptExplanation() const {
    return QString::fromUtf8(session_.unlockedWithStoredKey() ? kUnlockedWithoutPassword : kServerAsksToConfirm);
}

void ItemEditorController::perform(PendingAction action) {
    checkThread();
    // Without write access nothing is sent: the action waits in pendingAction_ until the password
    // (and perhaps a code) authorizes writes, and it is then replayed.
    if (!session_.canWrite()) {
        pendingAction_ = action;
        setAskingForPassword(true);
        return;
    }
    setSaving(true);
    // Every session callback checks this guard, since the controller may be destroyed before the
    // session answers.
    QPointer<ItemEditorController> self(this);
    if (action == PendingAction::remove) {
        // Trashing needs an existing item; for a new one, saving is switched back off and nothing
        // is sent.
        if (!itemID_) {
            setSaving(false);
            return;
        }
        session_.trash(*itemID_, [self](bool trashed) {
            if (self) self->finish(trashed);
        });
        return;
    }
    // Only a new item whose destination is an organization takes this branch; an existing item
    // always saves in place through save, with its id.
    if (const auto target = itemID_ ? std::nullopt : destination_.sharedTarget()) {
        if (target->collectionIds.empty()) {
            // The form says so beside the collections; nothing leaves.
            setSaving(false);
            return;
        }
        session_.saveToOrganization(form_.draft(), target->organizationId, target->collectionIds,
                                    [self](std::optional<davivived::VaultItem> saved) {
                                        if (self) self->finish(saved.has_value());
                                    });
        return;
    }
    session_.save(form_.draft(), itemID_, [self](std::optional<davivived::VaultItem> saved) {
        if (self) self->finish(saved.has_value());
    });
}

// Reached only from session callbacks. Success asks the view to close and failure shows the
// session's message or the save fallback; saving is switched off last in either case.
void ItemEditorController::finish(bool succeeded) {
    checkThread();
    if (detached_) return;
    if (succeeded) {
        emit dismissRequested();
    } else {
        failWithSessionMessage(kSaveFallback);
    }
    setSaving(false);
}

void ItemEditorController::continueWithPassword() {
    checkThread();
    // With no stored action, a save is assumed; the action travels in the callback, so
    // pendingAction_ is free again from here on.
    const PendingAction action = pendingAction_.value_or(PendingAction::save);
    pendingAction_.reset();
    setAskingForPassword(false);
    setSaving(true);
    QPointer<ItemEditorController> self(this);
    const davivived::SecureString typed = password_;
    session_.authorizeWrites(typed, [self, action](bool authorized) {
        if (self) self->afterAuthorization(action, authorized);
    });
}

void ItemEditorController::afterAuthorization(PendingAction action, bool authorized) {
    checkThread();
    if (detached_) return;
    // The password is no longer needed whatever the answer; saving goes off before perform may
    // switch it on again.
    password_.clear();
    setSaving(false);
    CodeStep* step = session_.authorizationStep();
    if (authorized) {
        perform(action);
    } else if (step != nullptr && step->challenge() != CodeStep::Challenge::none) {
        // The server asks for a code (to verify this device, or a second step): the prompt
        // asks for it next, with the login page's choices.
        pendingAction_ = action;
        askForCode(*step);
    } else {
        failWithSessionMessage(kAuthorizeFallback);
    }
}

// Replaces any earlier model with one owned by this controller; its accepted signal replays the
// stored action.
void ItemEditorController::askForCode(CodeStep& step) {
    delete codeModel_;
    codeModel_ = new DeviceVerificationModel(step, this);
    connect(codeModel_, &DeviceVerificationModel::accepted, this, [this] {
        // The grant's refresh token is the credential now: the action goes ahead.
        const PendingAction action = pendingAction_.value_or(PendingAction::save);
        endCodeStep();
        perform(action);
    });
    // Cancelled, or the vault locked meanwhile: the prompt closes, the form stays as it is.
    // Ended by the session with a sentence (a second step nobody can answer here): it shows.
    connect(
        &step, &CodeStep::changed, codeModel_,
        [this, &step] {
            // Only a step that has ended while the code prompt is up counts; an open challenge
            // means the user is still answering.
            if (!askingForCode_ || step.challenge() != CodeStep::Challenge::none) return;
            endCodeStep();
            if (session_.errorMessage()) failWithSessionMessage(kAuthorizeFallback);
        },
        Qt::QueuedConnection);
    setAskingForCode(true);
}

// Also called from the model's own accepted handler, hence deleteLater, so the model is not
// destroyed while its signal is still being delivered.
void ItemEditorController::endCodeStep() {
    pendingAction_.reset();
    if (codeModel_ != nullptr) codeModel_->deleteLater();
    codeModel_ = nullptr;
    setAskingForCode(false);
}

void ItemEditorController::cancelCode() {
    // The step is cancelled before endCodeStep, so when its queued changed signal arrives,
    // askingForCode_ is already false and no failure is shown.
    if (CodeStep* step = session_.authorizationStep()) step->cancel();
    endCodeStep();
}

void ItemEditorController::setAskingForCode(bool asking) {
    if (askingForCode_ == asking) return;
    askingForCode_ = asking;
    emit askingForCodeChanged(asking);
}

void ItemEditorController::cancelPassword() {
    password_.clear();
    pendingAction_.reset();
    setAskingForPassword(false);
}

void ItemEditorController::requestDelete() {
    if (itemID_) setConfirmingDelete(true);
}

void ItemEditorController::setConfirmingDelete(bool confirming) {
    if (confirmingDelete_ == confirming) return;
    confirmingDelete_ = confirming;
    emit confirmingDeleteChanged(confirming);
}

void ItemEditorController::dismissFailure() {
    setFailure(std::nullopt);
}

// The message is cleared from the session once used, so a later failure does not show an earlier
// sentence.
void ItemEditorController::failWithSessionMessage(const char* fallback) {
    const std::optional<std::string> message = session_.errorMessage();
    // The session's sentence is shown verbatim; the fallbacks are ours.
    setFailure(message ? QString::fromUtf8(message->data(), static_cast<qsizetype>(message->size()))
                       : QString::fromUtf8(fallback));
    session_.clearErrorMessage();
}

void ItemEditorController::setSaving(bool saving) {
    if (isSaving_ == saving) return;
    isSaving_ = saving;
    emit isSavingChanged(saving);
}

void ItemEditorController::setAskingForPassword(bool asking) {
    if (askingForPassword_ == asking) return;
    askingForPassword_ = asking;
    emit askingForPasswordChanged(asking);
}

void ItemEditorController::setFailure(std::optional<QString> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

}  // namespace corvanta
