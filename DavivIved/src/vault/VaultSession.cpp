#include "davivived/vault/VaultSession.hpp"

#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/json/JsonReader.hpp"
#include "vault/VaultDecryption.hpp"

#include <optional>
#include <utility>

namespace davivived {
namespace {

// The client id every request of this client names.
constexpr std::string_view kClientId = "web";

}  // namespace

VaultSession::VaultSession(VaultApiClient client, const SymmetricCryptoKey& userKey, SecureString accessToken,
                           std::optional<std::string> refreshToken, std::string serverURL, std::string email,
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
                                 std::shared_ptr<const UrlSession> session, std::vector<HttpHeader> extraHeaders) {
    VaultApiClient client(serverURL, std::move(session), std::move(extraHeaders));

    // The server announces the settings; they are checked before anything derived from
    // the password is made or sent.
    const PreloginResponse prelogin = client.prelogin(email);
    const KdfConfig kdf = prelogin.kdfConfig();

    const MasterKey masterKey = MasterKey::deriveWithEmail(password, email, kdf);
    const SecureString passwordHash = masterKey.serverAuthHash(password);

    // A new identifier for every login; never stored, never reused.
    const std::string deviceIdentifier = Uuid::random().uppercaseString();
    TokenResponse token = client.requestToken(email, passwordHash, deviceIdentifier, kClientId);

    SymmetricCryptoKey userKey = masterKey.openProtectedUserKey(token.key);
    SecureString accessToken(token.accessToken.begin(), token.accessToken.end());
    return VaultSession(std::move(client), userKey, std::move(accessToken), std::move(token.refreshToken),
                        std::move(serverURL), std::string(email), std::move(token.key), kdf);
}

VaultSession VaultSession::resumed(std::string serverURL, std::string email, KdfConfig kdf,
                                   std::string protectedUserKey, const SymmetricCryptoKey& userKey,
                                   std::string_view accessToken, std::optional<std::string> refreshToken,
                                   std::shared_ptr<const UrlSession> session, std::vector<HttpHeader> extraHeaders) {
    VaultApiClient client(serverURL, std::move(session), std::move(extraHeaders));
    return VaultSession(std::move(client), userKey, SecureString(accessToken.begin(), accessToken.end()),
                        std::move(refreshToken), std::move(serverURL), std::move(email), std::move(protectedUserKey),
                        kdf);
}

Bytes VaultSession::fetchRawSync() const {
    return client_.syncRawData(accessToken());
}

std::vector<VaultItem> VaultSession::fetchItems() const {
    const SyncResponse response = client_.sync(accessToken());
    return decryptVault(response, userKey_).items;
}

}  // namespace davivived
