/*
 * Takes a passkey registration through its screens inside one navigation frame: the unlock view
 * until the vault opens, then a page with the new-item button, an optional save-to choice and the
 * logins that can take the passkey, and a failure view with Try Again. showContent rebuilds
 * whichever screen errorMessage_, unlocked_ and saving_ call for. A pick creates a fresh passkey
 * on the UI thread and saves it through the unlocker on a worker. finishSave then hands the
 * credential to onComplete, returns to the unlock screen after a log-out, or shows the error.
 */
#include "screens/PasskeyRegistrationView.hpp"

#include "provider/BackgroundWork.hpp"
#include "screens/ContentUnavailableView.hpp"
#include "screens/ExtensionIcons.hpp"
#include "screens/ItemListModel.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/VaultUnlockView.hpp"

#include "corvanta/fields/SaveToChoice.hpp"
#include "corvanta/text/LiteralLabel.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include "vaultstore/extension/ExtensionUnlockError.hpp"
#include "vaultstore/fill/PasskeyRegistration.hpp"

#include "davivived/auth/Passkey.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace autofill {

// Known write-error kinds and the second-step grant answers map to fixed texts; otherwise the
// server's own message is used if it sent one, and anything else, a null error included, gets the
// generic save-failed text.
QString PasskeyRegistrationView::saveErrorMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const vaultstore::PasskeyWriteError& e) {
        if (e.kind() == vaultstore::PasskeyWriteError::Case::noWriteCredential) {
            return QString::fromUtf8(kNoWriteCredentialMessage);
        }
        // Only the application can ask the person for a second step.
        if (e.kind() == vaultstore::PasskeyWriteError::Case::secondStepNeeded) {
            return QString::fromUtf8(kVerifyDeviceMessage);
        }
        if (e.kind() == vaultstore::PasskeyWriteError::Case::readOnlyItem) return QString::fromUtf8(kReadOnlyMessage);
        if (e.kind() == vaultstore::PasskeyWriteError::Case::organizationRequired) {
            return QString::fromUtf8(kOrganizationRequiredMessage);
        }
        if (e.kind() == vaultstore::PasskeyWriteError::Case::noCollection) {
            return QString::fromUtf8(kNoCollectionMessage);
        }
    } catch (const davivived::ApiError& e) {
        // A new-device request and a two-factor challenge get the same text as the write error's
        // second-step case.
        const auto answer = davivived::GrantAnswer::of(e);
        if (answer == davivived::GrantAnswer::Kind::newDeviceRequest ||
            answer == davivived::GrantAnswer::Kind::twoFactorChallenge) {
            return QString::fromUtf8(kVerifyDeviceMessage);
        }
        // The server's own sentence says more than the guess about the connection.
        if (const auto said = e.serverMessage()) return QString::fromStdString(*said);
    } catch (...) {
    }
    return QString::fromUtf8(kSaveFailedMessage);
}

namespace {

// True only for the unlock error that says there is no vault; a null error or any other error
// gives false.
bool refusedForLogOut(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const vaultstore::ExtensionUnlockError& e) {
        return e.kind() == vaultstore::ExtensionUnlockError::Case::noVault;
    } catch (...) {
    }
    return false;
}

}  // namespace

PasskeyRegistrationView::PasskeyRegistrationView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new NavigationFrame(tr("Save Passkey"), this);
    layout->addWidget(frame_);
    // "Cancel" stays active while a save runs; the save itself is not stopped.
    connect(frame_, &NavigationFrame::cancelRequested, this, [this] {
        if (inputs_.onCancel) inputs_.onCancel();
    });
    showContent();
}

PasskeyRegistrationView::~PasskeyRegistrationView() = default;

// Null unless the frame is showing the unlock view right now.
VaultUnlockView* PasskeyRegistrationView::unlockView() const {
    return qobject_cast<VaultUnlockView*>(frame_->content());
}

// Null unless the failure view is shown.
ContentUnavailableView* PasskeyRegistrationView::failureView() const {
    return qobject_cast<ContentUnavailableView*>(frame_->content());
}

std::vector<davivived::VaultItem> PasskeyRegistrationView::destinations() const {
    // Computed again from the unlocked items on each call; the list is filled from it when the
    // page is built.
    return vaultstore::PasskeyRegistration::destinations(inputs_.relyingParty, items_);
}

void PasskeyRegistrationView::showContent() {
    // These point into the frame's current content, which setContent deletes, so they are reset
    // first; only the page branch sets them again.
    newItem_ = nullptr;
    saveTo_ = nullptr;
    list_ = nullptr;
    model_ = nullptr;
    progress_ = nullptr;
    // An error comes before the lock state, so the failure view stays until Try Again.
    if (errorMessage_) {
        auto* failure =
            new ContentUnavailableView(tr("Couldn't Save Passkey"), QStringLiteral("exclamationmark.triangle"),
                                       *errorMessage_, ContentUnavailableView::Ground::window);
        failure->setObjectName(QStringLiteral("failure"));
        connect(failure->addAction(tr("Try Again")), &QPushButton::clicked, this, [this] { retry(); });
        frame_->setContent(failure);
        return;
    }
    if (!unlocked_) {
        // The third argument is true until a save has failed for lack of a write credential.
        frame_->setContent(new VaultUnlockView(
            inputs_.unlocker, [this](std::vector<davivived::VaultItem> items) { handleUnlocked(std::move(items)); },
            !retrying_, inputs_.authenticator));
        return;
    }

    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(10, 10, 10, 10);
    auto* content = new QWidget(page);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The relying party is the site's text: shown as it is, never read for a shortcut mark.
    newItem_ = new QPushButton(
        ExtensionIcons::icon(QStringLiteral("plus.circle")),
        tr("Create new item — ") + corvanta::literalLabel(QString::fromStdString(inputs_.relyingParty)), content);
    newItem_->setObjectName(QStringLiteral("newItemButton"));
    newItem_->setFlat(true);
    newItem_->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
    column->addWidget(newItem_);
    // The choice appears only when the destination offers one, and newItem_ is enabled again on
    // each change only while the destination allows a save.
    if (destination_.offersChoice()) {
        // The new login goes where the person chooses, under the editor's rules.
        saveTo_ = new corvanta::SaveToChoice(destination_, true, content);
        saveTo_->setContentsMargins(12, 0, 12, 6);
        for (QLabel* note : {saveTo_->ownedNote(), saveTo_->noCollectionText()}) {
            if (note != nullptr)
                corvanta::SecondaryText::apply(note, note->palette(), corvanta::SecondaryText::Ground::window);
        }
        column->addWidget(saveTo_);
        connect(saveTo_, &corvanta::SaveToChoice::changed, this,
                [this] { newItem_->setEnabled(destination_.allowsSave()); });
    }
    newItem_->setEnabled(destination_.allowsSave());
    list_ = new QListView(content);
    list_->setObjectName(QStringLiteral("destinationList"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new ItemListModel(list_);
    model_->setItems(destinations());
    list_->setModel(model_);
    list_->setItemDelegate(new ItemRowDelegate(list_));
    column->addWidget(list_, 1);
    grid->addWidget(content, 0, 0);
    progress_ = new QProgressBar(page);
    progress_->setObjectName(QStringLiteral("savingProgress"));
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(160);
    // The bar shares grid cell (0, 0) with the content and is centred over it.
    grid->addWidget(progress_, 0, 0, Qt::AlignCenter);
    // A rebuild during a save keeps the busy look: the bar shows and the content stays disabled.
    progress_->setVisible(saving_);
    content->setEnabled(!saving_);

    connect(newItem_, &QPushButton::clicked, this, [this] { beginSave(std::nullopt); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (model_ == nullptr || !index.isValid()) return;
        // The clicked row's id names the existing login that takes the passkey; the new-item
        // button passes no id.
        beginSave(model_->items()[static_cast<std::size_t>(index.row())].id);
    });
    frame_->setContent(page);
}

void PasskeyRegistrationView::handleUnlocked(std::vector<davivived::VaultItem> items) {
    // A second unlock that succeeds (a stored-key prompt answered after the password) changes nothing.
    if (unlocked_) return;
    // A vault that already holds an excluded credential ends the request through onExcluded; the
    // items are not kept and the view stays locked.
    if (vaultstore::PasskeyRegistration::isExcluded(inputs_.excludedCredentials, items)) {
        if (inputs_.onExcluded) inputs_.onExcluded();
        return;
    }
    items_ = std::move(items);
    // Read once per unlock, before the page is built, since the new-item button and the save-to
    // choice depend on it.
    destination_ = inputs_.unlocker.newItemDestination();
    unlocked_ = true;
    showContent();
}

void PasskeyRegistrationView::beginSave(std::optional<std::string> itemID) {
    // Ignored during a save, before the unlock and while the failure view is up, which also stops
    // double clicks.
    if (saving_ || !unlocked_ || errorMessage_) return;
    saving_ = true;
    if (progress_ != nullptr) {
        progress_->setVisible(true);
        progress_->raise();
        // Disables the content widget, the list included, under the progress bar.
        newItem_->parentWidget()->setEnabled(false);
    }

    // A new key and credential ID for every attempt; a failed attempt's passkey is dropped.
    std::optional<davivived::Passkey> passkey;
    std::optional<PasskeyRegistrationCredential> credential;
    try {
        // Both the passkey and the credential built from it must be created before anything is
        // sent to the worker.
        passkey.emplace(davivived::Passkey::create(inputs_.relyingParty, inputs_.relyingParty, inputs_.userHandle,
                                                   inputs_.userName, std::nullopt));
        credential.emplace(PasskeyRegistrationCredential{inputs_.relyingParty, inputs_.clientDataHash,
                                                         passkey->credentialID(), passkey->attestationObject()});
    } catch (const std::exception&) {
        // A creation failure skips the save and shows the failure view with its own message.
        saving_ = false;
        errorMessage_ = QString::fromUtf8(kCreateFailedMessage);
        showContent();
        return;
    }

    auto unlocker = inputs_.unlocker;
    auto name = inputs_.relyingParty;
    std::optional<vaultstore::SharedTarget> organization;
    // Only a new item takes the chosen shared target; saving into an existing item passes none.
    if (!itemID) organization = destination_.sharedTarget();
    runInBackground(
        this,
        [unlocker, passkey = std::move(*passkey), itemID, name, organization] {
            std::optional<std::string_view> id;
            if (itemID) id = *itemID;
            unlocker.savePasskey(passkey, id, name, organization);
            return true;
        },
        [this, credential = std::move(*credential)](Outcome<bool> outcome) mutable {
            // No value means failure: the credential is dropped and only the error is passed on.
            finishSave(outcome.value ? std::optional(std::move(credential)) : std::nullopt, outcome.error);
        });
}

void PasskeyRegistrationView::finishSave(std::optional<PasskeyRegistrationCredential> credential,
                                         std::exception_ptr error) {
    // On success saving_ stays true, so beginSave keeps refusing until the request ends.
    if (credential) {
        // The list stays disabled under the indicator until the request ends.
        if (inputs_.onComplete) inputs_.onComplete(std::move(*credential));
        return;
    }
    saving_ = false;
    // The save refuses once the application has logged out (its mark, or no "vault.json"):
    // there is nothing to try again over. The logins and what the unlock kept go, and the
    // unlock screen returns, where an unlock over the logged-out folder is refused too.
    if (refusedForLogOut(error) || !inputs_.unlocker.hasVault()) {
        items_.clear();
        destination_ = {};
        if (model_ != nullptr) model_->setItems({});
        inputs_.unlocker.clearSensitiveState();
        unlocked_ = false;
        showContent();
        return;
    }
    try {
        if (error) std::rethrow_exception(error);
    } catch (const vaultstore::PasskeyWriteError& e) {
        // Only a missing write credential marks the next unlock as a retry.
        if (e.kind() == vaultstore::PasskeyWriteError::Case::noWriteCredential) retrying_ = true;
    } catch (...) {
    }
    errorMessage_ = saveErrorMessage(error);
    showContent();
}

void PasskeyRegistrationView::retry() {
    // Clears the error and the unlock, so the unlock view returns before another save is possible.
    errorMessage_.reset();
    unlocked_ = false;
    showContent();
}

}  // namespace autofill
