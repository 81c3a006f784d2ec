#pragma once
// The first login to a vault server behind one narrow interface: the online login and
// one full sync, handing back exactly what the application's session needs to create
// the vault cache and unlock. No access token and no online session leave it.

#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/net/GrantMembers.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/PreparedLogin.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace vaultstore {

struct RemoteLoginResult {
    /// Server URL, e-mail (exactly as typed), KDF settings and protected user key.
    VaultMetadata metadata;
    /// The full-sync response body, byte for byte as received, still encrypted.
    davivived::Bytes syncData;
    /// The decrypted user key in its 64-byte stored form (encryption key then MAC key).
    davivived::SecureBytes userKey;
    /// The refresh token of the token answer; absent when the server gave none.
    std::optional<davivived::SecureString> refreshToken;
    /// The two-step remember token the grant was given, when it asked for one.
    std::optional<davivived::SecureString> rememberToken{};
};

class RemoteVaultLogin {
public:
    virtual ~RemoteVaultLogin() = default;

    /// The login up to its grant: the settings asked for and the master key derived, once.
    /// Blocks on the network and the key derivation: call it off the UI thread. Throws the
    /// errors of the online login unchanged (davivived::ApiError, davivived::CryptoError,
    /// davivived::TransportError). `deviceIdentifier`: the one this device sends with every
    /// password grant.
    virtual std::shared_ptr<const davivived::PreparedLogin> prepare(std::string_view serverURL, std::string_view email,
                                                                    std::string_view password,
                                                                    std::string_view deviceIdentifier) const = 0;

    /// The prepared login's grant with `extra` members (a code the server asked for), then one
    /// full sync. May be repeated. Blocks; throws as prepare does, and the sync's
    /// davivived::DecodingError; a grant the server refuses asking for more is an ApiError
    /// that davivived::GrantAnswer reads.
    virtual RemoteLoginResult complete(const davivived::PreparedLogin& prepared,
                                       const davivived::GrantMembers& extra = {}) const = 0;

    /// prepare, then complete without extra members.
    RemoteLoginResult login(std::string_view serverURL, std::string_view email, std::string_view password,
                            std::string_view deviceIdentifier) const {
        return complete(*prepare(serverURL, email, password, deviceIdentifier));
    }

protected:
    RemoteVaultLogin() = default;
    RemoteVaultLogin(const RemoteVaultLogin&) = default;
    RemoteVaultLogin& operator=(const RemoteVaultLogin&) = default;
};

/// The production login over the library's online session. Keeps nothing between calls;
/// calls may overlap.
class LiveRemoteVaultLogin final : public RemoteVaultLogin {
public:
    /// Every login goes through the process's shared URL session.
    LiveRemoteVaultLogin();
    /// Every login goes through `session` (tests point it at a loopback server).
    explicit LiveRemoteVaultLogin(std::shared_ptr<const davivived::UrlSession> session);
    /// As above, each login sending the headers `headers` keeps for its server.
    LiveRemoteVaultLogin(std::shared_ptr<const davivived::UrlSession> session, ServerHeaderSource headers);

    std::shared_ptr<const davivived::PreparedLogin> prepare(std::string_view serverURL, std::string_view email,
                                                            std::string_view password,
                                                            std::string_view deviceIdentifier) const override;
    RemoteLoginResult complete(const davivived::PreparedLogin& prepared,
                               const davivived::GrantMembers& extra = {}) const override;

private:
    std::shared_ptr<const davivived::UrlSession> session_;
    ServerHeaderSource headers_;
};

}  // namespace vaultstore
