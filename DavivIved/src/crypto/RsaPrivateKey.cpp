/*
 * Loads an RSA private key from PKCS#8 DER through OpenSSL's decoder and uses it for OAEP
 * decryption, mainly of symmetric keys sent as "type.base64" strings. The EVP_PKEY is owned by
 * Key, which RsaPrivateKey holds through a shared_ptr, so the key is freed when its last holder
 * goes. The loading and decryption paths clear OpenSSL's error queue first. Each decoding or
 * decryption failure clears it again and throws CryptoError without OpenSSL's detail.
 */
#include "davivived/crypto/RsaPrivateKey.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/text/Base64.hpp"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <charconv>
#include <cstdint>

namespace davivived {

struct RsaPrivateKey::Key {
    EVP_PKEY* pkey = nullptr;

    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // EVP_PKEY_free clears the private numbers before their memory goes back.
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
struct DecoderCtxDeleter {
    void operator()(OSSL_DECODER_CTX* ctx) const noexcept { OSSL_DECODER_CTX_free(ctx); }
};

[[noreturn]] void failDecryption() {
    ERR_clear_error();
    throw CryptoError::invalidEncString("RSA decryption failed");
}

}  // namespace

RsaPrivateKey RsaPrivateKey::fromPkcs8Der(ByteView der) {
    ERR_clear_error();
    auto key = std::make_shared<Key>();
    std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxDeleter> ctx(OSSL_DECODER_CTX_new_for_pkey(
        &key->pkey, "DER", "PrivateKeyInfo", "RSA", OSSL_KEYMGMT_SELECT_PRIVATE_KEY, nullptr, nullptr));
    const unsigned char* data = der.data();
    std::size_t length = der.size();
    // Decoding succeeds only if the input is non-empty, the decoder produced a key, every byte was
    // consumed (length reaches 0, so trailing data is refused) and the key is RSA. On failure,
    // Key's destructor still frees whatever the decoder left in pkey.
    const bool decoded = ctx && length > 0 && OSSL_DECODER_from_data(ctx.get(), &data, &length) == 1 &&
                         key->pkey != nullptr && length == 0 && EVP_PKEY_is_a(key->pkey, "RSA") == 1;
    if (!decoded) {
        ERR_clear_error();
        throw CryptoError::invalidEncString("private key is not a PKCS#8 RSA key");
    }
    return RsaPrivateKey(std::move(key));
}

SecureBytes RsaPrivateKey::decrypt(ByteView ciphertext, OaepDigest digest) const {
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey, nullptr));
    // The same digest serves both OAEP and MGF1.
    const char* md = digest == OaepDigest::sha1 ? "SHA1" : "SHA256";
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx.get(), md, nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx.get(), md, nullptr) != 1)
        failDecryption();
    std::size_t length = 0;
    // The first call, with no output buffer, gives a size large enough for the plaintext. The
    // second call writes the plaintext and sets length to its real size, which the resize keeps.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, ciphertext.data(), ciphertext.size()) != 1) failDecryption();
    SecureBytes plaintext(length);
    if (EVP_PKEY_decrypt(ctx.get(), plaintext.data(), &length, ciphertext.data(), ciphertext.size()) != 1)
        failDecryption();
    plaintext.resize(length);
    return plaintext;
}

SymmetricCryptoKey RsaPrivateKey::decryptKey(std::string_view encString) const {
    const std::size_t dot = encString.find('.');
    if (dot == std::string_view::npos || dot == 0) throw CryptoError::invalidEncString("missing type prefix");
    std::int64_t type = 0;
    const std::string_view prefix = encString.substr(0, dot);
    // The whole prefix must parse as an integer: for "4x." parsing stops short of the end, and a
    // leading "+" is not accepted.
    const auto [end, status] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), type);
    if (status != std::errc() || end != prefix.data() + prefix.size())
        throw CryptoError::invalidEncString("missing type prefix");
    if (type != 3 && type != 4) throw CryptoError::unsupportedEncType(type);
    // Types 3 and 4 carry the ciphertext alone; "|" would introduce a MAC these types never have.
    const std::string_view body = encString.substr(dot + 1);
    if (body.find('|') != std::string_view::npos) throw CryptoError::invalidEncString("unexpected parts");
    const std::optional<Bytes> ciphertext = base64::decode(body);
    if (!ciphertext || ciphertext->empty()) throw CryptoError::invalidEncString("invalid base64 ciphertext");
    // Type 4 selects SHA-1 and type 3 SHA-256. For "4.<base64>", the key decrypted with SHA-1 must
    // then be exactly kStoredSize bytes.
    const SecureBytes plaintext = decrypt(*ciphertext, type == 4 ? OaepDigest::sha1 : OaepDigest::sha256);
    if (plaintext.size() != SymmetricCryptoKey::kStoredSize)
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(SymmetricCryptoKey::kStoredSize),
                                            static_cast<std::int64_t>(plaintext.size()));
    return SymmetricCryptoKey::fromData(plaintext);
}

int RsaPrivateKey::bits() const noexcept {
    return EVP_PKEY_get_bits(key_->pkey);
}

}  // namespace davivived
