#pragma once
// The unlocker's write state, shared by its unlocks (ExtensionVaultUnlocker.cpp) and its
// server writes (ExtensionVaultUnlockerWrites.cpp).

#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"

#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/VaultSharing.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace vaultstore {

// What a later server write needs. Every operation is one short critical section that
// copies values in or out; nothing slow ever runs under the mutex.
class ExtensionVaultUnlocker::WriteState {
public:
    struct Snapshot {
        std::optional<WriteCredential> credential;
        davivived::SymmetricCryptoKey userKey;
        VaultMetadata metadata;
    };

    void set(std::optional<WriteCredential> credential, const davivived::SymmetricCryptoKey& userKey,
             VaultMetadata metadata, davivived::VaultSharing sharing) {
        const std::lock_guard guard(mutex_);
        credential_ = std::move(credential);
        userKey_ = userKey;
        metadata_ = std::move(metadata);
        sharing_ = std::move(sharing);
    }

    davivived::VaultSharing sharing() const {
        const std::lock_guard guard(mutex_);
        return sharing_;
    }

    void clear() {
        // The key's bytes are wiped by its own storage when the last copy goes.
        std::optional<davivived::SymmetricCryptoKey> dropped;
        {
            const std::lock_guard guard(mutex_);
            credential_.reset();
            dropped = std::exchange(userKey_, std::nullopt);
            metadata_.reset();
            sharing_ = {};
        }
    }

    std::optional<WriteCredential> credential() const {
        const std::lock_guard guard(mutex_);
        return credential_;
    }

    void updateCredential(WriteCredential credential) {
        const std::lock_guard guard(mutex_);
        credential_ = std::move(credential);
    }

    std::optional<VaultMetadata> metadata() const {
        const std::lock_guard guard(mutex_);
        return metadata_;
    }

    std::optional<Snapshot> snapshot() const {
        const std::lock_guard guard(mutex_);
        if (!userKey_ || !metadata_) return std::nullopt;
        return Snapshot{credential_, *userKey_, *metadata_};
    }

private:
    mutable std::mutex mutex_;
    std::optional<WriteCredential> credential_;
    std::optional<davivived::SymmetricCryptoKey> userKey_;
    std::optional<VaultMetadata> metadata_;
    // What the last unlock said of the organisations (their names and collections' names).
    davivived::VaultSharing sharing_;
};

}  // namespace vaultstore
