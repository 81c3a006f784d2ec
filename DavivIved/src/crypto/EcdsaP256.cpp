#include "crypto/EcdsaP256.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/P256KeyError.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

namespace davivived::crypto::p256 {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
};
struct DecoderCtxDeleter {
    void operator()(OSSL_DECODER_CTX* p) const noexcept { OSSL_DECODER_CTX_free(p); }
};
struct EncoderCtxDeleter {
    void operator()(OSSL_ENCODER_CTX* p) const noexcept { OSSL_ENCODER_CTX_free(p); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
struct BnCtxDeleter {
    void operator()(BN_CTX* p) const noexcept { BN_CTX_free(p); }
};
struct EcPointDeleter {
    void operator()(EC_POINT* p) const noexcept { EC_POINT_clear_free(p); }
};
struct BnDeleter {
    void operator()(BIGNUM* p) const noexcept { BN_clear_free(p); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Failures here are reported by our own values and errors, never through OpenSSL's
// per-thread error queue; what OpenSSL left there (a refused stored key leaves several
// entries, and decoding leaves some even when it succeeds) is cleared on the way out, so
// that the next failure on the thread reports its own code and not a stale one.
struct ErrorQueueClearer {
    ErrorQueueClearer() = default;
    ErrorQueueClearer(const ErrorQueueClearer&) = delete;
    ErrorQueueClearer& operator=(const ErrorQueueClearer&) = delete;
    ~ErrorQueueClearer() { ERR_clear_error(); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

constexpr std::size_t kCoordinateSize = 32;

bool isP256(EVP_PKEY* pkey) {
    if (EVP_PKEY_is_a(pkey, "EC") != 1) return false;
    char name[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) {
        return false;
    }
    const std::string_view group(name, length);
    return group == "prime256v1" || group == "P-256";
}

// The DER decoder of EC key pairs. Making one costs far more than decoding a key (OpenSSL
// assembles its chain of decoders each time), and an unlock may read hundreds of stored
// passkeys, so each thread keeps one and reuses it; a context is never shared between
// threads. The decoded key lands in `decoded`, whose address the context keeps.
struct ThreadDecoder {
    EVP_PKEY* decoded = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxDeleter> context;

    ThreadDecoder()
        : context(OSSL_DECODER_CTX_new_for_pkey(&decoded, "DER", nullptr, "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr)) {}
    ThreadDecoder(const ThreadDecoder&) = delete;
    ThreadDecoder& operator=(const ThreadDecoder&) = delete;
    ~ThreadDecoder() { EVP_PKEY_free(decoded); }

    /// The key of exactly these bytes, or nothing (trailing bytes included).
    Pkey decode(ByteView der) {
        if (!context) return nullptr;
        EVP_PKEY_free(decoded);
        decoded = nullptr;
        const unsigned char* data = der.data();
        std::size_t remaining = der.size();
        const bool ok = OSSL_DECODER_from_data(context.get(), &data, &remaining) == 1;
        Pkey pkey(decoded);
        decoded = nullptr;
        if (!ok || remaining != 0) return nullptr;
        return pkey;
    }
};

Bn bnParam(EVP_PKEY* pkey, const char* name) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &value) != 1) return nullptr;
    return Bn(value);
}

// The P-256 group, built once; OpenSSL only reads it afterwards, so threads share it.
const EC_GROUP* p256Group() {
    static const EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    return group;
}

// Whether the stored public key is the private scalar times the generator. A multiple of
// the fixed generator is the cheap kind of scalar multiplication (precomputed tables, constant
// time), unlike the multiple of the public key a full public-key check computes.
bool publicKeyMatchesPrivate(EVP_PKEY* pkey) {
    const EC_GROUP* group = p256Group();
    Bn privateScalar = bnParam(pkey, OSSL_PKEY_PARAM_PRIV_KEY);
    unsigned char encoded[1 + 2 * kCoordinateSize] = {};
    std::size_t encodedLength = 0;
    if (group == nullptr || !privateScalar ||
        EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded, &encodedLength) != 1) {
        return false;
    }
    std::unique_ptr<BN_CTX, BnCtxDeleter> context(BN_CTX_new());
    std::unique_ptr<EC_POINT, EcPointDeleter> stored(EC_POINT_new(group));
    std::unique_ptr<EC_POINT, EcPointDeleter> derived(EC_POINT_new(group));
    return context && stored && derived &&
           EC_POINT_oct2point(group, stored.get(), encoded, encodedLength, context.get()) == 1 &&
           EC_POINT_mul(group, derived.get(), privateScalar.get(), nullptr, nullptr, context.get()) == 1 &&
           EC_POINT_cmp(group, stored.get(), derived.get(), context.get()) == 0;
}

// Loads exactly one DER private key on P-256 whose private and public parts
// agree; nothing for anything else, including trailing bytes after the key.
// The checks are those of EVP_PKEY_check without its costly multiplication: the public key is a
// point of the curve other than infinity (P-256 has cofactor 1, so every such point
// has the group's order and the multiplication by the order proves nothing more),
// the private scalar lies in [1, n - 1], and the scalar times the generator is the
// stored public key.
Pkey load(ByteView der) {
    if (der.empty()) return nullptr;
    thread_local ThreadDecoder decoder;
    Pkey pkey = decoder.decode(der);
    if (!pkey || !isP256(pkey.get())) return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_public_check_quick(check.get()) != 1 || EVP_PKEY_private_check(check.get()) != 1 ||
        !publicKeyMatchesPrivate(pkey.get())) {
        return nullptr;
    }
    return pkey;
}

// Reads DER as the usual key form has it, one element at a time: the expected tag and a
// length in its shortest form (the usual form never needs more than one length byte after
// 0x81). Anything else makes the reading fail, and the key goes to the decoder.
class DerReader {
public:
    explicit DerReader(ByteView bytes) noexcept : rest_(bytes) {}

    bool atEnd() const noexcept { return rest_.empty(); }
    bool nextTagIs(std::uint8_t tag) const noexcept { return !rest_.empty() && rest_[0] == tag; }

    /// Takes exactly these bytes.
    bool skip(ByteView expected) noexcept {
        if (rest_.size() < expected.size() || !std::equal(expected.begin(), expected.end(), rest_.begin())) {
            return false;
        }
        rest_ = rest_.subspan(expected.size());
        return true;
    }

    /// Takes one element with this tag and returns its content.
    std::optional<ByteView> take(std::uint8_t tag) noexcept {
        if (rest_.size() < 2 || rest_[0] != tag) return std::nullopt;
        std::size_t length = rest_[1];
        std::size_t header = 2;
        if (length == 0x81) {
            if (rest_.size() < 3 || rest_[2] < 0x80) return std::nullopt;
            length = rest_[2];
            header = 3;
        } else if (length >= 0x80) {
            return std::nullopt;  // a longer length, or BER's indefinite one
        }
        if (rest_.size() - header < length) return std::nullopt;
        const ByteView content = rest_.subspan(header, length);
        rest_ = rest_.subspan(header + length);
        return content;
    }

private:
    ByteView rest_;
};

// version 0, then the algorithm: id-ecPublicKey (1.2.840.10045.2.1) on prime256v1 (1.2.840.10045.3.1.7)
constexpr std::uint8_t kPkcs8Head[] = {0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                       0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr std::uint8_t kSec1Version[] = {0x02, 0x01, 0x01};
constexpr std::uint8_t kPrime256v1[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

// The parts of a key in the usual form: the private scalar's 32 bytes and the encoded
// public point when the key holds one.
struct UsualKeyParts {
    ByteView scalar;
    std::optional<ByteView> point;
};

std::optional<UsualKeyParts> readUsualKey(ByteView der) noexcept {
    DerReader whole(der);
    const auto info = whole.take(0x30);
    if (!info || !whole.atEnd()) return std::nullopt;
    DerReader infoReader(*info);
    if (!infoReader.skip(kPkcs8Head)) return std::nullopt;
    const auto wrapped = infoReader.take(0x04);
    if (!wrapped || !infoReader.atEnd()) return std::nullopt;
    DerReader wrappedReader(*wrapped);
    const auto sec1 = wrappedReader.take(0x30);
    if (!sec1 || !wrappedReader.atEnd()) return std::nullopt;

    DerReader key(*sec1);
    UsualKeyParts parts;
    if (!key.skip(kSec1Version)) return std::nullopt;
    const auto scalar = key.take(0x04);
    if (!scalar || scalar->size() != kCoordinateSize) return std::nullopt;
    parts.scalar = *scalar;
    if (key.nextTagIs(0xa0)) {
        // The curve again: it replaces the algorithm's curve, so only prime256v1 itself is usual.
        const auto parameters = key.take(0xa0);
        if (!parameters ||
            !std::equal(parameters->begin(), parameters->end(), std::begin(kPrime256v1), std::end(kPrime256v1))) {
            return std::nullopt;
        }
    }
    if (key.nextTagIs(0xa1)) {
        const auto publicKey = key.take(0xa1);
        if (!publicKey) return std::nullopt;
        DerReader publicReader(*publicKey);
        const auto bits = publicReader.take(0x03);
        if (!bits || !publicReader.atEnd() || bits->empty() || (*bits)[0] != 0) return std::nullopt;
        const ByteView point = bits->subspan(1);
        const bool uncompressed = point.size() == 1 + 2 * kCoordinateSize && point[0] == 0x04;
        const bool compressed = point.size() == 1 + kCoordinateSize && (point[0] == 0x02 || point[0] == 0x03);
        if (!uncompressed && !compressed) return std::nullopt;
        parts.point = point;
    }
    if (!key.atEnd()) return std::nullopt;
    return parts;
}

// Each thread's BN_CTX for the quick check (making one per key shows in an unlock).
BN_CTX* threadBnContext() {
    thread_local std::unique_ptr<BN_CTX, BnCtxDeleter> context(BN_CTX_secure_new());
    return context.get();
}

// The decoder's outcome for a key in the usual form, without the decoder: it reads the same
// bytes into the same group and point (through EC_POINT_oct2point, which refuses encodings
// off the curve), and then checks what load checks. A key without a public key gets one
// derived from the scalar, which then matches by construction.
UsualKeyCheck checkUsualKey(const UsualKeyParts& parts) noexcept {
    const EC_GROUP* group = p256Group();
    BN_CTX* context = threadBnContext();
    if (group == nullptr || context == nullptr) return UsualKeyCheck::unrecognised;
    Bn scalar(BN_secure_new());
    if (!scalar || BN_bin2bn(parts.scalar.data(), static_cast<int>(parts.scalar.size()), scalar.get()) == nullptr) {
        return UsualKeyCheck::unrecognised;
    }
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group)) >= 0) {
        return UsualKeyCheck::invalid;
    }
    if (!parts.point) return UsualKeyCheck::valid;

    std::unique_ptr<EC_POINT, EcPointDeleter> stored(EC_POINT_new(group));
    std::unique_ptr<EC_POINT, EcPointDeleter> derived(EC_POINT_new(group));
    if (!stored || !derived) return UsualKeyCheck::unrecognised;
    if (EC_POINT_oct2point(group, stored.get(), parts.point->data(), parts.point->size(), context) != 1) {
        return UsualKeyCheck::invalid;
    }
    if (EC_POINT_is_at_infinity(group, stored.get()) == 1 ||
        EC_POINT_mul(group, derived.get(), scalar.get(), nullptr, nullptr, context) != 1) {
        return UsualKeyCheck::unrecognised;
    }
    switch (EC_POINT_cmp(group, stored.get(), derived.get(), context)) {
        case 0:
            return UsualKeyCheck::valid;
        case 1:
            return UsualKeyCheck::invalid;
        default:
            return UsualKeyCheck::unrecognised;
    }
}

Pkey loadOrThrow(ByteView der) {
    Pkey pkey = load(der);
    if (!pkey) throw P256KeyError(P256KeyError::Case::invalidKey, "the stored key is not a P-256 private key in DER");
    return pkey;
}

// The field prime of P-256 (a public curve constant).
const BIGNUM* fieldPrime() {
    static const BIGNUM* prime = [] {
        BIGNUM* p = nullptr;
        BN_hex2bn(&p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
        return p;
    }();
    return prime;
}

// A public key is compactly representable when y is the smaller of y and p - y,
// so that x alone identifies it.
bool hasCompactPublicKey(EVP_PKEY* pkey) {
    Bn y = bnParam(pkey, OSSL_PKEY_PARAM_EC_PUB_Y);
    const BIGNUM* p = fieldPrime();
    if (!y || p == nullptr) return false;
    Bn other(BN_new());
    if (!other || BN_sub(other.get(), p, y.get()) != 1) return false;
    return BN_cmp(y.get(), other.get()) < 0;
}

SecureBytes exportPkcs8(EVP_PKEY* pkey) {
    std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxDeleter> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(pkey, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr));
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0) {
        throw CryptoError::keyGenerationFailed("no PKCS#8 encoder for the P-256 key");
    }
    unsigned char* out = nullptr;
    std::size_t length = 0;
    if (OSSL_ENCODER_to_data(encoder.get(), &out, &length) != 1 || out == nullptr) {
        throw CryptoError::keyGenerationFailed("exporting the P-256 key as PKCS#8 failed");
    }
    SecureBytes der(out, out + length);
    OPENSSL_clear_free(out, length);
    return der;
}

}  // namespace

SecureBytes generatePrivateKeyDer() {
    const ErrorQueueClearer clearer;
    // About half of all keys qualify; the loop ends after a couple of rounds.
    for (int attempt = 0; attempt < 256; ++attempt) {
        Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        if (!pkey) throw CryptoError::keyGenerationFailed("OpenSSL could not generate a P-256 key");
        if (hasCompactPublicKey(pkey.get())) return exportPkcs8(pkey.get());
    }
    throw CryptoError::keyGenerationFailed("no P-256 key with a compact public key was generated");
}

UsualKeyCheck checkUsualPrivateKeyDer(ByteView der) noexcept {
    const ErrorQueueClearer clearer;
    const std::optional<UsualKeyParts> parts = readUsualKey(der);
    if (!parts) return UsualKeyCheck::unrecognised;
    return checkUsualKey(*parts);
}

bool isValidPrivateKeyDerByDecoder(ByteView der) noexcept {
    const ErrorQueueClearer clearer;
    return load(der) != nullptr;
}

// Decoding through OpenSSL's decoder costs tens of microseconds even with a reused context, and
// an unlock checks every stored passkey, so the usual form is read directly; the decoder still
// judges every other form.
bool isValidPrivateKeyDer(ByteView der) noexcept {
    switch (checkUsualPrivateKeyDer(der)) {
        case UsualKeyCheck::valid:
            return true;
        case UsualKeyCheck::invalid:
            return false;
        case UsualKeyCheck::unrecognised:
            break;
    }
    return isValidPrivateKeyDerByDecoder(der);
}

RawPublicKey publicKey(ByteView privateKeyDer) {
    const ErrorQueueClearer clearer;
    Pkey pkey = loadOrThrow(privateKeyDer);
    Bn x = bnParam(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X);
    Bn y = bnParam(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y);
    RawPublicKey raw{};
    if (!x || !y || BN_bn2binpad(x.get(), raw.data(), kCoordinateSize) != static_cast<int>(kCoordinateSize) ||
        BN_bn2binpad(y.get(), raw.data() + kCoordinateSize, kCoordinateSize) != static_cast<int>(kCoordinateSize)) {
        throw P256KeyError(P256KeyError::Case::invalidKey, "the P-256 public key could not be read");
    }
    return raw;
}

Bytes signSha256(ByteView privateKeyDer, ByteView message) {
    const ErrorQueueClearer clearer;
    Pkey pkey = loadOrThrow(privateKeyDer);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context ||
        EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, pkey.get(), nullptr) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        throw P256KeyError(P256KeyError::Case::signingFailed, "ECDSA P-256 signing could not start");
    }
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        throw P256KeyError(P256KeyError::Case::signingFailed, "ECDSA P-256 signing failed");
    }
    signature.resize(length);
    return signature;
}

}  // namespace davivived::crypto::p256
