/*
 * Decrypts a file body laid out as a type byte, a 16-byte IV and a 32-byte HMAC-SHA256, followed
 * by AES-256-CBC ciphertext, while checking its MAC. The calls must come in order: absorb for
 * every chunk of the whole body, then verify, then decrypt for the ciphertext, then finish once.
 * The HMAC covers the IV and then the ciphertext, so no plaintext is given out until verify has
 * compared it with the header's code. decryptBody runs this sequence over a body held in memory.
 */
#include "davivived/crypto/FileBodyDecryptor.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace davivived {
namespace {

// Header offsets: byte 0 is the type, bytes 1 to 16 the IV and bytes 17 to 48 the MAC, 49 bytes in
// all as the assertion checks.
constexpr std::size_t kIvOffset = 1;
constexpr std::size_t kMacOffset = kIvOffset + crypto::kAesBlockSize;
static_assert(kMacOffset + crypto::kHmacSha256Size == FileBodyDecryptor::kHeaderSize);

// The most the AES context is handed at once, so that its int lengths never overflow.
constexpr std::size_t kMaxStep = std::size_t{1} << 20;

}  // namespace

// The destructor frees both contexts; either may still be null, because the cipher context is only
// made in verify.
struct FileBodyDecryptor::Contexts {
    EVP_MAC_CTX* mac = nullptr;
    EVP_CIPHER_CTX* cipher = nullptr;
    ~Contexts() {
        EVP_MAC_CTX_free(mac);
        EVP_CIPHER_CTX_free(cipher);
    }
};

FileBodyDecryptor::FileBodyDecryptor(const SymmetricCryptoKey& key)
    : key_(key), contexts_(std::make_unique<Contexts>()) {
    // The MAC context is keyed once here, so absorb only has to update it.
    contexts_->mac = crypto::newHmacSha256Context();
    const ByteView macKey = key_.macKey();
    if (EVP_MAC_init(contexts_->mac, macKey.data(), macKey.size(), nullptr) != 1) crypto::fatal("HMAC failed");
}

FileBodyDecryptor::~FileBodyDecryptor() = default;

// A chunk may end anywhere, even inside the header. For example, a first chunk of 10 bytes copies
// bytes 0 to 9 and feeds IV bytes 1 to 9 to the MAC. A next chunk of 50 bytes takes 39 header
// bytes, feeds IV bytes 10 to 16 and then its last 11 bytes as ciphertext.
void FileBodyDecryptor::absorb(ByteView chunk) {
    if (verified_) throw CryptoError::invalidEncString("the body was absorbed after it was verified");
    std::size_t offset = 0;
    // The header: kept, and its IV fed to the MAC.
    while (offset < chunk.size() && absorbed_ < kHeaderSize) {
        const auto position = static_cast<std::size_t>(absorbed_);
        const std::size_t take = std::min(chunk.size() - offset, kHeaderSize - position);
        std::copy_n(chunk.data() + offset, take, header_.data() + position);
        // The type byte is checked as soon as the first chunk puts it in place.
        if (position == 0 && header_[0] != kBodyType) throw CryptoError::unsupportedEncType(header_[0]);
        const std::size_t ivEnd = std::min(position + take, kMacOffset);
        // Only the part of this copy that lies inside the IV range goes to the MAC; the type byte
        // and the stored MAC never do.
        if (position < ivEnd && position + take > kIvOffset) {
            const std::size_t from = std::max(position, kIvOffset);
            if (EVP_MAC_update(contexts_->mac, header_.data() + from, ivEnd - from) != 1) crypto::fatal("HMAC failed");
        }
        offset += take;
        absorbed_ += take;
    }
    // The ciphertext.
    if (offset < chunk.size()) {
        if (EVP_MAC_update(contexts_->mac, chunk.data() + offset, chunk.size() - offset) != 1)
            crypto::fatal("HMAC failed");
        absorbed_ += chunk.size() - offset;
    }
}

void FileBodyDecryptor::verify() {
    if (verified_) return;
    // An input no longer than the header counts as zero ciphertext, so a truncated header fails
    // the whole-blocks check.
    const std::uint64_t ciphertext = absorbed_ > kHeaderSize ? absorbed_ - kHeaderSize : 0;
    if (absorbed_ == 0) throw CryptoError::invalidEncString("the file body is empty");
    if (ciphertext == 0 || ciphertext % crypto::kAesBlockSize != 0)
        throw CryptoError::invalidEncString("the file body's ciphertext is not whole AES blocks");
    crypto::HmacSha256Code computed{};
    std::size_t written = 0;
    if (EVP_MAC_final(contexts_->mac, computed.data(), &written, computed.size()) != 1 || written != computed.size())
        crypto::fatal("HMAC failed");
    // The comparison runs in constant time; the AES context is only set up once the MAC matches.
    if (CRYPTO_memcmp(computed.data(), header_.data() + kMacOffset, computed.size()) != 0)
        throw CryptoError::macMismatch();
    contexts_->cipher = EVP_CIPHER_CTX_new();
    if (contexts_->cipher == nullptr) crypto::fatal("out of memory");
    if (EVP_DecryptInit_ex2(contexts_->cipher, crypto::aes256CbcAlgorithm(), key_.encKey().data(),
                            header_.data() + kIvOffset, nullptr) != 1)
        throw CryptoError::aesFailed(crypto::lastOpenSslStatus());
    verified_ = true;
}

// The returned view points into output_ and is only valid until the next decrypt or finish. The
// buffer keeps one spare block per step, because OpenSSL may hold back a block and write it with
// the next input.
ByteView FileBodyDecryptor::decrypt(ByteView ciphertext) {
    if (!verified_ || finished_)
        throw CryptoError::invalidEncString("the file body was decrypted before it was verified");
    output_.resize(std::min(ciphertext.size(), kMaxStep) + crypto::kAesBlockSize);
    std::size_t produced = 0;
    std::size_t offset = 0;
    while (offset < ciphertext.size()) {
        // Input is fed in steps of at most kMaxStep, so 3 MiB of ciphertext takes three 1 MiB
        // steps.
        const std::size_t step = std::min(ciphertext.size() - offset, kMaxStep);
        if (output_.size() < produced + step + crypto::kAesBlockSize)
            output_.resize(produced + step + crypto::kAesBlockSize);
        int out = 0;
        if (EVP_DecryptUpdate(contexts_->cipher, output_.data() + produced, &out, ciphertext.data() + offset,
                              static_cast<int>(step)) != 1)
            throw CryptoError::aesFailed(crypto::lastOpenSslStatus());
        produced += static_cast<std::size_t>(out);
        offset += step;
    }
    return ByteView(output_.data(), produced);
}

ByteView FileBodyDecryptor::finish() {
    if (!verified_ || finished_)
        throw CryptoError::invalidEncString("the file body was decrypted before it was verified");
    finished_ = true;
    output_.resize(crypto::kAesBlockSize);
    int out = 0;
    // Checks and strips the PKCS#7 padding and writes at most one block; bad padding throws
    // aesFailed.
    if (EVP_DecryptFinal_ex(contexts_->cipher, output_.data(), &out) != 1)
        throw CryptoError::aesFailed(crypto::lastOpenSslStatus());
    return ByteView(output_.data(), static_cast<std::size_t>(out));
}

SecureBytes FileBodyDecryptor::decryptBody(ByteView body, const SymmetricCryptoKey& key) {
    FileBodyDecryptor decryptor(key);
    decryptor.absorb(body);
    decryptor.verify();
    SecureBytes plaintext;
    // The plaintext is never longer than the body, so this one reservation is enough.
    plaintext.reserve(body.size());
    const ByteView head = decryptor.decrypt(body.subspan(kHeaderSize));
    // The head is copied before finish runs, because finish resizes output_ and would invalidate
    // the view.
    plaintext.insert(plaintext.end(), head.begin(), head.end());
    const ByteView tail = decryptor.finish();
    plaintext.insert(plaintext.end(), tail.begin(), tail.end());
    return plaintext;
}

}  // namespace davivived
