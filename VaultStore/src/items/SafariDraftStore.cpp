/*
 * Keeps a pending draft in a key store as encoded bytes: stash writes it, take reads, removes and
 * decodes it, and hasDraft only checks whether one is there.
 */
#include "vaultstore/items/SafariDraftStore.hpp"

#include <stdexcept>

namespace vaultstore {

SafariDraftStore::SafariDraftStore(std::shared_ptr<KeyStore> backing) : backing_(std::move(backing)) {
    if (!backing_) throw std::invalid_argument("a draft store needs a key store");
}

void SafariDraftStore::stash(const SafariItemDraft& draft) {
    const davivived::SecureBytes bytes = draft.encoded();
    backing_->store(bytes);
}

std::optional<SafariItemDraft> SafariDraftStore::take() {
    const std::optional<davivived::SecureBytes> bytes = backing_->retrieve();
    if (!bytes) return std::nullopt;
    // The bytes are removed before decoding, so take hands out a stored draft only once.
    backing_->remove();
    return SafariItemDraft::decode(*bytes);
}

bool SafariDraftStore::hasDraft() const {
    return backing_->hasKey();
}

}  // namespace vaultstore
