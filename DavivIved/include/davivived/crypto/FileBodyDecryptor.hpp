#pragma once
// The decryption of a stored file's body, in two passes over a body of any size, so that no
// file is ever held whole in memory and nothing of it is decrypted before it is known to be
// whole and unchanged.
//
// A body is one buffer: byte 0 the type (2), bytes 1-16 the IV, bytes 17-48 the
// HMAC-SHA256 under the key's MAC half over the IV followed by the ciphertext, then the
// AES-256-CBC ciphertext with PKCS#7 padding under the key's encryption half.
//
// First pass: `absorb` each chunk of the body as it arrives (the caller keeps the bytes,
// usually in a private temporary file), then `verify`, which compares the MAC in constant
// time. Second pass, only after `verify` passed: `decrypt` the ciphertext (the body from
// byte kHeaderSize on) chunk by chunk, in order, then `finish`. Every refusal is a
// CryptoError: unsupportedEncType for a type byte other than 2, invalidEncString for a body
// too short or whose ciphertext is not whole blocks, macMismatch, and aesFailed for padding
// that does not hold. A person is told one thing for all of them: the file is damaged or
// was changed.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace davivived {

class FileBodyDecryptor {
public:
    static constexpr std::size_t kHeaderSize = 49;
    static constexpr std::uint8_t kBodyType = 2;

    explicit FileBodyDecryptor(const SymmetricCryptoKey& key);
    ~FileBodyDecryptor();
    FileBodyDecryptor(const FileBodyDecryptor&) = delete;
    FileBodyDecryptor& operator=(const FileBodyDecryptor&) = delete;

    /// The next bytes of the body. Refuses a first byte other than 2 at once, so that a
    /// download can stop early.
    void absorb(ByteView chunk);
    /// The bytes absorbed so far.
    std::uint64_t absorbed() const noexcept { return absorbed_; }
    /// Ends the first pass: refuses a body too short or cut inside a block, then compares the
    /// MAC in constant time.
    void verify();

    /// The plaintext of the next chunk of ciphertext (the body after its header), in order;
    /// only after verify. The view is valid until the next call.
    ByteView decrypt(ByteView ciphertext);
    /// The last plaintext bytes, once the padding is checked.
    ByteView finish();

    /// Both passes over a body held in memory (small bodies and tests).
    static SecureBytes decryptBody(ByteView body, const SymmetricCryptoKey& key);

private:
    struct Contexts;
    SymmetricCryptoKey key_;
    std::unique_ptr<Contexts> contexts_;
    std::array<std::uint8_t, kHeaderSize> header_{};
    std::uint64_t absorbed_ = 0;
    bool verified_ = false;
    bool finished_ = false;
    SecureBytes output_;
};

}  // namespace davivived
