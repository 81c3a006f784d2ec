#pragma once
// One write's authentication. Nobody keeps an access token between writes: before each
// write the caller's write credential is turned into a fresh access token by one token
// grant (the refresh grant for a refresh token, the password grant for a password hash).
// A refresh token the server hands out is saved through the refresh-token store, so the
// next unlock with the stored key, in any program, finds the current one.

#include "vaultstore/session/WriteCredential.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/TwoFactorTokenStore.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vaultstore {

class VaultWriteService {
public:
    /// The result of one token grant.
    struct Authentication {
        /// The bearer token for the write that follows; used once and dropped.
        davivived::SecureString accessToken;
        /// The refresh token to hand to the online session of this write.
        std::optional<davivived::SecureString> refreshToken;
        /// The credential the caller keeps for its next write.
        WriteCredential credential;
    };

    /// `tokenStore`: where a new refresh token is saved; nothing is saved without one.
    /// `device`: the identifier a password grant sends (read, or made, only for one).
    /// `extraHeaders`: the headers the server asks for, on every request.
    /// `rememberTokens`: where a password grant finds the two-step remember token it sends.
    VaultWriteService(VaultMetadata metadata, WriteCredential credential, std::optional<RefreshTokenStore> tokenStore,
                      std::shared_ptr<const davivived::UrlSession> urlSession, DeviceIdentifier device,
                      std::vector<davivived::HttpHeader> extraHeaders = {},
                      TwoFactorTokenStore rememberTokens = TwoFactorTokenStore());

    const VaultMetadata& metadata() const noexcept { return metadata_; }

    /// Runs one token grant. Blocks on the network. Grant failures (davivived::ApiError,
    /// davivived::TransportError) are rethrown unchanged; there is no retry and no
    /// fallback from the refresh grant to the password grant. A failure to save a new
    /// refresh token is ignored.
    Authentication authenticate() const;

    /// Authenticates and returns an online session ready for one write, with the
    /// credential to keep.
    std::pair<davivived::VaultSession, WriteCredential> session(const davivived::SymmetricCryptoKey& userKey) const;

private:
    void saveToken(std::string_view token) const;

    VaultMetadata metadata_;
    WriteCredential credential_;
    std::optional<RefreshTokenStore> tokenStore_;
    std::shared_ptr<const davivived::UrlSession> urlSession_;
    DeviceIdentifier device_;
    std::vector<davivived::HttpHeader> extraHeaders_;
    TwoFactorTokenStore rememberTokens_;
};

}  // namespace vaultstore
