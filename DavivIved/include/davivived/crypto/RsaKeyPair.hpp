#pragma once
// The RSA key pair of a new account, in the standard DER containers that the
// registration request carries: SubjectPublicKeyInfo (RFC 5280) for the public key and
// an unencrypted PrivateKeyInfo (PKCS#8, RFC 5208) for the private key.

#include "davivived/core/Bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace davivived {

struct RsaKeyPair {
    /// The public key as a DER SubjectPublicKeyInfo with the rsaEncryption algorithm.
    Bytes publicKeySpkiDer;
    /// The private key as a DER PrivateKeyInfo with the rsaEncryption algorithm; wiped when released.
    SecureBytes privateKeyPkcs8Der;

    /// Makes a new 2048-bit RSA key pair from a secure random source. Throws
    /// CryptoError::keyGenerationFailed when the key cannot be made or exported.
    static RsaKeyPair generate();

    /// SEQUENCE { OID 1.2.840.113549.1.1.1 (rsaEncryption), NULL }.
    static constexpr std::array<std::uint8_t, 15> rsaEncryptionAlgorithmIdentifier = {
        0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

    /// A DER length field: one byte below 128, else 0x80 plus the count of the
    /// big-endian length bytes that follow (no leading zero bytes).
    static Bytes derLength(std::size_t length);

    /// Wraps a PKCS#1 RSAPublicKey (DER) into a SubjectPublicKeyInfo; the input is
    /// carried unchanged inside the BIT STRING.
    static Bytes subjectPublicKeyInfo(ByteView pkcs1PublicKey);

    /// Wraps a PKCS#1 RSAPrivateKey (DER) into a version-0 PrivateKeyInfo with no
    /// attributes and no public key; the input is carried unchanged in the OCTET STRING.
    static SecureBytes privateKeyInfo(ByteView pkcs1PrivateKey);
};

}  // namespace davivived
