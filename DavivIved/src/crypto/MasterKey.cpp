#include "davivived/crypto/MasterKey.hpp"

#include "crypto/Argon2id.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "crypto/PrivateStackThread.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <limits>

namespace davivived {
namespace {

// The status reported for an iteration count the derivation call cannot take; the
// same non-zero status the primitive itself returns for parameters it refuses.
constexpr std::int32_t kRefusedParameters = -1;

// The underlying call takes a signed 32-bit count; 0 is not a derivation at all.
bool isUsableIterationCount(std::int64_t iterations) noexcept {
    return iterations >= 1 && iterations <= std::numeric_limits<std::int32_t>::max();
}

constexpr std::int64_t kKiBPerMiB = 1024;

// Argon2id over the SHA-256 digest of the salt text, so that a salt of any length (an
// e-mail address can be short) makes the 32-byte salt the algorithm is given. Only the
// rounds themselves run behind the caller's derivation gate (if any): the settings are
// checked and the digest made here, and the rounds get copies of what they read, so that
// a derivation left running at the program's end touches nothing but its own memory and
// libargon2 or nettle.
SecureBytes deriveArgon2id(std::string_view password, std::string_view salt, const KdfConfig& kdf) {
    kdf.checkArgon2Settings();
    const crypto::Sha256Digest saltDigest = crypto::sha256(asBytes(salt));
    const auto mebibytes = *kdf.memory;
    const auto passes = static_cast<std::uint32_t>(kdf.iterations);
    const auto memoryKiB = static_cast<std::uint32_t>(mebibytes * kKiBPerMiB);
    const auto lanes = static_cast<std::uint32_t>(*kdf.parallelism);
    return DerivationGate::run([password = SecureBytes(password.begin(), password.end()),
                                saltDigest = SecureBytes(saltDigest.begin(), saltDigest.end()), passes, memoryKiB,
                                lanes, mebibytes] {
        SecureBytes key(MasterKey::kSize, 0);
        const crypto::Argon2Status status = crypto::argon2id(key, password, saltDigest, passes, memoryKiB, lanes);
        if (status.outOfMemory) throw CryptoError::kdfOutOfMemory(mebibytes);
        if (status.threadsUnavailable) throw CryptoError::kdfNotStarted();
        if (status.code != 0) throw CryptoError::kdfFailed(status.code);
        return key;
    });
}

SecureBytes derivePbkdf2(std::string_view password, std::string_view salt, const KdfConfig& kdf) {
    if (!isUsableIterationCount(kdf.iterations)) throw CryptoError::kdfFailed(kRefusedParameters);
    const auto iterations = static_cast<std::uint32_t>(kdf.iterations);
    return DerivationGate::run([password = SecureBytes(password.begin(), password.end()),
                                salt = SecureBytes(salt.begin(), salt.end()), iterations] {
        SecureBytes key(MasterKey::kSize, 0);
        const std::int32_t status = crypto::pbkdf2Sha256(key, password, salt, iterations, MasterKey::kSize);
        if (status != 0) throw CryptoError::kdfFailed(status);
        return key;
    });
}

}  // namespace

MasterKey MasterKey::derive(std::string_view password, std::string_view salt, const KdfConfig& kdf) {
    if (kdf.algorithm == KdfConfig::Algorithm::argon2id) return MasterKey(deriveArgon2id(password, salt, kdf));
    return MasterKey(derivePbkdf2(password, salt, kdf));
}

std::string MasterKey::emailSalt(std::string_view email) {
    return text::lowercased(text::trimmingWhitespaceAndNewlines(email));
}

MasterKey MasterKey::deriveWithEmail(std::string_view password, std::string_view email, const KdfConfig& kdf) {
    return derive(password, emailSalt(email), kdf);
}

SecureString MasterKey::serverAuthHash(std::string_view password) const {
    SecureBytes hash(kSize, 0);
    // On a stack of its own, which goes with it: nettle builds the hash in a stack buffer it
    // never clears.
    std::int32_t status = 0;
    try {
        crypto::PrivateStackThread::runAndWait(
            [&] { status = crypto::pbkdf2Sha256(hash, bytes_, asBytes(password), 1, kSize); });
    } catch (const crypto::ThreadNotStarted&) {
        throw CryptoError::kdfNotStarted();
    }
    if (status != 0) throw CryptoError::kdfFailed(status);
    return base64::encodeSecret(hash);
}

SymmetricCryptoKey MasterKey::stretched() const {
    const SecureBytes encKey = crypto::hkdfExpand(bytes_, asBytes("enc"), SymmetricCryptoKey::kPartSize);
    const SecureBytes macKey = crypto::hkdfExpand(bytes_, asBytes("mac"), SymmetricCryptoKey::kPartSize);
    return SymmetricCryptoKey(encKey, macKey);
}

SymmetricCryptoKey MasterKey::openProtectedUserKey(std::string_view protectedUserKey) const {
    SecureBytes userKey;
    try {
        userKey = EncString::decryptText(protectedUserKey, stretched(), /*authenticatedOnly=*/true);
    } catch (const CryptoError& error) {
        if (error.kind() == CryptoError::Case::unsupportedEncType && error.value() == 7)
            throw CryptoError::newerAccountFormat("protected user key of type 7");
        throw;
    }
    // An account in a newer key format opens to a key of another form.
    if (userKey.size() != 64)
        throw CryptoError::newerAccountFormat(fmt::format("user key of {} bytes", userKey.size()));
    return SymmetricCryptoKey::fromData(userKey);
}

bool operator==(const MasterKey& a, const MasterKey& b) noexcept {
    return a.bytes_.size() == b.bytes_.size() && CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

}  // namespace davivived
