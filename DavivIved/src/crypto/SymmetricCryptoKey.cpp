#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/KeyContextPool.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <openssl/crypto.h>

namespace davivived {

SymmetricCryptoKey::SymmetricCryptoKey(ByteView encKey, ByteView macKey) {
    if (encKey.size() != kPartSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kPartSize),
                                            static_cast<std::int64_t>(encKey.size()));
    }
    if (macKey.size() != kPartSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kPartSize),
                                            static_cast<std::int64_t>(macKey.size()));
    }
    bytes_.reserve(kStoredSize);
    bytes_.insert(bytes_.end(), encKey.begin(), encKey.end());
    bytes_.insert(bytes_.end(), macKey.begin(), macKey.end());
    contexts_ = std::make_shared<crypto::KeyContextPool>();
}

SymmetricCryptoKey::SymmetricCryptoKey(SecureBytes stored)
    : bytes_(std::move(stored)), contexts_(std::make_shared<crypto::KeyContextPool>()) {}

SymmetricCryptoKey SymmetricCryptoKey::fromData(ByteView data) {
    if (data.size() != kStoredSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kStoredSize),
                                            static_cast<std::int64_t>(data.size()));
    }
    return SymmetricCryptoKey(toSecureBytes(data));
}

SymmetricCryptoKey SymmetricCryptoKey::random() {
    return SymmetricCryptoKey(crypto::randomKeyBytes(kStoredSize));
}

bool operator==(const SymmetricCryptoKey& a, const SymmetricCryptoKey& b) noexcept {
    return a.bytes_.size() == b.bytes_.size() && CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

}  // namespace davivived
