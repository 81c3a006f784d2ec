/*
 * Keeps a refresh token as bytes in a shared backing KeyStore. guardedBy gives a store that shares
 * the same backing but runs each store inside the guard callable. Reads and removals never go
 * through the guard.
 */
#include "vaultstore/storage/RefreshTokenStore.hpp"

#include "davivived/text/Utf8.hpp"

#include <stdexcept>
#include <utility>

namespace vaultstore {

// A null backing is refused here, so no later call checks for one.
RefreshTokenStore::RefreshTokenStore(std::shared_ptr<KeyStore> backing) : backing_(std::move(backing)) {
    if (!backing_) throw std::invalid_argument("RefreshTokenStore needs a key store");
}

RefreshTokenStore RefreshTokenStore::guardedBy(Guard guard) const {
    RefreshTokenStore guarded(backing_);
    guarded.guard_ = std::move(guard);
    return guarded;
}

void RefreshTokenStore::store(std::string_view token) const {
    if (!guard_) {
        backing_->store(davivived::asBytes(token));
        return;
    }
    // The guard decides when, and whether, the write runs.
    guard_([&] { backing_->store(davivived::asBytes(token)); });
}

std::optional<davivived::SecureString> RefreshTokenStore::retrieve(platform::AuthContext* context) const {
    const auto bytes = backing_->retrieve(context);
    if (!bytes) return std::nullopt;
    const auto text = davivived::asText(*bytes);
    // Stored bytes that are not valid UTF-8 read as no token.
    if (!davivived::utf8::isValid(text)) return std::nullopt;
    return davivived::SecureString(text.data(), text.size());
}

void RefreshTokenStore::remove() const {
    backing_->remove();
}

bool RefreshTokenStore::hasToken() const {
    return backing_->hasKey();
}

}  // namespace vaultstore
