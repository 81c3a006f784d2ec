/*
 * Wraps OpenSSL's EVP interfaces for AES-256-CBC, HMAC, SHA-256, HKDF-Expand and random bytes, and
 * uses nettle for PBKDF2-HMAC-SHA256. Algorithm objects are fetched lazily into function-local
 * statics, whose first initialisation C++ runs only once even across threads. Bad caller input
 * (key or IV length, an oversized input, a refused decryption) throws CryptoError carrying
 * lastOpenSslStatus(). Failures that only missing memory or a broken OpenSSL can cause go to
 * fatal() and end the process.
 */
#include "crypto/CryptoPrimitives.hpp"

#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace davivived {

// OPENSSL_cleanse is used so the compiler cannot drop the writes as dead stores. Null or empty
// ranges are skipped.
void secureWipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

namespace crypto {

// std::abort ends the process without unwinding, so no destructors or wipes run after this.
void fatal(const char* what) {
    std::fprintf(stderr, "DavivIved/CryptoPrimitives: %s\n", what);
    std::abort();
}

// Algorithm objects are fetched once per process and only read afterwards.
const EVP_CIPHER* aes256CbcAlgorithm() {
    // Because fatal() never returns, the cached pointer is never null.
    static EVP_CIPHER* cipher = [] {
        EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        if (c == nullptr) fatal("AES-256-CBC is not available");
        return c;
    }();
    return cipher;
}

EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* mac = [] {
        EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (m == nullptr) fatal("HMAC is not available");
        return m;
    }();
    return mac;
}

EVP_MAC_CTX* newHmacSha256Context() {
    // Never keyed and only read after this (duplicating reads it), so threads may
    // duplicate it at once.
    static const EVP_MAC_CTX* const unkeyed = [] {
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmacAlgorithm());
        if (ctx == nullptr) fatal("out of memory");
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_MAC_CTX_set_params(ctx, params) != 1) fatal("HMAC-SHA256 is not available");
        return ctx;
    }();
    // Each call gets its own duplicate, which it owns and must free.
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(unkeyed);
    if (ctx == nullptr) fatal("out of memory");
    return ctx;
}

// ERR_get_error takes the oldest queued error, and the clear drops any others. An empty queue, or
// a code whose reason part is 0, yields -1.
std::int64_t lastOpenSslStatus() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    // Keep the status non-zero even when OpenSSL left no code in its queue.
    return code == 0 ? -1 : static_cast<std::int64_t>(ERR_GET_REASON(code) == 0 ? -1 : ERR_GET_REASON(code));
}

namespace {

// If a fetch fails, its static stays null and every later request for that algorithm aborts. Any
// value that is neither sha1 nor sha256 selects SHA-512.
const EVP_MD* digest(HashAlgorithm algorithm) {
    static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    const EVP_MD* md = algorithm == HashAlgorithm::sha1 ? sha1 : algorithm == HashAlgorithm::sha256 ? sha256 : sha512;
    if (md == nullptr) fatal("a digest is not available");
    return md;
}

// The final return covers an out-of-range enum value.
const char* digestName(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::sha1:
            return "SHA1";
        case HashAlgorithm::sha256:
            return "SHA256";
        case HashAlgorithm::sha512:
            return "SHA512";
    }
    return "SHA256";
}

// OpenSSL rejects null pointers in some places even for empty inputs.
const unsigned char* nonNull(ByteView bytes) {
    // The length passed alongside stays 0, so this static byte is never read.
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX* ctx) const noexcept { EVP_MAC_CTX_free(ctx); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* ctx) const noexcept { EVP_KDF_CTX_free(ctx); }
};

// Uses a fresh context for each call, naming the digest each time, unlike newHmacSha256Context. It
// returns the bytes written, for example 20 for SHA-1 and 64 for SHA-512. Any failure aborts,
// including a capacity smaller than the digest.
std::size_t macInto(HashAlgorithm algorithm, ByteView key, ByteView message, unsigned char* out, std::size_t capacity) {
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(hmacAlgorithm()));
    if (!ctx) fatal("out of memory");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(algorithm)), 0),
        OSSL_PARAM_construct_end(),
    };
    std::size_t written = 0;
    if (EVP_MAC_init(ctx.get(), nonNull(key), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), nonNull(message), message.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out, &written, capacity) != 1) {
        fatal("HMAC failed");
    }
    return written;
}

}  // namespace

SecureBytes aesCbcCrypt(AesOperation operation, ByteView input, ByteView key, ByteView iv) {
    if (key.size() != kAesKeySize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kAesKeySize),
                                            static_cast<std::int64_t>(key.size()));
    }
    if (iv.size() != kAesBlockSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kAesBlockSize),
                                            static_cast<std::int64_t>(iv.size()));
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fatal("out of memory");
    const int encrypt = operation == AesOperation::encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(ctx.get(), aes256CbcAlgorithm(), key.data(), iv.data(), encrypt, nullptr) != 1) {
        throw CryptoError::aesFailed(lastOpenSslStatus());
    }
    // One extra block leaves room for PKCS#7 padding, which adds 1 to 16 bytes on encryption: 32
    // input bytes become 48. The final resize trims to what OpenSSL actually wrote, which drops
    // the padding on decryption.
    SecureBytes output(input.size() + kAesBlockSize, 0);
    int first = 0;
    int last = 0;
    // Bounds the input so the cast to int below cannot overflow. aesFailed(-1) here carries no
    // OpenSSL code.
    if (input.size() > static_cast<std::size_t>(INT32_MAX - 32)) throw CryptoError::aesFailed(-1);
    if (EVP_CipherUpdate(ctx.get(), output.data(), &first, nonNull(input), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), output.data() + first, &last) != 1) {
        throw CryptoError::aesFailed(lastOpenSslStatus());
    }
    output.resize(static_cast<std::size_t>(first) + static_cast<std::size_t>(last));
    return output;
}

HmacSha256Code hmacSha256(ByteView key, ByteView message) {
    HmacSha256Code code{};
    macInto(HashAlgorithm::sha256, key, message, code.data(), code.size());
    return code;
}

// The length check comes first, so CRYPTO_memcmp reads exactly 32 bytes from each side. The
// comparison time does not depend on where the codes differ.
bool isValidHmacSha256(ByteView code, ByteView message, ByteView key) {
    if (code.size() != kHmacSha256Size) return false;
    const HmacSha256Code expected = hmacSha256(key, message);
    return CRYPTO_memcmp(expected.data(), code.data(), kHmacSha256Size) == 0;
}

// Sized for the largest digest, then cut down to the length macInto reports.
Bytes hmac(HashAlgorithm algorithm, ByteView key, ByteView message) {
    Bytes out(EVP_MAX_MD_SIZE);
    out.resize(macInto(algorithm, key, message, out.data(), out.size()));
    return out;
}

// The written size is not checked, because the output array is exactly SHA-256's 32 bytes.
Sha256Digest sha256(ByteView data) {
    Sha256Digest out{};
    unsigned int size = 0;
    if (EVP_Digest(nonNull(data), data.size(), out.data(), &size, digest(HashAlgorithm::sha256), nullptr) != 1) {
        fatal("SHA-256 failed");
    }
    return out;
}

SecureBytes hkdfExpand(ByteView prk, ByteView info, std::size_t length) {
    // 8160 is 255 × 32, HKDF's limit of 255 hash lengths of output.
    if (length < 1 || length > 255 * kHmacSha256Size) throw std::invalid_argument("hkdfExpand: length out of range");
    static EVP_KDF* hkdf = [] {
        EVP_KDF* k = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        if (k == nullptr) fatal("HKDF is not available");
        return k;
    }();
    std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(hkdf));
    if (!ctx) fatal("out of memory");
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(nonNull(prk)), prk.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(nonNull(info)), info.size()),
        OSSL_PARAM_construct_end(),
    };
    // The output is key material, so it goes into SecureBytes.
    SecureBytes output(length);
    if (EVP_KDF_derive(ctx.get(), output.data(), output.size(), params) != 1) {
        throw CryptoError::kdfFailed(lastOpenSslStatus());
    }
    return output;
}

// Every size is bounded by INT32_MAX, and any refusal returns -1. Since keyLength is at most
// output.size(), nettle writes inside the buffer, and any bytes past keyLength are left untouched.
std::int32_t pbkdf2Sha256(std::span<std::uint8_t> output, ByteView password, ByteView salt, std::uint32_t iterations,
                          std::size_t keyLength) {
    // The same limits as before the derivation moved to nettle, so that a caller sees the
    // same refusals whichever library runs the rounds.
    if (output.size() < keyLength || keyLength > static_cast<std::size_t>(INT32_MAX) ||
        password.size() > static_cast<std::size_t>(INT32_MAX) || salt.size() > static_cast<std::size_t>(INT32_MAX) ||
        iterations == 0 || iterations > static_cast<std::uint32_t>(INT32_MAX)) {
        return -1;
    }
    // nettle's derivation: the same bytes as OpenSSL's PKCS5_PBKDF2_HMAC at well under half
    // its time (it keeps the inner and outer hash states between rounds and uses the CPU's
    // SHA extensions), and an unlock is mostly this call.
    nettle_pbkdf2_hmac_sha256(password.size(), nonNull(password), iterations, salt.size(), nonNull(salt), keyLength,
                              output.data());
    return 0;
}

Bytes randomBytes(std::size_t count) {
    // A count of 0 skips RAND_bytes and returns an empty buffer.
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) fatal("the random source failed");
    return out;
}

SecureBytes randomKeyBytes(std::size_t count) {
    SecureBytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) fatal("the random source failed");
    return out;
}

std::uint64_t randomUInt64() {
    unsigned char buffer[8];
    if (RAND_bytes(buffer, sizeof buffer) != 1) fatal("the random source failed");
    std::uint64_t value = 0;
    // The bytes are assembled big-endian: a first byte of 0x01 followed by zeros gives 1 << 56.
    for (unsigned char b : buffer) value = (value << 8) | b;
    return value;
}

}  // namespace crypto
}  // namespace davivived
