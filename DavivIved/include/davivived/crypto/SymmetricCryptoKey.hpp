#pragma once
// A key that encrypted strings are made with: 32 bytes for AES-256 and 32 bytes for
// HMAC-SHA256. Its stored form (the plaintext of the protected user key, and what the
// key store keeps) is the 64 bytes encKey followed by macKey.

#include "davivived/core/Bytes.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace davivived {

namespace crypto {
class KeyContextPool;
}
class EncString;

class SymmetricCryptoKey {
public:
    static constexpr std::size_t kPartSize = 32;
    static constexpr std::size_t kStoredSize = 64;

    /// Keeps copies of both keys. Throws CryptoError::invalidKeyLength(32, n) when the
    /// encryption key is not 32 bytes (tested first), then the same for the MAC key.
    SymmetricCryptoKey(ByteView encKey, ByteView macKey);

    // Copies only, no moves: a moved-from key would break the two-length guarantee.
    SymmetricCryptoKey(const SymmetricCryptoKey&) = default;
    SymmetricCryptoKey& operator=(const SymmetricCryptoKey&) = default;
    ~SymmetricCryptoKey() = default;

    /// From the 64-byte stored form; throws CryptoError::invalidKeyLength(64, n) otherwise.
    static SymmetricCryptoKey fromData(ByteView data);

    /// A new key from 64 fresh random bytes.
    static SymmetricCryptoKey random();

    /// Views into the key's own wiped buffer, valid while the key lives.
    ByteView encKey() const noexcept { return ByteView(bytes_).first(kPartSize); }
    ByteView macKey() const noexcept { return ByteView(bytes_).last(kPartSize); }

    /// The 64-byte stored form: encKey followed by macKey.
    SecureBytes totalData() const { return bytes_; }

    /// Byte-for-byte equality of both keys, compared in constant time.
    friend bool operator==(const SymmetricCryptoKey& a, const SymmetricCryptoKey& b) noexcept;

private:
    explicit SymmetricCryptoKey(SecureBytes stored);

    // Encrypted strings reuse the key's OpenSSL contexts instead of keying new ones.
    friend class EncString;
    crypto::KeyContextPool& contexts() const noexcept { return *contexts_; }

    SecureBytes bytes_;  // always kStoredSize bytes
    // The contexts keyed with these bytes, made on first use; copies share them, which
    // is sound because a key's bytes never change and the pool serves any thread.
    std::shared_ptr<crypto::KeyContextPool> contexts_;
};

}  // namespace davivived
