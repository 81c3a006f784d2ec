#pragma once
// The vault backup file: the plain JSON export of the vault and the password-protected
// envelope around it.
//
// The export is made from the raw body of a sync answer (the server's records), not
// from the decrypted item model, so members the model does not carry (re-prompt,
// creation dates, URI match rules, linked custom fields) reach the file as the server
// holds them, and dates keep the server's exact text.
//
// Both documents are pretty-printed JSON objects with the keys of every object in
// ascending order. An absent value is left out of its object; no null is ever written.
// The plain export writes "/" as it is; the envelope writes every "/" as "\/".
//
// Everything here is a pure function of its arguments (apart from the system random
// source for salts, IVs and the validation UUID) and may run on any thread.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/net/WireRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

namespace VaultExporter {

/// Decrypted text: wiped when released.
using SecretText = SecureString;

struct ExportFolder {
    std::string id;
    SecretText name;  // decrypted with the user key
};

struct ExportUri {
    std::optional<std::int64_t> match;  // the server's value
    std::optional<SecretText> uri;
};

struct ExportFido2Credential {
    std::optional<SecretText> credentialId;
    std::optional<SecretText> keyType;
    std::optional<SecretText> keyAlgorithm;
    std::optional<SecretText> keyCurve;
    std::optional<SecretText> keyValue;
    std::optional<SecretText> rpId;
    std::optional<SecretText> rpName;
    std::optional<SecretText> userHandle;
    std::optional<SecretText> userName;
    std::optional<SecretText> userDisplayName;
    std::optional<SecretText> counter;
    std::optional<SecretText> discoverable;
    std::optional<std::string> creationDate;  // the server's text, not encrypted
};

struct ExportLogin {
    std::optional<std::vector<ExportUri>> uris;
    std::optional<SecretText> username;
    std::optional<SecretText> password;
    std::optional<SecretText> totp;
    std::optional<std::vector<ExportFido2Credential>> fido2Credentials;
};

struct ExportField {
    std::optional<SecretText> name;
    std::optional<SecretText> value;
    std::optional<std::int64_t> type;      // the server's value
    std::optional<std::int64_t> linkedId;  // the server's value
};

struct ExportCard {
    std::optional<SecretText> cardholderName;
    std::optional<SecretText> brand;
    std::optional<SecretText> number;
    std::optional<SecretText> expMonth;
    std::optional<SecretText> expYear;
    std::optional<SecretText> code;
};

struct ExportIdentity {
    std::optional<SecretText> title;
    std::optional<SecretText> firstName;
    std::optional<SecretText> middleName;
    std::optional<SecretText> lastName;
    std::optional<SecretText> address1;
    std::optional<SecretText> address2;
    std::optional<SecretText> address3;
    std::optional<SecretText> city;
    std::optional<SecretText> state;
    std::optional<SecretText> postalCode;
    std::optional<SecretText> country;
    std::optional<SecretText> company;
    std::optional<SecretText> email;
    std::optional<SecretText> phone;
    std::optional<SecretText> ssn;
    std::optional<SecretText> username;
    std::optional<SecretText> passportNumber;
    std::optional<SecretText> licenseNumber;
};

struct ExportSecureNote {
    std::int64_t type = 0;  // always 0
};

struct ExportPasswordHistory {
    std::optional<std::string> lastUsedDate;  // the server's text
    std::optional<SecretText> password;
};

struct ExportItem {
    std::string id;
    std::optional<std::string> organizationId;  // never set: such items are not exported
    std::optional<std::string> folderId;
    std::int64_t type = 0;      // 1 login, 2 secure note, 3 card, 4 identity
    std::int64_t reprompt = 0;  // 0 when the server has none
    std::optional<SecretText> name;
    std::optional<SecretText> notes;
    bool favorite = false;
    std::optional<std::vector<ExportField>> fields;
    std::optional<ExportLogin> login;
    std::optional<ExportCard> card;
    std::optional<ExportIdentity> identity;
    std::optional<ExportSecureNote> secureNote;  // exactly for secure notes
    std::optional<std::vector<ExportPasswordHistory>> passwordHistory;
    std::optional<std::string> revisionDate;                // the server's text
    std::optional<std::string> creationDate;                // the server's text
    std::optional<std::vector<std::string>> collectionIds;  // never set
};

/// The root of the plain export.
struct Document {
    bool encrypted = false;
    std::vector<ExportFolder> folders;
    std::vector<ExportItem> items;
};

/// The root of the password-protected export.
struct Envelope {
    bool encrypted = true;
    bool passwordProtected = true;
    std::string salt;          // standard base64 of 16 random bytes (24 characters)
    std::int64_t kdfType = 0;  // PBKDF2-SHA256
    std::int64_t kdfIterations = 600'000;
    std::string encKeyValidation_DO_NOT_EDIT;  // encrypted upper-case UUID text
    std::string data;                          // the encrypted plain export
};

/// The plain export of a sync answer's body (`fromSyncData`), decrypted with the
/// unlocked user key: the UTF-8 JSON text of the Document, "/" not escaped.
///
/// Folders without a name are left out. Ciphers in the trash (any deletedDate), ciphers
/// of an organisation and ciphers of a type other than 1...4 are left out and never
/// decrypted. Every other member is decrypted as an authenticated (type 2) encrypted
/// string, with the cipher's own key when it has one. A password-history entry whose
/// password does not decrypt to text is left out and fails nothing, as in the vault view.
///
/// The first failure ends the export and is thrown unchanged; nothing partial is
/// returned: DecodingError for a body that does not decode; CryptoError invalidEncString
/// or unsupportedEncType for a member that does not parse, unsupportedEncType(0) for a
/// type-0 member, macMismatch / aesFailed / ... from decryption, invalidUtf8Plaintext
/// for text that is not UTF-8, invalidKeyLength(64, n) for a cipher key that is not 64
/// bytes. Folders are decrypted before ciphers; within a cipher the login comes first,
/// then card, identity, name, notes and fields.
SecureBytes exportJSON(ByteView fromSyncData, const SymmetricCryptoKey& userKey);

/// `exportJSON` in steps: decrypt an already decoded sync answer (its texts are moved
/// from, so pass a copy to keep it) ...
Document makeDocument(SyncResponse sync, const SymmetricCryptoKey& userKey);
/// ... and write it (pretty-printed, keys sorted, "/" not escaped).
SecureBytes write(const Document& document);

/// The password-protected envelope around `exportJSON` (any bytes are encrypted as
/// they are): a fresh 16-byte salt, PBKDF2-HMAC-SHA256 with 600,000 rounds over the
/// password with the salt's base64 text as the salt, stretched by HKDF-Expand into the
/// envelope key, which encrypts a new random UUID (the validation value) and the data.
/// Returns the UTF-8 JSON text of the Envelope, every "/" escaped.
/// Throws CryptoError::kdfFailed or aesFailed.
Bytes passwordProtected(ByteView exportJSON, std::string_view password);

/// `passwordProtected` in steps: build the envelope ...
Envelope makeEnvelope(ByteView exportJSON, std::string_view password);
/// ... and write it (pretty-printed, keys sorted, "/" written as "\/").
Bytes write(const Envelope& envelope);

}  // namespace VaultExporter
}  // namespace davivived
