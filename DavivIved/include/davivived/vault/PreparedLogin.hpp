#pragma once
// A login up to its password grant: the server's settings asked for and checked, the
// master key derived and the server hash made, once. The grant can then be sent as often
// as the server asks for more (a code it mailed), each time with the same identifier and
// hash and extra members after the eight, without deriving the master key again.
//
// The master key and the hash live in wiped memory and go with the value. The network
// operations block: run them off the UI thread. Errors as VaultSession::login's.

#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/net/GrantMembers.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

class PreparedLogin {
public:
    /// Prelogin, check of the announced settings, master key and server hash. Nothing
    /// derived from the password is sent here. `email` is kept exactly as given.
    /// `extraHeaders`: the headers this server asks for, on every request of the login.
    static PreparedLogin prepare(std::string serverURL, std::string_view email, std::string_view password,
                                 std::string deviceIdentifier, std::shared_ptr<const UrlSession> session,
                                 std::vector<HttpHeader> extraHeaders = {});

    /// The same from settings the caller already holds (a cached vault's): no prelogin, nothing
    /// sent. The settings are used as given.
    static PreparedLogin withSettings(std::string serverURL, std::string_view email, std::string_view password,
                                      const KdfConfig& kdf, std::string deviceIdentifier,
                                      std::shared_ptr<const UrlSession> session,
                                      std::vector<HttpHeader> extraHeaders = {});

    /// Opens `protectedUserKey` with this login's master key: CryptoError::macMismatch for a
    /// password that is not the account's.
    SymmetricCryptoKey openProtectedUserKey(std::string_view protectedUserKey) const {
        return masterKey_.openProtectedUserKey(protectedUserKey);
    }

    /// The server hash the grant sends (a write credential when the grant gives no refresh token).
    const SecureString& passwordHash() const noexcept { return passwordHash_; }

    /// The password grant with the client id "web" and `extra` after the eight members, then
    /// the protected user key of the answer opened: the session. A refusal is the grant's
    /// ApiError (GrantAnswer reads what it asks for).
    VaultSession grant(const GrantMembers& extra = {}) const;

    /// What a grant gave: the session, and the remember token the server issued when the
    /// grant asked it to remember this device after a second step ("TwoFactorToken").
    struct Granted;
    /// As grant, keeping the remember token.
    Granted grantRemembering(const GrantMembers& extra) const;

    /// Asks the server to mail a new device-verification code for this login.
    void resendNewDeviceCode() const;
    /// Asks the server to mail a code for this login's two-step e-mail method.
    void sendTwoFactorEmail() const;

    const std::string& serverURL() const noexcept { return serverURL_; }
    /// The e-mail as the caller gave it.
    const std::string& email() const noexcept { return email_; }
    const std::string& deviceIdentifier() const noexcept { return deviceIdentifier_; }
    const KdfConfig& kdf() const noexcept { return kdf_; }

private:
    PreparedLogin(VaultApiClient client, std::string serverURL, std::string email, KdfConfig kdf,
                  const MasterKey& masterKey, SecureString passwordHash, std::string deviceIdentifier);
    /// The master key and server hash for `kdf`, kept with `client`, the one client of the login.
    static PreparedLogin derived(VaultApiClient client, std::string serverURL, std::string_view email,
                                 std::string_view password, const KdfConfig& kdf, std::string deviceIdentifier);

    VaultApiClient client_;
    std::string serverURL_;
    std::string email_;
    KdfConfig kdf_;
    MasterKey masterKey_;
    SecureString passwordHash_;
    std::string deviceIdentifier_;
};

struct PreparedLogin::Granted {
    VaultSession session;
    std::optional<SecureString> rememberToken;
};

}  // namespace davivived
