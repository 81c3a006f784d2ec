/*
 * Keeps a browser item draft in the given KeyStore as encoded bytes. take() reads it, removes it
 * and decodes it.
 */
#include "vaultstore/items/BrowserDraftStore.hpp"

#include <stdexcept>

namespace vaultstore {

BrowserDraftStore::BrowserDraftStore(std::shared_ptr<KeyStore> backing) : backing_(std::move(backing)) {
    // Checked here, so no other method needs to test backing_.
    if (!backing_) throw std::invalid_argument("a draft store needs a key store");
}

void BrowserDraftStore::stash(const BrowserItemDraft& draft) {
    const davivived::SecureBytes bytes = draft.encoded();
    backing_->store(bytes);
}

std::optional<BrowserItemDraft> BrowserDraftStore::take() {
    const std::optional<davivived::SecureBytes> bytes = backing_->retrieve();
    if (!bytes) return std::nullopt;
    // Removed before decoding, so bytes that fail to decode are gone too, and take() returns
    // nullopt for them.
    backing_->remove();
    return BrowserItemDraft::decode(*bytes);
}

bool BrowserDraftStore::hasDraft() const {
    return backing_->hasKey();
}

}  // namespace vaultstore
