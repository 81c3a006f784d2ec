#pragma once
// RSA key generation over OpenSSL 3, exported in the PKCS#1 forms that the key-pair
// type wraps into its standard containers. Internal to the library.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <cstddef>

namespace davivived::crypto {

struct RsaPkcs1Export {
    /// PKCS#1 RSAPublicKey, DER.
    Bytes publicKey;
    /// PKCS#1 RSAPrivateKey, DER; key material.
    SecureBytes privateKey;
};

/// Makes a fresh RSA key of `bits` bits (public exponent 65537) from OpenSSL's secure
/// random source and exports both halves as PKCS#1 DER. The key object itself is freed
/// before returning. Throws keyGenerationFailed with OpenSSL's description of the
/// failure, or with the name of the failing step when OpenSSL reports none.
RsaPkcs1Export generateRsaPkcs1(std::size_t bits);

}  // namespace davivived::crypto
