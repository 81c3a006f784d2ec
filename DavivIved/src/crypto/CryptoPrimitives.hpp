#pragma once
// Thin, stateless wrappers over OpenSSL 3 for the primitives the key hierarchy and the
// encrypted-string format rest on. Internal to the library; the rest of the system
// reaches them through EncString, SymmetricCryptoKey and MasterKey.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>

namespace davivived::crypto {

enum class AesOperation : int { encrypt = 0, decrypt = 1 };

enum class HashAlgorithm { sha1, sha256, sha512 };

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kHmacSha256Size = 32;

using Sha256Digest = std::array<std::uint8_t, 32>;
using HmacSha256Code = std::array<std::uint8_t, kHmacSha256Size>;

/// AES-256-CBC with PKCS#7 padding in one call. Throws invalidKeyLength for a key
/// other than 32 bytes (tested first) or an IV other than 16 bytes, and aesFailed
/// when OpenSSL refuses (bad padding on decryption, for example).
SecureBytes aesCbcCrypt(AesOperation operation, ByteView input, ByteView key, ByteView iv);

/// The full 32-byte HMAC-SHA256 of one contiguous message.
HmacSha256Code hmacSha256(ByteView key, ByteView message);

/// Verifies a received HMAC-SHA256 in constant time; a code of any length other
/// than 32 bytes fails.
bool isValidHmacSha256(ByteView code, ByteView message, ByteView key);

/// HMAC with the given hash (one-time codes use SHA-1, SHA-256 and SHA-512).
Bytes hmac(HashAlgorithm algorithm, ByteView key, ByteView message);

Sha256Digest sha256(ByteView data);

/// HKDF-Expand (RFC 5869) over HMAC-SHA256 with the key used as the PRK directly, by
/// OpenSSL's HKDF in expand-only mode. Lengths outside 1...8160 throw
/// std::invalid_argument (no caller asks for them); CryptoError::kdfFailed if OpenSSL fails.
SecureBytes hkdfExpand(ByteView prk, ByteView info, std::size_t length);

/// PBKDF2-HMAC-SHA256 in one nettle call into the caller's buffer of keyLength bytes.
/// Returns 0 on success, otherwise a non-zero status the caller reports as kdfFailed.
std::int32_t pbkdf2Sha256(std::span<std::uint8_t> output, ByteView password, ByteView salt, std::uint32_t iterations,
                          std::size_t keyLength);

// ----- Shared with the keyed contexts of KeyContextPool --------------------------------

/// The algorithm objects, fetched once per process and only read afterwards.
const EVP_CIPHER* aes256CbcAlgorithm();
EVP_MAC* hmacAlgorithm();
/// A new HMAC-SHA256 context, not yet keyed: key it with EVP_MAC_init(ctx, key, size,
/// nullptr); the caller frees it. Duplicated from a process-wide context whose digest was
/// set once, because naming the digest on every new context makes OpenSSL look it up by
/// name each time. Stops the program when out of memory.
EVP_MAC_CTX* newHmacSha256Context();
/// The reason code of OpenSSL's latest error (never 0), clearing its error queue: the
/// status that aesFailed and kdfFailed carry.
std::int64_t lastOpenSslStatus();
/// Stops the program: for failures that only a broken OpenSSL or no memory can cause.
[[noreturn]] void fatal(const char* what);

/// Cryptographically secure random bytes; a failing random source stops the program.
Bytes randomBytes(std::size_t count);
/// randomBytes for key material: drawn straight into wiped memory.
SecureBytes randomKeyBytes(std::size_t count);
std::uint64_t randomUInt64();

}  // namespace davivived::crypto
