#pragma once
// ECDSA on P-256 with SHA-256 over OpenSSL 3: key generation, PKCS#8 DER
// export and import, the public key's coordinates and DER signatures.
// Internal to the library; passkeys reach it through Passkey.

#include "davivived/core/Bytes.hpp"

#include <array>
#include <cstdint>

namespace davivived::crypto::p256 {

/// The public key's raw form: the x coordinate then the y coordinate, each 32
/// bytes big-endian with leading zeros kept.
using RawPublicKey = std::array<std::uint8_t, 64>;

/// A new random private key whose public key has a compact representation
/// (y is the smaller of y and p - y), as PKCS#8 DER (PrivateKeyInfo with the
/// id-ecPublicKey / prime256v1 algorithm and the public key inside).
/// Throws CryptoError::keyGenerationFailed when OpenSSL fails.
SecureBytes generatePrivateKeyDer();

/// Whether the bytes are exactly one DER private key on P-256 (PKCS#8, or the
/// SEC1 ECPrivateKey form with its curve named) whose key pair is consistent.
bool isValidPrivateKeyDer(ByteView der) noexcept;

/// What the quick reading of the usual key form concludes.
enum class UsualKeyCheck {
    valid,         ///< the decoder would accept the key
    invalid,       ///< the decoder would surely refuse it
    unrecognised,  ///< not the usual form (or OpenSSL failed): only the decoder can tell
};

/// The check of isValidPrivateKeyDer for the form nearly every stored key has, read without
/// OpenSSL's decoder: DER PKCS#8 with the id-ecPublicKey / prime256v1 algorithm around a SEC1
/// ECPrivateKey of version 1 with a 32-byte private key, optionally the prime256v1 curve and
/// an uncompressed or compressed public key, nothing after it. Anything else is unrecognised.
UsualKeyCheck checkUsualPrivateKeyDer(ByteView der) noexcept;

/// The check of isValidPrivateKeyDer through OpenSSL's decoder alone, for every form; what the
/// quick reading must agree with.
bool isValidPrivateKeyDerByDecoder(ByteView der) noexcept;

/// The public key of a DER private key. Throws P256KeyError(invalidKey).
RawPublicKey publicKey(ByteView privateKeyDer);

/// ECDSA over SHA-256 of message, as a DER SEQUENCE of r and s. Throws
/// P256KeyError(invalidKey) for a bad key, P256KeyError(signingFailed) when
/// OpenSSL refuses to sign.
Bytes signSha256(ByteView privateKeyDer, ByteView message);

}  // namespace davivived::crypto::p256
