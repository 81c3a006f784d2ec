#pragma once
// The plain export of the vault as records: the server's records of a sync answer
// decrypted into wiping buffers (folders, items and everything they carry), and the
// writing of them as pretty-printed JSON with the keys of every object in ascending
// order. An absent value is left out of its object; no null is ever written; "/" is
// written as it is.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/net/WireRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace davivived::VaultExporter {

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

// The later kinds, with the server's member names; every member decrypted.
struct ExportSshKey {
    std::optional<SecretText> privateKey;
    std::optional<SecretText> publicKey;
    std::optional<SecretText> keyFingerprint;
};

struct ExportBankAccount {
    std::optional<SecretText> bankName;
    std::optional<SecretText> nameOnAccount;
    std::optional<SecretText> accountType;
    std::optional<SecretText> accountNumber;
    std::optional<SecretText> routingNumber;
    std::optional<SecretText> branchNumber;
    std::optional<SecretText> pin;
    std::optional<SecretText> swiftCode;
    std::optional<SecretText> iban;
    std::optional<SecretText> bankContactPhone;
};

struct ExportDriversLicense {
    std::optional<SecretText> firstName;
    std::optional<SecretText> middleName;
    std::optional<SecretText> lastName;
    std::optional<SecretText> dateOfBirth;
    std::optional<SecretText> licenseNumber;
    std::optional<SecretText> issuingCountry;
    std::optional<SecretText> issuingState;
    std::optional<SecretText> issueDate;
    std::optional<SecretText> issuingAuthority;
    std::optional<SecretText> expirationDate;
    std::optional<SecretText> licenseClass;
};

struct ExportPassport {
    std::optional<SecretText> surname;
    std::optional<SecretText> givenName;
    std::optional<SecretText> dateOfBirth;
    std::optional<SecretText> sex;
    std::optional<SecretText> birthPlace;
    std::optional<SecretText> nationality;
    std::optional<SecretText> passportNumber;
    std::optional<SecretText> passportType;
    std::optional<SecretText> issuingCountry;
    std::optional<SecretText> issuingAuthority;
    std::optional<SecretText> issueDate;
    std::optional<SecretText> expirationDate;
    std::optional<SecretText> nationalIdentificationNumber;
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
    std::int64_t type = 0;      // 1 login, 2 secure note, 3 card, 4 identity, 5 SSH key, 6 bank
                                // account, 7 driver's licence, 8 passport
    std::int64_t reprompt = 0;  // 0 when the server has none
    std::optional<SecretText> name;
    std::optional<SecretText> notes;
    bool favorite = false;
    std::optional<std::vector<ExportField>> fields;
    std::optional<ExportLogin> login;
    std::optional<ExportCard> card;
    std::optional<ExportIdentity> identity;
    std::optional<ExportSshKey> sshKey;
    std::optional<ExportBankAccount> bankAccount;
    std::optional<ExportDriversLicense> driversLicense;
    std::optional<ExportPassport> passport;
    std::optional<ExportSecureNote> secureNote;  // exactly for secure notes
    std::optional<std::vector<ExportPasswordHistory>> passwordHistory;
    std::optional<std::string> revisionDate;                // the server's text
    std::optional<std::string> creationDate;                // the server's text
    std::optional<std::string> archivedDate;                // the server's text
    std::optional<std::vector<std::string>> collectionIds;  // never set
};

/// The root of the plain export.
struct Document {
    bool encrypted = false;
    std::vector<ExportFolder> folders;
    std::vector<ExportItem> items;
};

/// The plain export in steps (exportJSON does both from the body's bytes): decrypt an
/// already decoded sync answer (its texts are moved from, so pass a copy to keep it) ...
Document makeDocument(SyncResponse sync, const SymmetricCryptoKey& userKey);
/// ... and write it (pretty-printed, keys sorted, "/" not escaped).
SecureBytes write(const Document& document);

}  // namespace davivived::VaultExporter
