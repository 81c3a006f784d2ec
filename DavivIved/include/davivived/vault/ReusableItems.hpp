#pragma once
// The decrypted items of one sync, each beside the digest of the cipher record it came
// from, so that decrypting a later sync under the same key takes an item over instead of
// decrypting again a record whose text is byte for byte the same (a refresh or a write
// changes a few records of thousands).
//
// A record's item depends on its text and the key alone, except for the folder name, which
// the decryption that takes the item over sets again from the folders of its own sync.
// The digest is SHA-256, so that no other text can pass for a record whose item is kept.

#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/VaultItem.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace davivived {

/// SHA-256 of a cipher record's text.
using RecordDigest = std::array<std::uint8_t, 32>;

/// The digest of a record's text (exactly as it stands in the sync body).
RecordDigest recordDigest(std::string_view recordText);

class ReusableItems {
public:
    /// Nothing to take over.
    ReusableItems() = default;
    /// `items[i]` was decrypted under `key` from the record of digest `digests[i]`. When
    /// the two lists differ in length nothing is taken over (the items are still held).
    ReusableItems(const SymmetricCryptoKey& key, std::shared_ptr<const std::vector<VaultItem>> items,
                  const std::vector<RecordDigest>& digests);

    /// Whether the items were decrypted under `key`: only then may any be taken over.
    bool madeUnder(const SymmetricCryptoKey& key) const noexcept { return key_ && *key_ == key; }
    /// The item decrypted from a record of this digest, or null.
    const VaultItem* find(const RecordDigest& digest) const noexcept;
    /// The items, in the order they were given (never null).
    const std::shared_ptr<const std::vector<VaultItem>>& items() const noexcept { return items_; }

private:
    struct DigestHash {
        std::size_t operator()(const RecordDigest& digest) const noexcept {
            // The digest's bytes are already evenly spread.
            std::size_t value = 0;
            std::memcpy(&value, digest.data(), sizeof value);
            return value;
        }
    };

    std::optional<SymmetricCryptoKey> key_;
    std::shared_ptr<const std::vector<VaultItem>> items_ = std::make_shared<const std::vector<VaultItem>>();
    std::unordered_map<RecordDigest, std::size_t, DigestHash> index_;
};

}  // namespace davivived
