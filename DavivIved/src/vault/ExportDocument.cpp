#include "davivived/vault/ExportDocument.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "vault/VaultDecryption.hpp"

#include <utility>

namespace davivived::VaultExporter {
namespace {

// ---------------------------------------------------------------------------------
// Decryption of the server's records. Vault data is only ever read as authenticated
// strings (EncString::decryptText, authenticated only); texts are then kept in wiping buffers.

SecretText decryptText(std::string_view text, const SymmetricCryptoKey& key) {
    return EncString::decryptTextToString<SecretText>(text, key, /*authenticatedOnly=*/true);
}

std::optional<SecretText> decryptIfPresent(const std::optional<std::string>& text, const SymmetricCryptoKey& key) {
    if (!text) return std::nullopt;
    return decryptText(*text, key);
}

// Every decryption below runs in the order that decides which failure is reported
// first: login (URIs, user name, password, code seed, passkeys), card, identity, the
// later kinds' parts, name, notes, fields, password history. Statements, not initialiser lists, keep that
// order visible.

ExportFido2Credential convertPasskey(Fido2CredentialData& passkey, const SymmetricCryptoKey& key) {
    ExportFido2Credential out;
    out.credentialId = decryptIfPresent(passkey.credentialId, key);
    out.keyType = decryptIfPresent(passkey.keyType, key);
    out.keyAlgorithm = decryptIfPresent(passkey.keyAlgorithm, key);
    out.keyCurve = decryptIfPresent(passkey.keyCurve, key);
    out.keyValue = decryptIfPresent(passkey.keyValue, key);
    out.rpId = decryptIfPresent(passkey.rpId, key);
    out.rpName = decryptIfPresent(passkey.rpName, key);
    out.userHandle = decryptIfPresent(passkey.userHandle, key);
    out.userName = decryptIfPresent(passkey.userName, key);
    out.userDisplayName = decryptIfPresent(passkey.userDisplayName, key);
    out.counter = decryptIfPresent(passkey.counter, key);
    out.discoverable = decryptIfPresent(passkey.discoverable, key);
    out.creationDate = std::move(passkey.creationDate);
    return out;
}

ExportLogin convertLogin(LoginData& login, const SymmetricCryptoKey& key) {
    ExportLogin out;
    if (login.uris) {
        out.uris.emplace();
        out.uris->reserve(login.uris->size());
        for (const UriData& uri : *login.uris) {
            out.uris->push_back(ExportUri{.match = uri.match, .uri = decryptIfPresent(uri.uri, key)});
        }
    }
    out.username = decryptIfPresent(login.username, key);
    out.password = decryptIfPresent(login.password, key);
    out.totp = decryptIfPresent(login.totp, key);
    if (login.fido2Credentials) {
        out.fido2Credentials.emplace();
        out.fido2Credentials->reserve(login.fido2Credentials->size());
        for (Fido2CredentialData& passkey : *login.fido2Credentials) {
            out.fido2Credentials->push_back(convertPasskey(passkey, key));
        }
    }
    return out;
}

ExportCard convertCard(const CardData& card, const SymmetricCryptoKey& key) {
    ExportCard out;
    out.cardholderName = decryptIfPresent(card.cardholderName, key);
    out.brand = decryptIfPresent(card.brand, key);
    out.number = decryptIfPresent(card.number, key);
    out.expMonth = decryptIfPresent(card.expMonth, key);
    out.expYear = decryptIfPresent(card.expYear, key);
    out.code = decryptIfPresent(card.code, key);
    return out;
}

ExportIdentity convertIdentity(const IdentityData& identity, const SymmetricCryptoKey& key) {
    ExportIdentity out;
    out.title = decryptIfPresent(identity.title, key);
    out.firstName = decryptIfPresent(identity.firstName, key);
    out.middleName = decryptIfPresent(identity.middleName, key);
    out.lastName = decryptIfPresent(identity.lastName, key);
    out.address1 = decryptIfPresent(identity.address1, key);
    out.address2 = decryptIfPresent(identity.address2, key);
    out.address3 = decryptIfPresent(identity.address3, key);
    out.city = decryptIfPresent(identity.city, key);
    out.state = decryptIfPresent(identity.state, key);
    out.postalCode = decryptIfPresent(identity.postalCode, key);
    out.country = decryptIfPresent(identity.country, key);
    out.company = decryptIfPresent(identity.company, key);
    out.email = decryptIfPresent(identity.email, key);
    out.phone = decryptIfPresent(identity.phone, key);
    out.ssn = decryptIfPresent(identity.ssn, key);
    out.username = decryptIfPresent(identity.username, key);
    out.passportNumber = decryptIfPresent(identity.passportNumber, key);
    out.licenseNumber = decryptIfPresent(identity.licenseNumber, key);
    return out;
}

ExportSshKey convertSshKey(const SshKeyData& sshKey, const SymmetricCryptoKey& key) {
    ExportSshKey out;
    out.privateKey = decryptIfPresent(sshKey.privateKey, key);
    out.publicKey = decryptIfPresent(sshKey.publicKey, key);
    out.keyFingerprint = decryptIfPresent(sshKey.keyFingerprint, key);
    return out;
}

ExportBankAccount convertBankAccount(const BankAccountData& account, const SymmetricCryptoKey& key) {
    ExportBankAccount out;
    out.bankName = decryptIfPresent(account.bankName, key);
    out.nameOnAccount = decryptIfPresent(account.nameOnAccount, key);
    out.accountType = decryptIfPresent(account.accountType, key);
    out.accountNumber = decryptIfPresent(account.accountNumber, key);
    out.routingNumber = decryptIfPresent(account.routingNumber, key);
    out.branchNumber = decryptIfPresent(account.branchNumber, key);
    out.pin = decryptIfPresent(account.pin, key);
    out.swiftCode = decryptIfPresent(account.swiftCode, key);
    out.iban = decryptIfPresent(account.iban, key);
    out.bankContactPhone = decryptIfPresent(account.bankContactPhone, key);
    return out;
}

ExportDriversLicense convertDriversLicense(const DriversLicenseData& licence, const SymmetricCryptoKey& key) {
    ExportDriversLicense out;
    out.firstName = decryptIfPresent(licence.firstName, key);
    out.middleName = decryptIfPresent(licence.middleName, key);
    out.lastName = decryptIfPresent(licence.lastName, key);
    out.dateOfBirth = decryptIfPresent(licence.dateOfBirth, key);
    out.licenseNumber = decryptIfPresent(licence.licenseNumber, key);
    out.issuingCountry = decryptIfPresent(licence.issuingCountry, key);
    out.issuingState = decryptIfPresent(licence.issuingState, key);
    out.issueDate = decryptIfPresent(licence.issueDate, key);
    out.issuingAuthority = decryptIfPresent(licence.issuingAuthority, key);
    out.expirationDate = decryptIfPresent(licence.expirationDate, key);
    out.licenseClass = decryptIfPresent(licence.licenseClass, key);
    return out;
}

ExportPassport convertPassport(const PassportData& passport, const SymmetricCryptoKey& key) {
    ExportPassport out;
    out.surname = decryptIfPresent(passport.surname, key);
    out.givenName = decryptIfPresent(passport.givenName, key);
    out.dateOfBirth = decryptIfPresent(passport.dateOfBirth, key);
    out.sex = decryptIfPresent(passport.sex, key);
    out.birthPlace = decryptIfPresent(passport.birthPlace, key);
    out.nationality = decryptIfPresent(passport.nationality, key);
    out.passportNumber = decryptIfPresent(passport.passportNumber, key);
    out.passportType = decryptIfPresent(passport.passportType, key);
    out.issuingCountry = decryptIfPresent(passport.issuingCountry, key);
    out.issuingAuthority = decryptIfPresent(passport.issuingAuthority, key);
    out.issueDate = decryptIfPresent(passport.issueDate, key);
    out.expirationDate = decryptIfPresent(passport.expirationDate, key);
    out.nationalIdentificationNumber = decryptIfPresent(passport.nationalIdentificationNumber, key);
    return out;
}

ExportItem convertCipher(CipherResponse& cipher, const SymmetricCryptoKey& userKey) {
    // A cipher with its own key has every member encrypted under that key, which the
    // user key opens.
    std::optional<SymmetricCryptoKey> itemKey;
    if (cipher.key)
        itemKey.emplace(
            SymmetricCryptoKey::fromData(EncString::decryptText(*cipher.key, userKey, /*authenticatedOnly=*/true)));
    const SymmetricCryptoKey& key = itemKey ? *itemKey : userKey;

    ExportItem out;
    if (cipher.login) out.login = convertLogin(*cipher.login, key);
    if (cipher.card) out.card = convertCard(*cipher.card, key);
    if (cipher.identity) out.identity = convertIdentity(*cipher.identity, key);
    // The later kinds' parts, as the first kinds': whenever the cipher carries one.
    if (cipher.sshKey) out.sshKey = convertSshKey(*cipher.sshKey, key);
    if (cipher.bankAccount) out.bankAccount = convertBankAccount(*cipher.bankAccount, key);
    if (cipher.driversLicense) out.driversLicense = convertDriversLicense(*cipher.driversLicense, key);
    if (cipher.passport) out.passport = convertPassport(*cipher.passport, key);
    out.name = decryptIfPresent(cipher.name, key);
    out.notes = decryptIfPresent(cipher.notes, key);
    if (cipher.fields) {
        out.fields.emplace();
        out.fields->reserve(cipher.fields->size());
        for (const FieldData& field : *cipher.fields) {
            ExportField exported;
            exported.name = decryptIfPresent(field.name, key);
            exported.value = decryptIfPresent(field.value, key);
            exported.type = field.type;
            exported.linkedId = field.linkedId;
            out.fields->push_back(std::move(exported));
        }
    }
    if (cipher.passwordHistory) {
        out.passwordHistory.emplace();
        out.passwordHistory->reserve(cipher.passwordHistory->size());
        for (PasswordHistoryData& entry : *cipher.passwordHistory) {
            // An entry whose password the vault view cannot read (an obsolete type-0
            // string, damaged data) is passed over here too, so that an old password nobody
            // can read does not keep the user from a backup. An entry without a password
            // fails nothing and is written as the server holds it.
            ExportPasswordHistory exported;
            try {
                exported.password = decryptIfPresent(entry.password, key);
            } catch (const CryptoError&) {
                continue;
            }
            exported.lastUsedDate = std::move(entry.lastUsedDate);
            out.passwordHistory->push_back(std::move(exported));
        }
    }

    out.id = std::move(cipher.id);
    // Organisation items are not exported, so an own item never carries the member, even
    // when the server wrote it as "".
    out.folderId = std::move(cipher.folderId);
    out.type = cipher.type;
    out.reprompt = cipher.reprompt.value_or(0);
    out.favorite = cipher.favorite;
    // The server's secure-note record is not read: the export always says type 0.
    if (cipher.type == 2) out.secureNote = ExportSecureNote{};
    out.revisionDate = std::move(cipher.revisionDate);
    out.creationDate = std::move(cipher.creationDate);
    // An archived item is the person's own: it is backed up with its mark, as sent.
    out.archivedDate = std::move(cipher.archivedDate);
    return out;
}

// Items in the trash, items of an organisation and items the vault cannot show (a kind
// this system does not know, a later kind without its part, a newer stored form) stay out
// of the file, and are never decrypted, so damage in them cannot fail it.
bool isExported(const CipherResponse& cipher) {
    return !cipher.deletedDate && !belongsToOrganisation(cipher) && !cannotBeShown(cipher);
}

}  // namespace

Document makeDocument(SyncResponse sync, const SymmetricCryptoKey& userKey) {
    Document document;
    // Every folder is decrypted before any item, so a bad folder name is the error
    // reported even when an item is damaged too.
    document.folders.reserve(sync.folders.size());
    for (FolderResponse& folder : sync.folders) {
        if (!folder.name) continue;  // a folder without a name is not exported
        SecretText name = decryptText(*folder.name, userKey);
        document.folders.push_back(ExportFolder{.id = std::move(folder.id), .name = std::move(name)});
    }
    document.items.reserve(sync.ciphers.size());
    for (CipherResponse& cipher : sync.ciphers) {
        if (isExported(cipher)) document.items.push_back(convertCipher(cipher, userKey));
    }
    return document;
}

}  // namespace davivived::VaultExporter
