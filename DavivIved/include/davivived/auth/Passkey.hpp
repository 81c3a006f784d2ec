#pragma once
// One software WebAuthn credential (ECDSA P-256 with SHA-256, COSE ES256) kept
// inside a login item: the record, its stored form, and the authenticator
// operations that register it with a relying party and sign assertions.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/crypto/P256KeyError.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace davivived {

/// A value: made by `create` or read back from its stored texts (`fromStored`), never
/// changed afterwards. The signature counter is read-only: this library never advances it.
class Passkey {
public:
    /// Every field of a passkey, for building one from known values (a cached record, a
    /// test's fixed key).
    struct Fields {
        /// 16 bytes (those of a random UUID) for every passkey made here.
        Bytes credentialID{};
        /// The P-256 private key as DER, PKCS#8 for every passkey made here.
        SecureBytes privateKeyDER{};
        /// The relying-party identifier, hashed exactly as stored.
        std::string rpID{};
        std::optional<std::string> rpName{};
        std::optional<Bytes> userHandle{};
        std::optional<std::string> userName{};
        std::optional<std::string> userDisplayName{};
        std::uint32_t counter = 0;
        bool discoverable = false;
        std::optional<Instant> creationDate{};

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit Passkey(Fields fields) noexcept : fields_(std::move(fields)) {}

    const Bytes& credentialID() const noexcept { return fields_.credentialID; }
    const SecureBytes& privateKeyDER() const noexcept { return fields_.privateKeyDER; }
    const std::string& rpID() const noexcept { return fields_.rpID; }
    const std::optional<std::string>& rpName() const noexcept { return fields_.rpName; }
    const std::optional<Bytes>& userHandle() const noexcept { return fields_.userHandle; }
    const std::optional<std::string>& userName() const noexcept { return fields_.userName; }
    const std::optional<std::string>& userDisplayName() const noexcept { return fields_.userDisplayName; }
    /// The signature counter; never advanced by this library.
    std::uint32_t counter() const noexcept { return fields_.counter; }
    bool discoverable() const noexcept { return fields_.discoverable; }
    const std::optional<Instant>& creationDate() const noexcept { return fields_.creationDate; }

    /// Every field at once, e.g. to build a changed copy.
    const Fields& fields() const noexcept { return fields_; }

    /// By value over every field.
    friend bool operator==(const Passkey&, const Passkey&) = default;

    // ----- Stored form -------------------------------------------------------

    /// The plain texts of one "fido2Credentials" entry, keyed "credentialId",
    /// "keyType", "keyAlgorithm", "keyCurve", "keyValue", "rpId", "counter",
    /// "discoverable", "creationDate" and, when present, "rpName", "userName",
    /// "userDisplayName" and "userHandle". Values are wiping strings because
    /// "keyValue" carries the private key.
    using StoredFields = std::map<std::string, SecureString, std::less<>>;

    /// The stored form. An absent creation date is written as the current time.
    /// Throws std::invalid_argument for a credential ID other than 16 bytes,
    /// which could not be written as UUID text and read back.
    StoredFields storedFields() const;

    /// The decrypted stored texts of one entry, under the names of the stored
    /// keys ("credentialId" is `credentialID`, "rpId" is `rpID`). "keyType",
    /// "keyAlgorithm" and "keyCurve" are not read. The views only need to live
    /// for the call; the passkey copies what it keeps.
    struct StoredTexts {
        std::optional<std::string_view> credentialID{};
        std::optional<std::string_view> keyValue{};
        std::optional<std::string_view> rpID{};
        std::optional<std::string_view> rpName{};
        std::optional<std::string_view> userHandle{};
        std::optional<std::string_view> userName{};
        std::optional<std::string_view> userDisplayName{};
        std::optional<std::string_view> counter{};
        std::optional<std::string_view> discoverable{};
        std::optional<std::string_view> creationDate{};
    };

    /// Builds a passkey back from its stored texts, or nothing when the entry is
    /// unusable (empty or absent rpId, credential ID that is not UUID text, key
    /// that is not base64url of a P-256 private key in DER). Never throws.
    static std::optional<Passkey> fromStored(const StoredTexts& texts) noexcept;

    // ----- Authenticator ------------------------------------------------------

    /// A new passkey: fresh P-256 key (PKCS#8 DER), the 16 bytes of a random
    /// UUID as credential ID, counter 0, discoverable, created now. Throws
    /// CryptoError::keyGenerationFailed only if OpenSSL cannot make a key.
    static Passkey create(std::string rpID, std::optional<std::string> rpName, std::optional<Bytes> userHandle,
                          std::optional<std::string> userName, std::optional<std::string> userDisplayName);

    /// The 37-byte authenticator data of an assertion: SHA-256(rpID), flags
    /// 0x19 or 0x1D (user verified), the counter big-endian.
    Bytes authenticatorData(bool userVerified) const;

    /// The "none" attestation object of a registration (CBOR map "fmt",
    /// "attStmt", "authData"), flags always 0x5D. Throws P256KeyError when the
    /// private key does not load.
    Bytes attestationObject() const;

    struct Assertion {
        Bytes authenticatorData;
        /// ECDSA P-256 / SHA-256 over authenticatorData ‖ clientDataHash, DER.
        Bytes signature;
        friend bool operator==(const Assertion&, const Assertion&) = default;
    };

    /// Signs authenticatorData(userVerified) followed by clientDataHash as given.
    /// Throws P256KeyError when the private key does not load or signing fails.
    Assertion assertion(ByteView clientDataHash, bool userVerified) const;

private:
    Fields fields_;
};

}  // namespace davivived

template <>
struct std::hash<davivived::Passkey> {
    std::size_t operator()(const davivived::Passkey& passkey) const noexcept;
};
