#include "crypto/RsaPrimitives.hpp"

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <limits>
#include <memory>
#include <string>

namespace davivived::crypto {
namespace {

// Fallback details when OpenSSL leaves nothing in its error queue; the first names the
// key creation, the second the public-key or either export step.
constexpr const char* kCreateStep = "SecKeyCreateRandomKey";
constexpr const char* kExportStep = "SecKeyCopyExternalRepresentation";

struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct EncoderCtxDeleter {
    void operator()(OSSL_ENCODER_CTX* ctx) const noexcept { OSSL_ENCODER_CTX_free(ctx); }
};

/// Takes OpenSSL's description of the earliest queued error, or `fallback` when the
/// queue is empty, and leaves the queue clean for the next caller on this thread.
[[noreturn]] void failKeyGeneration(const char* fallback) {
    const unsigned long code = ERR_get_error();
    std::string detail = fallback;
    if (code != 0) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        detail = buffer;
    }
    ERR_clear_error();
    throw CryptoError::keyGenerationFailed(std::move(detail));
}

/// One half of the key in its type-specific DER form, which for RSA is PKCS#1.
template <typename Output>
Output exportPkcs1(const EVP_PKEY* key, int selection) {
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxDeleter> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", "type-specific", nullptr));
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0) failKeyGeneration(kExportStep);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    if (OSSL_ENCODER_to_data(ctx.get(), &data, &length) != 1 || data == nullptr || length == 0) {
        OPENSSL_free(data);
        failKeyGeneration(kExportStep);
    }
    Output out(data, data + length);
    // The private export is key material: wipe OpenSSL's copy before freeing it.
    OPENSSL_clear_free(data, length);
    return out;
}

}  // namespace

RsaPkcs1Export generateRsaPkcs1(std::size_t bits) {
    ERR_clear_error();
    if (bits > static_cast<std::size_t>(std::numeric_limits<unsigned int>::max())) failKeyGeneration(kCreateStep);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) failKeyGeneration(kCreateStep);
    unsigned int bitCount = static_cast<unsigned int>(bits);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bitCount),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) failKeyGeneration(kCreateStep);
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &raw) != 1 || raw == nullptr) {
        EVP_PKEY_free(raw);
        failKeyGeneration(kCreateStep);
    }
    // EVP_PKEY_free wipes the private components when the key goes.
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(raw);

    RsaPkcs1Export result;
    result.publicKey = exportPkcs1<Bytes>(key.get(), EVP_PKEY_PUBLIC_KEY);
    result.privateKey = exportPkcs1<SecureBytes>(key.get(), EVP_PKEY_KEYPAIR);
    return result;
}

}  // namespace davivived::crypto
