/*
 * Builds a PreparedLogin, which holds everything a password grant needs: an API client, the master
 * key derived from the password and email under the KDF settings, and the server hash sent in
 * place of the password. prepare asks the server for those settings first, while withSettings
 * takes them from the caller; both end in derived. grantRemembering then requests a token with the
 * stored hash, checks the account format, opens the protected user key with the master key and
 * resumes a VaultSession from it. The two send methods reuse the same hash and device identifier
 * for second-factor steps.
 */
#include "davivived/vault/PreparedLogin.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "vault/AccountFormat.hpp"

#include <utility>

namespace davivived {
namespace {

// The client id every request of this client names.
constexpr std::string_view kClientId = "web";

}  // namespace

PreparedLogin::PreparedLogin(VaultApiClient client, std::string serverURL, std::string email, KdfConfig kdf,
                             const MasterKey& masterKey, SecureString passwordHash, std::string deviceIdentifier)
    : client_(std::move(client)),
      serverURL_(std::move(serverURL)),
      email_(std::move(email)),
      kdf_(kdf),
      masterKey_(masterKey),
      passwordHash_(std::move(passwordHash)),
      deviceIdentifier_(std::move(deviceIdentifier)) {}

// The client is built from serverURL while it is still intact, and serverURL is moved only in the
// call to derived below, so these two steps must keep their order.
PreparedLogin PreparedLogin::prepare(std::string serverURL, std::string_view email, std::string_view password,
                                     std::string deviceIdentifier, std::shared_ptr<const UrlSession> session,
                                     std::vector<HttpHeader> extraHeaders) {
    VaultApiClient client(serverURL, std::move(session), std::move(extraHeaders));

    // The server announces the settings; they are checked before anything derived from
    // the password is made or sent.
    const PreloginResponse prelogin = client.prelogin(email);
    return derived(std::move(client), std::move(serverURL), email, password, prelogin.kdfConfig(),
                   std::move(deviceIdentifier));
}

PreparedLogin PreparedLogin::withSettings(std::string serverURL, std::string_view email, std::string_view password,
                                          const KdfConfig& kdf, std::string deviceIdentifier,
                                          std::shared_ptr<const UrlSession> session,
                                          std::vector<HttpHeader> extraHeaders) {
    VaultApiClient client(serverURL, std::move(session), std::move(extraHeaders));
    return derived(std::move(client), std::move(serverURL), email, password, kdf, std::move(deviceIdentifier));
}

// The password is used only here, to derive the key and its hash, and is not passed into the
// PreparedLogin; later requests send passwordHash_ instead.
PreparedLogin PreparedLogin::derived(VaultApiClient client, std::string serverURL, std::string_view email,
                                     std::string_view password, const KdfConfig& kdf, std::string deviceIdentifier) {
    const MasterKey masterKey = MasterKey::deriveWithEmail(password, email, kdf);
    SecureString passwordHash = masterKey.serverAuthHash(password);
    return PreparedLogin(std::move(client), std::move(serverURL), std::string(email), kdf, masterKey,
                         std::move(passwordHash), std::move(deviceIdentifier));
}

// Same as grantRemembering, with the remember token dropped.
VaultSession PreparedLogin::grant(const GrantMembers& extra) const {
    return grantRemembering(extra).session;
}

PreparedLogin::Granted PreparedLogin::grantRemembering(const GrantMembers& extra) const {
    // The request runs in a lambda so that a version refusal becomes
    // CryptoError::newerAccountFormat, while every other ApiError is rethrown unchanged.
    TokenResponse token = [&] {
        try {
            return client_.requestToken(email_, passwordHash_, deviceIdentifier_, kClientId, extra);
        } catch (const ApiError& error) {
            // Its own sentence names another program: this one says what it cannot do.
            if (AccountFormat::isVersionRefusal(error))
                throw CryptoError::newerAccountFormat("grant refused with invalid_client_version");
            throw;
        }
    }();
    // Before the key is opened and anything is kept: the tokens go with the answer.
    AccountFormat::check(token);
    // token.key is read here before it is moved into the session below; reversing the order would
    // open an empty value.
    SymmetricCryptoKey userKey = masterKey_.openProtectedUserKey(token.key);
    std::optional<SecureString> rememberToken;
    // An empty two-factor token is treated as none, so the caller never gets an empty value to
    // remember.
    if (token.twoFactorToken && !token.twoFactorToken->empty()) rememberToken.emplace(*token.twoFactorToken);
    return Granted{VaultSession::resumed(serverURL_, email_, kdf_, std::move(token.key), userKey, token.accessToken,
                                         std::move(token.refreshToken), client_.session(), client_.extraHeaders()),
                   std::move(rememberToken)};
}

// Asks the server to send the new-device code again, authenticated by email and password hash.
void PreparedLogin::resendNewDeviceCode() const {
    client_.resendNewDeviceOtp(email_, passwordHash_);
}

// Asks for the two-factor code by email, naming the same device as the grant.
void PreparedLogin::sendTwoFactorEmail() const {
    client_.sendTwoFactorEmailLogin(email_, passwordHash_, deviceIdentifier_);
}

}  // namespace davivived
