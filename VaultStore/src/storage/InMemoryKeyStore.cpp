/*
 * Keeps one user key in process memory, with every access taken under one mutex.
 */
#include "vaultstore/storage/InMemoryKeyStore.hpp"

namespace vaultstore {

void InMemoryKeyStore::store(davivived::ByteView userKey) {
    // Copied before the lock is taken, so the lock is held only for the move.
    auto copy = davivived::toSecureBytes(userKey);
    std::lock_guard guard(lock_);
    key_ = std::move(copy);
}

std::optional<davivived::SecureBytes> InMemoryKeyStore::retrieve() {
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller's bytes stay valid after a later remove.
    return key_;
}

void InMemoryKeyStore::remove() {
    std::lock_guard guard(lock_);
    key_.reset();
}

bool InMemoryKeyStore::hasKey() const {
    std::lock_guard guard(lock_);
    return key_.has_value();
}

}  // namespace vaultstore
