#pragma once
// What authorises writes to the vault server: a refresh token or the server
// authentication hash of the master password. It lives in memory only; before every
// write it is turned into a fresh access token (VaultWriteService), and only the refresh
// token itself is ever persisted, by the refresh-token store.

#include "davivived/core/Bytes.hpp"

#include <string_view>

namespace vaultstore {

class WriteCredential {
public:
    enum class Kind { refreshToken, passwordHash };

    static WriteCredential refreshToken(std::string_view token) { return {Kind::refreshToken, token}; }
    static WriteCredential passwordHash(std::string_view hash) { return {Kind::passwordHash, hash}; }

    Kind kind() const noexcept { return kind_; }
    bool isRefreshToken() const noexcept { return kind_ == Kind::refreshToken; }
    /// The token or the base64 hash. A secret: never log or show it.
    std::string_view value() const noexcept { return value_; }

    /// Equal when the case and the text are equal.
    friend bool operator==(const WriteCredential& a, const WriteCredential& b) {
        return a.kind_ == b.kind_ && std::string_view(a.value_) == std::string_view(b.value_);
    }

private:
    WriteCredential(Kind kind, std::string_view value) : kind_(kind), value_(value) {}

    Kind kind_;
    davivived::SecureString value_;
};

}  // namespace vaultstore
