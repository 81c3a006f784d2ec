#include "vaultstore/session/VaultWriteService.hpp"

#include "davivived/net/VaultApiClient.hpp"

#include <exception>
#include <string>

namespace vaultstore {
namespace {

constexpr std::string_view kClientId = "web";

}  // namespace

VaultWriteService::VaultWriteService(VaultMetadata metadata, WriteCredential credential,
                                     std::optional<RefreshTokenStore> tokenStore,
                                     std::shared_ptr<const davivived::UrlSession> urlSession, DeviceIdentifier device,
                                     std::vector<davivived::HttpHeader> extraHeaders,
                                     TwoFactorTokenStore rememberTokens)
    : metadata_(std::move(metadata)),
      credential_(std::move(credential)),
      tokenStore_(std::move(tokenStore)),
      urlSession_(std::move(urlSession)),
      device_(std::move(device)),
      extraHeaders_(std::move(extraHeaders)),
      rememberTokens_(std::move(rememberTokens)) {}

void VaultWriteService::saveToken(std::string_view token) const {
    if (!tokenStore_) return;
    try {
        tokenStore_->store(token);
    } catch (const std::exception&) {
        // The write goes on with the fresh access token; the credential handed back
        // already holds the new token, so only the next stored-key unlock misses it.
    }
}

VaultWriteService::Authentication VaultWriteService::authenticate() const {
    const davivived::VaultApiClient client(metadata_.serverURL, urlSession_, extraHeaders_);
    if (credential_.isRefreshToken()) {
        const std::string_view old = credential_.value();
        const auto response = client.refresh(old, kClientId);
        const std::string_view newToken = response.refreshToken ? std::string_view(*response.refreshToken) : old;
        if (newToken != old) saveToken(newToken);
        return Authentication{
            .accessToken = davivived::SecureString(std::string_view(response.accessToken)),
            .refreshToken = davivived::SecureString(newToken),
            .credential = WriteCredential::refreshToken(newToken),
        };
    }

    // The device's own identifier, so that a server that verifies new devices knows it.
    const std::string deviceIdentifier = device_.value();
    // A device the server remembers from a two-step login sends its token instead of a code.
    const auto response = client.requestToken(metadata_.email, credential_.value(), deviceIdentifier, kClientId,
                                              rememberTokens_.grantMembers(metadata_.serverURL, metadata_.email));
    Authentication result{
        .accessToken = davivived::SecureString(std::string_view(response.accessToken)),
        .refreshToken = std::nullopt,
        // A password-hash credential stays one: the token only reaches the store and
        // this write's session.
        .credential = credential_,
    };
    if (response.refreshToken) {
        saveToken(*response.refreshToken);
        result.refreshToken.emplace(std::string_view(*response.refreshToken));
    }
    return result;
}

std::pair<davivived::VaultSession, WriteCredential> VaultWriteService::session(
    const davivived::SymmetricCryptoKey& userKey) const {
    Authentication authentication = authenticate();
    std::optional<davivived::SecureString> refreshToken;
    if (authentication.refreshToken) refreshToken.emplace(std::string_view(*authentication.refreshToken));
    auto online = davivived::VaultSession::resumed(metadata_.serverURL, metadata_.email, metadata_.kdf,
                                                   metadata_.protectedUserKey, userKey, authentication.accessToken,
                                                   std::move(refreshToken), urlSession_, extraHeaders_);
    return {std::move(online), std::move(authentication.credential)};
}

}  // namespace vaultstore
