#include "vaultstore/session/RemoteVaultLogin.hpp"

#include "davivived/vault/VaultSession.hpp"

#include <string>
#include <utility>

namespace vaultstore {

LiveRemoteVaultLogin::LiveRemoteVaultLogin() : session_(davivived::UrlSession::shared()) {}

LiveRemoteVaultLogin::LiveRemoteVaultLogin(std::shared_ptr<const davivived::UrlSession> session)
    : session_(std::move(session)) {}

LiveRemoteVaultLogin::LiveRemoteVaultLogin(std::shared_ptr<const davivived::UrlSession> session,
                                           ServerHeaderSource headers)
    : session_(std::move(session)), headers_(std::move(headers)) {}

std::shared_ptr<const davivived::PreparedLogin> LiveRemoteVaultLogin::prepare(std::string_view serverURL,
                                                                              std::string_view email,
                                                                              std::string_view password,
                                                                              std::string_view deviceIdentifier) const {
    // The arguments go on exactly as typed: the online login normalises its own copy of
    // the e-mail for the key derivation and the server, and the cache records what the
    // user typed.
    return std::make_shared<const davivived::PreparedLogin>(
        davivived::PreparedLogin::prepare(std::string(serverURL), email, password, std::string(deviceIdentifier),
                                          session_, serverHeadersFor(headers_, serverURL)));
}

RemoteLoginResult LiveRemoteVaultLogin::complete(const davivived::PreparedLogin& prepared,
                                                 const davivived::GrantMembers& extra) const {
    auto granted = prepared.grantRemembering(extra);
    const auto& online = granted.session;
    // A failed sync throws here; the tokens the server issued for this login are dropped
    // with the online session.
    davivived::Bytes syncData = online.fetchRawSync();

    RemoteLoginResult result{
        .metadata = VaultMetadata{.serverURL = online.serverURL(),
                                  .email = online.email(),
                                  .kdf = online.kdf(),
                                  .protectedUserKey = online.protectedUserKey()},
        .syncData = std::move(syncData),
        .userKey = online.userKey().totalData(),
        .refreshToken = std::nullopt,
    };
    if (const auto& token = online.refreshToken()) result.refreshToken.emplace(std::string_view(*token));
    result.rememberToken = std::move(granted.rememberToken);
    return result;
}

}  // namespace vaultstore
