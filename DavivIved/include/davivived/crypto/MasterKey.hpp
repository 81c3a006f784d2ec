#pragma once
// The 32-byte master key derived from the master password, and the two values made
// from it: the server authentication hash (what the server receives instead of the
// password) and the stretched key that opens the protected user key.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <string>
#include <string_view>

namespace davivived {

class MasterKey {
public:
    static constexpr std::size_t kSize = 32;

    /// The 32-byte master key from the password's UTF-8 bytes, exactly as given (no trimming,
    /// no normalisation).
    /// PBKDF2: PBKDF2-HMAC-SHA256 with the salt's UTF-8 bytes and kdf.iterations rounds;
    /// CryptoError::kdfFailed(status) when it fails, including an iteration count outside
    /// 1...2,147,483,647, which the underlying call cannot carry (kdfFailed(-1)).
    /// Argon2id (version 0x13): kdf.iterations passes over kdf.memory MiB in kdf.parallelism
    /// lanes on as many threads, salted with the SHA-256 digest of the salt's UTF-8 bytes.
    /// The settings are checked first (CryptoError::unsupportedKdfSetting, see
    /// KdfConfig::checkArgon2Settings); memory that cannot be had throws
    /// CryptoError::kdfOutOfMemory(MiB), any other failure kdfFailed(libargon2's status).
    /// Either runs on threads of its own (see DerivationGate); when they cannot be started it
    /// throws CryptoError::kdfNotStarted (or kdfOutOfMemory when a lane's stack could not be
    /// mapped), having joined every thread it did start and given its blocks back.
    static MasterKey derive(std::string_view password, std::string_view salt, const KdfConfig& kdf);

    /// derive with the account e-mail as the salt, prepared as every caller must:
    /// white space and line breaks trimmed at both ends, then lower-cased with the
    /// Unicode default case mapping (no locale).
    static MasterKey deriveWithEmail(std::string_view password, std::string_view email, const KdfConfig& kdf);

    /// The salt that deriveWithEmail uses for an e-mail address.
    static std::string emailSalt(std::string_view email);

    /// Standard base64 (44 characters) of PBKDF2-HMAC-SHA256 with the master key as the
    /// password, the master password's UTF-8 bytes as the salt, 1 round, 32 bytes.
    /// Throws CryptoError::kdfFailed(status) if the derivation fails. Wiped when released:
    /// whoever holds it can log in as the user.
    SecureString serverAuthHash(std::string_view password) const;

    /// encKey = HKDF-Expand(master key, "enc", 32), macKey = HKDF-Expand(master key, "mac", 32).
    SymmetricCryptoKey stretched() const;

    /// Opens the account's protected user key with the stretched key: authenticated (type 2)
    /// decryption only (a type-0 text is refused with CryptoError::unsupportedEncType(0)),
    /// then exactly 64 bytes. A key of type 7, or one that opens to any other length, is an
    /// account in a newer key format: CryptoError::newerAccountFormat. Other parser and
    /// decryption errors pass through unchanged.
    SymmetricCryptoKey openProtectedUserKey(std::string_view protectedUserKey) const;

    /// The 32 key bytes, valid while the key lives.
    ByteView data() const noexcept { return bytes_; }

    /// Compared in constant time.
    friend bool operator==(const MasterKey& a, const MasterKey& b) noexcept;

    MasterKey(const MasterKey&) = default;
    MasterKey& operator=(const MasterKey&) = default;
    ~MasterKey() = default;

private:
    explicit MasterKey(SecureBytes bytes) noexcept : bytes_(std::move(bytes)) {}

    SecureBytes bytes_;  // always kSize bytes
};

}  // namespace davivived
