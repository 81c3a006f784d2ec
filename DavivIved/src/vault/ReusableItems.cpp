/*
 * Keeps the items of an earlier decryption, indexed by the SHA-256 digest of each record's text,
 * so that a later sync can find an item by the digest of an identical record.
 */
#include "davivived/vault/ReusableItems.hpp"

#include "crypto/CryptoPrimitives.hpp"

#include <utility>

namespace davivived {

RecordDigest recordDigest(std::string_view recordText) {
    return crypto::sha256(asBytes(recordText));
}

ReusableItems::ReusableItems(const SymmetricCryptoKey& key, std::shared_ptr<const std::vector<VaultItem>> items,
                             const std::vector<RecordDigest>& digests)
    : key_(key), items_(items ? std::move(items) : std::make_shared<const std::vector<VaultItem>>()) {
    // When the digests do not pair one to one with the items, the index stays empty and find
    // returns null for every digest, so nothing is reused.
    if (digests.size() != items_->size()) return;
    index_.reserve(digests.size());
    for (std::size_t i = 0; i < digests.size(); ++i) index_.emplace(digests[i], i);
}

const VaultItem* ReusableItems::find(const RecordDigest& digest) const noexcept {
    const auto found = index_.find(digest);
    return found == index_.end() ? nullptr : &(*items_)[found->second];
}

}  // namespace davivived
