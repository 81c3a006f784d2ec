#pragma once
// The server's refresh token as UTF-8 text in any key store. Errors of the backing store
// pass through unchanged; stored bytes that are not valid UTF-8 read as no token.

#include "vaultstore/storage/KeyStore.hpp"

#include "davivived/core/Bytes.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace vaultstore {

class RefreshTokenStore {
public:
    explicit RefreshTokenStore(std::shared_ptr<KeyStore> backing);

    const std::shared_ptr<KeyStore>& backing() const noexcept { return backing_; }

    void store(std::string_view token) const;
    /// The token, "" for stored empty bytes, nothing when none is stored or the bytes are
    /// not valid UTF-8.
    std::optional<davivived::SecureString> retrieve(platform::AuthContext* context) const;
    void remove() const;
    bool hasToken() const;

private:
    std::shared_ptr<KeyStore> backing_;
};

}  // namespace vaultstore
