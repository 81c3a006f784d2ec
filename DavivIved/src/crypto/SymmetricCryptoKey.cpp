/*
 * Holds a key made of an encryption part and a MAC part, each kPartSize bytes, stored back to back
 * in one kStoredSize block that also carries a pool of key contexts. Each constructor ends in
 * adopt, which fills that block and sets bytes_ to point into it. contexts_ owns the whole block
 * through an aliasing shared pointer, so bytes_ stays valid while any holder of contexts_ lives.
 * The block's bytes are wiped when its last owner releases it.
 */
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/KeyContextPool.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace davivived {

// The block a key and its copies share.
struct SymmetricCryptoKey::Shared {
    // The encryption part sits at offset 0 and the MAC part at offset kPartSize; the destructor
    // wipes them so the key does not stay in freed memory.
    std::array<std::uint8_t, kStoredSize> bytes{};
    crypto::KeyContextPool contexts;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { secureWipe(bytes.data(), bytes.size()); }
};

SymmetricCryptoKey::SymmetricCryptoKey(ByteView encKey, ByteView macKey) : bytes_(nullptr) {
    if (encKey.size() != kPartSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kPartSize),
                                            static_cast<std::int64_t>(encKey.size()));
    }
    if (macKey.size() != kPartSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kPartSize),
                                            static_cast<std::int64_t>(macKey.size()));
    }
    adopt(encKey, macKey);
}

// Takes the first and last kPartSize bytes with no length check of its own; fromData first checks
// that stored is exactly kStoredSize, where the two halves meet without overlapping.
SymmetricCryptoKey::SymmetricCryptoKey(ByteView stored) : bytes_(nullptr) {
    adopt(stored.first(kPartSize), stored.last(kPartSize));
}

void SymmetricCryptoKey::adopt(ByteView encKey, ByteView macKey) {
    // An over-aligned block would need an aligned allocation, slow enough to show in the
    // cost of a key that lives for a few strings.
    static_assert(alignof(Shared) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    auto shared = std::make_shared<Shared>();
    std::copy(encKey.begin(), encKey.end(), shared->bytes.begin());
    std::copy(macKey.begin(), macKey.end(), shared->bytes.begin() + kPartSize);
    bytes_ = shared->bytes.data();
    crypto::KeyContextPool* const pool = &shared->contexts;
    // Aliasing constructor: contexts_ points at the pool but shares ownership of the whole Shared
    // block, which is what keeps bytes_ alive; bytes_ itself owns nothing.
    contexts_ = std::shared_ptr<crypto::KeyContextPool>(std::move(shared), pool);
}

SymmetricCryptoKey SymmetricCryptoKey::fromData(ByteView data) {
    if (data.size() != kStoredSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kStoredSize),
                                            static_cast<std::int64_t>(data.size()));
    }
    return SymmetricCryptoKey(data);
}

SymmetricCryptoKey SymmetricCryptoKey::random() {
    return SymmetricCryptoKey(crypto::randomKeyBytes(kStoredSize));
}

bool operator==(const SymmetricCryptoKey& a, const SymmetricCryptoKey& b) noexcept {
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the timing of the comparison
    // does not reveal how much of a key matched.
    return CRYPTO_memcmp(a.bytes_, b.bytes_, SymmetricCryptoKey::kStoredSize) == 0;
}

}  // namespace davivived
