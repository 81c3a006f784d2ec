#pragma once
// A key that encrypted strings are made with: 32 bytes for AES-256 and 32 bytes for
// HMAC-SHA256. Its stored form (the plaintext of the protected user key, and what the
// key store keeps) is the 64 bytes encKey followed by macKey.

#include "davivived/core/Bytes.hpp"

#include <cstddef>
#include <cstdint>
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
    ByteView encKey() const noexcept { return ByteView(bytes_, kPartSize); }
    ByteView macKey() const noexcept { return ByteView(bytes_ + kPartSize, kPartSize); }

    /// The 64-byte stored form: encKey followed by macKey.
    SecureBytes totalData() const { return SecureBytes(bytes_, bytes_ + kStoredSize); }

    /// Byte-for-byte equality of both keys, compared in constant time.
    friend bool operator==(const SymmetricCryptoKey& a, const SymmetricCryptoKey& b) noexcept;

private:
    struct Shared;
    /// From exactly kStoredSize bytes.
    explicit SymmetricCryptoKey(ByteView stored);
    /// Makes the shared block from parts of kPartSize bytes each.
    void adopt(ByteView encKey, ByteView macKey);

    // Encrypted strings reuse the key's OpenSSL contexts instead of keying new ones.
    friend class EncString;
    crypto::KeyContextPool& contexts() const noexcept { return *contexts_; }

    // The key's bytes and the contexts keyed with them (made on first use) live in one
    // block, wiped when freed, that copies share: sound because a key's bytes never change
    // and the pool serves any thread. One block, because many keys (those of single
    // items) are made, used for a few strings and dropped. The pointers are into it.
    std::shared_ptr<crypto::KeyContextPool> contexts_;  // owns the block
    const std::uint8_t* bytes_;                         // kStoredSize bytes
};

}  // namespace davivived
