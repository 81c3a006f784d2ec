/*
 * Builds and runs a VaultSession. The constructor keeps the API client, the user key, both tokens,
 * the server URL, the email, the protected user key and the KDF settings. login passes the
 * credentials to PreparedLogin and returns the session its grant produces. resumed rebuilds a
 * session from state the caller kept. Both fetch methods send the stored access token: one returns
 * the sync body still encoded, the other decodes and decrypts it.
 */
#include "davivived/vault/VaultSession.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/vault/PreparedLogin.hpp"
#include "vault/VaultDecryption.hpp"

#include <optional>
#include <utility>

namespace davivived {

VaultSession::VaultSession(VaultApiClient client, const SymmetricCryptoKey& userKey, SecureString accessToken,
                           std::optional<SecureString> refreshToken, std::string serverURL, std::string email,
                           std::string protectedUserKey, KdfConfig kdf)
    : client_(std::move(client)),
      userKey_(userKey),
      accessToken_(std::move(accessToken)),
      refreshToken_(std::move(refreshToken)),
      serverURL_(std::move(serverURL)),
      email_(std::move(email)),
      protectedUserKey_(std::move(protectedUserKey)),
      kdf_(kdf) {}

// ----- Sessions ----------------------------------------------------------------------------------

VaultSession VaultSession::login(std::string serverURL, std::string_view email, std::string_view password,
                                 std::string_view deviceIdentifier, std::shared_ptr<const UrlSession> session,
                                 std::vector<HttpHeader> extraHeaders) {
    return PreparedLogin::prepare(std::move(serverURL), email, password, std::string(deviceIdentifier),
                                  std::move(session), std::move(extraHeaders))
        .grant();
}

VaultSession VaultSession::resumed(std::string serverURL, std::string email, KdfConfig kdf,
                                   std::string protectedUserKey, const SymmetricCryptoKey& userKey,
                                   std::string_view accessToken, std::optional<SecureString> refreshToken,
                                   std::shared_ptr<const UrlSession> session, std::vector<HttpHeader> extraHeaders) {
    // The client is built from serverURL before the next statement moves serverURL into the
    // session; in the other order the client would receive a moved-from string.
    VaultApiClient client(serverURL, std::move(session), std::move(extraHeaders));
    // The access token arrives as a view, so its characters are copied into a SecureString that
    // the session owns.
    return VaultSession(std::move(client), userKey, SecureString(accessToken.begin(), accessToken.end()),
                        std::move(refreshToken), std::move(serverURL), std::move(email), std::move(protectedUserKey),
                        kdf);
}

Bytes VaultSession::fetchRawSync() const {
    return client_.syncRawData(accessToken());
}

std::vector<VaultItem> VaultSession::fetchItems() const {
    const SyncResponse response = client_.sync(accessToken());
    // decryptVault over a parsed response is decryptSyncResponse with the profile. Folders are
    // dropped here. Organisation items that cannot be opened are left out of the list rather than
    // failing the call.
    return decryptVault(response, userKey_).items;
}

}  // namespace davivived
