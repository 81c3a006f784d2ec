#pragma once
// The server's refresh token as UTF-8 text in any key store. Errors of the backing store
// pass through unchanged; stored bytes that are not valid UTF-8 read as no token.

#include "vaultstore/storage/KeyStore.hpp"

#include "davivived/core/Bytes.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vaultstore {

class RefreshTokenStore {
public:
    explicit RefreshTokenStore(std::shared_ptr<KeyStore> backing);

    /// Runs a store when it may still happen (for example: under the vault folder's lock,
    /// while the cache still belongs to the account), and says whether it ran.
    using Guard = std::function<bool(const std::function<void()>& store)>;
    /// The same store, whose `store` goes through `guard`: a store the guard refuses is
    /// dropped without an error (the token belongs to a session that is over). Reading and
    /// removing are not guarded.
    RefreshTokenStore guardedBy(Guard guard) const;

    const std::shared_ptr<KeyStore>& backing() const noexcept { return backing_; }

    void store(std::string_view token) const;
    /// The token, "" for stored empty bytes, nothing when none is stored or the bytes are
    /// not valid UTF-8.
    std::optional<davivived::SecureString> retrieve(platform::AuthContext* context) const;
    void remove() const;
    bool hasToken() const;

private:
    std::shared_ptr<KeyStore> backing_;
    Guard guard_;
};

}  // namespace vaultstore
