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
// Records are plain values: build them with designated initialisers in declaration
// order, read their members, copy them freely.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/json/JsonReader.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

/// The answer of the prelogin call.
struct PreloginResponse {
    std::int64_t kdf = 0;            // "kdf", "Kdf"; required
    std::int64_t kdfIterations = 0;  // "kdfIterations", "KdfIterations"; required

    static PreloginResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});

    /// The announced settings, checked before anything is derived from the password:
    ///  1. the algorithm must be 0 (PBKDF2-SHA256) or 1 (Argon2id), else
    ///     CryptoError::unsupportedKdf(number);
    ///  2. the iteration count must be in KdfConfig::iterationsInRange, else
    ///     ApiError::invalidResponse("kdfIterations out of range: <count>").
    /// Argon2id passes here and is refused by the derivation afterwards.
    KdfConfig kdfConfig() const;
};

/// The answer of the password grant of the token endpoint.
struct TokenResponse {
    std::string accessToken;                    // "access_token" only; required
    std::string key;                            // "Key", then "key"; required: the protected user key
    std::optional<std::string> privateKey{};    // "PrivateKey", then "privateKey"
    std::optional<std::string> refreshToken{};  // "refresh_token" only

    static TokenResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// The answer of the refresh-token grant of the token endpoint.
struct RefreshResponse {
    std::string accessToken;                    // "access_token" only; required
    std::optional<std::string> refreshToken{};  // "refresh_token" only
    std::optional<std::int64_t> expiresIn{};    // "expires_in" only

    static RefreshResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// The account's profile inside a sync answer.
struct ProfileResponse {
    std::optional<std::string> email{};
    std::optional<std::string> key{};

    static ProfileResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One folder; `name` is an encrypted string.
struct FolderResponse {
    std::string id;  // required
    std::optional<std::string> name{};

    static FolderResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
};

/// One URI of a login: the encrypted URI and the match mode number.
struct UriData {
    std::optional<std::string> uri{};
    std::optional<std::int64_t> match{};

    static UriData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static UriData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One stored passkey of a login; every member is an encrypted string.
struct Fido2CredentialData {
    std::optional<std::string> credentialId{};
    std::optional<std::string> keyType{};
    std::optional<std::string> keyAlgorithm{};
    std::optional<std::string> keyCurve{};
    std::optional<std::string> keyValue{};
    std::optional<std::string> rpId{};
    std::optional<std::string> rpName{};
    std::optional<std::string> counter{};
    std::optional<std::string> userHandle{};
    std::optional<std::string> userName{};
    std::optional<std::string> userDisplayName{};
    std::optional<std::string> discoverable{};
    std::optional<std::string> creationDate{};

    static Fido2CredentialData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static Fido2CredentialData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// The login part of a cipher; the texts are encrypted strings.
struct LoginData {
    std::optional<std::string> username{};
    std::optional<std::string> password{};
    std::optional<std::string> totp{};
    std::optional<std::vector<UriData>> uris{};
    /// The one member of any record that may be assigned after decoding.
    std::optional<std::vector<Fido2CredentialData>> fido2Credentials{};

    static LoginData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static LoginData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One custom field: encrypted name and value, the field type and linked-field numbers.
struct FieldData {
    std::optional<std::string> name{};
    std::optional<std::string> value{};
    std::optional<std::int64_t> type{};
    std::optional<std::int64_t> linkedId{};

    static FieldData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static FieldData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// The card part of a cipher; every member is an encrypted string.
struct CardData {
    std::optional<std::string> cardholderName{};
    std::optional<std::string> brand{};
    std::optional<std::string> number{};
    std::optional<std::string> expMonth{};
    std::optional<std::string> expYear{};
    std::optional<std::string> code{};

    static CardData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static CardData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// The identity part of a cipher; every member is an encrypted string.
struct IdentityData {
    std::optional<std::string> title{};
    std::optional<std::string> firstName{};
    std::optional<std::string> middleName{};
    std::optional<std::string> lastName{};
    std::optional<std::string> address1{};
    std::optional<std::string> address2{};
    std::optional<std::string> address3{};
    std::optional<std::string> city{};
    std::optional<std::string> state{};
    std::optional<std::string> postalCode{};
    std::optional<std::string> country{};
    std::optional<std::string> company{};
    std::optional<std::string> email{};
    std::optional<std::string> phone{};
    std::optional<std::string> ssn{};
    std::optional<std::string> username{};
    std::optional<std::string> passportNumber{};
    std::optional<std::string> licenseNumber{};

    static IdentityData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static IdentityData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// The secure-note part of a cipher.
struct SecureNoteData {
    std::optional<std::int64_t> type{};  // "type", "Type"

    static SecureNoteData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static SecureNoteData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One earlier password of a login: the encrypted password and the server timestamp text.
struct PasswordHistoryData {
    std::optional<std::string> password{};
    std::optional<std::string> lastUsedDate{};

    static PasswordHistoryData decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static PasswordHistoryData decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// One vault item as the server stores it.
struct CipherResponse {
    std::string id;         // required
    std::int64_t type = 0;  // required; every integer is accepted here
    std::optional<std::string> name{};
    std::optional<std::string> notes{};
    std::optional<std::string> key{};  // the item's own key, encrypted under the user key
    std::optional<LoginData> login{};
    bool favorite = false;  // false when no key supplies a value
    std::optional<std::string> folderId{};
    std::optional<std::string> revisionDate{};
    std::optional<std::string> deletedDate{};  // present for an item in the trash
    std::optional<std::vector<FieldData>> fields{};
    std::optional<CardData> card{};
    std::optional<IdentityData> identity{};
    std::optional<SecureNoteData> secureNote{};
    std::optional<std::vector<PasswordHistoryData>> passwordHistory{};
    std::optional<std::string> organizationId{};
    std::optional<std::string> creationDate{};
    std::optional<std::int64_t> reprompt{};

    static CipherResponse decode(const boost::json::value& value, const json::DecodingPath& path = {});
    static CipherResponse decode(const json::FlatValue& value, const json::DecodingPath& path = {});
};

/// The answer of the sync call, and the content of a stored raw sync body.
struct SyncResponse {
    /// The spellings of the body's members, in the order they are tried. Every reader of a
    /// sync body (the streaming decryption too) takes them from here.
    static constexpr std::array<std::string_view, 2> profileKeys{"profile", "Profile"};
    static constexpr std::array<std::string_view, 2> cipherKeys{"ciphers", "Ciphers"};
    static constexpr std::array<std::string_view, 2> folderKeys{"folders", "Folders"};

    std::optional<ProfileResponse> profile{};
    std::vector<CipherResponse> ciphers{};  // empty when no key supplies a value
    std::vector<FolderResponse> folders{};  // empty when no key supplies a value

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
    std::optional<std::string> token{};
    std::optional<std::string> organizationUserId{};

    /// The members in declaration order; absent optional members are left out, never null.
    boost::json::object toJson() const;
    /// The compact JSON text of toJson(), members in the same order.
    std::string encoded() const;
};

}  // namespace davivived
