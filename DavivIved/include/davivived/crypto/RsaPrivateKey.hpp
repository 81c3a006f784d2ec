#pragma once
// The account's RSA private key, read once from its PKCS#8 DER form, and the one thing it
// is used for: opening the keys of the organisations the account belongs to, which the
// server hands out encrypted to the account's public key (RSA-OAEP).
//
// The key lives in OpenSSL's own object, whose private numbers OpenSSL clears when the
// object is freed; the DER it was read from is the caller's (keep it in wiped memory).
// Copies share the one object, which is freed with the last of them.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <memory>
#include <string_view>

namespace davivived {

class RsaPrivateKey {
public:
    /// The digest of the OAEP padding and of its mask generation (MGF1).
    enum class OaepDigest { sha1, sha256 };

    /// Reads a PrivateKeyInfo (PKCS#8, unencrypted) holding an RSA key. Throws
    /// CryptoError::invalidEncString("private key is not a PKCS#8 RSA key") for anything else.
    static RsaPrivateKey fromPkcs8Der(ByteView der);

    /// RSA-OAEP decryption with `digest` for both OAEP and MGF1 and an empty label. Throws
    /// CryptoError::invalidEncString("RSA decryption failed") when the ciphertext does not
    /// open (wrong key, wrong digest, damaged bytes or length).
    SecureBytes decrypt(ByteView ciphertext, OaepDigest digest) const;

    /// Opens an encrypted string of type 4 ("4." then the base64 of the ciphertext:
    /// RSA-OAEP with SHA-1) or type 3 (the same with SHA-256) whose plaintext is a 64-byte
    /// symmetric key. Other types throw CryptoError::unsupportedEncType(type), text that is
    /// not such a string invalidEncString, a plaintext of another length
    /// invalidKeyLength(64, length).
    SymmetricCryptoKey decryptKey(std::string_view encString) const;

    /// The key's size in bits.
    int bits() const noexcept;

private:
    struct Key;
    explicit RsaPrivateKey(std::shared_ptr<const Key> key) noexcept : key_(std::move(key)) {}

    std::shared_ptr<const Key> key_;
};

}  // namespace davivived
