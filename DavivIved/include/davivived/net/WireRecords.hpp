#pragma once
// The records into which the library reads the vault server's answers, and the one
// record it writes (the account registration body).
//
// The records hold what the server sent, as it was sent: encrypted strings and
// timestamps stay text, kind and mode numbers stay integers. Every member is read
// under an ordered list of candidate keys (as a rule "name" then "Name"; the token
// members under their snake_case key only): the first key with a non-null value
// supplies the member, a value of the wrong JSON kind fails the whole decoding, and a
// required member that no key supplies fails with keyNotFound. Members a record does
// not model are skipped. One bad element fails the list, its record and every record
// above it: nothing partial is returned.
//
// Each record reads itself with `decode(value, path)` from one parsed JSON value (the
// whole body for a top-level record); json::decodeBody<T>(body) parses and decodes. A
// cipher and what it holds read from a flat value (json::FlatValue) too, with the same
// outcome: the vault's records are parsed one at a time into one.
//
// A cipher and the records inside it come in two forms of one template over their text
// type: CipherResponse holds its texts (std::string), CipherRecordView holds views into
// the flat value it was read from (std::string_view; read from a flat value only, and
// valid while the text and the parser's memory it was read from are). The decryption
// reads each of a vault's records in the view form on the way to its item, without
// copying its encrypted strings; both forms read through the same tables and fail alike.
//
// Records are plain values: build them with designated initialisers in declaration
// order, read their members, copy them freely.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/SharingRecords.hpp"
#include "davivived/net/WireKindRecords.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

/// The answer of the prelogin call.
struct PreloginResponse {
    std::int64_t kdf = 0;                                       // "kdf", "Kdf"; required
    std::optional<std::int64_t> kdfIterations = std::nullopt;   // "kdfIterations", "KdfIterations"
    std::optional<std::int64_t> kdfMemory = std::nullopt;       // "kdfMemory", "KdfMemory": MiB, Argon2id only
    std::optional<std::int64_t> kdfParallelism = std::nullopt;  // "kdfParallelism", "KdfParallelism": Argon2id only

    static PreloginResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});

    /// The announced settings, checked before anything is derived from the password:
    ///  1. the algorithm must be 0 (PBKDF2-SHA256) or 1 (Argon2id), else
    ///     CryptoError::unsupportedKdf(number);
    ///  2. the iteration count must be given as a whole number, else
    ///     CryptoError::unsupportedKdfSetting("iterations", nothing, range), read as
    ///     "… iterations not given." as a missing memory or parallelism is;
    ///  3. PBKDF2: the iteration count must be in KdfConfig::iterationsInRange, else
    ///     ApiError::invalidResponse("kdfIterations out of range: <count>"); the memory and
    ///     parallelism are ignored, whatever they hold;
    ///  4. Argon2id: iterations, memory and parallelism must be given and in range
    ///     (KdfConfig::checkArgon2Settings), else CryptoError::unsupportedKdfSetting.
    KdfConfig kdfConfig() const;
};

/// The answer of the password grant of the token endpoint.
struct TokenResponse {
    // The tokens are secrets: each lets its holder act for the account (the remember token
    // skips the second step), so they are held in wiped memory.
    SecureString accessToken;                    // "access_token" only; required
    std::string key;                             // "Key", then "key"; required: the protected user key
    std::optional<std::string> privateKey{};     // "PrivateKey", then "privateKey"
    std::optional<SecureString> refreshToken{};  // "refresh_token" only
    /// A token that lets this device skip the second step next time: "TwoFactorToken" in
    /// any letter case, since servers differ.
    std::optional<SecureString> twoFactorToken{};

    static TokenResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// The answer of the refresh-token grant of the token endpoint.
struct RefreshResponse {
    SecureString accessToken;                    // "access_token" only; required
    std::optional<SecureString> refreshToken{};  // "refresh_token" only
    std::optional<std::int64_t> expiresIn{};     // "expires_in" only

    static RefreshResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// The account's profile inside a sync answer.
struct ProfileResponse {
    std::optional<std::string> email{};
    std::optional<std::string> key{};
    /// The account's RSA private key (PKCS#8 DER) encrypted under the user key.
    std::optional<std::string> privateKey{};
    /// A newer server's copy of the private key; privateKey is read first.
    std::optional<AccountKeysResponse> accountKeys{};
    std::optional<std::vector<OrganizationResponse>> organizations{};
    /// Confirmed and accepted memberships, sent by some servers: read only to name those
    /// that wait for a confirmation.
    std::optional<std::vector<OrganizationResponse>> organizationsNew{};

    static ProfileResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One folder; `name` is an encrypted string.
struct FolderResponse {
    std::string id;  // required
    std::optional<std::string> name{};

    static FolderResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One URI of a login: the encrypted URI and the match mode number.
template <WireText Text>
struct BasicUriData {
    std::optional<Text> uri{};
    std::optional<std::int64_t> match{};

    static BasicUriData decode(const boost::json::value& value,
                               const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicUriData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using UriData = BasicUriData<std::string>;

/// One stored passkey of a login; every member is an encrypted string.
template <WireText Text>
struct BasicFido2CredentialData {
    std::optional<Text> credentialId{};
    std::optional<Text> keyType{};
    std::optional<Text> keyAlgorithm{};
    std::optional<Text> keyCurve{};
    std::optional<Text> keyValue{};
    std::optional<Text> rpId{};
    std::optional<Text> rpName{};
    std::optional<Text> counter{};
    std::optional<Text> userHandle{};
    std::optional<Text> userName{};
    std::optional<Text> userDisplayName{};
    std::optional<Text> discoverable{};
    std::optional<Text> creationDate{};

    static BasicFido2CredentialData decode(
        const boost::json::value& value, const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicFido2CredentialData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using Fido2CredentialData = BasicFido2CredentialData<std::string>;

/// The login part of a cipher; the texts are encrypted strings.
template <WireText Text>
struct BasicLoginData {
    std::optional<Text> username{};
    std::optional<Text> password{};
    std::optional<Text> totp{};
    std::optional<std::vector<BasicUriData<Text>>> uris{};
    /// The one member of any record that may be assigned after decoding.
    std::optional<std::vector<BasicFido2CredentialData<Text>>> fido2Credentials{};

    static BasicLoginData decode(const boost::json::value& value,
                                 const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicLoginData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using LoginData = BasicLoginData<std::string>;

/// One custom field: encrypted name and value, the field type and linked-field numbers.
template <WireText Text>
struct BasicFieldData {
    std::optional<Text> name{};
    std::optional<Text> value{};
    std::optional<std::int64_t> type{};
    std::optional<std::int64_t> linkedId{};

    static BasicFieldData decode(const boost::json::value& value,
                                 const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicFieldData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using FieldData = BasicFieldData<std::string>;

/// The card part of a cipher; every member is an encrypted string.
template <WireText Text>
struct BasicCardData {
    std::optional<Text> cardholderName{};
    std::optional<Text> brand{};
    std::optional<Text> number{};
    std::optional<Text> expMonth{};
    std::optional<Text> expYear{};
    std::optional<Text> code{};

    static BasicCardData decode(const boost::json::value& value,
                                const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicCardData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using CardData = BasicCardData<std::string>;

/// The identity part of a cipher; every member is an encrypted string.
template <WireText Text>
struct BasicIdentityData {
    std::optional<Text> title{};
    std::optional<Text> firstName{};
    std::optional<Text> middleName{};
    std::optional<Text> lastName{};
    std::optional<Text> address1{};
    std::optional<Text> address2{};
    std::optional<Text> address3{};
    std::optional<Text> city{};
    std::optional<Text> state{};
    std::optional<Text> postalCode{};
    std::optional<Text> country{};
    std::optional<Text> company{};
    std::optional<Text> email{};
    std::optional<Text> phone{};
    std::optional<Text> ssn{};
    std::optional<Text> username{};
    std::optional<Text> passportNumber{};
    std::optional<Text> licenseNumber{};

    static BasicIdentityData decode(const boost::json::value& value,
                                    const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicIdentityData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using IdentityData = BasicIdentityData<std::string>;

/// The secure-note part of a cipher.
struct SecureNoteData {
    std::optional<std::int64_t> type{};  // "type", "Type"

    static SecureNoteData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static SecureNoteData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One earlier password of a login: the encrypted password and the server timestamp text.
template <WireText Text>
struct BasicPasswordHistoryData {
    std::optional<Text> password{};
    std::optional<Text> lastUsedDate{};

    static BasicPasswordHistoryData decode(
        const boost::json::value& value, const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicPasswordHistoryData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using PasswordHistoryData = BasicPasswordHistoryData<std::string>;

/// A byte count that some servers send as a number and others as decimal text. Text that is
/// not a whole number of bytes reads as unknown (the size is only shown); a value of any
/// other JSON kind fails as any member of the wrong kind does.
struct WireByteCount {
    std::optional<std::int64_t> bytes{};

    static WireByteCount decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static WireByteCount decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One file of a cipher: `fileName` and `key` are encrypted strings under the item's key,
/// `url` a short-lived download link.
template <WireText Text>
struct BasicAttachmentData {
    std::optional<Text> id{};
    std::optional<Text> url{};
    std::optional<Text> fileName{};
    std::optional<Text> key{};
    std::optional<WireByteCount> size{};
    std::optional<Text> sizeName{};

    static BasicAttachmentData decode(const boost::json::value& value,
                                      const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicAttachmentData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using AttachmentData = BasicAttachmentData<std::string>;

/// One vault item as the server stores it.
template <WireText Text>
struct BasicCipherResponse {
    Text id{};              // required
    std::int64_t type = 0;  // every integer is accepted here; 0 (no kind) when absent or null
    std::optional<Text> name{};
    std::optional<Text> notes{};
    std::optional<Text> key{};  // the item's own key, encrypted under the user key
    std::optional<BasicLoginData<Text>> login{};
    bool favorite = false;  // false when no key supplies a value
    std::optional<Text> folderId{};
    std::optional<Text> revisionDate{};
    std::optional<Text> deletedDate{};   // present for an item in the trash
    std::optional<Text> archivedDate{};  // present for an item the person archived
    std::optional<std::vector<BasicFieldData<Text>>> fields{};
    std::optional<BasicCardData<Text>> card{};
    std::optional<BasicIdentityData<Text>> identity{};
    std::optional<SecureNoteData> secureNote{};
    std::optional<std::vector<BasicPasswordHistoryData<Text>>> passwordHistory{};
    std::optional<Text> organizationId{};
    std::optional<Text> creationDate{};
    std::optional<std::int64_t> reprompt{};
    std::optional<std::vector<BasicAttachmentData<Text>>> attachments{};
    // A shared cipher's collections and the rights the person has on it.
    std::optional<std::vector<Text>> collectionIds{};
    std::optional<bool> edit{};          // absent: true
    std::optional<bool> viewPassword{};  // absent: true
    std::optional<CipherPermissions> permissions{};
    /// The parts of the later kinds (5 to 8); a server may send null for an empty one.
    std::optional<BasicSshKeyData<Text>> sshKey{};
    std::optional<BasicBankAccountData<Text>> bankAccount{};
    std::optional<BasicDriversLicenseData<Text>> driversLicense{};
    std::optional<BasicPassportData<Text>> passport{};
    /// The item in a newer server's storage format (a JSON text), beside or instead of the
    /// typed members above.
    std::optional<Text> data{};

    static BasicCipherResponse decode(const boost::json::value& value,
                                      const json::DecodingPath& path = {}) requires std::same_as<Text, std::string>;
    static BasicCipherResponse decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};
using CipherResponse = BasicCipherResponse<std::string>;
/// A cipher read from a flat value, its texts views into it.
using CipherRecordView = BasicCipherResponse<std::string_view>;

/// The answer of the sync call, and the content of a stored raw sync body.
struct SyncResponse {
    /// The spellings of the body's members, in the order they are tried. Every reader of a
    /// sync body (the streaming decryption too) takes them from here.
    static constexpr std::array<std::string_view, 2> profileKeys{"profile", "Profile"};
    static constexpr std::array<std::string_view, 2> cipherKeys{"ciphers", "Ciphers"};
    static constexpr std::array<std::string_view, 2> folderKeys{"folders", "Folders"};
    static constexpr std::array<std::string_view, 2> collectionKeys{"collections", "Collections"};
    static constexpr std::array<std::string_view, 2> policyKeys{"policies", "Policies"};

    std::optional<ProfileResponse> profile{};
    std::vector<CipherResponse> ciphers{};  // empty when no key supplies a value
    std::vector<FolderResponse> folders{};  // empty when no key supplies a value
    std::vector<CollectionResponse> collections{};
    std::vector<PolicyResponse> policies{};

    static SyncResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// The body of the account registration call; written, never read.
struct RegisterRequest {
    struct Keys {
        std::string publicKey;
        std::string encryptedPrivateKey;

        /// {"publicKey": ..., "encryptedPrivateKey": ...}, in this order.
        boost::json::object toJson() const;
    };

    std::string email;
    std::optional<std::string> name{};
    /// Wiped when released: whoever holds it can log in as the user.
    SecureString masterPasswordHash;
    std::string key;
    Keys keys;
    std::int64_t kdf = 0;
    std::int64_t kdfIterations = 0;
    std::optional<std::int64_t> kdfMemory{};       // Argon2id only
    std::optional<std::int64_t> kdfParallelism{};  // Argon2id only
    std::optional<std::string> token{};
    std::optional<std::string> organizationUserId{};

    /// The members in declaration order; absent optional members are left out, never null.
    boost::json::object toJson() const;
    /// The compact JSON text of toJson(), members in the same order.
    std::string encoded() const;
};

}  // namespace davivived
