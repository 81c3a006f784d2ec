/*
 * Serialises a decrypted export Document to JSON bytes through one ExportWriter. writeDocument
 * opens the root object and hands folders and items to writeList, which calls a per-record writer;
 * writeItem in turn nests the writers for login, card, identity and the later kinds. Within every
 * object the keys are written in ascending byte order, so a new member must go in at its sorted
 * place. Each key() call is followed by exactly one value (a nested object, a list or a scalar),
 * and member() writes both at once.
 */
#include "vault/ExportWriter.hpp"

namespace davivived::VaultExporter {
namespace {

// Writes the records as one JSON array in vector order, calling writeRecord for each. An empty
// vector still gives an empty array, and element() is called before every entry, the first one
// included.
template <typename Record, typename WriteRecord>
void writeList(ExportWriter& w, const std::vector<Record>& records, WriteRecord&& writeRecord) {
    w.beginArray();
    for (const Record& record : records) {
        w.element();
        writeRecord(w, record);
    }
    w.endArray();
}

void writeFolder(ExportWriter& w, const ExportFolder& folder) {
    w.beginObject();
    w.member("id", folder.id);
    w.member("name", folder.name);
    w.endObject();
}

void writeUri(ExportWriter& w, const ExportUri& uri) {
    w.beginObject();
    w.member("match", uri.match);
    w.member("uri", uri.uri);
    w.endObject();
}

// Passkey members come out in sorted order, which is not the order convertPasskey decrypts them
// in: counter is written first here but decrypted late there.
void writePasskey(ExportWriter& w, const ExportFido2Credential& passkey) {
    w.beginObject();
    w.member("counter", passkey.counter);
    w.member("creationDate", passkey.creationDate);
    w.member("credentialId", passkey.credentialId);
    w.member("discoverable", passkey.discoverable);
    w.member("keyAlgorithm", passkey.keyAlgorithm);
    w.member("keyCurve", passkey.keyCurve);
    w.member("keyType", passkey.keyType);
    w.member("keyValue", passkey.keyValue);
    w.member("rpId", passkey.rpId);
    w.member("rpName", passkey.rpName);
    w.member("userDisplayName", passkey.userDisplayName);
    w.member("userHandle", passkey.userHandle);
    w.member("userName", passkey.userName);
    w.endObject();
}

// When the passkey or URI list is absent its key is left out entirely, while a list that is
// present but empty is written as [].
void writeLogin(ExportWriter& w, const ExportLogin& login) {
    w.beginObject();
    if (login.fido2Credentials) {
        w.key("fido2Credentials");
        writeList(w, *login.fido2Credentials, writePasskey);
    }
    w.member("password", login.password);
    w.member("totp", login.totp);
    if (login.uris) {
        w.key("uris");
        writeList(w, *login.uris, writeUri);
    }
    w.member("username", login.username);
    w.endObject();
}

void writeField(ExportWriter& w, const ExportField& field) {
    w.beginObject();
    w.member("linkedId", field.linkedId);
    w.member("name", field.name);
    w.member("type", field.type);
    w.member("value", field.value);
    w.endObject();
}

void writeCard(ExportWriter& w, const ExportCard& card) {
    w.beginObject();
    w.member("brand", card.brand);
    w.member("cardholderName", card.cardholderName);
    w.member("code", card.code);
    w.member("expMonth", card.expMonth);
    w.member("expYear", card.expYear);
    w.member("number", card.number);
    w.endObject();
}

void writeIdentity(ExportWriter& w, const ExportIdentity& identity) {
    w.beginObject();
    w.member("address1", identity.address1);
    w.member("address2", identity.address2);
    w.member("address3", identity.address3);
    w.member("city", identity.city);
    w.member("company", identity.company);
    w.member("country", identity.country);
    w.member("email", identity.email);
    w.member("firstName", identity.firstName);
    w.member("lastName", identity.lastName);
    w.member("licenseNumber", identity.licenseNumber);
    w.member("middleName", identity.middleName);
    w.member("passportNumber", identity.passportNumber);
    w.member("phone", identity.phone);
    w.member("postalCode", identity.postalCode);
    w.member("ssn", identity.ssn);
    w.member("state", identity.state);
    w.member("title", identity.title);
    w.member("username", identity.username);
    w.endObject();
}

void writeSshKey(ExportWriter& w, const ExportSshKey& sshKey) {
    w.beginObject();
    w.member("keyFingerprint", sshKey.keyFingerprint);
    w.member("privateKey", sshKey.privateKey);
    w.member("publicKey", sshKey.publicKey);
    w.endObject();
}

// "bankContactPhone" comes before "bankName" because keys are compared by byte, and 'C' sorts
// before 'N'.
void writeBankAccount(ExportWriter& w, const ExportBankAccount& account) {
    w.beginObject();
    w.member("accountNumber", account.accountNumber);
    w.member("accountType", account.accountType);
    w.member("bankContactPhone", account.bankContactPhone);
    w.member("bankName", account.bankName);
    w.member("branchNumber", account.branchNumber);
    w.member("iban", account.iban);
    w.member("nameOnAccount", account.nameOnAccount);
    w.member("pin", account.pin);
    w.member("routingNumber", account.routingNumber);
    w.member("swiftCode", account.swiftCode);
    w.endObject();
}

void writeDriversLicense(ExportWriter& w, const ExportDriversLicense& licence) {
    w.beginObject();
    w.member("dateOfBirth", licence.dateOfBirth);
    w.member("expirationDate", licence.expirationDate);
    w.member("firstName", licence.firstName);
    w.member("issueDate", licence.issueDate);
    w.member("issuingAuthority", licence.issuingAuthority);
    w.member("issuingCountry", licence.issuingCountry);
    w.member("issuingState", licence.issuingState);
    w.member("lastName", licence.lastName);
    w.member("licenseClass", licence.licenseClass);
    w.member("licenseNumber", licence.licenseNumber);
    w.member("middleName", licence.middleName);
    w.endObject();
}

// "nationalIdentificationNumber" precedes "nationality" because the byte 'I' sorts before 'i'.
void writePassport(ExportWriter& w, const ExportPassport& passport) {
    w.beginObject();
    w.member("birthPlace", passport.birthPlace);
    w.member("dateOfBirth", passport.dateOfBirth);
    w.member("expirationDate", passport.expirationDate);
    w.member("givenName", passport.givenName);
    w.member("issueDate", passport.issueDate);
    w.member("issuingAuthority", passport.issuingAuthority);
    w.member("issuingCountry", passport.issuingCountry);
    w.member("nationalIdentificationNumber", passport.nationalIdentificationNumber);
    w.member("nationality", passport.nationality);
    w.member("passportNumber", passport.passportNumber);
    w.member("passportType", passport.passportType);
    w.member("sex", passport.sex);
    w.member("surname", passport.surname);
    w.endObject();
}

// The note's type is written as a bare integer, so the object always holds exactly one member.
void writeSecureNote(ExportWriter& w, const ExportSecureNote& note) {
    w.beginObject();
    w.key("type");
    w.integer(note.type);
    w.endObject();
}

void writeHistoryEntry(ExportWriter& w, const ExportPasswordHistory& entry) {
    w.beginObject();
    w.member("lastUsedDate", entry.lastUsedDate);
    w.member("password", entry.password);
    w.endObject();
}

// A kind's part (bankAccount, card, login and so on) appears only when the item carries it, while
// favorite, reprompt and type are always written as plain values. Sorted order mixes the optional
// parts in among the scalar members; for example, collectionIds falls between card and
// creationDate.
void writeItem(ExportWriter& w, const ExportItem& item) {
    w.beginObject();
    w.member("archivedDate", item.archivedDate);
    if (item.bankAccount) {
        w.key("bankAccount");
        writeBankAccount(w, *item.bankAccount);
    }
    if (item.card) {
        w.key("card");
        writeCard(w, *item.card);
    }
    if (item.collectionIds) {
        w.key("collectionIds");
        // Collection ids are plain strings, so the lambda writes each one as a text value with no
        // object around it.
        writeList(w, *item.collectionIds, [](ExportWriter& writer, const std::string& id) { writer.text(id); });
    }
    w.member("creationDate", item.creationDate);
    if (item.driversLicense) {
        w.key("driversLicense");
        writeDriversLicense(w, *item.driversLicense);
    }
    w.key("favorite");
    w.boolean(item.favorite);
    if (item.fields) {
        w.key("fields");
        writeList(w, *item.fields, writeField);
    }
    w.member("folderId", item.folderId);
    w.member("id", item.id);
    if (item.identity) {
        w.key("identity");
        writeIdentity(w, *item.identity);
    }
    if (item.login) {
        w.key("login");
        writeLogin(w, *item.login);
    }
    w.member("name", item.name);
    w.member("notes", item.notes);
    w.member("organizationId", item.organizationId);
    if (item.passport) {
        w.key("passport");
        writePassport(w, *item.passport);
    }
    if (item.passwordHistory) {
        w.key("passwordHistory");
        writeList(w, *item.passwordHistory, writeHistoryEntry);
    }
    w.key("reprompt");
    w.integer(item.reprompt);
    w.member("revisionDate", item.revisionDate);
    if (item.secureNote) {
        w.key("secureNote");
        writeSecureNote(w, *item.secureNote);
    }
    if (item.sshKey) {
        w.key("sshKey");
        writeSshKey(w, *item.sshKey);
    }
    w.key("type");
    w.integer(item.type);
    w.endObject();
}

}  // namespace

// capacityHint goes straight to the ExportWriter. The bytes are taken only after the root object
// is closed, so the returned SecureBytes hold one complete document, whose root keys encrypted,
// folders and items are in sorted order like every nested object.
SecureBytes writeDocument(const Document& document, std::size_t capacityHint) {
    ExportWriter w(capacityHint);
    w.beginObject();
    w.key("encrypted");
    w.boolean(document.encrypted);
    w.key("folders");
    writeList(w, document.folders, writeFolder);
    w.key("items");
    writeList(w, document.items, writeItem);
    w.endObject();
    return w.take();
}

// Same as writeDocument with a capacity hint of 0.
SecureBytes write(const Document& document) {
    return writeDocument(document, 0);
}

}  // namespace davivived::VaultExporter
