#pragma once
// The key material of a new account on the vault server: a random user key, that key
// protected under the key stretched from the master password, an RSA key pair whose
// private key is encrypted under the user key, and the server authentication hash.

#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/net/WireRecords.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace davivived {

class RegistrationCrypto {
public:
    struct Result {
        /// The registration body, ready to send.
        RegisterRequest request;
        /// The new account's user key, the plaintext of `request.key`.
        SymmetricCryptoKey userKey;
    };

    /// Builds the registration of a new account. The e-mail is trimmed of white space and
    /// line breaks and lower-cased, both for the request and as the derivation salt; the
    /// password is used exactly as given. Throws the CryptoError of the first failing step
    /// (unsupportedKdfSetting for Argon2id settings out of range, before any key is made; kdfFailed;
    /// aesFailed; keyGenerationFailed); nothing partial is returned.
    static Result makeRegisterRequest(std::string_view email, std::string_view password, const KdfConfig& kdf,
                                      std::optional<std::string> inviteToken = std::nullopt,
                                      std::optional<std::string> organizationUserId = std::nullopt);

    RegistrationCrypto() = delete;
};

}  // namespace davivived
