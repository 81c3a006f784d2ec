// The session's check of the master password for items that ask for it (and for backups).

#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "vaultstore/session/MasterPasswordCheck.hpp"

#include "davivived/crypto/DerivationGate.hpp"

#include <exception>
#include <utility>

namespace vaultstore {

void AppSession::confirmMasterPassword(std::string_view password, std::optional<std::string> itemID,
                                       ConfirmationCompletion done) {
    const std::uint64_t epoch = epoch_;
    const std::uint64_t confirmations = confirmations_;
    if (state_ != State::unlocked) {
        // Nothing is shown outside the open vault; the answer still comes later, as always.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                if (done) done(Confirmation::dropped);
            },
            Qt::QueuedConnection);
        return;
    }
    inBackground([self = this, cache = cache_, shared = shared_, password = davivived::SecureString(password),
                  itemID = std::move(itemID), epoch, confirmations, done = std::move(done)] {
        std::optional<VaultMetadata> metadata;
        try {
            // Only the account's key settings and protected key are read (on the file strand).
            if (auto opened = shared->openCache(cache)) metadata = opened->metadata();
        } catch (const std::exception&) {
            metadata.reset();
        }
        Confirmation checked = Confirmation::dropped;
        if (metadata) {
            try {
                checked =
                    confirmsMasterPassword(*metadata, password) ? Confirmation::confirmed : Confirmation::incorrect;
            } catch (const davivived::DerivationAbandoned&) {
                checked = Confirmation::dropped;  // the vault locked during the derivation
            } catch (const std::exception&) {
                checked = Confirmation::failed;
            }
        }
        shared->post([self, checked, itemID, epoch, confirmations, done] {
            // A lock or log-out since the check began, or for an item, its deselection: it
            // counts for nothing.
            const bool overtaken = epoch != self->epoch_ || self->state_ != State::unlocked ||
                                   (itemID && confirmations != self->confirmations_);
            const Confirmation answer = overtaken ? Confirmation::dropped : checked;
            if (answer == Confirmation::confirmed && itemID) self->confirmedItem_ = *itemID;
            if (done) done(answer);
        });
    });
}

void AppSession::forgetConfirmation() {
    ++confirmations_;
    confirmedItem_.reset();
}

}  // namespace vaultstore
