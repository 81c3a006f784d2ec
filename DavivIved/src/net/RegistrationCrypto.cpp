/*
 * Builds a registration request from an address, a password and key-derivation settings, and hands
 * back the new user key with it. The key derived from the password wraps a fresh random user key.
 * That user key in turn wraps the private half of a new RSA pair. The server gets only the wrapped
 * keys, the public key in Base64 and a hash of the password.
 */
#include "davivived/net/RegistrationCrypto.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/RsaKeyPair.hpp"
#include "davivived/text/Base64.hpp"

#include <utility>

namespace davivived {

RegistrationCrypto::Result RegistrationCrypto::makeRegisterRequest(std::string_view email, std::string_view password,
                                                                   const KdfConfig& kdf,
                                                                   std::optional<std::string> inviteToken,
                                                                   std::optional<std::string> organizationUserId) {
    // The request carries the same normalised address that salts the master key.
    std::string normalisedEmail = MasterKey::emailSalt(email);
    // Refuses settings it cannot derive with before any random or RSA key is made.
    const MasterKey masterKey = MasterKey::derive(password, normalisedEmail, kdf);

    SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    const SymmetricCryptoKey stretchedKey = masterKey.stretched();
    // The stretched master key, not the master key itself, wraps the user key's total data.
    const EncString protectedUserKey = EncString::encrypt(userKey.totalData(), stretchedKey);

    const RsaKeyPair keyPair = RsaKeyPair::generate();
    const EncString encryptedPrivateKey = EncString::encrypt(keyPair.privateKeyPkcs8Der, userKey);

    // The password reaches the server only as this hash derived from the master key.
    SecureString masterPasswordHash = masterKey.serverAuthHash(password);

    RegisterRequest request{
        .email = std::move(normalisedEmail),
        .name = std::nullopt,
        .masterPasswordHash = std::move(masterPasswordHash),
        .key = protectedUserKey.serialized(),
        .keys =
            RegisterRequest::Keys{
                .publicKey = base64::encode(keyPair.publicKeySpkiDer),
                .encryptedPrivateKey = encryptedPrivateKey.serialized(),
            },
        .kdf = static_cast<std::int64_t>(kdf.algorithm),
        .kdfIterations = kdf.iterations,
        .kdfMemory = kdf.memory,
        .kdfParallelism = kdf.parallelism,
        .token = std::move(inviteToken),
        .organizationUserId = std::move(organizationUserId),
    };
    // The caller gets the user key in the clear alongside the request, which holds it only
    // encrypted.
    return Result{std::move(request), userKey};
}

}  // namespace davivived
